/*
 * Accumulates per-channel lowest, summed, highest and busy counts from energy scans, and turns the
 * resulting table into a channel recommendation. RecommendChannel works out each channel's load
 * and too-busy flag and drops too-busy and recently left channels. It then uses TRanking to decide
 * whether the present channel stays, and fills Best by repeatedly taking the leader of the
 * channels still unranked. ChannelsLeftForNoise builds the exclusion list from hop events. Table
 * positions are channel indices, with index 0 being ChannelFirst.
 */
#include "ScanStatistics.h"

#include <algorithm>
#include <cmath>
#include <utility>

TScanStatistics::TScanStatistics(std::int32_t hopThreshold) : Threshold(hopThreshold) {}

void TScanStatistics::Add(const TScanValues& values) {
    const int busyFrom = ScanHopValue(Threshold);
    for (std::size_t i = 0; i < values.size(); ++i) {
        const std::uint8_t v = values[i];
        // On the first scan Low and High take the value outright; otherwise the zero-initialised
        // Low would stay at 0 for good.
        Low[i] = Count == 0 ? v : std::min(Low[i], v);
        High[i] = Count == 0 ? v : std::max(High[i], v);
        Sum[i] += v;
        // A threshold of 0 or less never counts a scan as busy, whatever busyFrom works out to.
        if (Threshold > 0 && v >= busyFrom) ++Busy[i];
    }
    ++Count;
}

// Rebuilding from the kept threshold zeroes the count and every array while the threshold
// survives.
void TScanStatistics::Clear() {
    *this = TScanStatistics(Threshold);
}

TChannelStats TScanStatistics::Channel(int index) const {
    const auto i = static_cast<std::size_t>(index);
    // A negative index becomes a huge size_t and lands here too, as does a table with no scans:
    // both give all-zero stats.
    if (Count == 0 || i >= Sum.size()) return {};
    const auto n = static_cast<double>(Count);
    // For example, 3 busy scans out of 300 give a BusyShare of 0.01.
    return {Low[i], static_cast<double>(Sum[i]) / n, High[i], static_cast<double>(Busy[i]) / n};
}

TChannelTable TScanStatistics::Channels() const {
    TChannelTable table;
    for (int i = 0; i < ChannelCount; ++i)
        table[static_cast<std::size_t>(i)] = Channel(i);
    return table;
}

TChannelTable ScanStatisticsOf(const std::vector<TScanValues>& scans, std::int32_t hopThreshold) {
    TScanStatistics statistics(hopThreshold);
    for (const TScanValues& scan : scans)
        statistics.Add(scan);
    return statistics.Channels();
}

namespace {

// Weight 2 for the channel, 1 for each neighbour; a missing neighbour is the channel itself.
double LoadOf(const TChannelTable& channels, std::size_t i) {
    // For example, means of 4, 10 and 6 at i-1, i and i+1 give (20+4+6)/4 = 7.5. At i = 0 with
    // means 10 and 6, the missing side counts 10, giving (20+10+6)/4 = 9.
    const double self = channels[i].Mean;
    const double below = i > 0 ? channels[i - 1].Mean : self;
    const double above = i + 1 < channels.size() ? channels[i + 1].Mean : self;
    return (2 * self + below + above) / 4;
}

// Shares and loads are compared after arithmetic that may leave the last bit off.
constexpr double Slack = 1e-9;

class TRanking {
public:
    // With 200 scans, 1/200 = 0.005 is larger than BusyShareMargin, so shares within 0.005 of the
    // lowest tie.
    TRanking(const TChannelTable& channels, const TChannelAdvice& advice, std::int64_t scans)
        : Channels(channels), Advice(advice),
          // A single scan is as much as a measurement can tell apart.
          Margin(std::max(BusyShareMargin, 1.0 / static_cast<double>(scans))) {}

    double Busy(std::size_t i) const { return Channels[i].BusyShare; }

    // The channels whose share is within the margin of the lowest among `from`.
    std::vector<std::size_t> QuietestShare(const std::vector<std::size_t>& from) const {
        // Starting at 1, the highest possible share, any channel can lower it. An empty `from`
        // gives an empty result.
        double lowest = 1;
        for (const std::size_t i : from)
            lowest = std::min(lowest, Busy(i));
        std::vector<std::size_t> kept;
        for (const std::size_t i : from)
            if (Busy(i) <= lowest + Margin + Slack) kept.push_back(i);
        return kept;
    }

