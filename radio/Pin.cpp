// The four-character PIN shared by the dongle and the remote unit. The PIN never leaves this
// file except on the wire and in the caller's own string.
#include "Ansi.h"
#include "CommandCodes.h"
#include "QorKiv.h"
#include "Wipe.h"

#include <array>

namespace {

constexpr std::size_t PinLength = 4;
const std::string NoPin = "    ";

} // namespace

bool TQorKiv::WritePin(const std::string& oldPin, const std::string& newPin,
                       std::int32_t destination) {
    // One byte per character, so the lengths count characters.
    std::string oldBytes = AnsiFromUtf8(oldPin);
    std::string newBytes = AnsiFromUtf8(newPin);
    const TWiped wipeOld(oldBytes);
    const TWiped wipeNew(newBytes);
    if (oldBytes.size() != PinLength || newBytes.size() != PinLength) return false;
    std::array<std::uint8_t, 2 * PinLength> data{};
    const TWiped wipeData(data);
    for (std::size_t i = 0; i < PinLength; ++i) {
        data[i] = static_cast<std::uint8_t>(oldBytes[i]);
        data[PinLength + i] = static_cast<std::uint8_t>(newBytes[i]);
    }
    return SendCommand(KivCommand::WritePin, destination, data.data(),
                       static_cast<std::uint8_t>(data.size()), false, false) >= 0;
}

bool TQorKiv::WriteRemotePin(const std::string& oldPin, const std::string& newPin) {
    return WritePin(oldPin, newPin, TargetRemote);
}

bool TQorKiv::WriteLocalPin(const std::string& oldPin, const std::string& newPin) {
    return WritePin(oldPin, newPin, TargetDongle);
}

bool TQorKiv::ReadPin(std::string& pin, std::int32_t destination) {
    if (SendCommand(KivCommand::ReadPin, destination, nullptr, 0, false, false) < 0) return false;
    // Four characters must come from bytes that arrived.
    if (RxLength < static_cast<std::int32_t>(PinLength)) return false;
    pin = Utf8FromAnsi(std::string_view(reinterpret_cast<const char*>(RxBuffer), PinLength));
    return true;
}

std::int32_t TQorKiv::ChangePin(const std::string& oldPin, const std::string& newPin) {
    const std::string& oldValue = oldPin.empty() ? NoPin : oldPin;
    const std::string& newValue = newPin.empty() ? NoPin : newPin;
    // The remote unit first: a dongle changed alone could no longer reach it.
    if (RemoteConnected() && Local.Linked != 0) {
        if (!WriteRemotePin(oldValue, newValue)) return PinResult::RemoteWriteFailed;
        if (!SaveRemoteSettings()) return PinResult::RemoteSaveFailed;
    }
    if (!WriteLocalPin(oldValue, newValue)) return PinResult::LocalWriteFailed;
    if (!SaveLocalSettings()) return PinResult::LocalSaveFailed;
    if (!ReadLinkStatus()) return PinResult::LinkStatusFailed;
    return PinResult::Changed;
}

std::int32_t TQorKiv::RemovePin(const std::string& oldPin) {
    return ChangePin(oldPin, NoPin);
}
