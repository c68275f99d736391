#include "PanelOps.h"

#include "PendingChange.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace {

constexpr std::array<std::int32_t, 3> ChoiceIndex = {7, 14, 21};
constexpr std::array<const char*, 3> ChoiceText = {"min (-10dBm)", "default (0dBm)", "max (+3dBm)"};
constexpr std::array<const char*, 3> ChoiceName = {"min", "default", "max"};
// Highest power index each choice shows.
constexpr std::uint8_t MinChoiceTop = 10;
constexpr std::uint8_t DefaultChoiceTop = 17;

void Call(const std::function<void()>& refresh) {
    if (refresh) refresh();
}

template <class Device> std::string VersionOf(const Device& device) {
    return "H" + std::to_string(device.VersionH) + " - F" + std::to_string(device.VersionF) +
           " - M" + std::to_string(device.VersionM) + " - P" + std::to_string(device.VersionP);
}

// The device keeps a setting only once it has saved it.
bool SaveTarget(TQorKiv& dongle, bool remote) {
    return remote ? dongle.SaveRemoteSettings() : dongle.SaveLocalSettings();
}

constexpr int PartnerSaveTries = 3;

// A device saves all its settings, its channel with them: the other device of a linked pair
// saves too, so that after a restart both come back on the channel they share now. True also
// when there is no pair.
bool SavePartner(TQorKiv& dongle, bool remoteTarget) {
    if (!dongle.RemoteConnected()) return true;
    for (int i = 0; i < PartnerSaveTries; ++i)
        if (SaveTarget(dongle, !remoteTarget)) return true;
    return false;
}

struct TFailureEntries {
    TText Local, Remote;
};

// The target's settings read afresh: the dongle's whole panel, or the connected remote device's.
bool ReadTarget(TQorKiv& dongle, bool remote) {
    return remote ? ReadRemotePanel(dongle) : ReadLocalPanel(dongle);
}

TMessage Unconfirmed(bool remote) {
    return TMessage::Failure(remote ? TText::RemoteSettingUnconfirmed
                                    : TText::LocalSettingUnconfirmed);
}

// A setting one device keeps once saved: read first (what to give back), written, saved, and
// read back. A write whose reply was lost counts by what the device then holds; a failure after
// the device took the value gives it the old one back, saved. `value` reads the setting out of
// the record just read.
template <class Value, class Write, class Read>
TOutcome ChangeSetting(TQorKiv& dongle, std::int32_t target, const Value& wanted, Write write,
                       Read value, const TFailureEntries& failure, const TPanelRefresh& refresh) {
    const bool remote = target != TQorKiv::TargetDongle;
    const TMessage failed = TMessage::Failure(remote ? failure.Remote : failure.Local);
    auto finish = [&](TMessage message, TDevices changed) {
        Call(remote ? refresh.Remote : refresh.Local);
        return OutcomeOf(dongle, message, changed);
    };
    auto readBack = [&]() -> std::optional<Value> {
        if (!ReadTarget(dongle, remote)) return std::nullopt;
        return value();
    };
    // An earlier request's late reply has had its time before this one's first request.
    dongle.SettleLateReplies();
    // Nothing goes out to a device whose present setting cannot be read.
    const std::optional<Value> old = readBack();
    if (!old) return finish(failed, TDevices::None);

    bool taken = write(wanted);
    if (!taken) {
        const std::optional<Value> now = readBack();
        if (!now) return finish(Unconfirmed(remote), DeviceOfTarget(target));
        if (*now == *old) return finish(failed, TDevices::None);
        taken = *now == wanted;
    }
    if (taken && SaveTarget(dongle, remote)) {
        const std::optional<Value> now = readBack();
        if (now && *now == wanted) {
            if (SavePartner(dongle, remote)) return finish({}, DeviceOfTarget(target));
            return finish(TMessage::Failure(TText::SettingPartnerNotSaved), DeviceOfTarget(target));
        }
    }
    // Taken but not kept (or something else came back): the old value again, saved.
    if (write(*old) && SaveTarget(dongle, remote)) {
        const std::optional<Value> now = readBack();
        if (now && *now == *old) {
            SavePartner(dongle, remote);
            return finish(failed, TDevices::None);
        }
    }
    return finish(Unconfirmed(remote), DeviceOfTarget(target));
}

