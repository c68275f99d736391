// A profile: the settings a production or service station gives every pair the same way (channel,
// each device's power, whether a PIN is set, the firmware and the files that bring older units up
// to it), a numbering plan for names and addresses, and the sequence that brings one pair to the
// profile with the device panels' own safe changes. Shared by the window and the command line;
// the profile's file form lives in report/ProfileFile.h. A profile never holds a PIN.
#pragma once

#include "PanelOps.h"
#include "QorKivProg.h"
#include "ReprogrammingRun.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// One device as a read shows it.
struct TDeviceSettings {
    std::string Name; // UTF-8
    std::uint32_t Address = 0;
    std::uint8_t PowerIndex = 0;
    bool Pin = false;
    TFirmwareVersion Version;
};

// The pair as ReadPairSettings found it. Remote is meaningful only with HasRemote.
struct TPairSettings {
    bool Read = false;      // the dongle answered
    bool HasRemote = false; // a connected remote device answered
    std::int32_t Channel = -1;
    TDeviceSettings Dongle;
    TDeviceSettings Remote;
};

// Reads the dongle and its connected remote device (the panels' reads) and the dongle's channel.
TPairSettings ReadPairSettings(TQorKiv& dongle);

struct TDeviceProfile {
    TPowerChoice Power = TPowerChoice::Default;
    std::optional<TFirmwareVersion> Firmware; // the version a unit of the profile runs
    std::string FirmwareFile;                 // empty: firmware is checked, never programmed
};

struct TProfile {
    static constexpr int FormatVersion = 1;
    std::int32_t Channel = 0;
    bool Pin = false; // both devices have a PIN (never which)
    TDeviceProfile Dongle;
    TDeviceProfile Remote;
};

// What a pair holds, as a profile: its channel, powers, PIN flag and firmware; no files.
TProfile ProfileOfPair(const TPairSettings& pair);

// "Older" for firmware: (H, F, M, P) compared in that order.
bool IsOlder(const TFirmwareVersion& unit, const TFirmwareVersion& profile);

// Names and addresses from a numbering plan: pair n gets the name with every "{n}" replaced by n
// in decimal, and the address AddressFrom + (n - First). Only the remote unit is named and
// addressed; the dongle keeps its own.
struct TNumberingPlan {
    std::string Name; // empty: names are kept
    std::optional<std::uint32_t> AddressFrom;
    int First = 1;
    bool Any() const { return !Name.empty() || AddressFrom.has_value(); }
};

struct TPlanned {
    std::optional<std::string> Name;
    std::optional<std::uint16_t> Address;
};

// Why pair n cannot be given the plan's name or address (ProfilePlanName: not a device name;
// AddressRange: past the addresses the devices take), none when it can.
TMessage CheckPlan(const TNumberingPlan& plan, int n);
// The name and address of pair n (n from plan.First), as far as the plan gives them.
TPlanned PlanFor(const TNumberingPlan& plan, int n);

// The changes a profile makes, in the order they are made.
enum class TProfileStep : std::uint8_t {
    RemoteFirmware,
    DongleFirmware,
    Channel,
    RemotePower,
    DonglePower,
    RemoteName,
    RemoteAddress,
    PinChange,  // the PIN given, on both
    PinRemoval, // the profile has none
};
// "remote-firmware", "channel", ...: the record's and JSON's words.
const char* ProfileStepName(TProfileStep step);
// The entry naming a step for a person ("Channel", "Power of the remote device", ...).
TText ProfileStepEntry(TProfileStep step);

// The value a step changes, as a pair holds it and as the profile and plan want it: "5", "max",
// "PUMP-7", "0x2107", "H2 - F1 - M1 - P5"; a PIN step shows "set" or "none", never a PIN.
std::string ProfileStepValue(TProfileStep step, const TPairSettings& pair);
std::string ProfileStepTarget(TProfileStep step, const TProfile& profile, const TPlanned& planned);

// What applying would change on a pair read with ReadPairSettings. A PIN change is listed when a
// PIN is given (it is compared with the dongle's only while applying).
std::vector<TProfileStep> PlanProfile(const TProfile& profile, const TPairSettings& pair,
                                      const TPlanned& planned, bool pinGiven);

struct TProfileStepResult {
    TProfileStep Step = TProfileStep::Channel;
    bool Done = false; // read back as the profile says
    TMessage Message;  // its sequence's message; none on success without one
    TDevices Changed = TDevices::None;
};

struct TProfileOutcome : TOutcome {
    TPairSettings Before;
    TPairSettings After;
    std::vector<TProfileStepResult> Steps; // those tried, the failed one last
};

struct TProfileHooks {
    TReprogrammingHooks Programming; // a firmware step's run
    // Each step, as it begins.
    std::function<void(TProfileStep step)> Step;
    // Asked between steps; true ends the run there with the steps done so far (ProfileStopped).
    std::function<bool()> StopRequested;
};

// Brings the pair to the profile: the pair is read first; a file of the profile, the plan and the
// PIN are checked before anything is sent; then each step of PlanProfile runs its own sequence
// (ReprogrammingRun, ChangeChannel, ChangePower, ChangeName, ChangeAddress, the PIN panel's),
// each one reading back and undoing what it can; the first that fails ends the run with its
// message, the steps before it staying done (the pair is together after each). Names and
// addresses change only as `planned` says. `pin` (trimmed; empty: none given) is needed when the
// profile sets a PIN and the devices have none. Success: ProfileApplied with the number of steps,
// or ProfileUnchanged. The pair is read again at the end (After).
TProfileOutcome ApplyProfile(TQorKiv& dongle, const TProfile& profile, const TPlanned& planned,
                             std::string_view pin, std::uint32_t* programmerStatus,
                             const TProfileHooks& hooks = {});
