// Bringing a split pair back together: the remote device the dongle is bound to is looked for on
// every channel, the dongle follows it there and links it, and both save where they are, so that
// a restart keeps them together. What the command line's recover command runs.
#pragma once

#include "Outcome.h"
#include "QorKiv.h"

#include <cstdint>
#include <string>

struct TRecoverOutcome : TOutcome {
    bool Bound = false;              // the dongle is bound to a valid address
    std::uint32_t Address = 0;       // ...this one
    bool WasConnected = false;       // the pair was linked already: it was only saved
    bool Searched = false;           // the channels were probed for it
    bool Found = false;              // it answered a probe, or was connected already
    std::int32_t Channel = -1;       // where it was found, or is
    std::int32_t ChannelBefore = -1; // the dongle's channel at the start
    bool PinWritten = false;         // the dongle took the PIN given, and kept it
    bool Linked = false;             // connected at the end
    bool Saved = false;              // both devices saved their settings
};

// Needs an open dongle. `pin`, when given, is written to the dongle alone if the device is heard
// but does not link with the dongle's own PIN; it stays only if the link then comes up. The
// probe callbacks are the scan's (NetworkScan.h); the search stops at the first channel where
// the device answers. Messages: RecoverConnected or RecoverLinked (success, followed by the
// channel), RecoverNoBinding, RecoverNotFound, ScanIncomplete, RecoverNoLink or RecoverNotSaved
// (followed by the channel), LocalReadFailed.
TRecoverOutcome RunRecover(TQorKiv& dongle, const std::string* pin, TQorKiv::TProbeProgress onProbe,
                           TQorKiv::TChannelProgress onChannel);
