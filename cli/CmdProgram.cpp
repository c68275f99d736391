// program: the reprogramming panels' whole run, with a progress bar and the firmware version of
// the target before and after.
#include "Commands.h"
#include "Progress.h"
#include "ReprogrammingRun.h"
#include "Session.h"

#include <QFileInfo>

namespace cli {

namespace {

// The target's firmware version as last read, or null when its panel holds no device.
QJsonValue VersionOf(const TDongleSession& session, TQorKiv& dongle, bool remote) {
    if (!remote) {
        if (!session.LocalShown()) return QJsonValue::Null;
        const TLocalDevice& d = dongle.Local;
        return VersionJson(d.VersionH, d.VersionF, d.VersionM, d.VersionP, VersionText(d));
    }
    if (!session.RemoteShown()) return QJsonValue::Null;
    const TRemoteDevice& d = *dongle.Current;
    return VersionJson(d.VersionH, d.VersionF, d.VersionM, d.VersionP, VersionText(d));
}

QString VersionLine(const QJsonValue& version) {
    return version.isNull() ? QStringLiteral("unknown")
                            : version.toObject().value("text").toString();
}

} // namespace

int RunProgram(const TInvocation& call) {
    if (call.Args.size() != 2)
        return call.Usage(QStringLiteral("program takes dongle|remote FILE"));
    const QString which = call.Args.at(0);
    if (which != QStringLiteral("dongle") && which != QStringLiteral("remote"))
        return call.Usage(QStringLiteral("the target is dongle or remote"));
    const bool remote = which == QStringLiteral("remote");
    const QString file = QFileInfo(call.Args.at(1)).absoluteFilePath();
    TOutput& out = call.Out;

    // Interrupting a transfer would leave the target without firmware.
    TInterrupt noInterrupt(TInterrupt::TMode::Ignore);
    TDongleSession session(out);
    // Like the window, the run goes on without a dongle: the search still finds a boot loader.
    session.TryOpen();
    const QJsonValue before = VersionOf(session, session.Dongle(), remote);

    std::uint32_t programmerStatus = 0;
    TProgress progress(QStringLiteral("program"));
    TReprogrammingHooks hooks;
    hooks.Progress = [&progress](int percent) {
        progress.Update(percent, 100, QString("%1%").arg(percent));
    };
    hooks.Transfer = [&progress](bool running) {
        if (!running) progress.Finish();
    };
    hooks.Refresh = session.Refresh();
    const TReprogrammingOutcome outcome =
        RunReprogramming(session.Dongle(), remote ? ProgramTarget::Remote : ProgramTarget::Dongle,
                         EncodeArgument(file), &programmerStatus, hooks);
    const QJsonValue after =
        outcome.Transferred ? VersionOf(session, session.Dongle(), remote) : QJsonValue::Null;

    out.Report(outcome.Message);
    out.Print(QString("Firmware before: %1").arg(VersionLine(before)));
    if (outcome.Transferred) out.Print(QString("Firmware after:  %1").arg(VersionLine(after)));
    out.Data()["target"] = which;
    out.Data()["file"] = file;
    out.Data()["com"] = outcome.Port < 0 ? QJsonValue::Null : QJsonValue(outcome.Port + 1);
    out.Data()["code"] = outcome.Transferred ? QJsonValue(outcome.Code) : QJsonValue::Null;
    out.Data()["versionBefore"] = before;
    out.Data()["versionAfter"] = after;
    return out.Failed() ? ExitFailed : ExitOk;
}

} // namespace cli
