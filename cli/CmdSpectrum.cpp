// spectrum: the spectrum analyzer's scans, drawn as bar charts.
#include "ChannelSurvey.h"
#include "Commands.h"
#include "Progress.h"
#include "ServiceReport.h"
#include "Session.h"
#include "SiteSurvey.h"
#include "SurveyOutput.h"

#include <QJsonArray>

#include <chrono>
#include <thread>

namespace cli {

namespace {

constexpr long CountTop = 1000000;
// Failed scans in a row before the run stops: the dongle has gone.
constexpr int FailedInARowMax = 5;
// The window's chart shows values up to 50.
constexpr int ChartTop = 50;

QString Bar(int value) {
    if (value > ChartTop) return QString(ChartTop, QLatin1Char('#')) + QLatin1Char('>');
    return QString(value, QLatin1Char('#'));
}

} // namespace

int RunSpectrum(const TInvocation& call) {
    if (!call.Args.isEmpty())
        return call.UsageSynopsis(QStringLiteral("spectrum [--count N] [--stats | --csv]"));
    const auto count = call.IntOption("count", 0, CountTop, 1);
    if (!count) return ExitUsage;
    const bool stats = call.Parser.isSet("stats");
    const bool csv = call.Parser.isSet("csv");
    // --csv writes only the scans.
    if (csv && (stats || call.Out.Json()))
        return call.UsageSynopsis(
            QStringLiteral("spectrum [--count N] [--stats | --csv | --json]"));
    TDongleSession session(call.Out);
    if (!session.Open()) return ExitNoDongle;
    TQorKiv& dongle = session.Dongle();

    TProgress progress(QStringLiteral("spectrum"));
    QJsonArray scans;
    TSurveyLog log(dongle.HopThreshold);
    if (csv) call.Out.Print(CsvHeader());
    const auto start = std::chrono::steady_clock::now();
    long good = 0;
    int failedInARow = 0;
    long k = 0;
    for (;
         (*count == 0 || k < *count) && !TInterrupt::Requested() && failedInARow < FailedInARowMax;
         ++k) {
        progress.Update(k, *count, QString("scan %1").arg(k + 1));
        std::this_thread::yield();
        const TEnergyScan pass = RunEnergyScan(dongle);
        const bool ok = pass.Ok;
        failedInARow = ok ? 0 : failedInARow + 1;
        const auto& values = pass.Values;
        const std::int64_t elapsed = pass.ElapsedMs;
        QJsonObject scan{{"index", static_cast<qint64>(k)}, {"ok", ok}};
        if (ok) {
            ++good;
            QJsonArray energy;
            for (const std::uint8_t v : values)
                energy.append(v);
            scan["energy"] = energy;
            scan["elapsedMs"] = static_cast<qint64>(elapsed);
        }
        scans.append(scan);
        RecordEnergyScan(log, pass,
                         std::chrono::duration_cast<std::chrono::milliseconds>(
                             std::chrono::steady_clock::now() - start)
                             .count());
        progress.Finish();

        if (csv) {
            call.Out.Print(CsvRow(k, pass));
            continue;
        }
        if (!call.Out.Json() && !stats) {
            if (!ok) {
                call.Out.Print(QString("Scan %1: failed").arg(k + 1));
                continue;
            }
            call.Out.Print(QString("Scan %1: Time: %2").arg(k + 1).arg(elapsed));
            for (int i = 0; i < ChannelCount; ++i)
                call.Out.Print(QString("%1 |%2 %3")
                                   .arg(ChannelFirst + i, 3)
                                   .arg(Bar(values[static_cast<std::size_t>(i)]))
                                   .arg(values[static_cast<std::size_t>(i)]));
        }
    }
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
    if (failedInARow >= FailedInARowMax) {
        call.Out.ReportText(QString("The dongle stopped answering: %1 scans in a row failed "
                                    "(status word 0x%2).")
                                .arg(failedInARow)
                                .arg(session.Status(), 4, 16, QLatin1Char('0')),
                            true);
        return ExitFailed;
    }
    if (k > 0 && good == 0) {
        call.Out.ReportText(QString("No energy scan succeeded (status word 0x%1).")
                                .arg(session.Status(), 4, 16, QLatin1Char('0')),
                            true);
        return ExitFailed;
    }
    return ExitOk;
}

} // namespace cli
