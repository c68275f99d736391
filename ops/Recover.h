// Bringing a split pair back together, comparing before anything is saved: the remote unit is
// looked for at the address the dongle is bound to and at any address a change cut short last
// gave it (PendingChange.h), on the dongle's channel first, then on the others; the dongle
// follows it there and is bound to it; the two must link with the same PIN; only then do both
// save. What the command line's recover command runs, and what the window offers when the pair
// is split.
#pragma once

#include "Outcome.h"
#include "QorKiv.h"

#include <cstdint>
#include <functional>
#include <string>

// After each probe of the search: the channel being probed, the probes made so far and an
// upper bound of all. True stops the search.
using TRecoverProgress = std::function<bool(std::int32_t channel, int done, int total)>;

struct TRecoverOutcome : TOutcome {
    bool Bound = false;              // the dongle was bound to a valid address
    std::uint32_t Address = 0;       // ...this one
    std::uint32_t RecordAddress = 0; // the address a change cut short was giving the unit; 0: none
    bool WasConnected = false;       // the pair was linked at the start
    bool Searched = false;           // channels were probed for it
    bool Stopped = false;            // the progress callback stopped the search
    bool Found = false;              // it answered a probe, or was linked already
    std::uint32_t FoundAddress = 0;  // where it answered
    std::int32_t Channel = -1;       // ...on this channel
    std::int32_t ChannelBefore = -1; // the dongle's channel at the start
    bool Rebound = false;            // the dongle was bound to FoundAddress, not Address
    bool PinsDiffered = false;       // the two did not link with the dongle's PIN
    bool PinWritten = false;         // the dongle took the PIN given, and the two linked with it
    bool Linked = false;             // linked at the end
    TPairSave Saved;                 // which devices acknowledged saving their settings
};

// Needs an open dongle. `pin`, when given, is written to the dongle alone if the unit answers
// but does not link with the dongle's own PIN; it stays only if the link then comes up. Messages:
// RecoverTogether, RecoverLinked, RecoverPinGiven (success, followed by the channel),
// RecoverAddressFound (success, followed by the address and RecoverAddressRebound);
// RecoverNoBinding, RecoverNotFound, RecoverSearchIncomplete, ScanIncomplete, RecoverNoLink or
// RecoverNotSaved (followed by the channel), LocalReadFailed. The record of a change cut short is
// struck out once both devices saved.
TRecoverOutcome RunRecover(TQorKiv& dongle, const std::string* pin,
                           const TRecoverProgress& progress);
