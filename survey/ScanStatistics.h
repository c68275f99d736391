// What a run of energy scans says about the channels: per channel the lowest, mean and highest
// value and how often the channel was loud enough to make the link supervision hop; and which
// channel to move the pair to. Pure functions over scan values, no device and no Qt.
#pragma once

#include "QorKiv.h"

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

// The recommendation rule. Each channel's load is its mean, weighted 2, plus the means of the
// channels beside it, weighted 1 each, over 4; a channel at either end of the range counts
// itself in place of the neighbour it lacks, so the ends are neither favoured nor penalised.
// The channel of least load wins; on equal loads the lower busy share (weighted alike), then
// the lower peak, then the lower channel number. Channels the pair left for noise lately are
// never recommended; nor is any channel before the first scan.
struct TChannelAdvice {
    std::int32_t Recommended = -1; // -1: none (no scans, or every channel excluded)
    std::int32_t Present = -1;     // the pair's channel as given; -1 when unknown
    std::array<double, ChannelCount> Load{};
    std::array<bool, ChannelCount> Excluded{};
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
