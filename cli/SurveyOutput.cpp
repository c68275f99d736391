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
    const std::int64_t scans = statistics.Scans();
    out.Print(QString("Channel statistics over %1 %2 (hop level %3):")
                  .arg(scans)
                  .arg(scans == 1 ? QStringLiteral("scan") : QStringLiteral("scans"))
                  .arg(ScanHopValue(statistics.HopThreshold())));
    out.Print(QStringLiteral("Channel  Min   Mean  Max  Busy %   Load  Note"));
    for (int i = 0; i < ChannelCount; ++i) {
        const int channel = ChannelFirst + i;
        const TChannelStats s = statistics.Channel(i);
        // Each column right-aligned to its heading, whatever the width of its numbers.
        QString row = QString("%1").arg(channel, 7) + QString("%1").arg(s.Min, 5) +
                      QString("%1").arg(s.Mean, 7, 'f', 1) + QString("%1").arg(s.Max, 5) +
                      QString("%1").arg(100 * s.BusyShare, 8, 'f', 1) +
                      QString("%1").arg(advice.Load[static_cast<std::size_t>(i)], 7, 'f', 1);
        const QString note = ChannelNote(advice, channel, out.Language());
        if (!note.isEmpty()) row += QStringLiteral("  ") + note;
        out.Print(row);
    }
    out.Print(advice.Recommended < 0 ? QStringLiteral("Recommended channel: none")
                                     : QString("Recommended channel: %1").arg(advice.Recommended));
    out.Print(AdviceText(advice, out.Language()));
    QStringList best;
    for (const std::int32_t channel : advice.Best) {
        const TChannelStats s = statistics.Channel(channel - ChannelFirst);
        best << QString("%1 (busy %2 %, load %3)")
                    .arg(channel)
                    .arg(100 * s.BusyShare, 0, 'f', 1)
                    .arg(advice.Load[static_cast<std::size_t>(channel - ChannelFirst)], 0, 'f', 1);
    }
    if (!best.isEmpty())
        out.Print(QStringLiteral("Best channels: ") + best.join(QStringLiteral(", ")));
}

} // namespace cli
