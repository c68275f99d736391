#include "NetworkOps.h"

#include "PendingChange.h"
#include "PinOps.h"

#include <algorithm>

namespace {

void Call(const std::function<void()>& refresh) {
    if (refresh) refresh();
}

} // namespace

bool IsListed(const TRemoteDevice& record) {
    return record.Name[0] != 0;
}

std::string ConnectionText(const TRemoteDevice& record) {
    if (record.Connected == 0) return "NOT CONNECTED";
    return "CONNECTED(" + std::to_string(record.PartnerAddress) + ")";
}

int ListedCount(const TQorKiv& dongle) {
    return static_cast<int>(std::count_if(dongle.Devices.begin(), dongle.Devices.end(),
                                          [](const auto& record) { return IsListed(*record); }));
}

namespace {

constexpr int DongleSaveTries = 3;

bool SaveDongle(TQorKiv& dongle) {
    for (int i = 0; i < DongleSaveTries; ++i)
        if (dongle.SaveLocalSettings()) return true;
    return false;
}

// The record of the unit the dongle is bound to: the connected one, one of the list, or (when
// a scan did not list it) a new one kept unlisted, on the dongle's channel.
TRemoteDevice* BoundRecord(TQorKiv& dongle, std::uint32_t address, std::int32_t channel) {
    if (dongle.RemoteConnected() && dongle.Current->Address == address) return dongle.Current;
    for (const auto& record : dongle.Devices)
        if (record->Address == address) return record.get();
    auto record = std::make_unique<TRemoteDevice>();
    record->Address = address;
    record->Channel = static_cast<std::uint32_t>(channel);
    TRemoteDevice* const kept = record.get();
    dongle.AddDevice(std::move(record));
    return kept;
}

} // namespace

TConnectOutcome ConnectListedDevice(TQorKiv& dongle, std::int32_t index,
                                    const TPanelRefresh& refresh, const std::string* pin) {
    TConnectOutcome result;
    auto finish = [&](TMessage message, TDevices changed) {
        TConnectOutcome outcome = result;
        static_cast<TOutcome&>(outcome) = OutcomeOf(dongle, message, changed);
        return outcome;
    };
    // No such record: nothing changes, the present device stays current.
    if (index < 0 || static_cast<std::size_t>(index) >= dongle.Devices.size())
        return finish(TMessage::Failure(TText::ConnectInvalidDevice), TDevices::None);
    TRemoteDevice* const chosen = dongle.Devices[static_cast<std::size_t>(index)].get();
    // The unit the dongle is linked with now, whatever the scan before found: a failed connect
    // brings the dongle back to it. (ReadChannelBack first waits out a late reply of the scan.)
    const std::int32_t channelBefore = dongle.ReadChannelBack();
    const bool linkedBefore =
        dongle.ReadLinkStatusBack() && dongle.Local.Linked != 0 &&
        TQorKiv::IsValidAddress(static_cast<std::int32_t>(dongle.Local.BoundAddress)) &&
        channelBefore >= 0;
    const std::uint32_t boundBefore = dongle.Local.BoundAddress;
    TRemoteDevice* const previous =
        linkedBefore ? BoundRecord(dongle, boundBefore, channelBefore) : nullptr;
    const auto dongleAddress = static_cast<std::uint32_t>(dongle.Local.Address);
    if (!WritePendingChange({dongleAddress, linkedBefore ? boundBefore : 0, chosen->Address,
                             channelBefore, static_cast<std::int32_t>(chosen->Channel)}))
        return finish(TMessage::Failure(TText::ChangeRecordFailed), TDevices::None);

    // Results not used: the new device is connected whatever became of the old one.
    if (previous != nullptr) {
        dongle.Current = previous;
        previous->Connected = 1;
        dongle.DisconnectRemote();
    }
    dongle.SaveLocalSettings();
    Call(refresh.Remote);
    // The dongle saved its settings whether a device was disconnected or not.
    const TDevices changed = previous != nullptr ? TDevices::Both : TDevices::Dongle;

    dongle.Current = chosen;
    if (dongle.ConnectRemote(true) ||
        (pin != nullptr && LinkWithDonglePin(dongle, *pin, result.PinWritten))) {
        // The binding and a PIN given live in the dongle only once saved; the unit keeps its new
        // partner.
        dongle.SaveRemoteSettings();
        const bool saved = SaveDongle(dongle);
        Call(refresh.Remote);
        if (!saved) return finish(TMessage::Failure(TText::ConnectNotSaved), TDevices::Both);
        ClearPendingChange(dongleAddress);
        return finish({}, TDevices::Both);
    }
    const bool pinFlag = chosen->PinFlag != 0;
    TText failure = pinFlag ? TText::ConnectFailedPin : TText::ConnectFailed;
    // The device that was linked before goes back as it was: bound, on its channel, linked.
    if (previous != nullptr) {
        dongle.Current = previous;
        previous->Channel = static_cast<std::uint32_t>(channelBefore);
        if (dongle.ConnectRemote(true)) {
            dongle.SaveRemoteSettings();
            const bool saved = SaveDongle(dongle);
            Call(refresh.Remote);
            if (saved) ClearPendingChange(dongleAddress);
            failure = pinFlag ? TText::ConnectFailedPinRestored : TText::ConnectFailedRestored;
            return finish(TMessage::Failure(failure), TDevices::Both);
        }
        failure = pinFlag ? TText::ConnectFailedPinNotRestored : TText::ConnectFailedNotRestored;
    }
    // Binding may have reached the dongle before the connection failed.
    return finish(TMessage::Failure(failure), TDevices::Dongle | changed);
}

TOutcome DisconnectRemoteDevice(TQorKiv& dongle, const TPanelRefresh& refresh) {
    TMessage message;
    TDevices changed = TDevices::None;
    if (dongle.IsOpen()) {
        dongle.SettleLateReplies();
        const bool wasConnected = dongle.RemoteConnected();
        // While the two still talk, both keep what they run: the dongle's save below must not
        // store a channel the remote unit did not.
        const bool pairSaved = !wasConnected || dongle.SavePair().Both();
        // Read back: the dongle must report the link down afterwards.
        if (!dongle.DisconnectRemote() || (wasConnected && dongle.Local.Linked != 0))
            message = TMessage::Failure(TText::DisconnectFailed);
        if (pairSaved) dongle.SaveLocalSettings();
        changed = wasConnected ? TDevices::Both : TDevices::Dongle;
    }
    Call(refresh.Remote);
    return OutcomeOf(dongle, message, changed);
}
