#include "NetworkOps.h"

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

TConnectOutcome ConnectListedDevice(TQorKiv& dongle, std::int32_t index,
                                    const TPanelRefresh& refresh, const std::string* pin) {
    TConnectOutcome result;
    auto finish = [&](TMessage message, TDevices changed) {
        TConnectOutcome outcome = result;
        static_cast<TOutcome&>(outcome) = OutcomeOf(dongle, message, changed);
        return outcome;
    };
    // Results not used: the new device is connected whatever became of the old one.
    TRemoteDevice* const previous = dongle.RemoteConnected() ? dongle.Current : nullptr;
    dongle.DisconnectRemote();
    dongle.SaveLocalSettings();
    Call(refresh.Remote);
    // The dongle saved its settings whether a device was disconnected or not.
    const TDevices changed = previous != nullptr ? TDevices::Both : TDevices::Dongle;

    dongle.SelectDevice(index);
    const TRemoteDevice* const chosen = dongle.Current;
    const bool linked = chosen != nullptr &&
                        (dongle.ConnectRemote(true) ||
                         (pin != nullptr && LinkWithDonglePin(dongle, *pin, result.PinWritten)));
    if (linked) {
        // The binding, the partner and a PIN given live in the devices only once saved.
        dongle.SaveLocalSettings();
        dongle.SaveRemoteSettings();
        Call(refresh.Remote);
        return finish({}, TDevices::Both);
    }
    const bool pinFlag = chosen != nullptr && chosen->PinFlag != 0;
    TText failure = chosen == nullptr ? TText::ConnectInvalidDevice
                    : pinFlag         ? TText::ConnectFailedPin
                                      : TText::ConnectFailed;
    // The device that was connected before goes back as it was: bound, on its channel, linked.
    if (previous != nullptr) {
        dongle.Current = previous;
        if (dongle.ConnectRemote(true)) {
            dongle.SaveLocalSettings();
            dongle.SaveRemoteSettings();
            Call(refresh.Remote);
            if (chosen != nullptr)
                failure = pinFlag ? TText::ConnectFailedPinRestored : TText::ConnectFailedRestored;
            return finish(TMessage::Failure(failure), TDevices::Both);
        }
        if (chosen != nullptr)
            failure =
                pinFlag ? TText::ConnectFailedPinNotRestored : TText::ConnectFailedNotRestored;
    }
    // Binding may have reached the dongle before the connection failed.
    return finish(TMessage::Failure(failure), TDevices::Dongle | changed);
}

TOutcome DisconnectRemoteDevice(TQorKiv& dongle, const TPanelRefresh& refresh) {
    TMessage message;
    TDevices changed = TDevices::None;
    if (dongle.IsOpen()) {
        const bool wasConnected = dongle.RemoteConnected();
        // Read back: the dongle must report the link down afterwards.
        if (!dongle.DisconnectRemote() || (wasConnected && dongle.Local.Linked != 0))
            message = TMessage::Failure(TText::DisconnectFailed);
        dongle.SaveLocalSettings();
        changed = wasConnected ? TDevices::Both : TDevices::Dongle;
    }
    Call(refresh.Remote);
    return OutcomeOf(dongle, message, changed);
}
