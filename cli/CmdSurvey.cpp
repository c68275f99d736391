// survey and report: the analyzer and the link monitor together for a while, then what they
// gathered as statistics with a recommended channel, or as the service report.
#include "Commands.h"
#include "LogFile.h"
#include "OutputFile.h"
#include "Progress.h"
#include "Replug.h"
#include "ServiceReport.h"
#include "Session.h"
#include "SiteSurvey.h"
#include "SurveyOutput.h"
#include "TextFormat.h"

#include <chrono>
#include <thread>

namespace cli {

namespace {

constexpr long SecondsTop = 7 * 24 * 3600;

struct TSurveyRun {
    TSurveyLog Log;
    std::int64_t DurationMs = 0;
    bool Interrupted = false;
    bool DongleAway = false; // at the end
};

// Runs the survey for `seconds` (0: until Ctrl-C), every step into `file` as well. A dongle that
// goes away is waited for, as monitor does: no scans meanwhile, its ticks unanswered.
TSurveyRun RunSurveyFor(TDongleSession& session, TOutput& out, long seconds, TLogFile& file,
                        const std::string& title) {
    TQorKiv& dongle = session.Dongle();
    TSurveyRun run{TSurveyLog(dongle.HopThreshold)};
    TReplug replug(session, out);
    auto note = [&](const std::optional<TJson>& event, std::int64_t ms) {
        if (!event) return;
        file.Dongle(*event);
        if (replug.Open())
            run.Log.DongleBack(ms);
        else
            run.Log.DongleGone(ms);
    };
    run.Log.StartedEpochMs = qorfmt::NowEpochMs();
    TSiteSurvey survey(dongle, run.Log, session.Refresh());
    TProgress progress(title);
    TInterrupt interrupt;
    const auto start = std::chrono::steady_clock::now();
    const std::int64_t endMs = static_cast<std::int64_t>(seconds) * 1000;
    std::int64_t shownSecond = -1;
    for (;;) {
        const std::int64_t ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                                    std::chrono::steady_clock::now() - start)
                                    .count();
        if (TInterrupt::Requested()) {
            run.Interrupted = true;
            break;
        }
        if (seconds > 0 && ms >= endMs) break;
        // The label changes once a second: a line a second when stderr is no terminal.
        if (ms / 1000 != shownSecond) {
            shownSecond = ms / 1000;
            progress.Update(shownSecond, seconds,
                            seconds > 0 ? qorfmt::Arg("%1 s of %2", shownSecond, seconds)
                                        : qorfmt::Arg("%1 s", shownSecond));
        }
        note(replug.Service(ms), ms);
        const TSiteSurvey::TStep step = survey.Step(ms);
        if (step.Ticked)
            file.Tick(ms, step.Tick);
        else if (step.WaitMs == 0)
            file.Scan(ms, step.Scan);
        if (dongle.IsOpen()) note(replug.LineChecked(ms), ms);
        // A log that lost a line is no record of the run: the run ends with it.
        if (!file.Ok()) break;
        if (step.WaitMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(step.WaitMs));
    }
    run.DongleAway = !replug.Open();
    if (run.DongleAway) replug.ReportAway();
    progress.Finish();
    run.DurationMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                         std::chrono::steady_clock::now() - start)
                         .count();
    return run;
}

// A run in which no scan succeeded is a failure, but what was gathered is still shown.
bool NoScanSucceeded(const TSurveyLog& log) {
    return log.Statistics().Scans() == 0 && log.FailedScans() > 0;
}

void ReportNoScan(TOutput& out, const TDongleSession& session) {
    out.ReportText(qorfmt::Arg("No energy scan succeeded (status word 0x%1).",
                               qorfmt::Padded(session.Status(), 4, '0', 16)),
                   true);
}

} // namespace

