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
// What a trace shows of a PIN exchange: the request up to its target byte, the reply's marker
// and length.
constexpr std::size_t TracedRequestHead = 4;
constexpr std::size_t TracedReplyHead = 2;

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
    const TTraceWithheld secret(*this, TracedRequestHead, TracedReplyHead);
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
    // Four characters must come from bytes that arrived.
    const TTraceWithheld secret(*this, TracedRequestHead, TracedReplyHead);
    if (!ExchangeReply(KivCommand::ReadPin, destination, nullptr, 0, static_cast<int>(PinLength)))
        return false;
    pin = Utf8FromAnsi(std::string_view(reinterpret_cast<const char*>(RxBuffer), PinLength));
    return true;
}

namespace {

// Whether a device took a PIN write: the reply says so, or, when the reply did not come, the
// PIN read back from the device. A write the read-back shows not taken is made again.
enum class TPinWrite { Taken, NotTaken, Unknown };

constexpr int PinWriteTries = 3;

TPinWrite WriteChecked(TQorKiv& kiv, const std::string& from, const std::string& to,
                       std::int32_t destination) {
    TPinWrite result = TPinWrite::Unknown;
    for (int i = 0; i < PinWriteTries; ++i) {
        if (kiv.WritePin(from, to, destination)) return TPinWrite::Taken;
        std::string now;
        const TWiped wipeNow(now);
        if (!kiv.ReadPinBack(now, destination)) return TPinWrite::Unknown;
        if (now == to) return TPinWrite::Taken;
        if (now != from) return TPinWrite::Unknown;
        result = TPinWrite::NotTaken;
    }
    return result;
}

// The dongle's save is tried as often as the remote unit's (SaveRemoteSettings' attempts): a
// save changes nothing but what the device comes back with.
constexpr int DongleSaveTries = 3;

bool Save(TQorKiv& kiv, std::int32_t destination) {
    if (destination != TQorKiv::TargetDongle) return kiv.SaveRemoteSettings();
    for (int i = 0; i < DongleSaveTries; ++i)
        if (kiv.SaveLocalSettings()) return true;
    return false;
}

// Gives a device that took the new PIN its old one back, saved. `newSaved`: the new PIN may
// have been saved (an unanswered save may have been made), so a device that cannot save the old
// one again might come back with the new.
TPinState Restore(TQorKiv& kiv, const std::string& oldPin, const std::string& newPin,
                  std::int32_t destination, bool newSaved) {
    switch (WriteChecked(kiv, newPin, oldPin, destination)) {
    case TPinWrite::Taken:
        if (Save(kiv, destination)) return TPinState::Old;
        return newSaved ? TPinState::Unknown : TPinState::Old;
    case TPinWrite::NotTaken:
        return newSaved ? TPinState::New : TPinState::NewUnsaved;
    case TPinWrite::Unknown:
        break;
    }
    return TPinState::Unknown;
}

bool Writable(const std::string& pin) {
    return AnsiFromUtf8(pin).size() == PinLength;
}

} // namespace

std::int32_t TQorKiv::ChangePin(const std::string& oldPin, const std::string& newPin,
                                TPinStates* states) {
    const std::string& oldValue = oldPin.empty() ? NoPin : oldPin;
    const std::string& newValue = newPin.empty() ? NoPin : newPin;
    TPinStates held;
    // The remote unit first: a dongle changed alone could no longer reach it.
    held.RemoteTakesPart = RemoteConnected() && Local.Linked != 0;
    auto finish = [&](std::int32_t code) {
        if (states != nullptr) *states = held;
        return code;
    };
    // Both PINs are checked before the first byte: the remote unit must not take a PIN the
    // dongle would then refuse.
    if (!Writable(oldValue) || !Writable(newValue))
        return finish(held.RemoteTakesPart ? PinResult::RemoteWriteFailed
                                           : PinResult::LocalWriteFailed);

    // Whatever fails after the remote unit took the new PIN, it gets the old one back, so the
    // pair keeps one PIN; each device is then where its own read-back or reply puts it.
    auto restoreRemote = [&](bool newSaved) {
        if (!held.RemoteTakesPart || held.Remote == TPinState::Old) return;
        held.Remote = Restore(*this, oldValue, newValue, TargetRemote, newSaved);
        held.Restored = true;
    };

    if (held.RemoteTakesPart) {
        switch (WriteChecked(*this, oldValue, newValue, TargetRemote)) {
        case TPinWrite::NotTaken:
            return finish(PinResult::RemoteWriteFailed);
        case TPinWrite::Unknown:
            held.Remote = TPinState::Unknown;
            return finish(PinResult::RemoteWriteFailed);
        case TPinWrite::Taken:
            held.Remote = TPinState::NewUnsaved;
            break;
        }
        if (!Save(*this, TargetRemote)) {
            restoreRemote(true);
            return finish(PinResult::RemoteSaveFailed);
        }
        held.Remote = TPinState::New;
    }

    switch (WriteChecked(*this, oldValue, newValue, TargetDongle)) {
    case TPinWrite::NotTaken:
        restoreRemote(true);
        return finish(PinResult::LocalWriteFailed);
    case TPinWrite::Unknown:
        held.Dongle = TPinState::Unknown;
        restoreRemote(true);
        return finish(PinResult::LocalWriteFailed);
    case TPinWrite::Taken:
        held.Dongle = TPinState::NewUnsaved;
        break;
    }
    if (!Save(*this, TargetDongle)) {
        // Back in the forward order's mirror: the remote unit while the dongle still reaches it.
        restoreRemote(true);
        held.Dongle = Restore(*this, oldValue, newValue, TargetDongle, true);
        held.Restored = true;
        return finish(PinResult::LocalSaveFailed);
    }
    held.Dongle = TPinState::New;
    // Both acknowledged the new PIN and its save: that is done, whatever this refresh gives.
    ReadLinkStatusBack();
    return finish(PinResult::Changed);
}

std::int32_t TQorKiv::RemovePin(const std::string& oldPin, TPinStates* states) {
    return ChangePin(oldPin, NoPin, states);
}
