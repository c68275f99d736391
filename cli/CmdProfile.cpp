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

namespace cli {

namespace {

// --dongle-firmware / --remote-firmware: a file that passes the programming file's checks for its
// target; empty when the option is absent, nullopt after a usage error.
std::optional<std::string> FirmwareOption(const TInvocation& call, const std::string& option,
                                          int target) {
    // An absent option yields an empty string. SaveProfile stores that as the device's
    // FirmwareFile, and ProfileSummary then leaves out the "(file …)" part.
    if (!call.Parser.IsSet(option)) return std::string();
    const std::string file = call.Parser.Value(option);
    const TFileCheck check = CheckReprogrammingFile(file, target, false);
    if (check.Refusal) {
        // The refusal is reported here, so the caller only returns ExitFailed without a message of
        // its own.
        call.Out.Report(check.Refusal);
        return std::nullopt;
    }
    return file;
}

// Builds four indented lines: the channel, the dongle's power and firmware, the remote's power and
// firmware, and whether a PIN is set. The PIN itself never appears. A device with no firmware
// version reads "any", for example "any (file d.bin)" when only a file was given.
std::string ProfileSummary(const TOutput& out, const TProfile& profile) {
    auto firmware = [](const TDeviceProfile& device) {
        std::string text = device.Firmware ? VersionText(*device.Firmware) : std::string("any");
        if (!device.FirmwareFile.empty()) text += " (file " + device.FirmwareFile + ")";
        return text;
    };
    return qorfmt::Arg(
        "  %1 %2\n  %3 %4, %5\n  %6 %7, %8\n  PIN: %9", out.Text(TText::StepChannel) + ':',
        profile.Channel, out.Text(TText::StepDonglePower) + ':',
        PowerChoiceName(profile.Dongle.Power), firmware(profile.Dongle),
        out.Text(TText::StepRemotePower) + ':', PowerChoiceName(profile.Remote.Power),
        firmware(profile.Remote), YesNo(out, profile.Pin));
}

// The output path and both firmware options are checked before the dongle is opened. A bad file or
// option therefore fails without the device being touched.
int SaveProfile(const TInvocation& call, const std::string& path) {
    const std::string& file = path;
    const qorline::TOutputCheck writable =
        qorline::CheckOutputPath(file, qorline::TOutputMode::Replace);
    auto cannotWrite = [&](const std::string& why) {
        call.Out.ReportText(qorfmt::Arg("Cannot write %1: %2.", path, why), true);
        return ExitFailed;
    };
    if (!writable) return cannotWrite(OutputRefusalText(writable));
    const auto dongleFile = FirmwareOption(call, "dongle-firmware", ProgramTarget::Dongle);
    if (!dongleFile) return ExitFailed;
    const auto remoteFile = FirmwareOption(call, "remote-firmware", ProgramTarget::Remote);
    if (!remoteFile) return ExitFailed;

    TDongleSession session(call.Out);
    if (!session.Open()) return ExitNoDongle;
    const TPairSettings pair = ReadPairSettings(session.Dongle());
    // A failed read and a read pair with no remote give different messages: ProfileReadFailed in
    // the first case, ProfileNoPair in the second.
    if (!pair.Read || !pair.HasRemote) {
        call.Out.Report(
            TMessage::Failure(pair.Read ? TText::ProfileNoPair : TText::ProfileReadFailed));
        return ExitFailed;
    }
    TProfile profile = ProfileOfPair(pair);
    // The firmware files come from the options, not from the pair, so they are set after
    // ProfileOfPair builds the rest.
    profile.Dongle.FirmwareFile = *dongleFile;
    profile.Remote.FirmwareFile = *remoteFile;
    std::string why;
    if (!WriteProfile(file, profile, &why)) return cannotWrite(why);
    call.Out.Print("Profile written to " + path + ":");
    call.Out.Print(ProfileSummary(call.Out, profile));
    call.Out.Data()["file"] = path;
    // The JSON output carries the profile's text parsed back into JSON, not the summary lines.
    call.Out.Data()["profile"] = TJson::parse(ProfileText(profile));
    return ExitOk;
}

// The profile file, the plan options and the PIN are all checked before the dongle is opened. Any
// of them failing ends the run without touching the device. The PIN string is wiped when the
// function returns.
int ApplyProfileFile(const TInvocation& call, const std::string& path) {
    const auto profile = ProfileArg(call, path);
    if (!profile) return ExitFailed;
    const auto plan = PlanOptions(call, 1);
    if (!plan) return ExitUsage;
    auto pin = PinOption(call, *profile);
    if (!pin) return ExitUsage;
    const TWiped wipePin(*pin);

    TDongleSession session(call.Out);
    if (!session.Open()) return ExitNoDongle;
    TProgress progress("profile");
    TProfileHooks hooks;
    std::string label;
    // The step hook stores its label for the progress hook below, so programming percentages are
    // shown under the current step's name. A step alone is shown with no total.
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
    // Every key of the outcome's JSON is copied to the top level of the command's data.
    const TJson json = ProfileOutcomeJson(outcome);
    for (const auto& [key, value] : json.items())
        call.Out.Data()[key] = value;
    return outcome.Failed() ? ExitFailed : ExitOk;
}

} // namespace

// Both actions take exactly one FILE, so anything but two arguments is a usage error.
int RunProfile(const TInvocation& call) {
    const std::string action = call.ArgAt(0);
    if (call.Args.size() != 2 || (action != "save" && action != "apply"))
        return call.UsageSynopsis("profile save FILE | profile apply FILE");
    return action == "save" ? SaveProfile(call, call.Args[1])
                            : ApplyProfileFile(call, call.Args[1]);
}

} // namespace cli
