// The device list of the network tab and what its buttons do with the dongle, shared by the
// window and the command line. The scan itself is RunNetworkScan (NetworkScan.h).
#pragma once

#include "PanelOps.h"

#include <cstdint>
#include <string>

// A record is listed (and counted after a scan) when it has a name.
bool IsListed(const TRemoteDevice& record);
// The connection column: "CONNECTED(" partner address ")" or "NOT CONNECTED".
std::string ConnectionText(const TRemoteDevice& record);
// Listed records of the device list.
int ListedCount(const TQorKiv& dongle);

// Disconnects the present remote device, makes the record at `index` of the device list current
// and connects it with binding, saving both devices on success. Fails with ConnectInvalidDevice
// when there is no such record, ConnectFailedPin or ConnectFailed (by the record's PIN flag)
// when the connection fails. A device that was connected before is then bound and connected
// again, and the message says whether that worked (ConnectFailed[Pin]Restored or
// ConnectFailed[Pin]NotRestored), also when the scan did not reach its channel; the connection is
// done only once the dongle has saved it (ConnectNotSaved otherwise). `pin`, when given, is the
// device's PIN: if the device does not link with the dongle's own, the dongle is given that one and
// keeps it (saved with the connection) only if the link then comes up.
struct TConnectOutcome : TOutcome {
    bool PinWritten = false; // the dongle took the PIN given, and kept it
};
TConnectOutcome ConnectListedDevice(TQorKiv& dongle, std::int32_t index,
                                    const TPanelRefresh& refresh, const std::string* pin = nullptr);
// Disconnects the present remote device; DisconnectFailed when it does not acknowledge, or the
// dongle still reports the link afterwards.
TOutcome DisconnectRemoteDevice(TQorKiv& dongle, const TPanelRefresh& refresh);
