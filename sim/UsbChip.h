// The receive side of a USB-serial chip: bytes off the device's wire wait in the chip until
// its latency timer runs out or a USB packet is full. Pure timing, no I/O, so it is tested
// with made-up times.
#pragma once

#include "World.h"

#include <chrono>
#include <optional>

namespace qorsim {

class UsbChip {
public:
    using Clock = std::chrono::steady_clock;

    // Latency zero: every byte passes at once.
    void configure(Clock::duration latency, std::size_t packetBytes);
    bool holds() const { return latency_ > Clock::duration::zero(); }
    // A byte came off the wire at `at` (bytes come in time order). What the chip sends to the
    // host by then is appended to `toHost`.
    void push(Clock::time_point at, std::uint8_t byte, Bytes& toHost);
    // Sends what waits, if its timer has run out by `now`.
    void release(Clock::time_point now, Bytes& toHost);
    // When waiting bytes go out; nothing while none waits.
    std::optional<Clock::time_point> nextRelease() const;
    void clear() { held_.clear(); }

private:
    Clock::duration latency_{};
    std::size_t packetBytes_ = 62;
    Bytes held_;
    // The timer runs freely (an idle chip sends a status packet whenever it runs out), so its
    // expiries lie on a grid: phase_ + k x latency_. A full packet starts it again.
    Clock::time_point phase_{};
    Clock::time_point sendAt_{};
};

} // namespace qorsim
