// profile save / profile apply: a pair's shared settings to a file, and a file's settings to a
// pair, with the panels' own safe changes.
#include "Commands.h"
#include "ProfileFile.h"
#include "ProfileOutput.h"
#include "Progress.h"
#include "ReprogrammingRun.h"
#include "Session.h"
#include "Wipe.h"

#include "OutputFile.h"

#include <QJsonDocument>

namespace cli {

namespace {

// --dongle-firmware / --remote-firmware: a file that passes the programming file's checks for its
// target; empty when the option is absent, nullopt after a usage error.
std::optional<std::string> FirmwareOption(const TInvocation& call, const QString& option,
                                          int target) {
    if (!call.Parser.isSet(option)) return std::string();
    const std::string file = EncodeArgument(call.Parser.value(option));
    const TFileCheck check = CheckReprogrammingFile(file, target, false);
    if (check.Refusal) {
        call.Out.Report(check.Refusal);
        return std::nullopt;
    }
    return file;
}

QString ProfileSummary(const TOutput& out, const TProfile& profile) {
    auto firmware = [](const TDeviceProfile& device) {
        QString text = device.Firmware ? QString::fromStdString(VersionText(*device.Firmware))
                                       : QStringLiteral("any");
        if (!device.FirmwareFile.empty())
            text += QString(" (file %1)").arg(QString::fromStdString(device.FirmwareFile));
        return text;
    };
    return QString("  %1 %2\n  %3 %4, %5\n  %6 %7, %8\n  PIN: %9")
        .arg(out.Text(TText::StepChannel) + QLatin1Char(':'))
        .arg(profile.Channel)
        .arg(out.Text(TText::StepDonglePower) + QLatin1Char(':'),
             QString::fromLatin1(PowerChoiceName(profile.Dongle.Power)), firmware(profile.Dongle),
             out.Text(TText::StepRemotePower) + QLatin1Char(':'),
             QString::fromLatin1(PowerChoiceName(profile.Remote.Power)), firmware(profile.Remote),
             YesNo(out, profile.Pin));
}

int SaveProfile(const TInvocation& call, const QString& path) {
    const std::string file = EncodeArgument(path);
    const qorline::TOutputCheck writable =
        qorline::CheckOutputPath(file, qorline::TOutputMode::Replace);
    auto cannotWrite = [&](const QString& why) {
        call.Out.ReportText(QString("Cannot write %1: %2.").arg(path, why), true);
        return ExitFailed;
    };
    if (!writable) return cannotWrite(QString::fromStdString(OutputRefusalText(writable)));
    const auto dongleFile = FirmwareOption(call, "dongle-firmware", ProgramTarget::Dongle);
    if (!dongleFile) return ExitFailed;
    const auto remoteFile = FirmwareOption(call, "remote-firmware", ProgramTarget::Remote);
    if (!remoteFile) return ExitFailed;

    TDongleSession session(call.Out);
    if (!session.Open()) return ExitNoDongle;
    const TPairSettings pair = ReadPairSettings(session.Dongle());
    if (!pair.Read || !pair.HasRemote) {
        call.Out.Report(
            TMessage::Failure(pair.Read ? TText::ProfileNoPair : TText::ProfileReadFailed));
        return ExitFailed;
    }
    TProfile profile = ProfileOfPair(pair);
    profile.Dongle.FirmwareFile = *dongleFile;
    profile.Remote.FirmwareFile = *remoteFile;
    QString why;
    if (!WriteProfile(file, profile, &why)) return cannotWrite(why);
    call.Out.Print(QString("Profile written to %1:").arg(path));
    call.Out.Print(ProfileSummary(call.Out, profile));
    call.Out.Data()["file"] = path;
    call.Out.Data()["profile"] = QJsonDocument::fromJson(ProfileText(profile)).object();
    return ExitOk;
}

int ApplyProfileFile(const TInvocation& call, const QString& path) {
    const auto profile = ProfileArg(call, path);
    if (!profile) return ExitFailed;
    const auto plan = PlanOptions(call, 1);
    if (!plan) return ExitUsage;
    auto pin = PinOption(call, *profile);
    if (!pin) return ExitUsage;
    const TWiped wipePin(*pin);

    TDongleSession session(call.Out);
    if (!session.Open()) return ExitNoDongle;
    TProgress progress(QStringLiteral("profile"));
    TProfileHooks hooks;
    QString label;
    hooks.Step = [&](TProfileStep step) {
        label = call.Out.Text(ProfileStepEntry(step));
        progress.Update(0, 0, label);
    };
    hooks.Programming.Progress = [&](int percent) { progress.Update(percent, 100, label); };
    hooks.StopRequested = [] { return TInterrupt::Requested(); };
    std::uint32_t programmerStatus = 0;
    const TProfileOutcome outcome = ApplyProfile(
        session.Dongle(), *profile, PlanFor(*plan, plan->First), *pin, &programmerStatus, hooks);
    progress.Finish();
    call.Out.Report(outcome.Message);
    PrintSteps(call.Out, outcome);
    const QJsonObject json = ProfileOutcomeJson(outcome);
    for (auto it = json.begin(); it != json.end(); ++it)
        call.Out.Data()[it.key()] = it.value();
    return outcome.Failed() ? ExitFailed : ExitOk;
}

} // namespace

int RunProfile(const TInvocation& call) {
    const QString action = call.Args.value(0);
    if (call.Args.size() != 2 ||
        (action != QStringLiteral("save") && action != QStringLiteral("apply")))
        return call.UsageSynopsis(QStringLiteral("profile save FILE | profile apply FILE"));
    return action == QStringLiteral("save") ? SaveProfile(call, call.Args.at(1))
                                            : ApplyProfileFile(call, call.Args.at(1));
}

} // namespace cli
