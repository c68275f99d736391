// What the device panels do with the dongle when the user changes a name, an address, a power
// or the channel of the pair, shared by the window and the command line so that each sequence
// lives once. A sequence makes the exchanges of one user action and names the message that
// reports its outcome; showing the message and the devices is the front end's business.
#pragma once

#include "QorKiv.h"

#include <cstdint>
#include <functional>
#include <string>

// A message of the text table: its entry (0: nothing to report), whether it reports a failure,
// and a number that is written after the text and followed by ".", when it has one.
struct TPanelMessage {
    int Entry = 0;
    bool IsError = true;
    bool HasNumber = false;
    std::int64_t Number = 0;

    explicit operator bool() const { return Entry != 0; }
};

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
// The message of a local refresh that failed on an open dongle: entry 5 with the status word
// as a signed number.
TPanelMessage LocalReadFailure(std::uint32_t statusWord);

// The three transmit powers offered, with the power index each sends.
enum class TPowerChoice { Min = 0, Default = 1, Max = 2 };
std::int32_t PowerIndexOfChoice(TPowerChoice choice);
// The choice that shows a device's power index (255, an unknown code, shows Max).
TPowerChoice PowerChoiceOfIndex(std::uint8_t index);
// "min (-10dBm)", "default (0dBm)", "max (+3dBm)".
const char* PowerChoiceText(TPowerChoice choice);

// "H" h " - F" f " - M" m " - P" p, all in decimal.
std::string VersionText(const TLocalDevice& device);
std::string VersionText(const TRemoteDevice& device);

// A device name holds at most this many characters, each one of IsNameCharacter.
inline constexpr int NameLengthMax = 9;
// ASCII letters and digits, blank, '-' and '_': what a name (or a PIN) may be typed with.
bool IsNameCharacter(char32_t c);

// The sequences. Target is TQorKiv::TargetDongle or TargetRemote. Each ends with the panel
// refreshes the window makes afterwards (local, remote or both).
TPanelMessage ChangeName(TQorKiv& dongle, std::int32_t target, const std::string& name,
                         const TPanelRefresh& refresh);
// The dongle's own address change reconnects the remote device that was connected.
TPanelMessage ChangeAddress(TQorKiv& dongle, std::int32_t target, std::uint16_t address,
                            const TPanelRefresh& refresh);
TPanelMessage ChangePower(TQorKiv& dongle, std::int32_t target, TPowerChoice choice,
                          const TPanelRefresh& refresh);
// Moves the pair. Without a connected remote device the pair is left alone (the dongle would
// move by itself) and the failure is reported.
TPanelMessage ChangeChannel(TQorKiv& dongle, std::int32_t channel, const TPanelRefresh& refresh);
