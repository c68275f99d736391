// Remote device discovery: probes on one channel or a range, one record per device heard.
#include "CommandCodes.h"
#include "QorKiv.h"

#include <cstring>

namespace {

constexpr int NameStart = 5;

// The fixed fields were received (ExchangeReply); a short name tail reads as 0.
std::unique_ptr<TRemoteDevice> RecordFromProbeReply(const TQorKiv& kiv) {
    auto record = std::make_unique<TRemoteDevice>();
    record->Address = kiv.RxWord(0);
    record->Connected = kiv.RxByte(2) != 0 ? 1 : 0;
    record->PartnerAddress = record->Connected ? kiv.RxWord(3) : 0xFFFF;
    kiv.ReadName(NameStart, record->Name, record->PinFlag, record->TrailingBytes);
    record->Channel = kiv.Local.Channel;
    return record;
}

} // namespace

std::int32_t TQorKiv::DiscoverDevices(std::int32_t first, std::int32_t last) {
    ClearDevices();
    if (first < 0 || last < first) return ProbeDevices(KivCommand::Probe, ProbeCount);
    return ScanChannels(KivCommand::Probe, ProbeCount, first, last);
}

std::int32_t TQorKiv::ScanChannels(std::uint8_t command, std::int32_t probes, std::int32_t first,
                                   std::int32_t last) {
    const std::int32_t saved = GetChannel();
    std::int32_t total = 0;
    // 64 bits: a range ending at the largest int must still end.
    for (std::int64_t c = first; c <= last; ++c) {
        // A refused or unconfirmed channel is not fatal: probing runs where the dongle is.
        SetChannel(static_cast<std::int32_t>(c));
        const std::int32_t found = ProbeDevices(command, probes);
        total += found;
        // A copy: the callback may empty the member while it runs.
        if (const TChannelProgress progress = OnChannelProgress;
            progress && progress(probes, static_cast<int>(c - first), found))
            break;
    }
    SetChannel(saved);
    return total;
}

std::int32_t TQorKiv::ProbeDevices(std::uint8_t command, std::int32_t probes) {
    std::int32_t added = 0;
    for (std::int32_t index = 0; index < probes; ++index) {
        // Address, flag and partner are fixed fields; the name after them may be cut short.
        if (ExchangeReply(command, TargetRemote, nullptr, 0, NameStart, true)) {
            auto record = RecordFromProbeReply(*this);
            if (!IsKnownDevice(*record)) {
                AddDevice(std::move(record));
                ++added;
            }
        }
        if (const TProbeProgress progress = OnProbeProgress; progress && progress(probes, index))
            break;
    }
    return added;
}

bool TQorKiv::IsKnownDevice(const TRemoteDevice& record) const {
    for (const auto& listed : Devices)
        if (listed->Address == record.Address &&
            std::strncmp(listed->Name, record.Name, sizeof record.Name) == 0)
            return true;
    return false;
}