std::string NameValue(const char (&field)[10]) {
    return std::string(field, strnlen(field, sizeof field));
}

bool ValidName(const std::string& name) {
    if (name.size() > static_cast<std::size_t>(NameLengthMax)) return false;
    return std::all_of(name.begin(), name.end(),
                       [](char c) { return IsNameCharacter(static_cast<unsigned char>(c)); });
}

} // namespace

bool ReadLocalPanel(TQorKiv& dongle) {
    return dongle.IsOpen() && dongle.ReadLocalInfo();
}

bool ReadRemotePanel(TQorKiv& dongle) {
    return dongle.IsOpen() && dongle.RemoteConnected() && dongle.ReadRemoteInfo();
}

TMessage LocalReadFailure(std::uint32_t statusWord) {
    return TMessage::FailureWithNumber(TText::LocalReadFailed,
                                       static_cast<std::int32_t>(statusWord));
}

std::int32_t PowerIndexOfChoice(TPowerChoice choice) {
    return ChoiceIndex[static_cast<std::size_t>(choice)];
}

TPowerChoice PowerChoiceOfIndex(std::uint8_t index) {
    if (index <= MinChoiceTop) return TPowerChoice::Min;
    if (index <= DefaultChoiceTop) return TPowerChoice::Default;
    return TPowerChoice::Max;
}

const char* PowerChoiceText(TPowerChoice choice) {
    return ChoiceText[static_cast<std::size_t>(choice)];
}

const char* PowerChoiceName(TPowerChoice choice) {
    return ChoiceName[static_cast<std::size_t>(choice)];
}

std::optional<TPowerChoice> PowerChoiceOfName(std::string_view name) {
    for (std::size_t i = 0; i < ChoiceName.size(); ++i)
        if (name == ChoiceName[i]) return static_cast<TPowerChoice>(i);
    return std::nullopt;
}

std::string VersionText(const TLocalDevice& device) {
    return VersionOf(device);
}

std::string VersionText(const TRemoteDevice& device) {
    return VersionOf(device);
}

bool IsBlankName(std::string_view name) {
    return std::all_of(name.begin(), name.end(), [](char c) { return c == ' '; });
}

bool IsDeviceAddress(std::int64_t address) {
    return address >= 0 && address <= 0xFFFF &&
           TQorKiv::IsValidAddress(static_cast<std::int32_t>(address));
}

bool IsNameCharacter(char32_t c) {
    return (c >= U'A' && c <= U'Z') || (c >= U'a' && c <= U'z') || (c >= U'0' && c <= U'9') ||
           c == U' ' || c == U'-' || c == U'_';
}

TOutcome ChangeName(TQorKiv& dongle, std::int32_t target, const std::string& name,
                    const TPanelRefresh& refresh) {
    const bool remote = target != TQorKiv::TargetDongle;
    // A name the device would cut or could not show, or one that would leave the device
    // nameless, is refused before anything is sent; without a remote device to name, that is
    // what is said.
    const bool blank = IsBlankName(name) && (!remote || dongle.RemoteConnected());
    if (!ValidName(name) || blank) {
        Call(remote ? refresh.Remote : refresh.Local);
        const TText failure = blank    ? TText::NameBlank
                              : remote ? TText::RemoteNameFailed
                                       : TText::LocalNameFailed;
        return OutcomeOf(dongle, TMessage::Failure(failure), TDevices::None);
    }
    return ChangeSetting(
        dongle, target, name, [&](const std::string& v) { return dongle.SetDeviceName(v, target); },
        [&] { return remote ? NameValue(dongle.Current->Name) : NameValue(dongle.Local.Name); },
        {TText::LocalNameFailed, TText::RemoteNameFailed}, refresh);
}

