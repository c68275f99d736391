#include "ScanStatistics.h"

#include <algorithm>
#include <optional>
#include <tuple>

TScanStatistics::TScanStatistics(std::int32_t hopThreshold) : Threshold(hopThreshold) {}

void TScanStatistics::Add(const TScanValues& values) {
    const int busyFrom = ScanHopValue(Threshold);
    for (std::size_t i = 0; i < values.size(); ++i) {
        const std::uint8_t v = values[i];
        Low[i] = Count == 0 ? v : std::min(Low[i], v);
        High[i] = Count == 0 ? v : std::max(High[i], v);
        Sum[i] += v;
        if (Threshold > 0 && v >= busyFrom) ++Busy[i];
    }
    ++Count;
}

void TScanStatistics::Clear() {
    *this = TScanStatistics(Threshold);
}

TChannelStats TScanStatistics::Channel(int index) const {
    const auto i = static_cast<std::size_t>(index);
    if (Count == 0 || i >= Sum.size()) return {};
    const auto n = static_cast<double>(Count);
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
template <typename Field>
double Weighted(const TChannelTable& channels, std::size_t i, Field field) {
    const double self = field(channels[i]);
    const double below = i > 0 ? field(channels[i - 1]) : self;
    const double above = i + 1 < channels.size() ? field(channels[i + 1]) : self;
    return (2 * self + below + above) / 4;
}

} // namespace

TChannelAdvice RecommendChannel(const TChannelTable& channels, std::int64_t scans,
                                std::int32_t present,
                                const std::vector<std::int32_t>& leftForNoise) {
    TChannelAdvice advice;
    advice.Present = IsChannel(present) ? present : -1;
    for (const std::int32_t channel : leftForNoise)
        if (IsChannel(channel))
            advice.Excluded[static_cast<std::size_t>(channel - ChannelFirst)] = true;
    if (scans <= 0) return advice;

    using TRank = std::tuple<double, double, int, int>;
    std::optional<TRank> best;
    for (std::size_t i = 0; i < channels.size(); ++i) {
        advice.Load[i] = Weighted(channels, i, [](const TChannelStats& s) { return s.Mean; });
        if (advice.Excluded[i]) continue;
        const TRank rank{advice.Load[i],
                         Weighted(channels, i, [](const TChannelStats& s) { return s.BusyShare; }),
                         channels[i].Max, static_cast<int>(i)};
        if (!best || rank < *best) {
            best = rank;
            advice.Recommended = ChannelFirst + static_cast<std::int32_t>(i);
        }
    }
    return advice;
}

std::vector<std::int32_t> ChannelsLeftForNoise(const std::vector<THopEvent>& hops,
                                               std::int64_t nowMs, std::int64_t windowMs) {
    std::vector<std::int32_t> left;
    for (const THopEvent& hop : hops) {
        if (hop.Ms < nowMs - windowMs || hop.Ms > nowMs || !IsChannel(hop.From)) continue;
        if (std::find(left.begin(), left.end(), hop.From) == left.end()) left.push_back(hop.From);
    }
    return left;
}
