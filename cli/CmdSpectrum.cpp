// spectrum: the spectrum analyzer's scans, drawn as bar charts.
#include "ChannelSurvey.h"
#include "Commands.h"
#include "Progress.h"
#include "ServiceReport.h"
#include "Session.h"
#include "SiteSurvey.h"
#include "SurveyOutput.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace cli {

namespace {

// The highest --count accepted. A count of 0 makes the loop run until it is interrupted or the
// dongle stops answering.
constexpr long CountTop = 1000000;
// Failed scans in a row before the run stops: the dongle has gone.
constexpr int FailedInARowMax = 5;
// The window's chart shows values up to 50.
constexpr int ChartTop = 50;

// A value above ChartTop is cut to 50 '#' followed by '>', so 73 prints as 50 '#' and '>'. A
// negative value prints an empty bar.
std::string Bar(int value) {
    if (value > ChartTop) return std::string(ChartTop, '#') + '>';
    return std::string(static_cast<std::size_t>(std::max(value, 0)), '#');
}

} // namespace

int RunSpectrum(const TInvocation& call) {
    if (!call.Args.empty()) return call.UsageSynopsis("spectrum [--count N] [--stats | --csv]");
    const auto count = call.IntOption("count", 0, CountTop, 1);
    if (!count) return ExitUsage;
    const bool stats = call.Parser.IsSet("stats");
    const bool csv = call.Parser.IsSet("csv");
    // --csv writes only the scans.
    if (csv && (stats || call.Out.Json()))
        return call.UsageSynopsis("spectrum [--count N] [--stats | --csv | --json]");
    TDongleSession session(call.Out);
    if (!session.Open()) return ExitNoDongle;
    TQorKiv& dongle = session.Dongle();

    TProgress progress("spectrum");
    TJson scans = TJson::array();
    // Every scan is recorded in the log even without --stats; only the statistics at the end read
    // it.
    TSurveyLog log(dongle.HopThreshold);
    if (csv) call.Out.Print(CsvHeader());
    const auto start = std::chrono::steady_clock::now();
    long good = 0;
    int failedInARow = 0;
    long k = 0;
    // The loop stops when the count is reached, on an interrupt, or after five failed scans in a
    // row. k counts every attempted scan, failed ones included.
    for (;
         (*count == 0 || k < *count) && !TInterrupt::Requested() && failedInARow < FailedInARowMax;
         ++k) {
        progress.Update(k, *count, "scan " + std::to_string(k + 1));
        std::this_thread::yield();
        const TEnergyScan pass = RunEnergyScan(dongle);
        const bool ok = pass.Ok;
        // A success resets the run of failures, so fail, fail, ok, fail leaves 1.
        failedInARow = ok ? 0 : failedInARow + 1;
        const auto& values = pass.Values;
        const std::int64_t elapsed = pass.ElapsedMs;
        // Failed scans get an entry too, with index and ok only. Energy values and elapsed time
        // are added only for a good scan.
        TJson scan{{"index", static_cast<std::int64_t>(k)}, {"ok", ok}};
        if (ok) {
            ++good;
            TJson energy = TJson::array();
            for (const std::uint8_t v : values)
                energy.push_back(v);
            scan["energy"] = energy;
            scan["elapsedMs"] = elapsed;
        }
        scans.push_back(scan);
        // The log is given the time since the whole run started, not the scan's own ElapsedMs.
        RecordEnergyScan(log, pass,
                         std::chrono::duration_cast<std::chrono::milliseconds>(
                             std::chrono::steady_clock::now() - start)
                             .count());
        progress.Finish();

        if (csv) {
            // In CSV mode a row is written for failed scans too, and the chart below is skipped.
            call.Out.Print(CsvRow(k, pass));
            continue;
        }
        // The text chart is drawn only when neither JSON nor --stats was asked for. A failed scan
        // prints a single line.
        if (!call.Out.Json() && !stats) {
            if (!ok) {
                call.Out.Print(qorfmt::Arg("Scan %1: failed", k + 1));
                continue;
            }
            call.Out.Print(qorfmt::Arg("Scan %1: Time: %2", k + 1, elapsed));
            // One bar per channel, labelled with its channel number padded to three places, from
            // ChannelFirst upwards.
            for (int i = 0; i < ChannelCount; ++i) {
                const int value = values[static_cast<std::size_t>(i)];
                call.Out.Print(qorfmt::Arg("%1 |%2 %3",
                                           qorfmt::PadLeft(std::to_string(ChannelFirst + i), 3),
                                           Bar(value), value));
            }
        }
    }
    // The scans array goes into the data in every mode; only the text printed differs.
    call.Out.Data()["scans"] = scans;
    call.Out.Data()["interrupted"] = TInterrupt::Requested();
    if (stats) {
        // Without a monitor no hop is known: no channel is left out.
        const TChannelAdvice advice =
            RecommendChannel(log.Statistics().Channels(), log.Statistics().Scans(),
                             static_cast<std::int32_t>(dongle.Local.Channel), {});
        PrintStatistics(call.Out, log.Statistics(), advice);
        call.Out.Data()["statistics"] = StatisticsJson(log.Statistics(), advice);
    }
    // Five failures in a row are checked first, with the session's status word in four hex digits,
    // so 42 prints as 002A.
    if (failedInARow >= FailedInARowMax) {
        call.Out.ReportText(qorfmt::Arg("The dongle stopped answering: %1 scans in a row failed "
                                        "(status word 0x%2).",
                                        failedInARow, qorfmt::Padded(session.Status(), 4, '0', 16)),
                            true);
        return ExitFailed;
    }
    // Fewer than five failures, and no success, also fail the run: for example --count 3 with all
    // three failing. No scan at all (k of 0, as after an early interrupt) still exits OK.
    if (k > 0 && good == 0) {
        call.Out.ReportText(qorfmt::Arg("No energy scan succeeded (status word 0x%1).",
                                        qorfmt::Padded(session.Status(), 4, '0', 16)),
                            true);
        return ExitFailed;
    }
    return ExitOk;
}

} // namespace cli