    // The first of `from` by the rule's steps 2 and 3.
    std::size_t Leader(const std::vector<std::size_t>& from) const {
        const std::vector<std::size_t> quietest = QuietestShare(from);
        // The result is never empty for a non-empty `from`, because the lowest channel is always
        // within the margin of itself.
        return *std::min_element(quietest.begin(), quietest.end(),
                                 [this](std::size_t a, std::size_t b) {
                                     // Loads are rounded to whole units before comparing, so 6.6
                                     // and 7.4 both become 7 and tie. The pair then falls back to
                                     // the lower index.
                                     return std::pair(std::lround(Advice.Load[a]), a) <
                                            std::pair(std::lround(Advice.Load[b]), b);
                                 });
    }

    // Step 4: nothing among `from` is better than `present` by the margins.
    bool Keeps(std::size_t present, const std::vector<std::size_t>& from) const {
        const std::vector<std::size_t> quietest = QuietestShare(from);
        // The present channel must first survive the share filter before its load matters.
        if (std::find(quietest.begin(), quietest.end(), present) == quietest.end()) return false;
        double lowest = Advice.Load[present];
        for (const std::size_t i : quietest)
            lowest = std::min(lowest, Advice.Load[i]);
        // Unlike Leader, this compares unrounded loads. For example, a present load of 9 against a
        // lowest of 6.5 keeps the channel, since 9 <= 9.5.
        return Advice.Load[present] <= lowest + LoadMargin + Slack;
    }

private:
    // These are held by reference, so a ranking must not outlive the table or the advice.
    // RecommendChannel fills advice.Load before building one.
    const TChannelTable& Channels;
    const TChannelAdvice& Advice;
    double Margin;
};

} // namespace

TChannelAdvice RecommendChannel(const TChannelTable& channels, std::int64_t scans,
                                std::int32_t present,
                                const std::vector<std::int32_t>& leftForNoise) {
    TChannelAdvice advice;
    advice.Present = IsChannel(present) ? present : -1;
    for (const std::int32_t channel : leftForNoise)
        if (IsChannel(channel))
            advice.Excluded[static_cast<std::size_t>(channel - ChannelFirst)] = true;
    // With no scans, Why stays NoScans and Recommended stays -1, but Present and Excluded are
    // already filled.
    if (scans <= 0) return advice;

    std::vector<std::size_t> usable;
    bool anyQuiet = false;
    for (std::size_t i = 0; i < channels.size(); ++i) {
        advice.Load[i] = LoadOf(channels, i);
        // The slack lets a share of exactly UsableBusyShareMax stay usable despite rounding.
        advice.TooBusy[i] = channels[i].BusyShare > UsableBusyShareMax + Slack;
        anyQuiet = anyQuiet || !advice.TooBusy[i];
        if (!advice.TooBusy[i] && !advice.Excluded[i]) usable.push_back(i);
    }
    if (usable.empty()) {
        // anyQuiet tells apart channels that were quiet enough but all excluded from channels that
        // were all too busy.
        advice.Why = anyQuiet ? TNoAdvice::AllLeftForNoise : TNoAdvice::AllBusy;
        return advice;
    }
    advice.Why = TNoAdvice::None;

    const TRanking ranking(channels, advice, scans);
    // When Present is -1 this index wraps around, but Keep checks Present >= 0 first and never
    // uses it.
    const auto presentIndex = static_cast<std::size_t>(advice.Present - ChannelFirst);
    advice.Keep = advice.Present >= 0 &&
                  std::find(usable.begin(), usable.end(), presentIndex) != usable.end() &&
                  ranking.Keeps(presentIndex, usable);
    std::vector<std::size_t> rest = usable;
    while (!rest.empty() && advice.Best.size() < AdviceBestCount) {
        // When the present channel is kept it goes first. Each pick is erased from rest, so the
        // next leader is ranked against the lowest share of the channels still left.
        const std::size_t next =
            advice.Best.empty() && advice.Keep ? presentIndex : ranking.Leader(rest);
        advice.Best.push_back(ChannelFirst + static_cast<std::int32_t>(next));
        rest.erase(std::find(rest.begin(), rest.end(), next));
    }
    // Best cannot be empty here, because usable was not empty.
    advice.Recommended = advice.Best.front();
    return advice;
}

std::vector<std::int32_t> ChannelsLeftForNoise(const std::vector<THopEvent>& hops,
                                               std::int64_t nowMs, std::int64_t windowMs) {
    std::vector<std::int32_t> left;
    for (const THopEvent& hop : hops) {
        // The window includes both ends. With nowMs 400000 and a 300000 ms window, hops from
        // 100000 to 400000 count; later hops are skipped.
        if (hop.Ms < nowMs - windowMs || hop.Ms > nowMs || !IsChannel(hop.From)) continue;
        // Keeps each channel once, at its first hop in order.
        if (std::find(left.begin(), left.end(), hop.From) == left.end()) left.push_back(hop.From);
    }
    return left;
}
