/*
 * Brings one dongle-and-remote pair to a profile and numbering plan. ReadPairSettings captures the
 * pair, and PlanProfile compares that reading with the profile and the plan to list the due steps
 * in TProfileStep order. ApplyProfile checks the PIN, the plan and the firmware files before
 * anything is sent, then runs each step through RunStep, stops at the first failure and reads the
 * pair again at the end. Two process-wide mutexes let only one firmware run go at a time, and make
 * dongles that share an address take turns at channel and address changes.
 */
#include "Profile.h"

#include "Ansi.h"
#include "PinOps.h"
#include "Wipe.h"

#include <array>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <tuple>

namespace {

struct TStepInfo {
    TProfileStep Step;
    const char* Name;
    TText Entry;
};

// InfoOf indexes this table by the enum's value, so the rows must stay in TProfileStep's
// declaration order and number its nine members; a reordered row would give a step another step's
// name and entry.
constexpr std::array<TStepInfo, 9> Steps = {{
    {TProfileStep::RemoteFirmware, "remote-firmware", TText::StepRemoteFirmware},
    {TProfileStep::DongleFirmware, "dongle-firmware", TText::StepDongleFirmware},
    {TProfileStep::Channel, "channel", TText::StepChannel},
    {TProfileStep::RemotePower, "remote-power", TText::StepRemotePower},
    {TProfileStep::DonglePower, "dongle-power", TText::StepDonglePower},
    {TProfileStep::RemoteName, "remote-name", TText::StepRemoteName},
    {TProfileStep::RemoteAddress, "remote-address", TText::StepRemoteAddress},
    {TProfileStep::PinChange, "pin", TText::StepPinChange},
    {TProfileStep::PinRemoval, "pin-removal", TText::StepPinRemoval},
}};

const TStepInfo& InfoOf(TProfileStep step) {
    return Steps[static_cast<std::size_t>(step)];
}

// A programming run asks every port for a boot loader: two at once could find each other's
// target, so the pairs of a batch program one after the other.
std::mutex& ProgrammingTurn() {
    static std::mutex turn;
    return turn;
}

// A channel or address change writes down what it is about to do under the dongle's address
// (PendingChange.h), and removes it once the two are together again. Dongles of one address (a
// batch of new ones) take turns at those changes, so that each record stays the one of its pair.
std::mutex& RecordTurn(std::uint32_t dongleAddress) {
    // Entries are never erased, so the returned reference stays valid after guard is released;
    // guard covers only finding or creating the mutex, and the caller locks the returned one
    // itself.
    static std::mutex guard;
    static std::map<std::uint32_t, std::unique_ptr<std::mutex>> turns;
    const std::lock_guard<std::mutex> lock(guard);
    std::unique_ptr<std::mutex>& turn = turns[dongleAddress];
    if (!turn) turn = std::make_unique<std::mutex>();
    return *turn;
}

TDeviceSettings SettingsOf(const TLocalDevice& d) {
    // The fixed ANSI name field is converted to UTF-8 within its size, and any nonzero PinFlag
    // counts as a PIN set.
    return {Utf8FromAnsiField(d.Name, sizeof d.Name), static_cast<std::uint32_t>(d.Address),
            d.PowerIndex, d.PinFlag != 0,
            TFirmwareVersion{d.VersionH, d.VersionF, d.VersionP,
                             static_cast<std::uint16_t>(d.VersionM)}};
}

TDeviceSettings SettingsOf(const TRemoteDevice& d) {
    return {Utf8FromAnsiField(d.Name, sizeof d.Name), d.Address, d.PowerIndex, d.PinFlag != 0,
            TFirmwareVersion{d.VersionH, d.VersionF, d.VersionP,
                             static_cast<std::uint16_t>(d.VersionM)}};
}

std::string PlanName(const std::string& pattern, int n) {
    static constexpr std::string_view Marker = "{n}";
    std::string name;
    // Example: "PUMP-{n}" with n 7 gives "PUMP-7", and "{n}{n}" with 3 gives "33". A pattern
    // without the marker comes back unchanged, so every pair gets the same name. Near the end
    // fewer than three characters remain, the shorter compare does not match, and they are copied
    // as they are.
    for (std::size_t i = 0; i < pattern.size();) {
        if (pattern.compare(i, Marker.size(), Marker) == 0) {
            name += std::to_string(n);
            i += Marker.size();
        } else {
            name += pattern[i++];
        }
    }
    return name;
}

bool ValidDeviceName(const std::string& name) {
    // Characters are tested as unsigned, so bytes above 127 reach IsNameCharacter as 128 to 255
    // rather than as negative values.
    if (name.empty() || name.size() > static_cast<std::size_t>(NameLengthMax) || IsBlankName(name))
        return false;
    for (const char c : name)
        if (!IsNameCharacter(static_cast<unsigned char>(c))) return false;
    return true;
}

bool NeedsFirmware(const TDeviceProfile& profile, const TDeviceSettings& device) {
    // Due only when the profile names a version and a file and the unit is strictly older; a newer
    // or equal unit is left alone, and an older unit gets no step when the file is empty.
    return profile.Firmware && !profile.FirmwareFile.empty() &&
           IsOlder(device.Version, *profile.Firmware);
}

} // namespace