TOutcome ChangePower(TQorKiv& dongle, std::int32_t target, TPowerChoice choice,
                     const TPanelRefresh& refresh) {
    const bool remote = target != TQorKiv::TargetDongle;
    return ChangeSetting(
        dongle, target, PowerIndexOfChoice(choice),
        [&](std::int32_t index) { return dongle.SetPower(index, target); },
        [&]() -> std::int32_t {
            return remote ? dongle.Current->PowerIndex : dongle.Local.PowerIndex;
        },
        {TText::LocalPowerFailed, TText::RemotePowerFailed}, refresh);
}

namespace {

// The dongle's own address. SetLocalAddress reads it back; a change that fails is undone (the
// reply may have been lost after the dongle took it). The remote device knows the dongle by its
// address and is connected again; if it cannot be, the dongle gets its old address back.
TOutcome ChangeLocalAddress(TQorKiv& dongle, std::uint16_t address) {
    if (!ReadLocalPanel(dongle))
        return OutcomeOf(dongle, TMessage::Failure(TText::LocalAddressFailed), TDevices::None);
    const auto old = static_cast<std::uint16_t>(dongle.Local.Address);
    const bool hadRemote = dongle.RemoteConnected();
    auto undo = [&](TText failure) {
        if (dongle.SetLocalAddress(old) && (!hadRemote || dongle.ConnectRemote(false)))
            return OutcomeOf(dongle, TMessage::Failure(failure), TDevices::None);
        return OutcomeOf(dongle, Unconfirmed(false), TDevices::Dongle);
    };
    if (!dongle.SetLocalAddress(address)) {
        if (ReadLocalPanel(dongle) && dongle.Local.Address == old)
            return OutcomeOf(dongle, TMessage::Failure(TText::LocalAddressFailed), TDevices::None);
        return undo(TText::LocalAddressFailed);
    }
    if (!hadRemote) return OutcomeOf(dongle, {}, TDevices::Dongle);
    if (!dongle.ConnectRemote(false)) return undo(TText::RemoteReconnectFailed);
    // The remote device saves its new partner, the dongle its settings again with it.
    dongle.SavePair();
    return OutcomeOf(dongle, {}, TDevices::Both);
}

// The remote device's address: SetRemoteAddress follows it with the binding, saves both and
// undoes what it can; what it reports tells where each device stands. The change is written down
// first, so that recover can look for the unit at its new address after a run cut short.
TOutcome ChangeRemoteAddress(TQorKiv& dongle, std::uint16_t address) {
    const std::uint32_t dongleAddress = static_cast<std::uint32_t>(dongle.Local.Address);
    const bool paired =
        dongle.RemoteConnected() && TQorKiv::IsValidAddress(address) &&
        TQorKiv::IsValidAddress(static_cast<std::int32_t>(dongle.Local.BoundAddress));
    if (paired) {
        const auto channel = static_cast<std::int32_t>(dongle.Local.Channel);
        if (!WritePendingChange(
                {dongleAddress, dongle.Local.BoundAddress, address, channel, channel}))
            return OutcomeOf(dongle, TMessage::Failure(TText::ChangeRecordFailed), TDevices::None);
    }
    TAddressChange change;
    const bool done = dongle.SetRemoteAddress(address, &change);
    auto together = [&](TMessage message, TDevices changed) {
        ClearPendingChange(dongleAddress);
        return OutcomeOf(dongle, message, changed);
    };
    auto apart = [&](TText entry, TText after, TPairState pair) {
        TOutcome outcome = OutcomeOf(dongle, {entry, true, address, after}, TDevices::Both);
        outcome.Pair = pair;
        return outcome;
    };
    if (done) {
        if (ReadRemotePanel(dongle) && dongle.Current->Address == address)
            return together({}, TDevices::Both);
        return OutcomeOf(dongle, Unconfirmed(true), TDevices::Both);
    }
    if (!paired) {
        // Refused before anything was sent.
        return OutcomeOf(dongle, TMessage::Failure(TText::RemoteAddressFailed), TDevices::None);
    }
    if (change.Undone)
        return together(TMessage::Failure(TText::RemoteAddressUndone), TDevices::None);
    if (change.UnitAt == 0) {
        TOutcome outcome =
            OutcomeOf(dongle, TMessage::Failure(TText::RemoteAddressLost), TDevices::Both);
        outcome.Pair = TPairState::Split;
        return outcome;
    }
    if (change.UnitAt == address) {
        if (change.Bound != address)
            return apart(TText::RemoteAddressTaken, TText::RemoteAddressUnbound, TPairState::Split);
        return apart(TText::RemoteAddressTaken, TText::RemoteAddressNotSaved, PairStateOf(dongle));
    }
    // The unit kept its address and the dongle its binding.
    if (change.UnitAt == change.From && change.Bound == change.From && dongle.RemoteConnected())
        return together(TMessage::Failure(TText::RemoteAddressFailed), TDevices::None);
    return OutcomeOf(dongle, Unconfirmed(true), TDevices::Both);
}

} // namespace

