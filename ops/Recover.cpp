#include "Recover.h"

#include "CommandCodes.h"
#include "PanelOps.h"
#include "PendingChange.h"
#include "PinOps.h"
#include "Wipe.h"

#include <algorithm>
#include <optional>
#include <vector>

namespace {

// As the network scan: a short wait for each probe (the line's own when shorter), five probes
// a channel.
constexpr int SearchTimeoutMs = 100;
constexpr std::int32_t SearchProbes = 5;
constexpr int LocalReadTries = 3;

void AddOnce(std::vector<std::uint32_t>& addresses, std::uint32_t address) {
    if (TQorKiv::IsValidAddress(static_cast<std::int32_t>(address)) &&
        std::find(addresses.begin(), addresses.end(), address) == addresses.end())
        addresses.push_back(address);
}

// The dongle's channel, then those of a change cut short, then the rest.
std::vector<std::int32_t> SearchOrder(std::int32_t present,
                                      const std::optional<TPendingChange>& record) {
    std::vector<std::int32_t> order;
    auto add = [&order](std::int32_t channel) {
        if (IsChannel(channel) && std::find(order.begin(), order.end(), channel) == order.end())
            order.push_back(channel);
    };
    add(present);
    if (record) {
        add(record->ChannelTo);
        add(record->ChannelFrom);
    }
    for (std::int32_t channel = ChannelFirst; channel <= ChannelLast; ++channel)
        add(channel);
    return order;
}

TRemoteDevice* Listed(TQorKiv& dongle, const std::vector<std::uint32_t>& addresses) {
    for (const std::uint32_t address : addresses)
        for (const auto& record : dongle.Devices)
            if (record->Address == address) return record.get();
    return nullptr;
}

// Both devices read back the same PIN. It never leaves this function.
bool SamePin(TQorKiv& dongle) {
    std::string local;
    std::string remote;
    const TWiped wipeLocal(local);
    const TWiped wipeRemote(remote);
    return dongle.ReadPinBack(local, TQorKiv::TargetDongle) &&
           dongle.ReadPinBack(remote, TQorKiv::TargetRemote) && local == remote;
}

// The link taken down and made again: only two devices with the same PIN link.
bool Relink(TQorKiv& dongle) {
    dongle.DisconnectRemote();
    return dongle.ConnectRemote(false);
}

} // namespace