TPairSettings ReadPairSettings(TQorKiv& dongle) {
    TPairSettings pair;
    pair.Read = ReadLocalPanel(dongle);
    // A dongle that did not answer leaves every other field at its default, including Channel at
    // -1.
    if (!pair.Read) return pair;
    pair.Dongle = SettingsOf(dongle.Local);
    pair.Channel = dongle.ReadChannelBack();
    pair.HasRemote = ReadRemotePanel(dongle);
    if (pair.HasRemote) pair.Remote = SettingsOf(*dongle.Current);
    return pair;
}

TProfile ProfileOfPair(const TPairSettings& pair) {
    TProfile profile;
    profile.Channel = pair.Channel;
    profile.Pin = pair.Dongle.Pin;
    profile.Dongle.Power = PowerChoiceOfIndex(pair.Dongle.PowerIndex);
    profile.Dongle.Firmware = pair.Dongle.Version;
    if (pair.HasRemote) {
        profile.Remote.Power = PowerChoiceOfIndex(pair.Remote.PowerIndex);
        profile.Remote.Firmware = pair.Remote.Version;
    }
    return profile;
}

bool IsOlder(const TFirmwareVersion& unit, const TFirmwareVersion& profile) {
    // Lexicographic in the order H, F, M, P: unit (2,1,1,5) against profile (2,1,2,0) is older,
    // because M 1 < 2 decides before P is looked at.
    return std::tie(unit.H, unit.F, unit.M, unit.P) <
           std::tie(profile.H, profile.F, profile.M, profile.P);
}

TMessage CheckPlan(const TNumberingPlan& plan, int n) {
    if (!plan.Name.empty() && !ValidDeviceName(PlanName(plan.Name, n)))
        return TMessage::Failure(TText::ProfilePlanName);
    // Widened to 64 bits, so AddressFrom + n - First is still checked when it falls below zero or
    // passes 32 bits; AddressFrom 0x2100, First 1 and n 8 give 0x2107.
    if (plan.AddressFrom &&
        !IsDeviceAddress(static_cast<std::int64_t>(*plan.AddressFrom) + n - plan.First))
        return TMessage::Failure(TText::AddressRange);
    return {};
}

TPlanned PlanFor(const TNumberingPlan& plan, int n) {
    TPlanned planned;
    if (!plan.Name.empty()) planned.Name = PlanName(plan.Name, n);
    // The same sum as CheckPlan's, narrowed to 16 bits here with no range test of its own.
    if (plan.AddressFrom)
        planned.Address = static_cast<std::uint16_t>(*plan.AddressFrom + n - plan.First);
    return planned;
}

const char* ProfileStepName(TProfileStep step) {
    return InfoOf(step).Name;
}

