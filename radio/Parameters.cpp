// Device parameters: identity, radio settings, name, address, power, channel, link status,
// saving, and the device list.
#include "Ansi.h"
#include "CommandCodes.h"
#include "QorKiv.h"

#include <algorithm>
#include <cstring>
#include <string_view>

namespace {

// Identity reply (command 1). Versions and info bytes sit at the same places for both devices;
// then the dongle gives its own address, the remote device its partner's and its own.
constexpr int VersionHAt = 0;
constexpr int VersionFAt = 1;
constexpr int VersionPAt = 2;
constexpr int VersionMAt = 3;
constexpr int InfoBytesAt = 5;
constexpr int LocalAddressAt = 10;
constexpr int LocalNameAt = 12;
constexpr int RemotePartnerAt = 10;
constexpr int RemoteAddressAt = 12;
constexpr int RemoteNameAt = 14;

// Radio settings reply (command 5).
constexpr int LocalRadioFlagAt = 0;
constexpr int RadioParam1At = 1;
constexpr int RadioMultiplierAt = 2;
constexpr int RadioStepAt = 3;
constexpr int RemoteRadioFlagAt = 4;
constexpr int HalfBaudRateAt = 5;
constexpr int PowerCodeAt = 7;
constexpr int RadioParam8At = 8;

// Link status reply (command 9) and channel reply (command 12).
constexpr int BoundAddressAt = 0;
constexpr int LinkFlagAt = 2;
constexpr std::uint8_t LinkUp = 1;
constexpr int ChannelAt = 0;

constexpr int AddressMin = 1;
constexpr int AddressMax = 0xFFFE;
// The devices take at most 9 characters of a name; the tenth byte stays zero.
constexpr std::uint8_t PinSet = 1;
// Command 14 attempts inside one remote save; rebinds of an address change.
constexpr int SaveAttempts = 3;
constexpr int RebindCalls = 3;

bool Printable(std::uint8_t byte) {
    return byte >= 0x20 && byte <= 0x7E;
}

// Fields common to the identity of both devices.
template <class Device> void ParseVersions(const TQorKiv& kiv, Device& device) {
    device.VersionH = kiv.RxByte(VersionHAt);
    device.VersionF = kiv.RxByte(VersionFAt);
    device.VersionP = kiv.RxByte(VersionPAt);
    device.VersionM = kiv.RxWord(VersionMAt);
    for (int i = 0; i < static_cast<int>(sizeof device.InfoBytes); ++i)
        device.InfoBytes[i] = kiv.RxByte(InfoBytesAt + i);
}

// Fields common to the radio settings of both devices.
template <class Device> void ParseRadioSettings(const TQorKiv& kiv, Device& device) {
    device.RadioParam1 = kiv.RxByte(RadioParam1At);
    device.RadioStep = static_cast<float>(kiv.RxByte(RadioStepAt) * 0.1);
    device.RadioProduct =
        static_cast<float>(kiv.RxByte(RadioMultiplierAt) * static_cast<double>(device.RadioStep));
    device.BaudRate = kiv.RxWord(HalfBaudRateAt) * 2;
    device.PowerIndex = static_cast<std::uint8_t>(TQorKiv::PowerIndexOf(kiv.RxByte(PowerCodeAt)));
}

// Names compare as the user sees them: the bytes up to the terminating zero.
bool SameName(const char (&field)[DeviceNameField], std::string_view name) {
    const std::size_t length = strnlen(field, DeviceNameField);
    return std::string_view(field, length) == name;
}

} // namespace

std::string DeviceNameText(const char (&name)[DeviceNameField]) {
    return Utf8FromAnsiField(name, DeviceNameField);
}

void TQorKiv::ReadName(int start, char (&name)[DeviceNameField], std::uint8_t& pinFlag,
                       std::uint8_t (&trailing)[4]) const {
    std::memset(name, 0, sizeof name);
    if (start < 0) start = 0;
    int position = start;
    // The walk runs to the zero that ends the name even past the field, so that the PIN flag
    // and the trailing bytes are found behind a name that was too long to keep whole.
    for (; position < RxLength && position < FrameSize && RxBuffer[position] != 0; ++position) {
        const int place = position - start;
        if (place < DeviceNameLengthMax && Printable(RxBuffer[position]))
            name[place] = static_cast<char>(RxBuffer[position]);
    }
    pinFlag = RxByte(position + 1) == PinSet ? 1 : 0;
    for (int i = 0; i < static_cast<int>(sizeof trailing); ++i)
        trailing[i] = RxByte(position + 2 + i);
}

bool TQorKiv::ReadLocalInfo() {
    // The name and what follows it may be cut short; the fields before it may not.
    if (!ExchangeReply(KivCommand::ReadInfo, TargetDongle, nullptr, 0, LocalNameAt)) return false;
    ParseVersions(*this, Local);
    Local.Address = RxWord(LocalAddressAt);
    ReadName(LocalNameAt, Local.Name, Local.PinFlag, Local.TrailingBytes);
    if (!ReadLinkStatus()) return false;
    if (GetChannel() == -1) return false;
    return ReadRadioSettings(TargetDongle);
}