int RunSurvey(const TInvocation& call) {
    if (!call.Args.empty()) return call.UsageSynopsis("survey [--seconds S] [-o FILE]");
    const auto seconds = call.IntOption("seconds", 0, SecondsTop, 60);
    if (!seconds) return ExitUsage;
    const std::string path = call.Parser.Value("output");
    auto cannotWrite = [&call, &path](const TLogFile& file) {
        call.Out.ReportText(qorfmt::Arg("Cannot write %1: %2.", path, file.Error()), true);
        return ExitFailed;
    };
    // Checked before the dongle is touched, opened (and added to) only once it answers: a run
    // that cannot start leaves an earlier file as it was.
    TLogFile file(path);
    if (!file.Check()) return cannotWrite(file);
    TDongleSession session(call.Out);
    if (!session.Open()) return ExitNoDongle;
    if (!file.Open("survey")) return cannotWrite(file);

    const TSurveyRun run = RunSurveyFor(session, call.Out, *seconds, file, "survey");
    const TChannelAdvice advice = run.Log.Advice(run.DurationMs);
    const TLinkSummary link = run.Log.LinkSummary();
    PrintStatistics(call.Out, run.Log.Statistics(), advice);
    call.Out.Print(qorfmt::Arg("Link: %1 ticks, %2 connected, %3 not answered, quality min %4 "
                               "mean %5 max %6",
                               link.Ticks, link.ConnectedTicks, link.UnansweredTicks,
                               link.QualityMin, qorfmt::Fixed(link.QualityMean, 1),
                               link.QualityMax));
    for (const THopEvent& hop : run.Log.Hops())
        call.Out.Print(qorfmt::Arg("%1 s  hop %2: channel %3 -> %4, energy %5 -> %6, quality %7",
                                   qorfmt::PadLeft(qorfmt::Fixed(hop.Ms / 1000.0, 1), 7),
                                   hop.HopCount, hop.From, hop.To, hop.EnergyBefore,
                                   hop.EnergyAfter, hop.Quality));
    call.Out.Data()["durationMs"] = run.DurationMs;
    call.Out.Data()["statistics"] = StatisticsJson(run.Log.Statistics(), advice);
    call.Out.Data()["link"] = LinkSummaryJson(link);
    call.Out.Data()["hops"] = HopsJson(run.Log.Hops());
    call.Out.Data()["interrupted"] = run.Interrupted;
    if (!file.Close()) return cannotWrite(file);
    if (NoScanSucceeded(run.Log)) {
        ReportNoScan(call.Out, session);
        return ExitFailed;
    }
    return call.Out.Failed() ? ExitFailed : ExitOk;
}

int RunReport(const TInvocation& call) {
    if (!call.Args.empty()) return call.UsageSynopsis("report [--seconds S] -o FILE.html");
    const auto seconds = call.IntOption("seconds", 0, SecondsTop, 10);
    if (!seconds) return ExitUsage;
    const std::string path = call.Parser.Value("output");
    if (path.empty() && !call.Out.Json())
        return call.UsageSynopsis(
            "report [--seconds S] -o FILE.html | report [--seconds S] --json");
    // A page that could not be written is found out before the survey, not after it.
    if (const qorline::TOutputCheck check =
            qorline::CheckOutputPath(path, qorline::TOutputMode::Replace);
        !path.empty() && !check) {
        call.Out.ReportText(
            qorfmt::Arg("Cannot write %1: %2.", path, qorline::OutputRefusalText(check)), true);
        return ExitFailed;
    }
    TDongleSession session(call.Out);
    if (!session.Open()) return ExitNoDongle;
    session.RefreshLocal();
    session.RefreshRemote();

    TLogFile none{std::string()};
    const TSurveyRun run = RunSurveyFor(session, call.Out, *seconds, none, "report");
    // The devices as they are after the run: a hop changed both channels.
    session.RefreshLocal();
    session.RefreshRemote();
    TServiceReport report = CollectServiceReport("qorkiv-cli", session.Dongle(), run.Log,
                                                 run.DurationMs, call.Out.Language());
    report.Interrupted = run.Interrupted;
    TJson json = ServiceReportJson(report);
    // The devices as `info --json` shows them.
    json["local"] = session.LocalJson();
    json["remote"] = session.RemoteJson();
    call.Out.Data()["report"] = json;
    if (!path.empty()) {
        std::string error;
        if (!SaveServiceReport(report, path, &error)) {
            call.Out.ReportText(qorfmt::Arg("Cannot write %1: %2.", path, error), true);
            return ExitFailed;
        }
        call.Out.Print("Service report written to " + path);
        call.Out.Data()["file"] = path;
    }
    if (NoScanSucceeded(run.Log)) {
        ReportNoScan(call.Out, session);
        return ExitFailed;
    }
    return call.Out.Failed() ? ExitFailed : ExitOk;
}

} // namespace cli
