#include "SurveyOutput.h"

#include "ServiceReport.h"

#include <QStringList>

namespace cli {

QString CsvHeader() {
    QStringList columns{"index", "ok", "elapsedMs"};
    for (int c = ChannelFirst; c <= ChannelLast; ++c)
        columns << QString("ch%1").arg(c);
    return columns.join(',');
}

QString CsvRow(long index, const TEnergyScan& scan) {
    QStringList cells{QString::number(index), scan.Ok ? "1" : "0", QString::number(scan.ElapsedMs)};
    // A failed scan has no values: its cells stay empty.
    for (const std::uint8_t v : scan.Values)
        cells << (scan.Ok ? QString::number(v) : QString());
    return cells.join(',');
}

void PrintStatistics(TOutput& out, const TScanStatistics& statistics,
                     const TChannelAdvice& advice) {
    out.Print(QString("Channel statistics over %1 scans (hop level %2):")
                  .arg(statistics.Scans())
                  .arg(ScanHopValue(statistics.HopThreshold())));
    out.Print(QStringLiteral("Channel  Min  Mean   Max  Busy %  Load"));
    for (int i = 0; i < ChannelCount; ++i) {
        const int channel = ChannelFirst + i;
        const TChannelStats s = statistics.Channel(i);
        out.Print(QString("%1  %2  %3  %4  %5  %6  %7")
                      .arg(channel, 7)
                      .arg(s.Min, 3)
                      .arg(s.Mean, 5, 'f', 1)
                      .arg(s.Max, 4)
                      .arg(100 * s.BusyShare, 6, 'f', 1)
                      .arg(advice.Load[static_cast<std::size_t>(i)], 5, 'f', 1)
                      .arg(ChannelNote(advice, channel))
                      .trimmed());
    }
    out.Print(advice.Recommended < 0 ? QStringLiteral("Recommended channel: none")
                                     : QString("Recommended channel: %1").arg(advice.Recommended));
}

} // namespace cli