bool TQorKiv::ReadRemoteInfo() {
    if (!RemoteConnected() || Local.Linked != 1) return false;
    if (!ExchangeReply(KivCommand::ReadInfo, TargetRemote, nullptr, 0, RemoteNameAt)) return false;
    ParseVersions(*this, *Current);
    Current->PartnerAddress = RxWord(RemotePartnerAt);
    Current->Address = RxWord(RemoteAddressAt);
    ReadName(RemoteNameAt, Current->Name, Current->PinFlag, Current->TrailingBytes);
    if (!ReadRadioSettings(TargetRemote)) return false;
    Current->Channel = Local.Channel;
    return true;
}

bool TQorKiv::ReadRadioSettings(std::int32_t target) {
    // The dongle's reply is read up to its power code, the remote device's one byte further.
    const int needed = target == TargetDongle ? PowerCodeAt + 1 : RadioParam8At + 1;
    if (!ExchangeReply(KivCommand::ReadRadioSettings, target, nullptr, 0, needed)) return false;
    if (target == TargetDongle) {
        ParseRadioSettings(*this, Local);
        Local.RadioFlag = RxByte(LocalRadioFlagAt) != 1 ? 1 : 0;
    } else if (Current != nullptr) {
        ParseRadioSettings(*this, *Current);
        Current->RadioFlag = RxByte(RemoteRadioFlagAt) != 0 ? 1 : 0;
        Current->RadioParam8 = RxByte(RadioParam8At);
    }
    return true;
}

std::int32_t TQorKiv::PowerIndexOf(std::int32_t code) {
    for (std::size_t i = 0; i < PowerTable.size(); ++i)
        if (PowerTable[i] == code) return static_cast<std::int32_t>(i);
    return -1;
}

bool TQorKiv::SetPower(std::int32_t index, std::int32_t target) {
    if (index < 0 || index >= static_cast<std::int32_t>(PowerTable.size())) return false;
    const std::uint8_t code = PowerTable[static_cast<std::size_t>(index)];
    return SendCommand(KivCommand::SetPower, target, &code, 1, false, false) >= 0;
}

bool TQorKiv::SetDeviceName(const std::string& name, std::int32_t target) {
    const std::string ansi = AnsiFromUtf8(name);
    std::uint8_t field[DeviceNameField] = {};
    std::memcpy(field, ansi.data(), std::min<std::size_t>(ansi.size(), DeviceNameLengthMax));
    return SendCommand(KivCommand::SetName, target, field, DeviceNameField, false, false) >= 0;
}

bool TQorKiv::SetLocalAddress(std::uint16_t address) {
    if (!IsValidAddress(address)) return false;
    const auto value = KivCommand::LowHigh(address);
    const std::uint8_t data[] = {KivCommand::AddressGuard, value[0], value[1]};
    if (SendCommand(KivCommand::SetAddress, TargetDongle, data, sizeof data, false, false) < 0)
        return false;
    if (!SaveLocalSettings()) return false;
    // Read back: the address must be the one asked for.
    return ReadLocalInfo() && Local.Address == address;
}

namespace {

constexpr int PingTries = 3;

bool PingRemote(TQorKiv& kiv) {
    for (int i = 0; i < PingTries; ++i)
        if (kiv.Ping(TQorKiv::TargetRemote)) return true;
    return false;
}

// The remote unit answers while the dongle is bound to `address` (the binding read back).
bool AnswersAt(TQorKiv& kiv, std::uint32_t address) {
    kiv.Current->Address = address;
    for (int i = 0; i < RebindCalls; ++i)
        if (kiv.BindRemoteAddress()) return PingRemote(kiv);
    return false;
}

} // namespace

