/*
 * Builds counting byte runs and compares both time-out forms, the tool's own struct and the D2XX
 * one, field by field against five numbers in the order read interval, read multiplier, read
 * constant, write multiplier, write constant.
 */
#include "LineChecks.h"

namespace qortest {

Bytes Ramp(std::size_t n, std::uint8_t start) {
    Bytes b(n);
    for (std::size_t i = 0; i < n; ++i)
        b[i] = static_cast<std::uint8_t>(start + i);
    return b;
}

bool SameTimeouts(const TLineTimeouts& t, std::uint32_t a, std::uint32_t b, std::uint32_t c,
                  std::uint32_t d, std::uint32_t e) {
    return t.ReadInterval == a && t.ReadMultiplier == b && t.ReadConstant == c &&
           t.WriteMultiplier == d && t.WriteConstant == e;
}

bool SameTimeouts(const FTTIMEOUTS& t, std::uint32_t a, std::uint32_t b, std::uint32_t c,
                  std::uint32_t d, std::uint32_t e) {
    return t.ReadIntervalTimeout == a && t.ReadTotalTimeoutMultiplier == b &&
           t.ReadTotalTimeoutConstant == c && t.WriteTotalTimeoutMultiplier == d &&
           t.WriteTotalTimeoutConstant == e;
}

} // namespace qortest
