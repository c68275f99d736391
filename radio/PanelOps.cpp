/*
 * Carries out each panel action as a fixed series of dongle calls. Each Change function sends one
 * set command, saves the changed device's settings if it succeeded, and otherwise puts that
 * action's text-table entry in the returned message. It then calls the panel refresh callbacks
 * whether or not the action worked. Power choices are turned into fixed power indices and back,
 * and version numbers are formatted as text.
 */
#include "PanelOps.h"

#include <array>

namespace {

// Text table entries.
constexpr int EntryLocalRead = 5;
constexpr int EntryLocalName = 6;
constexpr int EntryReconnect = 7;
constexpr int EntryLocalAddress = 8;
constexpr int EntryLocalPower = 9;
constexpr int EntryRemoteName = 11;
constexpr int EntryRemoteAddress = 12;
constexpr int EntryRemotePower = 13;
constexpr int EntryChannel = 14;

// Min sends 7, Default 14 and Max 21. The ranges in PowerChoiceOfIndex put each of these back on
// its own choice: 7 ≤ 10 gives Min, 14 ≤ 17 gives Default, and 21 gives Max.
constexpr std::array<std::int32_t, 3> ChoiceIndex = {7, 14, 21};
constexpr std::array<const char*, 3> ChoiceText = {"min (-10dBm)", "default (0dBm)", "max (+3dBm)"};
// Highest power index each choice shows.
constexpr std::uint8_t MinChoiceTop = 10;
constexpr std::uint8_t DefaultChoiceTop = 17;

// An empty callback is skipped, so a front end with no use for a refresh makes no exchange.
void Call(const std::function<void()>& refresh) {
    if (refresh) refresh();
}

template <class Device> std::string VersionOf(const Device& device) {
    return "H" + std::to_string(device.VersionH) + " - F" + std::to_string(device.VersionF) +
           " - M" + std::to_string(device.VersionM) + " - P" + std::to_string(device.VersionP);
}

// Only a Connected value of exactly 1 counts as connected; every other value, and having no
// current device, counts as not connected.
bool RemoteConnected(const TQorKiv& dongle) {
    return dongle.Current != nullptr && dongle.Current->Connected == 1;
}

// HasNumber keeps its default of false, so a failure message shows only its entry text, with no
// number.
TPanelMessage Failure(int entry) {
    return {entry, true};
}

} // namespace

bool ReadLocalPanel(TQorKiv& dongle) {
    return dongle.IsOpen() && dongle.ReadLocalInfo();
}

bool ReadRemotePanel(TQorKiv& dongle) {
    return dongle.IsOpen() && RemoteConnected(dongle) && dongle.ReadRemoteInfo();
}

// The status word is reinterpreted as signed, so 0xFFFFFFFF is reported as -1.
TPanelMessage LocalReadFailure(std::uint32_t statusWord) {
    return {EntryLocalRead, true, true, static_cast<std::int32_t>(statusWord)};
}

std::int32_t PowerIndexOfChoice(TPowerChoice choice) {
    return ChoiceIndex[static_cast<std::size_t>(choice)];
}

// Any index above 17, including 255, shows as Max.
TPowerChoice PowerChoiceOfIndex(std::uint8_t index) {
    if (index <= MinChoiceTop) return TPowerChoice::Min;
    if (index <= DefaultChoiceTop) return TPowerChoice::Default;
    return TPowerChoice::Max;
}

const char* PowerChoiceText(TPowerChoice choice) {
    return ChoiceText[static_cast<std::size_t>(choice)];
}

std::string VersionText(const TLocalDevice& device) {
    return VersionOf(device);
}

std::string VersionText(const TRemoteDevice& device) {
    return VersionOf(device);
}

// Checks a single character only; NameLengthMax is not enforced here.
bool IsNameCharacter(char32_t c) {
    return (c >= U'A' && c <= U'Z') || (c >= U'a' && c <= U'z') || (c >= U'0' && c <= U'9') ||
           c == U' ' || c == U'-' || c == U'_';
}

TPanelMessage ChangeName(TQorKiv& dongle, std::int32_t target, const std::string& name,
                         const TPanelRefresh& refresh) {
    TPanelMessage message;
    const bool remote = target != TQorKiv::TargetDongle;
    // The save result is ignored, so a set that was acknowledged leaves the message empty (entry
    // 0) even if the save fails.
    if (dongle.SetDeviceName(name, target)) {
        // The device keeps the name only once it has saved its settings.
        if (remote)
            dongle.SaveRemoteSettings();
        else
            dongle.SaveLocalSettings();
    } else {
        message = Failure(remote ? EntryRemoteName : EntryLocalName);
    }
    Call(remote ? refresh.Remote : refresh.Local);
    return message;
}

TPanelMessage ChangeAddress(TQorKiv& dongle, std::int32_t target, std::uint16_t address,
                            const TPanelRefresh& refresh) {
    TPanelMessage message;
    if (target == TQorKiv::TargetDongle) {
        // The remote device is reconnected only if it was connected before; both devices are saved
        // only after that reconnect succeeds.
        if (dongle.SetLocalAddress(address)) {
            // The remote device knows the dongle by its address: connect it again.
            if (RemoteConnected(dongle)) {
                if (dongle.ConnectRemote(false)) {
                    dongle.SaveLocalSettings();
                    dongle.SaveRemoteSettings();
                } else {
                    message = Failure(EntryReconnect);
                }
            }
        } else {
            message = Failure(EntryLocalAddress);
        }
    } else if (!dongle.SetRemoteAddress(address)) {
        // It saves and rebinds by itself.
        message = Failure(EntryRemoteAddress);
    }
    // Both panels are refreshed, because changing one device's address can change what the other
    // panel shows.
    Call(refresh.Local);
    Call(refresh.Remote);
    return message;
}

TPanelMessage ChangePower(TQorKiv& dongle, std::int32_t target, TPowerChoice choice,
                          const TPanelRefresh& refresh) {
    TPanelMessage message;
    const bool remote = target != TQorKiv::TargetDongle;
    if (dongle.SetPower(PowerIndexOfChoice(choice), target)) {
        if (remote)
            dongle.SaveRemoteSettings();
        else
            dongle.SaveLocalSettings();
    } else {
        message = Failure(remote ? EntryRemotePower : EntryLocalPower);
    }
    Call(remote ? refresh.Remote : refresh.Local);
    return message;
}

TPanelMessage ChangeChannel(TQorKiv& dongle, std::int32_t channel, const TPanelRefresh& refresh) {
    TPanelMessage message;
    // The || short-circuits, so no channel change is tried without a connected remote device.
    if (!RemoteConnected(dongle) || !dongle.ChangePairChannel(channel))
        message = Failure(EntryChannel);
    Call(refresh.Local);
    Call(refresh.Remote);
    return message;
}
