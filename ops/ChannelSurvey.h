// The spectrum analyzer's scan and the channel survey: what the window's analyzer tab and the
// command line's spectrum command do with the dongle, each pass once.
#pragma once

#include "Outcome.h"
#include "QorKiv.h"

#include <array>
#include <cstdint>

// One energy scan of every channel, as the chart shows it.
struct TEnergyScan : TOutcome {
    bool Ok = false;
    std::array<std::uint8_t, ChannelCount> Values{}; // zeros after a failed scan
    std::int64_t ElapsedMs = 0; // the exchange's own time; 0 after a failed scan
};

TEnergyScan RunEnergyScan(TQorKiv& dongle);

// For every channel in turn: the pair moved there, the remote device's link quality less the
// dongle's energy (a failed reading counts as the noise floor). The pair goes back to the
// channel it was on, when that was known.
struct TChannelSurvey : TOutcome {
    std::array<std::int32_t, ChannelCount> Delta{};
};

TChannelSurvey RunChannelSurvey(TQorKiv& dongle);
