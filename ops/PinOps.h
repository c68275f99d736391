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
// Nothing but blanks and control characters: no PIN, so a change to it is a removal. Makes no
// copy of the PIN.
bool IsNoPin(std::string_view pin);
// Four characters that a PIN may be typed with, as the window's PIN edit admits (blanks at
// either end do not count), or none. The devices take a PIN of exactly four: a shorter one
// would fail on the first device with a bare result code. Makes no copy of the PIN.
bool IsTypablePin(std::string_view pin);

struct TPinOutcome : TOutcome {
    TPinState DonglePin = TPinState::Old;
    TPinState RemotePin = TPinState::Old;
    bool RemoteTookPart = false; // the remote device was connected and linked, so it was written
    bool Removal = false;        // the change was to no PIN
    // The remote device was part of the change and took the new PIN.
    bool RemoteChanged() const { return RemotePin == TPinState::New; }
};

// Who a PIN change or removal would write, before anything is sent: the dongle, and the remote
// device when it is connected and linked.
TDevices PinChangeTargets(const TQorKiv& dongle);
// The dongle is bound to a remote device that does not answer now (not linked, or silent to a
// ping): a PIN change would reach the dongle alone and part the pair. Makes exchanges.
bool PinRemoteUnreachable(TQorKiv& dongle);

// Reads the dongle's PIN and changes it, on the dongle and the connected remote device, to
// `newPin` (trimmed; empty means no PIN, and is reported as a removal). A PIN that is not
// IsTypablePin is refused with PinRule before anything is sent. With the dongle bound to a remote
// device that does not answer (PinRemoteUnreachable), nothing is sent and the failure is
// PinRemoteUnreachable, unless `dongleAlone` allows the dongle to be changed by itself.
// Failure PinChangeReadFailed when the PIN cannot be read, PinChangeFailed with the result code
// of ChangePin when the change fails, followed by where the devices were left when a device took
// the change (both given their old PIN back, or which one holds what); on success PinChangedBoth
// (the remote device was written, and its panel is refreshed) or PinChangedLocal (only the
// dongle was written).
TPinOutcome ChangePinFromDongle(TQorKiv& dongle, std::string_view newPin,
                                const TPanelRefresh& refresh, bool dongleAlone = false);
// The same for removing the PIN: PinRemoteUnreachable, PinRemoveReadFailed, PinRemoveFailed with
// the code, PinRemovedBoth (remote panel refreshed) or PinRemovedLocal.
TPinOutcome RemovePinFromDongle(TQorKiv& dongle, const TPanelRefresh& refresh,
                                bool dongleAlone = false);

// The remote device is heard but does not link with the dongle's PIN: the dongle alone is given
// `given` (no PIN when blank) and links again. The PIN stays only if the link then comes up; it
// is saved with the rest of the dongle's settings by the caller. False when it could not be
// written or did not help; the dongle then has its own PIN again. `written` says it was kept.
bool LinkWithDonglePin(TQorKiv& dongle, const std::string& given, bool& written);
