// The link status timer's work, shared by the window and the command line: the link
// supervision, then the energy and quality to show, and a refresh of both panels after a hop.
#pragma once

#include "PanelOps.h"

#include <cstdint>

// Shown values: the noise floor reads 0.
inline constexpr std::int32_t LinkValueOffset = -NoiseFloor;

struct TLinkTick : TOutcome {
    bool Open = false;        // false: the dongle is closed and nothing was exchanged
    bool Connected = false;   // a connected remote device is current after the supervision
    std::int32_t Energy = 0;  // the supervision's LinkEnergy
    std::int32_t Quality = 0; // the remote device's link quality above the noise floor; 0 when
                              // not connected
    bool Hopped = false;      // the supervision moved the pair since the last reported hop
    std::int32_t HopCount = 0;
    std::int32_t ChannelBefore = 0; // the dongle's channel as known before and after the tick
    std::int32_t ChannelAfter = 0;
};

// The last exchange found the dongle's line gone (unplugged): the line refuses writes only when
// the device behind it has gone; a silent device times out instead.
inline bool DongleLineGone(std::uint32_t statusWord) {
    return (statusWord & StatusWriteError) != 0;
}

// One tick. `lastHopCount` is the hop count the caller has last reacted to; after a new hop
// it is updated and both panels are refreshed. A hop changes both devices' channel.
TLinkTick RunLinkTick(TQorKiv& dongle, std::int32_t& lastHopCount, const TPanelRefresh& refresh);
