// What the device panels do with the dongle when the user changes a name, an address, a power
// or the channel of the pair, shared by the window and the command line so that each sequence
// lives once. A sequence makes the exchanges of one user action and returns what it did;
// showing the message and the devices is the front end's business.
#pragma once

#include "Outcome.h"
#include "QorKiv.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

// Where the window re-reads a panel, a sequence calls these, so a front end can read the device
// again and show it at the same point. An empty one makes no exchange.
struct TPanelRefresh {
    std::function<void()> Local;
    std::function<void()> Remote;
};

// The exchanges of a panel refresh. The local panel is read when the dongle is open; the remote
// one only when a connected remote device is current.
bool ReadLocalPanel(TQorKiv& dongle);
bool ReadRemotePanel(TQorKiv& dongle);
// The message of a local refresh that failed on an open dongle: the status word as a signed
// number.
TMessage LocalReadFailure(std::uint32_t statusWord);

// The three transmit powers offered, with the power index each sends.
enum class TPowerChoice { Min = 0, Default = 1, Max = 2 };
std::int32_t PowerIndexOfChoice(TPowerChoice choice);
// The choice that shows a device's power index (255, an unknown code, shows Max).
TPowerChoice PowerChoiceOfIndex(std::uint8_t index);
// "min (-10dBm)", "default (0dBm)", "max (+3dBm)": the items of the power lists.
const char* PowerChoiceText(TPowerChoice choice);
// "min", "default", "max": the command line's words.
const char* PowerChoiceName(TPowerChoice choice);
std::optional<TPowerChoice> PowerChoiceOfName(std::string_view name);

// "H" h " - F" f " - M" m " - P" p, all in decimal.
std::string VersionText(const TLocalDevice& device);
std::string VersionText(const TRemoteDevice& device);

// A device name holds at most this many characters, each one of IsNameCharacter.
inline constexpr int NameLengthMax = DeviceNameLengthMax;
// ASCII letters and digits, blank, '-' and '_': what a name (or a PIN) may be typed with.
bool IsNameCharacter(char32_t c);
// Empty, or nothing but blanks: a name that would leave the device nameless.
bool IsBlankName(std::string_view name);
// An address the devices take (TQorKiv::IsValidAddress), for any number typed.
bool IsDeviceAddress(std::int64_t address);

// The sequences. Target is TQorKiv::TargetDongle or TargetRemote. Each ends with the panel
// refreshes the window makes afterwards (local, remote or both). Changed holds the device whose
// setting was written, whether or not saving it succeeded.
// A blank name is refused with NameBlank.
TOutcome ChangeName(TQorKiv& dongle, std::int32_t target, const std::string& name,
                    const TPanelRefresh& refresh);
// The dongle's own address change reconnects the remote device that was connected. An address
// outside IsDeviceAddress (a number past 16 bits included: never cut) is refused with
// AddressRange before anything is sent.
TOutcome ChangeAddress(TQorKiv& dongle, std::int32_t target, std::int64_t address,
                       const TPanelRefresh& refresh);
TOutcome ChangePower(TQorKiv& dongle, std::int32_t target, TPowerChoice choice,
                     const TPanelRefresh& refresh);
// Moves the pair. Without a connected remote device the pair is left alone (the dongle would
// move by itself) and the failure is reported. A failed move leaves the pair's state Unknown:
// the remote device may have moved without the dongle.
TOutcome ChangeChannel(TQorKiv& dongle, std::int32_t channel, const TPanelRefresh& refresh);
