#include "NetworkScan.h"

#include "NetworkOps.h"

namespace {
constexpr int ScanTimeoutMs = 100;
constexpr std::int32_t ScanProbeCount = 5;
} // namespace

TNetworkScanResult RunNetworkScan(TQorKiv& dongle, std::int32_t first, std::int32_t last,
                                  TQorKiv::TProbeProgress onProbe,
                                  TQorKiv::TChannelProgress onChannel) {
    TNetworkScanResult result;
    const int savedTimeout = dongle.GetTimeout();
    dongle.SetTimeout(ScanTimeoutMs);
    dongle.ProbeCount = ScanProbeCount; // stays for later scans
    dongle.OnProbeProgress = std::move(onProbe);
    dongle.OnChannelProgress = std::move(onChannel);

    // Discovery frees every record, so the connected device is remembered by name and address.
    std::string previousName;
    std::int32_t previousAddress = -1;
    if (dongle.RemoteConnected() && dongle.Local.Linked != 0) {
        const TRemoteDevice& current = *dongle.Current;
        previousName = DeviceNameText(current.Name);
        previousAddress = static_cast<std::int32_t>(current.Address);
    }

    result.Added = dongle.DiscoverDevices(first, last);
    // A dongle that stopped answering on the way leaves a list that only looks complete.
    result.Complete = dongle.GetChannel() >= 0;

    result.HadPrevious = !previousName.empty() && previousAddress >= 1 && previousAddress <= 0xFFFF;
    if (result.HadPrevious) {
        dongle.FindDevice(previousName, previousAddress);
        result.PreviousFound = dongle.Current != nullptr;
        // A dongle that stopped answering is not asked to connect.
        result.PreviousReconnected = result.Complete && dongle.ConnectRemote(false);
    }

    dongle.OnProbeProgress = nullptr;
    dongle.OnChannelProgress = nullptr;
    dongle.SetTimeout(savedTimeout);
    result.Listed = ListedCount(dongle);
    // The probes move the dongle from channel to channel.
    static_cast<TOutcome&>(result) =
        OutcomeOf(dongle,
                  result.Complete ? DevicesFoundMessage(result.Listed)
                                  : TMessage::Failure(TText::ScanIncomplete),
                  TDevices::Dongle);
    // The device connected before is still on its channel, without the dongle.
    if (result.HadPrevious && !result.PreviousReconnected) result.Pair = TPairState::Split;
    return result;
}
