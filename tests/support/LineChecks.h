// Helpers of the line, driver-library and transport tests: a clock, a byte ramp, and
// comparisons of line time-outs in both of their forms.
#pragma once

#include "D2xxApi.h"
#include "LineTimeouts.h"
#include "PtyPeer.h"

#include <chrono>
#include <cstdint>

namespace qortest {

using Clock = std::chrono::steady_clock;

inline long long MsSince(Clock::time_point t) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count();
}

// Bytes from `start` counting up (mod 256), `n` of them.
Bytes Ramp(std::size_t n, std::uint8_t start = 0);

bool SameTimeouts(const TLineTimeouts& t, std::uint32_t a, std::uint32_t b, std::uint32_t c,
                  std::uint32_t d, std::uint32_t e);
bool SameTimeouts(const FTTIMEOUTS& t, std::uint32_t a, std::uint32_t b, std::uint32_t c,
                  std::uint32_t d, std::uint32_t e);

} // namespace qortest
