// program: the reprogramming panels' whole run, with a progress display, the firmware version
// of the target before and after, and where the run left it.
#include "Commands.h"
#include "Progress.h"
#include "ReprogrammingRun.h"
#include "Session.h"

#include <filesystem>

namespace cli {

namespace {

// The target's firmware version as last read, or null when its panel holds no device.
TJson VersionOf(const TDongleSession& session, TQorKiv& dongle, bool remote) {
    if (!remote) {
        if (!session.LocalShown()) return nullptr;
        const TLocalDevice& d = dongle.Local;
        return VersionJson(d.VersionH, d.VersionF, d.VersionM, d.VersionP, VersionText(d));
    }
    if (!session.RemoteShown()) return nullptr;
    const TRemoteDevice& d = *dongle.Current;
    return VersionJson(d.VersionH, d.VersionF, d.VersionM, d.VersionP, VersionText(d));
}

std::string VersionLine(const TJson& version) {
    return version.is_null() ? std::string("unknown") : version.value("text", std::string());
}

// The words of a target state, in JSON and after "Device: " in the text.
const char* StateName(TTargetState state) {
    switch (state) {
    case TTargetState::Untouched:
        return "untouched";
    case TTargetState::InBootLoader:
        return "inBootLoader";
    case TTargetState::Programmed:
        return "programmed";
    case TTargetState::Incomplete:
        return "incomplete";
    case TTargetState::Unknown:
        break;
    }
    return "unknown";
}

const char* StateLine(TTargetState state) {
    switch (state) {
    case TTargetState::Untouched:
        return "runs as before";
    case TTargetState::InBootLoader:
        return "waits in its boot loader";
    case TTargetState::Programmed:
        return "programmed and running";
    case TTargetState::Incomplete:
        return "runs an application, but did not take the whole file";
    case TTargetState::Unknown:
        break;
    }
    return "did not answer";
}

// The target a file's header names: "dongle" or "remote" (a file for the other target included),
// "none" for a checked file that names none; null for a file not read or refused before.
TJson FileTargetName(const TReprogrammingOutcome& outcome) {
    switch (outcome.FileTarget) {
    case ProgramTarget::Dongle:
        return "dongle";
    case ProgramTarget::Remote:
        return "remote";
    default:
        return outcome.FileChecked ? TJson("none") : TJson();
    }
}

// "COMn" (any letter case) with n from 1 to 255, or the path of a serial port's terminal: the
// port number from 0, or nullopt.
std::optional<int> PortOf(const std::string& word) {
    if (qorfmt::StartsWith(word, "/")) {
        const auto port = SerialPortOfPath(word);
        if (port && *port <= Reprogramming::LastPort) return port;
        return std::nullopt;
    }
    const std::string digits = word.size() > 3 ? word.substr(3) : std::string();
    if (qorfmt::Upper(word.substr(0, 3)) != "COM" || digits.empty() || digits.size() > 3 ||
        digits.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    const int number = std::stoi(digits);
    if (number < Reprogramming::FirstPort + 1 || number > Reprogramming::LastPort + 1)
        return std::nullopt;
    return number - 1;
}

} // namespace

int RunProgram(const TInvocation& call) {
    if (call.Args.size() != 2) return call.UsageSynopsis("program dongle|remote FILE");
    const std::string& which = call.Args[0];
    if (which != "dongle" && which != "remote") return call.UsageNotOneOf(which, "dongle, remote");
    const bool remote = which == "remote";
    TReprogrammingOptions options;
    options.ForceTarget = call.Parser.IsSet("force-target");
    if (call.Parser.IsSet("port")) {
        if (!remote) return call.UsageSynopsis("program remote --port COMn|PATH FILE");
        const auto named = PortOf(call.Parser.Value("port"));
        if (!named) return call.Usage(TText::UsagePortWord);
        options.Port = *named;
    }
    const int port = options.Port;
    std::error_code ignored;
    const std::string file = qorfmt::Utf8OfPath(
        std::filesystem::absolute(qorfmt::PathOfUtf8(call.Args[1]), ignored).lexically_normal());
    TOutput& out = call.Out;

    // Signals are held from here: before anything is sent the run stops at once; once the
    // target is touched it runs to its end, and the program exits afterwards.
    TDongleSession session(out);
    // Like the window, the run goes on without a dongle: the search still finds a boot loader.
    session.TryOpen();
    const TJson before = VersionOf(session, session.Dongle(), remote);

    std::uint32_t programmerStatus = 0;
    TProgress progress("program");
    TReprogrammingHooks hooks;
    // The search shows the port it asks, so a long search over silent ports is seen going on.
    hooks.Searching = [&progress, port](int tried) {
        const long total = port < 0 ? Reprogramming::LastPort + 1 : 1;
        const long done = port < 0 ? tried : 0;
        progress.Update(done, total, "COM" + std::to_string(tried + 1));
    };
    hooks.Progress = [&progress](int percent) {
        progress.Update(percent, 100, std::to_string(percent) + '%');
    };
    hooks.Transfer = [&progress](bool running) {
        if (!running) progress.Finish();
    };
    hooks.Refresh = session.Refresh();
    hooks.StopRequested = [] { return TInterrupt::Requested(); };
    const TReprogrammingOutcome outcome =
        RunReprogramming(session.Dongle(), remote ? ProgramTarget::Remote : ProgramTarget::Dongle,
                         file, &programmerStatus, hooks, options);
    progress.Finish();
    // What the target itself gave once it ran again; otherwise its panel, when it runs as before.
    TJson after;
    if (const auto& v = outcome.VersionAfter)
        after = VersionJson(v->H, v->F, v->M, v->P, VersionText(*v));
    else if (outcome.Transferred && outcome.Target == TTargetState::Untouched)
        after = VersionOf(session, session.Dongle(), remote);

    out.Report(outcome.Message);
    // A file that says nothing of its target goes on trust: the technician should know.
    if (outcome.FileChecked && outcome.FileTarget == ProgramTarget::None)
        out.Print(out.Text(TText::ProgramFileNamesNoTarget));
    out.Print("Firmware before: " + VersionLine(before));
    if (outcome.Transferred) out.Print("Firmware after:  " + VersionLine(after));
    if (outcome.Target != TTargetState::Untouched || outcome.Transferred)
        out.Print(std::string("Device: ") + StateLine(outcome.Target));
    out.Data()["target"] = which;
    out.Data()["file"] = file;
    out.Data()["com"] = outcome.Port < 0 ? TJson() : TJson(outcome.Port + 1);
    out.Data()["code"] = outcome.Code < 0 ? TJson() : TJson(outcome.Code);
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
