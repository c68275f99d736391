// What the PIN panel does with the dongle, shared by the window and the command line. The
// present PIN is always read from the dongle and used as the old PIN; it never leaves these
// sequences.
#pragma once

#include "PanelOps.h"

#include <string>
#include <string_view>

// The most characters a typed PIN may have.
inline constexpr int PinLengthMax = 4;

// Without blanks and control characters at either end.
std::string TrimPin(std::string_view pin);

// Which PIN a device holds after a change: never the PIN itself.
enum class TPinState : std::uint8_t {
    Old,        // untouched: the PIN it had
    New,        // the new PIN (no PIN after a removal), saved
    NewUnsaved, // the new PIN was written but the device did not save it
    Unknown,    // the write failed: it may or may not have taken the new PIN
};

struct TPinOutcome : TOutcome {
    TPinState DonglePin = TPinState::Old;
    TPinState RemotePin = TPinState::Old;
    // The remote device was part of the change and took the new PIN.
    bool RemoteChanged() const { return RemotePin == TPinState::New; }
};

// Reads the dongle's PIN and changes it, on the dongle and the connected remote device, to
// `newPin` (trimmed; empty means no PIN). Failure PinChangeReadFailed when the PIN cannot be
// read, PinChangeFailed with the result code of ChangePin when the change fails; on success
// PinChangedBoth (a remote device is connected, and its panel is refreshed) or PinChangedLocal.
TPinOutcome ChangePinFromDongle(TQorKiv& dongle, std::string_view newPin,
                                const TPanelRefresh& refresh);
// The same for removing the PIN: PinRemoveReadFailed, PinRemoveFailed with the code,
// PinRemovedBoth (remote panel refreshed) or PinRemovedLocal.
TPinOutcome RemovePinFromDongle(TQorKiv& dongle, const TPanelRefresh& refresh);