TText ProfileStepEntry(TProfileStep step) {
    return InfoOf(step).Entry;
}

namespace {

std::string AddressValue(std::uint32_t address) {
    char text[8];
    // Only the low 16 bits are shown, as four uppercase hex digits: 0x12107 shows as 0x2107. The
    // eight bytes hold "0x", four digits and the terminator.
    std::snprintf(text, sizeof text, "0x%04X", static_cast<unsigned>(address & 0xFFFF));
    return text;
}

std::string PinValue(bool set) {
    return set ? "set" : "none";
}

} // namespace

std::string ProfileStepValue(TProfileStep step, const TPairSettings& pair) {
    switch (step) {
    case TProfileStep::RemoteFirmware:
        return VersionText(pair.Remote.Version);
    case TProfileStep::DongleFirmware:
        return VersionText(pair.Dongle.Version);
    case TProfileStep::Channel:
        return std::to_string(pair.Channel);
    case TProfileStep::RemotePower:
        return PowerChoiceName(PowerChoiceOfIndex(pair.Remote.PowerIndex));
    case TProfileStep::DonglePower:
        return PowerChoiceName(PowerChoiceOfIndex(pair.Dongle.PowerIndex));
    case TProfileStep::RemoteName:
        return pair.Remote.Name;
    case TProfileStep::RemoteAddress:
        return AddressValue(pair.Remote.Address);
    case TProfileStep::PinChange:
    case TProfileStep::PinRemoval:
        break;
    }
    // Both PIN steps arrive here: "set" only when the dongle and the remote both report a PIN, so
    // a pair where only one has a PIN shows "none".
    return PinValue(pair.Dongle.Pin && pair.Remote.Pin);
}

std::string ProfileStepTarget(TProfileStep step, const TProfile& profile, const TPlanned& planned) {
    switch (step) {
    case TProfileStep::RemoteFirmware:
        return profile.Remote.Firmware ? VersionText(*profile.Remote.Firmware) : std::string();
    case TProfileStep::DongleFirmware:
        return profile.Dongle.Firmware ? VersionText(*profile.Dongle.Firmware) : std::string();
    case TProfileStep::Channel:
        return std::to_string(profile.Channel);
    case TProfileStep::RemotePower:
        return PowerChoiceName(profile.Remote.Power);
    case TProfileStep::DonglePower:
        return PowerChoiceName(profile.Dongle.Power);
    case TProfileStep::RemoteName:
        return planned.Name.value_or(std::string());
    case TProfileStep::RemoteAddress:
        return planned.Address ? AddressValue(*planned.Address) : std::string();
    case TProfileStep::PinChange:
        return PinValue(true);
    case TProfileStep::PinRemoval:
        break;
    }
    // PinChange returns "set" above; PinRemoval ends up here with "none".
    return PinValue(false);
}

std::vector<TProfileStep> PlanProfile(const TProfile& profile, const TPairSettings& pair,
                                      const TPlanned& planned, bool pinGiven) {
    std::vector<TProfileStep> steps;
    // An unread pair, or one whose remote did not answer, plans nothing.
    if (!pair.Read || !pair.HasRemote) return steps;
    auto add = [&](bool due, TProfileStep step) {
        if (due) steps.push_back(step);
    };
    // The order of these calls is the order the steps run: firmware first, so every later change
    // is made by the firmware the profile asks for.
    add(NeedsFirmware(profile.Remote, pair.Remote), TProfileStep::RemoteFirmware);
    add(NeedsFirmware(profile.Dongle, pair.Dongle), TProfileStep::DongleFirmware);
    add(profile.Channel != pair.Channel, TProfileStep::Channel);
    add(profile.Remote.Power != PowerChoiceOfIndex(pair.Remote.PowerIndex),
        TProfileStep::RemotePower);
    add(profile.Dongle.Power != PowerChoiceOfIndex(pair.Dongle.PowerIndex),
        TProfileStep::DonglePower);
    add(planned.Name && *planned.Name != pair.Remote.Name, TProfileStep::RemoteName);
    add(planned.Address && *planned.Address != pair.Remote.Address, TProfileStep::RemoteAddress);
    // Listed whenever a PIN is given, even if the pair already holds it; RunStep then finds it
    // unchanged. PinRemoval is due when either device still has a PIN.
    add(profile.Pin && pinGiven, TProfileStep::PinChange);
    add(!profile.Pin && (pair.Dongle.Pin || pair.Remote.Pin), TProfileStep::PinRemoval);
    return steps;
}

