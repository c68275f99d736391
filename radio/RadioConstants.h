// The radio's channels and energy levels: all the survey needs of the radio, without its class
// and the driver interface under it.
#pragma once

#include <cstdint>

// The radio's channels.
inline constexpr std::int32_t ChannelFirst = 0;
inline constexpr std::int32_t ChannelLast = 15;
inline constexpr int ChannelCount = ChannelLast - ChannelFirst + 1;
inline constexpr bool IsChannel(std::int32_t channel) {
    return channel >= ChannelFirst && channel <= ChannelLast;
}
// Energy and link quality in dBm at the noise floor; a failed reading counts as this level.
inline constexpr std::int32_t NoiseFloor = -94;
// The link supervision hops while the energy is this much above the noise floor (-72 dBm).
inline constexpr std::int32_t HopThresholdDefault = 22;
