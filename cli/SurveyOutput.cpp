/*
 * Formats the statistics of a run of scans for the command line: a CSV header and one CSV row per
 * scan, and a text table of each channel with the recommended and best channels. The CSV functions
 * return strings for the caller to write, while PrintStatistics prints straight to a TOutput.
 * PrintStatistics takes the figures from TScanStatistics and the loads, notes and choices from
 * TChannelAdvice, and reads both by channel index.
 */
#include "SurveyOutput.h"

#include "ServiceReport.h"
#include "TextFormat.h"

namespace cli {

std::string CsvHeader() {
    // There is one column per channel number from ChannelFirst through ChannelLast, so CsvRow must
    // give exactly that many value cells after these three.
    std::vector<std::string> columns{"index", "ok", "elapsedMs"};
    for (int c = ChannelFirst; c <= ChannelLast; ++c)
        columns.push_back("ch" + std::to_string(c));
    return qorfmt::Join(columns, ",");
}

std::string CsvRow(long index, const TEnergyScan& scan) {
    // A boolean becomes "1" or "0", so a CSV reader sees a number in the ok column.
    std::vector<std::string> cells{std::to_string(index), scan.Ok ? "1" : "0",
                                   std::to_string(scan.ElapsedMs)};
    // A failed scan has no values: its cells stay empty.
    for (const std::uint8_t v : scan.Values)
        cells.push_back(scan.Ok ? std::to_string(v) : std::string());
    return qorfmt::Join(cells, ",");
}

void PrintStatistics(TOutput& out, const TScanStatistics& statistics,
                     const TChannelAdvice& advice) {
    const std::int64_t scans = statistics.Scans();
    // Picks "scan" for exactly one scan and "scans" otherwise, so 0 scans reads "0 scans".
    out.Print(qorfmt::Arg("Channel statistics over %1 %2 (hop level %3):", scans,
                          scans == 1 ? "scan" : "scans", ScanHopValue(statistics.HopThreshold())));
    out.Print("Channel  Min   Mean  Max  Busy %   Load  Note");
    // Row i describes channel ChannelFirst + i; statistics and loads are indexed from 0.
    for (int i = 0; i < ChannelCount; ++i) {
        const int channel = ChannelFirst + i;
        const TChannelStats s = statistics.Channel(i);
        const double load = advice.Load[static_cast<std::size_t>(i)];
        // Each column right-aligned to its heading, whatever the width of its numbers.
        std::string row = qorfmt::PadLeft(std::to_string(channel), 7) +
                          qorfmt::PadLeft(std::to_string(s.Min), 5) +
                          qorfmt::PadLeft(qorfmt::Fixed(s.Mean, 1), 7) +
                          qorfmt::PadLeft(std::to_string(s.Max), 5) +
                          qorfmt::PadLeft(qorfmt::Fixed(100 * s.BusyShare, 1), 8) +
                          qorfmt::PadLeft(qorfmt::Fixed(load, 1), 7);
        const std::string note = ChannelNote(advice, channel, out.Language());
        if (!note.empty()) row += "  " + note;
        out.Print(row);
    }
    // A negative Recommended means no channel was chosen.
    out.Print(advice.Recommended < 0 ? std::string("Recommended channel: none")
                                     : qorfmt::Arg("Recommended channel: %1", advice.Recommended));
    out.Print(AdviceText(advice, out.Language()));
    std::vector<std::string> best;
    for (const std::int32_t channel : advice.Best) {
        // Best holds channel numbers, so each is shifted back to its index before the statistics
        // and the load are looked up.
        const TChannelStats s = statistics.Channel(channel - ChannelFirst);
        best.push_back(qorfmt::Arg(
            "%1 (busy %2 %, load %3)", channel, qorfmt::Fixed(100 * s.BusyShare, 1),
            qorfmt::Fixed(advice.Load[static_cast<std::size_t>(channel - ChannelFirst)], 1)));
    }
    // With no best channels the line is left out.
    if (!best.empty()) out.Print("Best channels: " + qorfmt::Join(best, ", "));
}

} // namespace cli