namespace {

// What one step's sequence did. A PIN change to the PIN the dongle already holds is done with
// nothing changed.
TOutcome RunStep(TQorKiv& dongle, TProfileStep step, const TProfile& profile,
                 const TPlanned& planned, const std::string& pin, std::uint32_t* programmerStatus,
                 const TProfileHooks& hooks) {
    const TPanelRefresh none;
    auto program = [&](int target, const TDeviceProfile& device) {
        // Held for the whole programming run, so only one pair in the process programs at a time.
        const std::lock_guard<std::mutex> turn(ProgrammingTurn());
        const TReprogrammingOutcome run = RunReprogramming(dongle, target, device.FirmwareFile,
                                                           programmerStatus, hooks.Programming);
        TOutcome outcome = run;
        // Even a run that did not fail counts as failed with ProfileFirmwareOlder when the
        // programmed unit reads back older than the profile, or when the target was left
        // unprogrammed and the run gave no message of its own.
        if (!run.Failed() && run.Target == TTargetState::Programmed && run.VersionAfter &&
            IsOlder(*run.VersionAfter, *device.Firmware))
            outcome.Message = TMessage::Failure(TText::ProfileFirmwareOlder);
        else if (!run.Failed() && run.Target != TTargetState::Programmed && !run.Message)
            outcome.Message = TMessage::Failure(TText::ProfileFirmwareOlder);
        return outcome;
    };
    switch (step) {
    case TProfileStep::RemoteFirmware:
        return program(ProgramTarget::Remote, profile.Remote);
    case TProfileStep::DongleFirmware:
        return program(ProgramTarget::Dongle, profile.Dongle);
    case TProfileStep::Channel: {
        // This dongle address's turn is held for the whole change, so dongles sharing that address
        // change channel or address one after another.
        const std::lock_guard<std::mutex> turn(RecordTurn(dongle.Local.Address));
        return ChangeChannel(dongle, profile.Channel, none);
    }
    case TProfileStep::RemotePower:
        return ChangePower(dongle, TQorKiv::TargetRemote, profile.Remote.Power, none);
    case TProfileStep::DonglePower:
        return ChangePower(dongle, TQorKiv::TargetDongle, profile.Dongle.Power, none);
    case TProfileStep::RemoteName:
        return ChangeName(dongle, TQorKiv::TargetRemote, *planned.Name, none);
    case TProfileStep::RemoteAddress: {
        const std::lock_guard<std::mutex> turn(RecordTurn(dongle.Local.Address));
        return ChangeAddress(dongle, TQorKiv::TargetRemote, *planned.Address, none);
    }
    case TProfileStep::PinChange: {
        std::string held;
        const TWiped wipeHeld(held);
        // The step counts as already done only when the dongle's PIN reads back equal to the given
        // one and Current's PIN flag is set; then nothing is sent and no device is marked changed.
        // held is wiped when it leaves scope.
        const bool same = dongle.ReadPinBack(held, TQorKiv::TargetDongle) && held == pin &&
                          dongle.Current != nullptr && dongle.Current->PinFlag != 0;
        if (same) return OutcomeOf(dongle, {}, TDevices::None);
        return ChangePinFromDongle(dongle, pin, none);
    }
    case TProfileStep::PinRemoval:
        return RemovePinFromDongle(dongle, none);
    }
    // A step value outside the switch changes nothing.
    return OutcomeOf(dongle, {}, TDevices::None);
}

} // namespace

