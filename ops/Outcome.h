// What an operation did: the devices it changed, the state it left the pair in, and the one
// message that reports it. Every sequence of this folder returns a TOutcome or a type built on
// it, so a front end decides what to show from these fields, never from the message's entry.
#pragma once

#include "Message.h"
#include "QorKiv.h"

#include <cstdint>

// A set of devices: those whose settings (name, address, power, channel, binding, PIN, firmware)
// an operation wrote to, as far as it knows.
enum class TDevices : std::uint8_t { None = 0, Dongle = 1, Remote = 2, Both = 3 };

constexpr TDevices operator|(TDevices a, TDevices b) {
    return static_cast<TDevices>(static_cast<std::uint8_t>(a) | static_cast<std::uint8_t>(b));
}
constexpr bool Contains(TDevices set, TDevices devices) {
    return (static_cast<std::uint8_t>(set) & static_cast<std::uint8_t>(devices)) ==
           static_cast<std::uint8_t>(devices);
}
// The device a target number (TQorKiv::TargetDongle or TargetRemote) stands for.
constexpr TDevices DeviceOfTarget(std::int32_t target) {
    return target == TQorKiv::TargetDongle ? TDevices::Dongle : TDevices::Remote;
}

// The dongle and its remote device as an operation leaves them.
enum class TPairState : std::uint8_t {
    Unknown,  // a step failed where the two may have parted; nothing was read back
    NoRemote, // no remote device is connected: the dongle is alone
    Together, // the connected remote device and the dongle share a channel
    Split,    // the record says connected, but the dongle reports no link to it
};

// The state the dongle's record of its remote device shows, without an exchange.
TPairState PairStateOf(const TQorKiv& dongle);

struct TOutcome {
    TMessage Message; // none: nothing to report
    TDevices Changed = TDevices::None;
    TPairState Pair = TPairState::Unknown;
    // The dongle's channel as last known; -1 when it is not known.
    std::int32_t Channel = -1;

    bool Failed() const { return Message && Message.IsError; }
};

// An outcome with the pair's state and channel taken from the dongle's record.
TOutcome OutcomeOf(TQorKiv& dongle, TMessage message, TDevices changed);