TRecoverOutcome RunRecover(TQorKiv& dongle, const std::string* pin,
                           const TRecoverProgress& progress) {
    TRecoverOutcome result;
    auto finish = [&](TMessage message, TDevices changed) {
        TRecoverOutcome outcome = result;
        static_cast<TOutcome&>(outcome) = OutcomeOf(dongle, message, changed);
        return outcome;
    };
    // A read changes nothing: made again (each time after a late reply's time) before recover
    // gives up on a dongle it cannot read.
    bool read = false;
    for (int i = 0; i < LocalReadTries && !read; ++i) {
        dongle.SettleLateReplies();
        read = ReadLocalPanel(dongle);
    }
    if (!read) return finish(LocalReadFailure(dongle.Status()), TDevices::None);
    const auto dongleAddress = static_cast<std::uint32_t>(dongle.Local.Address);
    result.ChannelBefore = static_cast<std::int32_t>(dongle.Local.Channel);
    result.Address = dongle.Local.BoundAddress;
    result.Bound = TQorKiv::IsValidAddress(static_cast<std::int32_t>(result.Address));
    const std::optional<TPendingChange> record = ReadPendingChange(dongleAddress);

    // The bound address first, then the addresses of a change cut short.
    std::vector<std::uint32_t> addresses;
    if (result.Bound) AddOnce(addresses, result.Address);
    if (record) {
        AddOnce(addresses, record->UnitTo);
        AddOnce(addresses, record->UnitFrom);
    }
    if (addresses.empty())
        return finish(TMessage::Failure(TText::RecoverNoBinding), TDevices::None);
    for (const std::uint32_t address : addresses)
        if (address != result.Address && result.RecordAddress == 0) result.RecordAddress = address;

    TRemoteDevice* found = nullptr;
    if (result.Bound && dongle.RemoteConnected() && dongle.Local.Linked != 0 &&
        dongle.Current->Address == result.Address) {
        result.WasConnected = true;
        found = dongle.Current;
        result.Channel = result.ChannelBefore;
    } else {
        result.Searched = true;
        const std::vector<std::int32_t> order = SearchOrder(result.ChannelBefore, record);
        const int total = static_cast<int>(order.size()) * SearchProbes;
        int done = 0;
        bool stopped = false;
        std::int32_t probing = result.ChannelBefore;
        const int savedTimeout = dongle.GetTimeout();
        dongle.SetTimeout(std::min(savedTimeout, SearchTimeoutMs));
        dongle.OnProbeProgress = [&](int, int) {
            ++done;
            stopped = stopped || (progress && progress(probing, done, total));
            return stopped;
        };
        dongle.ClearDevices();
        std::vector<std::int32_t> refused;
        auto look = [&](std::int32_t channel) {
            probing = channel;
            // A dongle that would not go there is asked again once the others were searched.
            if (dongle.MoveDongle(channel) != channel) {
                refused.push_back(channel);
                return;
            }
            dongle.ProbeDevices(KivCommand::Probe, SearchProbes);
            found = Listed(dongle, addresses);
        };
        for (std::size_t i = 0; i < order.size() && found == nullptr && !stopped; ++i)
            look(order[i]);
        const std::vector<std::int32_t> again = std::move(refused);
        refused.clear();
        for (std::size_t i = 0; i < again.size() && found == nullptr && !stopped; ++i)
            look(again[i]);
        dongle.OnProbeProgress = nullptr;
        dongle.SetTimeout(savedTimeout);
        result.Stopped = stopped;
        if (found == nullptr) {
            // A dongle that stopped answering leaves a search that only looks complete.
            if (dongle.ReadChannelBack() < 0)
                return finish(TMessage::Failure(TText::ScanIncomplete), TDevices::Dongle);
            if (!refused.empty() && !stopped)
                return finish(TMessage::Failure(TText::RecoverSearchIncomplete), TDevices::Dongle);
            return finish(TMessage::Failure(TText::RecoverNotFound), TDevices::Dongle);
        }
        result.Channel = static_cast<std::int32_t>(found->Channel);
    }
    result.Found = true;
    result.FoundAddress = found->Address;
    result.Rebound = result.FoundAddress != result.Address;

    // The dongle follows it to its channel (and, found elsewhere, to its address); the two must
    // link with the PINs they hold, which a link still up from before does not prove.
    dongle.Current = found;
    result.Linked = result.WasConnected || dongle.ConnectRemote(result.Rebound);
    if (result.Linked && !SamePin(dongle)) result.Linked = Relink(dongle);
    if (!result.Linked) {
        result.PinsDiffered = true;
        if (pin != nullptr) result.Linked = LinkWithDonglePin(dongle, *pin, result.PinWritten);
    }
    const TDevices touched = result.Rebound ? TDevices::Dongle : TDevices::None;
    if (!result.Linked)
        return finish(TMessage::FailureWithNumber(TText::RecoverNoLink, result.Channel), touched);
    ReadRemotePanel(dongle);
    result.Saved = dongle.SavePair();
    if (!result.Saved.Both())
        return finish(TMessage::FailureWithNumber(TText::RecoverNotSaved, result.Channel),
                      TDevices::Both);
    ClearPendingChange(dongleAddress);
    if (result.Rebound)
        return finish(
            {TText::RecoverAddressFound, false, result.FoundAddress, TText::RecoverAddressRebound},
            TDevices::Both);
    const TText entry = result.PinWritten     ? TText::RecoverPinGiven
                        : result.WasConnected ? TText::RecoverTogether
                                              : TText::RecoverLinked;
    return finish({entry, false, result.Channel, TText::None}, TDevices::Both);
}