TProfileOutcome ApplyProfile(TQorKiv& dongle, const TProfile& profile, const TPlanned& planned,
                             std::string_view pin, std::uint32_t* programmerStatus,
                             const TProfileHooks& hooks) {
    TProfileOutcome outcome;
    int changes = 0;
    // `pair`: where a failed step's sequence left the pair, which it knows better than a record.
    auto finish = [&](TMessage message, std::optional<TPairState> pair = std::nullopt) {
        outcome.After = ReadPairSettings(dongle);
        static_cast<TOutcome&>(outcome) = OutcomeOf(dongle, message, outcome.Changed);
        if (pair) outcome.Pair = *pair;
        return outcome;
    };
    auto refuse = [&](TText entry) { return finish(TMessage::Failure(entry)); };

    dongle.SettleLateReplies();
    outcome.Before = ReadPairSettings(dongle);
    if (!outcome.Before.Read) return refuse(TText::ProfileReadFailed);
    if (!outcome.Before.HasRemote) return refuse(TText::ProfileNoPair);

    // Everything that can be checked is, before the first change.
    std::string given = TrimPin(pin);
    const TWiped wipeGiven(given);
    // Whether the trimmed text counts as a PIN is IsNoPin's decision; given is wiped when
    // ApplyProfile returns.
    const bool pinGiven = !IsNoPin(given);
    if (pinGiven && !IsTypablePin(given)) return refuse(TText::PinRule);
    if (pinGiven && !profile.Pin) return refuse(TText::ProfilePinUnused);
    // A PIN profile without a given PIN passes only when both devices already hold one; then no
    // PinChange is planned and the PINs they hold stay.
    if (profile.Pin && !pinGiven && !(outcome.Before.Dongle.Pin && outcome.Before.Remote.Pin))
        return refuse(TText::ProfilePinNeeded);
    if (planned.Name && !ValidDeviceName(*planned.Name)) return refuse(TText::ProfilePlanName);
    if (planned.Address && !IsDeviceAddress(*planned.Address)) return refuse(TText::AddressRange);
    const std::vector<TProfileStep> steps = PlanProfile(profile, outcome.Before, planned, pinGiven);
    // Only the firmware steps are checked here, each file against its own target, so a refused
    // file ends the run before any change is sent.
    for (const TProfileStep step : steps) {
        const bool remote = step == TProfileStep::RemoteFirmware;
        if (!remote && step != TProfileStep::DongleFirmware) continue;
        const TDeviceProfile& device = remote ? profile.Remote : profile.Dongle;
        const TFileCheck check = CheckReprogrammingFile(
            device.FirmwareFile, remote ? ProgramTarget::Remote : ProgramTarget::Dongle, false);
        if (check.Refusal) return finish(check.Refusal);
    }

    for (const TProfileStep step : steps) {
        // Asked before each step, never during one; changes counts only the steps that changed a
        // device, so a stop after two such steps reports ProfileStopped with 2.
        if (hooks.StopRequested && hooks.StopRequested())
            return finish(TMessage::FailureWithNumber(TText::ProfileStopped, changes));
        if (hooks.Step) hooks.Step(step);
        const TOutcome done =
            RunStep(dongle, step, profile, planned, given, programmerStatus, hooks);
        // Changed gathers the devices of every step; a step that changed nothing, such as a PIN
        // already held, is recorded as done but not counted.
        outcome.Changed = outcome.Changed | done.Changed;
        outcome.Steps.push_back({step, !done.Failed(), done.Message, done.Changed});
        // The first failed step ends the run, its result already pushed last in Steps.
        if (done.Failed()) return finish(done.Message, done.Pair);
        if (done.Changed != TDevices::None) ++changes;
    }
    if (changes == 0) return finish(TMessage::Success(TText::ProfileUnchanged));
    // Success with the number of steps that changed a device; ProfileUnchanged above when none did
    // or none was planned.
    return finish({TText::ProfileApplied, false, changes, TText::None});
}