TOutcome ChangeAddress(TQorKiv& dongle, std::int32_t target, std::int64_t address,
                       const TPanelRefresh& refresh) {
    const bool local = target == TQorKiv::TargetDongle;
    dongle.SettleLateReplies();
    // An address the devices refuse (0, 0xFFFF, a number past 16 bits) is refused before
    // anything is sent, with the range; it is never cut to 16 bits.
    const bool valid = IsDeviceAddress(address);
    const auto word = static_cast<std::uint16_t>(valid ? address : 0);
    const TOutcome outcome =
        !valid  ? OutcomeOf(dongle, TMessage::Failure(TText::AddressRange), TDevices::None)
        : local ? ChangeLocalAddress(dongle, word)
                : ChangeRemoteAddress(dongle, word);
    Call(refresh.Local);
    Call(refresh.Remote);
    return outcome;
}

TOutcome ChangeChannel(TQorKiv& dongle, std::int32_t channel, const TPanelRefresh& refresh) {
    auto finish = [&](TOutcome outcome) {
        Call(refresh.Local);
        Call(refresh.Remote);
        return outcome;
    };
    dongle.SettleLateReplies();
    // A dongle that does not tell its channel is not asked to move anything, nor is one without
    // a pair: the pair stays as it is.
    const std::int32_t from =
        dongle.RemoteConnected() && IsChannel(channel) ? dongle.ReadChannelBack() : -1;
    if (from < 0)
        return finish(OutcomeOf(dongle, TMessage::Failure(TText::ChannelFailed), TDevices::None));
    const auto dongleAddress = static_cast<std::uint32_t>(dongle.Local.Address);
    const std::uint32_t unit = dongle.Current->Address;
    if (!WritePendingChange({dongleAddress, unit, unit, from, channel}))
        return finish(
            OutcomeOf(dongle, TMessage::Failure(TText::ChangeRecordFailed), TDevices::None));

    TPairChange change;
    const bool moved = dongle.ChangePairChannel(channel, &change);
    const TPairMove& move = change.Move;
    auto together = [&](TMessage message, TDevices changed) {
        ClearPendingChange(dongleAddress);
        return finish(OutcomeOf(dongle, message, changed));
    };
    auto apart = [&](TMessage message) {
        TOutcome outcome = OutcomeOf(dongle, message, TDevices::Both);
        outcome.Pair = TPairState::Split;
        return finish(outcome);
    };
    if (moved) return together({}, TDevices::Both);
    if (move.Together() && move.Remote != channel)
        return together(TMessage::FailureWithNumber(TText::ChannelKept, move.Remote),
                        TDevices::None);
    if (move.Together()) {
        // Both answer there, but they did not both save it.
        const TText after =
            change.Save.Remote ? TText::PairSaveDongleFailed : TText::PairSaveRemoteFailed;
        return finish(
            OutcomeOf(dongle, {TText::PairOnChannel, true, channel, after}, TDevices::Both));
    }
    if (move.Remote == channel)
        return apart(
            {TText::ChannelRemoteMoved, true, channel,
             move.Dongle == channel ? TText::ChannelRemoteSilent : TText::ChannelDongleStayed});
    // Heard nowhere: the message says where the dongle could look.
    return apart(
        TMessage::Failure(move.Looked ? TText::ChannelLost : TText::ChannelLostDongleStayed));
}
