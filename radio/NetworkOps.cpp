/*
 * Panel actions on the dongle's device list: counting named records, a connection text, connecting
 * a chosen record and disconnecting the remote device. The actions save settings and call the
 * panel's refresh callbacks, skipping any that are empty, and report a failure as a text table
 * entry.
 */
#include "NetworkOps.h"

#include <algorithm>

namespace {

// Text table entries.
constexpr int EntryInvalidDevice = 30;
constexpr int EntryConnectPin = 31;
constexpr int EntryConnect = 32;
constexpr int EntryDisconnect = 33;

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

TPanelMessage ConnectListedDevice(TQorKiv& dongle, std::int32_t index,
                                  const TPanelRefresh& refresh) {
    // Results not used: the new device is connected whatever became of the old one.
    dongle.DisconnectRemote();
    dongle.SaveLocalSettings();
    Call(refresh.Remote);

    dongle.SelectDevice(index);
    // No current record after the selection is reported as an invalid device.
    if (dongle.Current == nullptr) return {EntryInvalidDevice, true};

    if (dongle.ConnectRemote(true)) {
        // The binding and the partner live in the devices only once saved.
        dongle.SaveLocalSettings();
        dongle.SaveRemoteSettings();
        Call(refresh.Remote);
        return {};
    }
    // A failed connection picks the PIN message when the record's PinFlag is set.
    return {dongle.Current->PinFlag != 0 ? EntryConnectPin : EntryConnect, true};
}

TPanelMessage DisconnectRemoteDevice(TQorKiv& dongle, const TPanelRefresh& refresh) {
    TPanelMessage message;
    if (dongle.IsOpen()) {
        // A failed disconnect still saves the local settings and refreshes the panel.
        if (!dongle.DisconnectRemote()) message = {EntryDisconnect, true};
        dongle.SaveLocalSettings();
    }
    Call(refresh.Remote);
    return message;
}
