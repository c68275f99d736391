#include "PinOps.h"

#include "Wipe.h"

#include <algorithm>

namespace {

bool Trimmed(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte <= 0x20 || byte == 0x7F;
}

struct TEntries {
    TText ReadFailed, Failed, Both, Local;
};

const TEntries ChangeEntries = {TText::PinChangeReadFailed, TText::PinChangeFailed,
                                TText::PinChangedBoth, TText::PinChangedLocal};
const TEntries RemoveEntries = {TText::PinRemoveReadFailed, TText::PinRemoveFailed,
                                TText::PinRemovedBoth, TText::PinRemovedLocal};

TDevices PinChangedDevices(const TPinOutcome& outcome) {
    TDevices changed = TDevices::None;
    if (outcome.DonglePin != TPinState::Old) changed = changed | TDevices::Dongle;
    if (outcome.RemotePin != TPinState::Old) changed = changed | TDevices::Remote;
    return changed;
}

// What a failed change left on one device: as before, changed, or not known (a new PIN that was
// not saved is gone after a restart, so it counts as not known too).
enum class THeld { Before, Changed, NotKnown };

THeld HeldOf(TPinState state) {
    switch (state) {
    case TPinState::Old:
        return THeld::Before;
    case TPinState::New:
        return THeld::Changed;
    case TPinState::NewUnsaved:
    case TPinState::Unknown:
        break;
    }
    return THeld::NotKnown;
}

// The sentence after a failure's code: none when no device took the change, else where each
// device stands.
TText HeldText(const TPinStates& states) {
    using H = THeld;
    const H dongle = HeldOf(states.Dongle);
    if (!states.RemoteTakesPart) {
        if (dongle == H::Before) return states.Restored ? TText::PinUndoneLocal : TText::None;
        return dongle == H::NotKnown ? TText::PinLocalUnconfirmed : TText::None;
    }
    const H remote = HeldOf(states.Remote);
    if (dongle == H::Before && remote == H::Before)
        return states.Restored ? TText::PinUndoneBoth : TText::None;
    if (dongle == H::Before && remote == H::Changed) return TText::PinOnlyRemoteChanged;
    if (dongle == H::Changed && remote == H::Before) return TText::PinOnlyLocalChanged;
    if (dongle == H::Before && remote == H::NotKnown) return TText::PinRemoteUnconfirmed;
    if (dongle == H::NotKnown && remote == H::Before) return TText::PinLocalUnconfirmedRemoteBefore;
    if (dongle == H::NotKnown && remote == H::Changed)
        return TText::PinLocalUnconfirmedRemoteChanged;
    if (dongle == H::Changed && remote == H::NotKnown)
        return TText::PinRemoteUnconfirmedLocalChanged;
    if (dongle == H::NotKnown && remote == H::NotKnown) return TText::PinNeitherConfirmed;
    return TText::None; // both changed: only the link status read failed
}

// `newPin` null: remove.
TPinOutcome Run(TQorKiv& dongle, const std::string_view* newPin, const TPanelRefresh& refresh,
                bool dongleAlone) {
    TPinOutcome outcome;
    if (newPin != nullptr && !IsTypablePin(*newPin)) {
        static_cast<TOutcome&>(outcome) =
            OutcomeOf(dongle, TMessage::Failure(TText::PinRule), TDevices::None);
        return outcome;
    }
    std::string wanted = newPin != nullptr ? TrimPin(*newPin) : std::string();
    const TWiped wipeWanted(wanted);
    // No PIN typed is a removal, and is reported as one.
    outcome.Removal = newPin == nullptr || IsNoPin(*newPin);
    const TEntries& entries = outcome.Removal ? RemoveEntries : ChangeEntries;
    dongle.SettleLateReplies();
    // A dongle changed alone could no longer reach its remote device: not without being asked.
    if (!dongleAlone && PinRemoteUnreachable(dongle)) {
        static_cast<TOutcome&>(outcome) =
            OutcomeOf(dongle, TMessage::Failure(TText::PinRemoteUnreachable), TDevices::None);
        return outcome;
    }
    std::string present;
    const TWiped wipePresent(present);
    if (!dongle.ReadPinBack(present, TQorKiv::TargetDongle)) {
        static_cast<TOutcome&>(outcome) =
            OutcomeOf(dongle, TMessage::Failure(entries.ReadFailed), TDevices::None);
        return outcome;
    }
    std::string old = TrimPin(present);
    const TWiped wipeOld(old);
    TPinStates states;
    const std::int32_t code =
        outcome.Removal ? dongle.RemovePin(old, &states) : dongle.ChangePin(old, wanted, &states);
    outcome.DonglePin = states.Dongle;
    outcome.RemotePin = states.RemoteTakesPart ? states.Remote : TPinState::Old;
    outcome.RemoteTookPart = states.RemoteTakesPart;
    TMessage message;
    if (code != PinResult::Changed) {
        message = TMessage::FailureWithNumber(entries.Failed, code);
        message.After = HeldText(states);
    } else if (states.RemoteTakesPart) {
        // Chosen from what was written: a remote device without a link kept its PIN.
        if (refresh.Remote) refresh.Remote();
        message = TMessage::Success(entries.Both);
    } else {
        message = TMessage::Success(entries.Local);
    }
    static_cast<TOutcome&>(outcome) = OutcomeOf(dongle, message, PinChangedDevices(outcome));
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

bool IsNoPin(std::string_view pin) {
    return std::all_of(pin.begin(), pin.end(), Trimmed);
}

bool IsTypablePin(std::string_view pin) {
    std::size_t first = 0;
    std::size_t end = pin.size();
    while (first < end && Trimmed(pin[first]))
        ++first;
    while (end > first && Trimmed(pin[end - 1]))
        --end;
    const std::size_t length = end - first;
    return (length == 0 || length == static_cast<std::size_t>(PinLengthMax)) &&
           std::all_of(pin.begin(), pin.end(),
                       [](char c) { return IsNameCharacter(static_cast<unsigned char>(c)); });
}

TDevices PinChangeTargets(const TQorKiv& dongle) {
    return dongle.RemoteConnected() && dongle.Local.Linked != 0 ? TDevices::Both : TDevices::Dongle;
}

namespace {
constexpr int ReachPings = 3;
}

bool PinRemoteUnreachable(TQorKiv& dongle) {
    if (!dongle.ReadLinkStatusBack()) return false; // the change fails on its own
    if (!TQorKiv::IsValidAddress(static_cast<std::int32_t>(dongle.Local.BoundAddress)))
        return false; // bound to nothing: there is no pair to part
    if (!dongle.RemoteConnected() || dongle.Local.Linked == 0) return true;
    for (int i = 0; i < ReachPings; ++i)
        if (dongle.Ping(TQorKiv::TargetRemote)) return false;
    return true;
}

TPinOutcome ChangePinFromDongle(TQorKiv& dongle, std::string_view newPin,
                                const TPanelRefresh& refresh, bool dongleAlone) {
    return Run(dongle, &newPin, refresh, dongleAlone);
}

TPinOutcome RemovePinFromDongle(TQorKiv& dongle, const TPanelRefresh& refresh, bool dongleAlone) {
    return Run(dongle, nullptr, refresh, dongleAlone);
}

bool LinkWithDonglePin(TQorKiv& dongle, const std::string& given, bool& written) {
    written = false;
    std::string present;
    const TWiped wipePresent(present);
    if (!dongle.ReadPinBack(present, TQorKiv::TargetDongle)) return false;
    std::string old = TrimPin(present);
    const TWiped wipeOld(old);
    std::string wanted = IsNoPin(given) ? std::string("    ") : TrimPin(given);
    const TWiped wipeWanted(wanted);
    if (old.empty()) old = "    ";
    // A write whose acknowledgement was lost may still have been taken: the read-back says.
    auto holds = [&dongle](const std::string& pin) {
        std::string now;
        const TWiped wipeNow(now);
        return dongle.ReadPinBack(now, TQorKiv::TargetDongle) && TrimPin(now) == TrimPin(pin);
    };
    if (!dongle.WriteLocalPin(old, wanted) && !holds(wanted)) return false;
    written = dongle.ConnectRemote(false);
    // Not the PIN it needs: the dongle gets its own back (it was not saved).
    if (!written && !dongle.WriteLocalPin(wanted, old)) holds(old);
    return written;
}
