// program: the reprogramming panels' whole run, with a progress display, the firmware version
// of the target before and after, and where the run left it.
#include "Commands.h"
#include "Progress.h"
#include "ReprogrammingRun.h"
#include "Session.h"

#include <QFileInfo>
#include <QRegularExpression>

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

// The words of a target state, in JSON and after "Device: " in the text.
QString StateName(TTargetState state) {
    switch (state) {
    case TTargetState::Untouched:
        return QStringLiteral("untouched");
    case TTargetState::InBootLoader:
        return QStringLiteral("inBootLoader");
    case TTargetState::Programmed:
        return QStringLiteral("programmed");
    case TTargetState::Incomplete:
        return QStringLiteral("incomplete");
    case TTargetState::Unknown:
        break;
    }
    return QStringLiteral("unknown");
}

QString StateLine(TTargetState state) {
    switch (state) {
    case TTargetState::Untouched:
        return QStringLiteral("runs as before");
    case TTargetState::InBootLoader:
        return QStringLiteral("waits in its boot loader");
    case TTargetState::Programmed:
        return QStringLiteral("programmed and running");
    case TTargetState::Incomplete:
        return QStringLiteral("runs an application, but did not take the whole file");
    case TTargetState::Unknown:
        break;
    }
    return QStringLiteral("did not answer");
}

// The target a file's header names: "dongle" or "remote" (a file for the other target included),
// "none" for a checked file that names none; null for a file not read or refused before.
QJsonValue FileTargetName(const TReprogrammingOutcome& outcome) {
    switch (outcome.FileTarget) {
    case ProgramTarget::Dongle:
        return QStringLiteral("dongle");
    case ProgramTarget::Remote:
        return QStringLiteral("remote");
    default:
        return outcome.FileChecked ? QJsonValue(QStringLiteral("none")) : QJsonValue::Null;
    }
}

// "COMn" (any letter case) with n from 1 to 255, or the path of a serial port's terminal: the
// port number from 0, or nullopt.
std::optional<int> PortOf(const QString& word) {
    static const QRegularExpression pattern(QStringLiteral("^COM([0-9]{1,3})$"),
                                            QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = pattern.match(word);
    if (word.startsWith(QLatin1Char('/'))) {
        const auto port = SerialPortOfPath(word);
        if (port && *port <= Reprogramming::LastPort) return port;
        return std::nullopt;
    }
    if (!match.hasMatch()) return std::nullopt;
    const int number = match.captured(1).toInt();
    if (number < Reprogramming::FirstPort + 1 || number > Reprogramming::LastPort + 1)
        return std::nullopt;
    return number - 1;
}

} // namespace

int RunProgram(const TInvocation& call) {
    if (call.Args.size() != 2)
        return call.UsageSynopsis(QStringLiteral("program dongle|remote FILE"));
    const QString which = call.Args.at(0);
    if (which != QStringLiteral("dongle") && which != QStringLiteral("remote"))
        return call.UsageNotOneOf(which, QStringLiteral("dongle, remote"));
    const bool remote = which == QStringLiteral("remote");
    TReprogrammingOptions options;
    options.ForceTarget = call.Parser.isSet("force-target");
    if (call.Parser.isSet("port")) {
        if (!remote)
            return call.UsageSynopsis(QStringLiteral("program remote --port COMn|PATH FILE"));
        const auto named = PortOf(call.Parser.value("port"));
        if (!named) return call.Usage(TText::UsagePortWord);
        options.Port = *named;
    }
    const int port = options.Port;
    const QString file = QFileInfo(call.Args.at(1)).absoluteFilePath();
    TOutput& out = call.Out;

    // Signals are held from here: before anything is sent the run stops at once; once the
    // target is touched it runs to its end, and the program exits afterwards.
    TDongleSession session(out);
    // Like the window, the run goes on without a dongle: the search still finds a boot loader.
    session.TryOpen();
    const QJsonValue before = VersionOf(session, session.Dongle(), remote);

    std::uint32_t programmerStatus = 0;
    TProgress progress(QStringLiteral("program"));
    TReprogrammingHooks hooks;
    // The search shows the port it asks, so a long search over silent ports is seen going on.
    hooks.Searching = [&progress, port](int tried) {
        const long total = port < 0 ? Reprogramming::LastPort + 1 : 1;
        const long done = port < 0 ? tried : 0;
        progress.Update(done, total, QString("COM%1").arg(tried + 1));
    };
    hooks.Progress = [&progress](int percent) {
        progress.Update(percent, 100, QString("%1%").arg(percent));
    };
    hooks.Transfer = [&progress](bool running) {
        if (!running) progress.Finish();
    };
    hooks.Refresh = session.Refresh();
    hooks.StopRequested = [] { return TInterrupt::Requested(); };
    const TReprogrammingOutcome outcome =
        RunReprogramming(session.Dongle(), remote ? ProgramTarget::Remote : ProgramTarget::Dongle,
                         EncodeArgument(file), &programmerStatus, hooks, options);
    progress.Finish();
    // What the target itself gave once it ran again; otherwise its panel, when it runs as before.
    QJsonValue after = QJsonValue::Null;
    if (const auto& v = outcome.VersionAfter)
        after = VersionJson(v->H, v->F, v->M, v->P, VersionText(*v));
    else if (outcome.Transferred && outcome.Target == TTargetState::Untouched)
        after = VersionOf(session, session.Dongle(), remote);

    out.Report(outcome.Message);
    // A file that says nothing of its target goes on trust: the technician should know.
    if (outcome.FileChecked && outcome.FileTarget == ProgramTarget::None)
        out.Print(out.Text(TText::ProgramFileNamesNoTarget));
    out.Print(QString("Firmware before: %1").arg(VersionLine(before)));
    if (outcome.Transferred) out.Print(QString("Firmware after:  %1").arg(VersionLine(after)));
    if (outcome.Target != TTargetState::Untouched || outcome.Transferred)
        out.Print(QString("Device: %1").arg(StateLine(outcome.Target)));
    out.Data()["target"] = which;
    out.Data()["file"] = file;
    out.Data()["com"] = outcome.Port < 0 ? QJsonValue::Null : QJsonValue(outcome.Port + 1);
    out.Data()["code"] = outcome.Code < 0 ? QJsonValue::Null : QJsonValue(outcome.Code);
    out.Data()["state"] = StateName(outcome.Target);
    out.Data()["versionBefore"] = before;
    out.Data()["versionAfter"] = after;
    out.Data()["fileTarget"] = FileTargetName(outcome);
    out.Data()["stopped"] = outcome.Stopped;
    out.Data()["interrupted"] = TInterrupt::Requested();
    if (outcome.NoDongle) return ExitNoDongle;
    return out.Failed() ? ExitFailed : ExitOk;
}

} // namespace cli
