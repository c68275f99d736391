#include "PanelOps.h"

#include <array>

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
void SaveTarget(TQorKiv& dongle, bool remote) {
    if (remote)
        dongle.SaveRemoteSettings();
    else
        dongle.SaveLocalSettings();
}

struct TFailureEntries {
    TText Local, Remote;
};

// A setting one device keeps once saved: written, saved, and the target's panel read again.
template <class Write>
TOutcome ChangeSetting(TQorKiv& dongle, std::int32_t target, Write write,
                       const TFailureEntries& failure, const TPanelRefresh& refresh) {
    TMessage message;
    TDevices changed = TDevices::None;
    const bool remote = target != TQorKiv::TargetDongle;
    if (write()) {
        changed = DeviceOfTarget(target);
        SaveTarget(dongle, remote);
    } else {
        message = TMessage::Failure(remote ? failure.Remote : failure.Local);
    }
    Call(remote ? refresh.Remote : refresh.Local);
    return OutcomeOf(dongle, message, changed);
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

bool IsNameCharacter(char32_t c) {
    return (c >= U'A' && c <= U'Z') || (c >= U'a' && c <= U'z') || (c >= U'0' && c <= U'9') ||
           c == U' ' || c == U'-' || c == U'_';
}

TOutcome ChangeName(TQorKiv& dongle, std::int32_t target, const std::string& name,
                    const TPanelRefresh& refresh) {
    return ChangeSetting(
        dongle, target, [&] { return dongle.SetDeviceName(name, target); },
        {TText::LocalNameFailed, TText::RemoteNameFailed}, refresh);
}

TOutcome ChangeAddress(TQorKiv& dongle, std::int32_t target, std::int64_t address,
                       const TPanelRefresh& refresh) {
    TMessage message;
    TDevices changed = TDevices::None;
    const bool fits = address >= 0 && address <= 0xFFFF;
    const auto word = static_cast<std::uint16_t>(fits ? address : 0);
    if (target == TQorKiv::TargetDongle) {
        if (fits && dongle.SetLocalAddress(word)) {
            changed = TDevices::Dongle;
            // The remote device knows the dongle by its address: connect it again.
            if (dongle.RemoteConnected()) {
                if (dongle.ConnectRemote(false)) {
                    // The remote device saves its new partner.
                    changed = TDevices::Both;
                    dongle.SaveLocalSettings();
                    dongle.SaveRemoteSettings();
                } else {
                    message = TMessage::Failure(TText::RemoteReconnectFailed);
                }
            }
        } else {
            message = TMessage::Failure(TText::LocalAddressFailed);
        }
    } else if (fits && dongle.SetRemoteAddress(word)) {
        // It saves and rebinds the dongle by itself.
        changed = TDevices::Both;
    } else {
        message = TMessage::Failure(TText::RemoteAddressFailed);
    }
    Call(refresh.Local);
    Call(refresh.Remote);
    return OutcomeOf(dongle, message, changed);
}

TOutcome ChangePower(TQorKiv& dongle, std::int32_t target, TPowerChoice choice,
                     const TPanelRefresh& refresh) {
    return ChangeSetting(
        dongle, target, [&] { return dongle.SetPower(PowerIndexOfChoice(choice), target); },
        {TText::LocalPowerFailed, TText::RemotePowerFailed}, refresh);
}

TOutcome ChangeChannel(TQorKiv& dongle, std::int32_t channel, const TPanelRefresh& refresh) {
    const bool connected = dongle.RemoteConnected();
    const bool moved = connected && dongle.ChangePairChannel(channel);
    Call(refresh.Local);
    Call(refresh.Remote);
    if (moved) return OutcomeOf(dongle, {}, TDevices::Both);
    TOutcome outcome = OutcomeOf(dongle, TMessage::Failure(TText::ChannelFailed), TDevices::None);
    // A step failed on the way: the remote device may have moved without the dongle.
    if (connected && IsChannel(channel)) outcome.Pair = TPairState::Unknown;
    return outcome;
}
