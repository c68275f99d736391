/*
 * Models the receive buffering of a USB-serial chip against a free-running latency timer. Bytes
 * pass at once when the latency is zero. Otherwise they are held until a packet fills or a grid
 * expiry passes. release sends expired bytes, and nextRelease tells callers when to call it.
 */
#include "UsbChip.h"

#include <algorithm>

namespace qorsim {

void UsbChip::configure(Clock::duration latency, std::size_t packetBytes) {
    latency_ = std::max(Clock::duration::zero(), latency);
    packetBytes_ = std::max<std::size_t>(1, packetBytes);
}

void UsbChip::push(Clock::time_point at, std::uint8_t byte, Bytes& toHost) {
    release(at, toHost);
    if (!holds()) {
        toHost.push_back(byte);
        return;
    }
    if (held_.empty()) {
        // The first expiry of the free-running timer after this byte.
        const auto ticks = at >= phase_ ? (at - phase_) / latency_ + 1 : 1;
        // For example, with phase_ at 0 ms, latency_ 16 ms and a byte at 40 ms, 40/16 is 2, so
        // ticks is 3 and sendAt_ is 48 ms.
        sendAt_ = phase_ + ticks * latency_;
    }
    held_.push_back(byte);
    if (held_.size() >= packetBytes_) {
        toHost.insert(toHost.end(), held_.begin(), held_.end());
        held_.clear();
        phase_ = at;
    }
}

void UsbChip::release(Clock::time_point now, Bytes& toHost) {
    if (held_.empty()) return;
    if (holds() && sendAt_ > now) return;
    toHost.insert(toHost.end(), held_.begin(), held_.end());
    held_.clear();
    // The expiry that fired becomes the new grid origin.
    if (holds()) phase_ = sendAt_;
}

std::optional<UsbChip::Clock::time_point> UsbChip::nextRelease() const {
    if (held_.empty()) return std::nullopt;
    return holds() ? sendAt_ : Clock::time_point{}; // switched off: at once
}

} // namespace qorsim
