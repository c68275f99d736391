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

// Reads the dongle's PIN and changes it, on the dongle and the connected remote device, to
// `newPin` (trimmed; empty means no PIN). Entry 17 when the PIN cannot be read, 18 with the
// result code of ChangePin when the change fails, 19 (the remote device was changed too, and
// its panel is refreshed) or 20 on success.
TPanelMessage ChangePinFromDongle(TQorKiv& dongle, std::string_view newPin,
                                  const TPanelRefresh& refresh);
// The same for removing the PIN: entries 21, 22 with the code, 23 (remote panel refreshed) or 24.
TPanelMessage RemovePinFromDongle(TQorKiv& dongle, const TPanelRefresh& refresh);