bool TQorKiv::SetRemoteAddress(std::uint16_t address, TAddressChange* change) {
    if (Current == nullptr || Local.BoundAddress > AddressMax ||
        !IsValidAddress(static_cast<std::int32_t>(Local.BoundAddress)) ||
        !IsValidAddress(address) || !RemoteConnected())
        return false;
    const std::uint32_t oldAddress = Local.BoundAddress;
    TAddressChange done;
    done.From = done.UnitAt = oldAddress;
    auto finish = [&](bool result) {
        done.Bound = Local.BoundAddress;
        if (change != nullptr) *change = done;
        return result;
    };
    auto tell = [this](std::uint32_t to) {
        const auto value = KivCommand::LowHigh(to);
        const std::uint8_t request[] = {KivCommand::AddressGuard, value[0], value[1]};
        return SendCommand(KivCommand::SetAddress, TargetRemote, request, sizeof request, false,
                           false) >= 0;
    };
    // Where the unit is when it did not answer a change from `from` to `to`: still at `from`
    // (it did not take it), at `to` (its answer was lost), or heard at neither. The dongle ends
    // bound to where it answered, or to `from`.
    auto find = [&](std::uint32_t from, std::uint32_t to) -> std::uint32_t {
        SettleLateReplies();
        if (PingRemote(*this)) return from;
        if (AnswersAt(*this, to)) return to;
        if (AnswersAt(*this, from)) return from;
        return 0;
    };
    auto lost = [&] {
        done.UnitAt = 0;
        Current->Connected = 0;
        return finish(false);
    };

    done.UnitAt = tell(address) ? address : find(oldAddress, address);
    if (done.UnitAt == 0) return lost();
    if (done.UnitAt == oldAddress && address != oldAddress) return finish(false); // kept it
    Current->Address = address;

    // The dongle follows the unit to its new address, and the unit must answer through it.
    bool bound = Local.BoundAddress == address;
    for (int i = 0; i < RebindCalls && !bound; ++i)
        bound = BindRemoteAddress();
    if (!bound) {
        // The unit has the new address; a dongle that cannot be bound to it cannot reach it.
        Current->Connected = 0;
        return finish(false);
    }
    if (!PingRemote(*this) && !ConnectRemote(false)) {
        Current->Connected = 0;
        return finish(false);
    }

    done.Save = SavePair();
    if (done.Save.Both()) return finish(true);
    // Not kept by both: after a restart the unit could come back at one address and the dongle
    // bound to the other. Both go back to the old address, saved, so that they stay one pair.
    const bool toldBack = tell(oldAddress);
    done.UnitAt = toldBack ? oldAddress : find(address, oldAddress);
    if (done.UnitAt == 0) return lost();
    if (done.UnitAt == address) return finish(false); // it kept the new one: the binding too
    if (!AnswersAt(*this, oldAddress)) return lost();
    done.Save = SavePair();
    done.Undone = done.Save.Both();
    return finish(false);
}

bool TQorKiv::IsValidAddress(std::int32_t address) {
    return address >= AddressMin && address <= AddressMax;
}

bool TQorKiv::BindRemoteAddress() {
    if (Current == nullptr) return false;
    const auto data = KivCommand::LowHigh(Current->Address);
    // An unanswered request may have been taken: the binding read back tells.
    SendCommand(KivCommand::BindAddress, TargetDongle, data.data(), 2, false, false);
    if (!ReadLinkStatusBack()) return false;
    return Current->Address == Local.BoundAddress;
}

bool TQorKiv::ReadLinkStatus() {
    if (!ExchangeReply(KivCommand::ReadLinkStatus, TargetDongle, nullptr, 0, LinkFlagAt + 1))
        return false;
    Local.BoundAddress = RxWord(BoundAddressAt);
    Local.Linked = RxByte(LinkFlagAt) == LinkUp ? 1 : 0;
    return true;
}

std::int32_t TQorKiv::GetChannel() {
    if (!ExchangeReply(KivCommand::GetChannel, TargetDongle, nullptr, 0, ChannelAt + 1)) return -1;
    Local.Channel = RxByte(ChannelAt);
    return RxByte(ChannelAt);
}

bool TQorKiv::SetChannel(std::int32_t channel) {
    if (!IsChannel(channel)) {
        AssignStatus(StatusBadChannel);
        return false;
    }
    const auto byte = static_cast<std::uint8_t>(channel);
    if (SendCommand(KivCommand::SetChannel, TargetDongle, &byte, 1, false, false) < 0) return false;
    return GetChannel() == channel;
}

bool TQorKiv::SaveLocalSettings() {
    return SendCommand(KivCommand::SaveSettings, TargetDongle, nullptr, 0, false, false) >= 0;
}

bool TQorKiv::SaveRemoteSettings() {
    for (int i = 0; i < SaveAttempts; ++i)
        if (SendCommand(KivCommand::SaveSettings, TargetRemote, nullptr, 0, false, false) >= 0)
            return true;
    return false;
}

int TQorKiv::AddDevice(std::unique_ptr<TRemoteDevice> record) {
    if (!record) return -1;
    Devices.push_back(std::move(record));
    return static_cast<int>(Devices.size()) - 1;
}

void TQorKiv::ClearDevices() {
    Current = nullptr;
    Devices.clear();
}

void TQorKiv::SelectDevice(std::int32_t index) {
    if (index >= 0 && static_cast<std::size_t>(index) < Devices.size())
        Current = Devices[static_cast<std::size_t>(index)].get();
    else
        Current = nullptr;
}

void TQorKiv::FindDevice(const std::string& name, std::int32_t address) {
    const std::string ansi = AnsiFromUtf8(name);
    for (const auto& record : Devices) {
        Current = record.get();
        if (static_cast<std::int64_t>(record->Address) == address && SameName(record->Name, ansi))
            return;
    }
    Current = nullptr;
}
