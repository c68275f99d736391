#include "Recover.h"

#include "NetworkScan.h"
#include "PanelOps.h"
#include "PinOps.h"
#include "Wipe.h"

#include <algorithm>

namespace {

TRemoteDevice* BoundRecord(TQorKiv& dongle, std::uint32_t address) {
    const auto found = std::find_if(dongle.Devices.begin(), dongle.Devices.end(),
                                    [&](const auto& record) { return record->Address == address; });
    return found == dongle.Devices.end() ? nullptr : found->get();
}

} // namespace

TRecoverOutcome RunRecover(TQorKiv& dongle, const std::string* pin, TQorKiv::TProbeProgress onProbe,
                           TQorKiv::TChannelProgress onChannel) {
    TRecoverOutcome result;
    auto finish = [&](TMessage message, TDevices changed) {
        TRecoverOutcome outcome = result;
        static_cast<TOutcome&>(outcome) = OutcomeOf(dongle, message, changed);
        return outcome;
    };
    if (!ReadLocalPanel(dongle)) return finish(LocalReadFailure(dongle.Status()), TDevices::None);
    result.ChannelBefore = static_cast<std::int32_t>(dongle.Local.Channel);
    result.Address = dongle.Local.BoundAddress;
    result.Bound = TQorKiv::IsValidAddress(static_cast<std::int32_t>(result.Address));
    if (!result.Bound) return finish(TMessage::Failure(TText::RecoverNoBinding), TDevices::None);

    auto save = [&] {
        const bool remote = dongle.SaveRemoteSettings();
        result.Saved = dongle.SaveLocalSettings() && remote;
        return result.Saved;
    };

    if (dongle.RemoteConnected() && dongle.Local.Linked != 0) {
        // Together already; a hop is not saved, so a restart could still part them.
        result.WasConnected = result.Found = result.Linked = true;
        result.Channel = result.ChannelBefore;
        const TText entry = save() ? TText::RecoverConnected : TText::RecoverNotSaved;
        return finish({entry, entry == TText::RecoverNotSaved, result.Channel, TText::None},
                      TDevices::Both);
    }

    // Every channel, until the bound device has answered on one.
    const std::uint32_t address = result.Address;
    result.Searched = true;
    const TNetworkScanResult scan = RunNetworkScan(
        dongle, ChannelFirst, ChannelLast, std::move(onProbe),
        [&dongle, address, onChannel = std::move(onChannel)](int probes, int position, int found) {
            const bool stop = onChannel && onChannel(probes, position, found);
            return stop || BoundRecord(dongle, address) != nullptr;
        });
    if (!scan.Complete) return finish(scan.Message, TDevices::Dongle);
    TRemoteDevice* const record = BoundRecord(dongle, address);
    if (record == nullptr) return finish(TMessage::Failure(TText::RecoverNotFound), TDevices::None);
    result.Found = true;
    result.Channel = static_cast<std::int32_t>(record->Channel);

    // The dongle stays bound as it is and follows the device to its channel.
    dongle.Current = record;
    result.Linked = dongle.ConnectRemote(false);
    if (!result.Linked && pin != nullptr)
        result.Linked = LinkWithDonglePin(dongle, *pin, result.PinWritten);
    if (!result.Linked)
        return finish(TMessage::FailureWithNumber(TText::RecoverNoLink, result.Channel),
                      TDevices::Dongle);
    ReadRemotePanel(dongle);
    const TText entry = save() ? TText::RecoverLinked : TText::RecoverNotSaved;
    return finish({entry, entry == TText::RecoverNotSaved, result.Channel, TText::None},
                  TDevices::Both);
}
