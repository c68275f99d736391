// The link status timer's work, shared by the window and the command line: the link
// supervision, then the energy and quality to show, and a refresh of both panels after a hop.
// Once the supervision has lost the remote device, the tick keeps looking for it.
#pragma once

#include "PanelOps.h"

#include <chrono>
#include <cstdint>
#include <vector>

// The status timer's period: one tick this long after the last.
inline constexpr std::int64_t LinkTickIntervalMs = 100;

// Shown values: the noise floor reads 0.
inline constexpr std::int32_t LinkValueOffset = -NoiseFloor;

// What the tick keeps between ticks about a remote device the supervision lost: it looks for it
// quietly, one ping every Interval, on the dongle's present channel and, every other time, on
// the channel of the last hop; when it answers it is connected again without rebinding.
struct TLinkSearch {
    std::chrono::milliseconds Interval{3000};
    bool Active = false;          // looking
    std::uint32_t Address = 0;    // the record it looks for; another current record ends it
    std::int32_t HopChannel = -1; // where the supervision last sent the pair
    int Looks = 0;
    std::chrono::steady_clock::time_point Next{};
};

struct TLinkTick : TOutcome {
    bool Open = false;             // false: the dongle is closed and nothing was exchanged
    bool Answered = false;         // the dongle answered the supervision's energy sample
    bool Connected = false;        // a connected remote device is current after the supervision
    std::int32_t Energy = 0;       // the supervision's LinkEnergy
    std::int32_t EnergyBefore = 0; // ...as it first measured it, on the channel it started on
    std::int32_t Quality = 0;      // the remote device's link quality above the noise floor; 0 when
                                   // not connected
    bool Hopped = false;           // the supervision moved the pair since the last reported hop
    std::int32_t HopCount = 0;
    std::vector<TQorKiv::THopStep> Hops; // each move of the pair in this tick, in order
    std::int32_t ChannelBefore = 0;      // the dongle's channel as known before and after the tick
    std::int32_t ChannelAfter = 0;
    bool Lost = false;        // the supervision lost the remote device in this tick
    bool Reconnected = false; // the search found it and connected it again in this tick
    // A hop (or the search) moved the pair and both devices have not yet saved the channel; the
    // message then says which did not. The next tick tries again.
    bool SaveDue = false;
};

// The last exchange found the dongle's line gone (unplugged): the line refuses writes only when
// the device behind it has gone; a silent device times out instead.
inline bool DongleLineGone(std::uint32_t statusWord) {
    return (statusWord & StatusWriteError) != 0;
}

// One tick. `lastHopCount` is the hop count the caller has last reacted to; after a new hop
// it is updated and both panels are refreshed. A hop changes both devices' channel. With a
// `search`, a remote device lost by the supervision is looked for and, once connected again,
// both panels are refreshed.
TLinkTick RunLinkTick(TQorKiv& dongle, std::int32_t& lastHopCount, const TPanelRefresh& refresh,
                      TLinkSearch* search = nullptr);
