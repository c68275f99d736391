// What a run of energy scans says about the channels: per channel the lowest, mean and highest
// value and how often the channel was loud enough to make the link supervision hop; and which
// channel to move the pair to. Pure functions over scan values, no device and no Qt.
#pragma once

#include "RadioConstants.h"

#include <array>
#include <cstdint>
#include <vector>

// One energy scan as ScanEnergy hands it back: per channel 95 plus the energy in dBm (the dongle
// sends minus the energy), so the noise floor -94 dBm reads 1; lower is quieter.
using TScanValues = std::array<std::uint8_t, ChannelCount>;

// The scan value at which the supervision would hop off a channel. It hops while the energy less
// the noise floor is `hopThreshold` or more, that is from `hopThreshold` + NoiseFloor dBm, which
// a scan reports as 95 plus that.
constexpr int ScanHopValue(std::int32_t hopThreshold) {
    return hopThreshold + NoiseFloor + 95;
}

struct TChannelStats {
    std::uint8_t Min = 0;
    double Mean = 0;
    std::uint8_t Max = 0; // the peak hold
    double BusyShare = 0; // share of the scans at or above the hop value, 0 to 1
    bool operator==(const TChannelStats&) const = default;
};

using TChannelTable = std::array<TChannelStats, ChannelCount>;

// Adds scans one at a time in constant memory; for runs of any length.
class TScanStatistics {
public:
    // `hopThreshold` as TQorKiv::HopThreshold; 0 or less: no scan counts as busy.
    explicit TScanStatistics(std::int32_t hopThreshold = HopThresholdDefault);

    void Add(const TScanValues& values);
    void Clear();

    std::int64_t Scans() const { return Count; }
    std::int32_t HopThreshold() const { return Threshold; }
    // All zero before the first scan.
    TChannelStats Channel(int index) const;
    TChannelTable Channels() const;

private:
    std::int32_t Threshold;
    std::int64_t Count = 0;
    std::array<std::uint8_t, ChannelCount> Low{};
    std::array<std::uint8_t, ChannelCount> High{};
    std::array<std::int64_t, ChannelCount> Sum{};
    std::array<std::int64_t, ChannelCount> Busy{};
};

// The table of a set of scans.
TChannelTable ScanStatisticsOf(const std::vector<TScanValues>& scans, std::int32_t hopThreshold);

// The recommendation rule, in the order a technician would argue it:
//
// 1. Only a usable channel is ever recommended: one the pair did not hop off for noise lately,
//    and at or above the hop level in at most UsableBusyShareMax of the scans (more, and the
//    supervision, which samples ten times a second, would hop off within seconds).
// 2. What makes the supervision hop comes first: the lowest share of scans at or above the hop
//    level; shares within BusyShareMargin (or a single scan) of the lowest count as equal.
// 3. Among those, the lowest load, to the whole unit; then the lower channel number. A channel's
//    load is its mean, weighted 2, plus the means of the channels beside it, weighted 1 each,
//    over 4; a channel at either end counts itself for the neighbour it lacks.
// 4. The present channel is kept while it is usable, its share is as low as the best one's
//    (within the margin) and its load is at most LoadMargin above the lowest: a move must win
//    something the measurement can tell apart from its own jitter.
// The best three usable channels are ranked by the same steps, the recommended one first.
inline constexpr double UsableBusyShareMax = 0.01;
inline constexpr double BusyShareMargin = 0.001;
inline constexpr double LoadMargin = 3.0; // scan values are dB: half the interfering power
inline constexpr std::size_t AdviceBestCount = 3;

// Why no channel is recommended.
enum class TNoAdvice : std::uint8_t {
    None,            // one is
    NoScans,         // nothing was measured
    AllBusy,         // every channel is above UsableBusyShareMax
    AllLeftForNoise, // every channel quiet enough was left for noise lately
};

struct TChannelAdvice {
    std::int32_t Recommended = -1; // -1: none, and Why says why
    std::int32_t Present = -1;     // the pair's channel as given; -1 when unknown
    bool Keep = false;             // the recommendation is to stay on the present channel
    TNoAdvice Why = TNoAdvice::NoScans;
    std::vector<std::int32_t> Best; // up to AdviceBestCount usable channels, the recommended first
    std::array<double, ChannelCount> Load{};
    std::array<bool, ChannelCount> Excluded{}; // left for noise lately
    std::array<bool, ChannelCount> TooBusy{};  // above UsableBusyShareMax
};

TChannelAdvice RecommendChannel(const TChannelTable& channels, std::int64_t scans,
                                std::int32_t present,
                                const std::vector<std::int32_t>& leftForNoise);

// A channel change of the link supervision, as a log keeps it.
struct THopEvent {
    std::int64_t Ms = 0;       // since the start of the log
    std::int32_t HopCount = 0; // the supervision's count after it
    std::int32_t From = -1;
    std::int32_t To = -1;
    std::int32_t EnergyBefore = 0; // on the channel left, above the noise floor (LinkEnergy)
    std::int32_t EnergyAfter = 0;  // on the channel taken
    std::int32_t Quality = 0;      // the remote device's link quality above the noise floor
};

// How long a channel the pair hopped off stays out of the recommendation.
inline constexpr std::int64_t LeftForNoiseWindowMs = 5 * 60 * 1000;

// The channels hopped off within `windowMs` before `nowMs`, oldest first, each once.
std::vector<std::int32_t> ChannelsLeftForNoise(const std::vector<THopEvent>& hops,
                                               std::int64_t nowMs,
                                               std::int64_t windowMs = LeftForNoiseWindowMs);
