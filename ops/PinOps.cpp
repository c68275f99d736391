#include "PinOps.h"

#include "Wipe.h"

namespace {

bool Trimmed(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte <= 0x20 || byte == 0x7F;
}

struct TEntries {
    TText ReadFailed, Failed, Both, Local;
};

// Where each device's PIN stands after ChangePin returned `code`. The remote device is written
// first, and only when it took part.
void SetPinStates(TPinOutcome& outcome, std::int32_t code, bool remoteTakesPart) {
    using namespace PinResult;
    outcome.DonglePin = code == LocalWriteFailed   ? TPinState::Unknown
                        : code == LocalSaveFailed  ? TPinState::NewUnsaved
                        : code == LinkStatusFailed ? TPinState::New
                        : code == Changed          ? TPinState::New
                                                   : TPinState::Old;
    if (!remoteTakesPart) return;
    outcome.RemotePin = code == RemoteWriteFailed  ? TPinState::Unknown
                        : code == RemoteSaveFailed ? TPinState::NewUnsaved
                                                   : TPinState::New;
}

TDevices PinChangedDevices(const TPinOutcome& outcome) {
    TDevices changed = TDevices::None;
    if (outcome.DonglePin != TPinState::Old) changed = changed | TDevices::Dongle;
    if (outcome.RemotePin != TPinState::Old) changed = changed | TDevices::Remote;
    return changed;
}

// `newPin` null: remove.
TPinOutcome Run(TQorKiv& dongle, const std::string_view* newPin, const TEntries& entries,
                const TPanelRefresh& refresh) {
    TPinOutcome outcome;
    std::string present;
    const TWiped wipePresent(present);
    if (!dongle.ReadPin(present, TQorKiv::TargetDongle)) {
        static_cast<TOutcome&>(outcome) =
            OutcomeOf(dongle, TMessage::Failure(entries.ReadFailed), TDevices::None);
        return outcome;
    }
    std::string old = TrimPin(present);
    const TWiped wipeOld(old);
    // ChangePin writes the remote device under these conditions.
    const bool remoteTakesPart = dongle.RemoteConnected() && dongle.Local.Linked != 0;
    std::int32_t code = 0;
    if (newPin != nullptr) {
        std::string wanted = TrimPin(*newPin);
        const TWiped wipeWanted(wanted);
        code = dongle.ChangePin(old, wanted);
    } else {
        code = dongle.RemovePin(old);
    }
    SetPinStates(outcome, code, remoteTakesPart);
    TMessage message;
    if (code != PinResult::Changed) {
        message = TMessage::FailureWithNumber(entries.Failed, code);
    } else if (dongle.RemoteConnected()) {
        if (refresh.Remote) refresh.Remote();
        message = TMessage::Success(entries.Both);
    } else {
        message = TMessage::Success(entries.Local);
    }
    const TPinState donglePin = outcome.DonglePin;
    const TPinState remotePin = outcome.RemotePin;
    static_cast<TOutcome&>(outcome) = OutcomeOf(dongle, message, PinChangedDevices(outcome));
    outcome.DonglePin = donglePin;
    outcome.RemotePin = remotePin;
    return outcome;
}

} // namespace

std::string TrimPin(std::string_view pin) {
    // Bytes below 0x80 are whole characters in UTF-8, so trimming them never cuts one.
    while (!pin.empty() && Trimmed(pin.front()))
        pin.remove_prefix(1);
    while (!pin.empty() && Trimmed(pin.back()))
        pin.remove_suffix(1);
    return std::string(pin);
}

TPinOutcome ChangePinFromDongle(TQorKiv& dongle, std::string_view newPin,
                                const TPanelRefresh& refresh) {
    return Run(dongle, &newPin,
               {TText::PinChangeReadFailed, TText::PinChangeFailed, TText::PinChangedBoth,
                TText::PinChangedLocal},
               refresh);
}

TPinOutcome RemovePinFromDongle(TQorKiv& dongle, const TPanelRefresh& refresh) {
    return Run(dongle, nullptr,
               {TText::PinRemoveReadFailed, TText::PinRemoveFailed, TText::PinRemovedBoth,
                TText::PinRemovedLocal},
               refresh);
}
