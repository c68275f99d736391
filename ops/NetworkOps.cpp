#include "NetworkOps.h"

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

TOutcome ConnectListedDevice(TQorKiv& dongle, std::int32_t index, const TPanelRefresh& refresh) {
    // Results not used: the new device is connected whatever became of the old one.
    const bool wasConnected = dongle.RemoteConnected();
    dongle.DisconnectRemote();
    dongle.SaveLocalSettings();
    Call(refresh.Remote);
    // The dongle saved its settings whether a device was disconnected or not.
    const TDevices changed = wasConnected ? TDevices::Both : TDevices::Dongle;

    dongle.SelectDevice(index);
    if (dongle.Current == nullptr)
        return OutcomeOf(dongle, TMessage::Failure(TText::ConnectInvalidDevice), changed);

    if (dongle.ConnectRemote(true)) {
        // The binding and the partner live in the devices only once saved.
        dongle.SaveLocalSettings();
        dongle.SaveRemoteSettings();
        Call(refresh.Remote);
        return OutcomeOf(dongle, {}, TDevices::Both);
    }
    return OutcomeOf(dongle,
                     TMessage::Failure(dongle.Current->PinFlag != 0 ? TText::ConnectFailedPin
                                                                    : TText::ConnectFailed),
                     // Binding may have reached the dongle before the connection failed.
                     TDevices::Dongle | changed);
}

TOutcome DisconnectRemoteDevice(TQorKiv& dongle, const TPanelRefresh& refresh) {
    TMessage message;
    TDevices changed = TDevices::None;
    if (dongle.IsOpen()) {
        const bool wasConnected = dongle.RemoteConnected();
        if (!dongle.DisconnectRemote()) message = TMessage::Failure(TText::DisconnectFailed);
        dongle.SaveLocalSettings();
        changed = wasConnected ? TDevices::Both : TDevices::Dongle;
    }
    Call(refresh.Remote);
    return OutcomeOf(dongle, message, changed);
}
