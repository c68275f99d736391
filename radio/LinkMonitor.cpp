// Link quality and energy measurements, the link supervision that moves the pair off a noisy
// channel, and the user's own channel change.
#include "CommandCodes.h"
#include "QorKiv.h"

namespace {

constexpr std::uint8_t QuietestScanValue = 95;
// The first channel looked at is three above the present one, away from its side bands.
constexpr std::uint32_t HopOffset = 3;
// A remote unit that keeps answering pings but never takes the channel change would otherwise
// hold the caller (the window's timer) forever.
constexpr int MaxHopPasses = 5;
constexpr int ChannelChangeTries = 5;
constexpr int PingTries = 5;
constexpr int StayedPingTries = 3;

// The value of a command-16/17 reply: the 16-bit payload less 65535, so FF FF reads 0.
std::int32_t LevelOf(const TQorKiv& kiv) {
    return static_cast<std::int32_t>(kiv.RxWord(0)) - 65535;
}

// A failed measurement counts as the noise floor, so a silent dongle never triggers a hop.
std::int32_t EnergySample(TQorKiv& kiv) {
    std::int32_t value = NoiseFloor;
    if (!kiv.ReadEnergyLevel(value, TQorKiv::TargetDongle)) return NoiseFloor;
    return value;
}

bool TellRemoteChannel(TQorKiv& kiv, std::uint8_t channel, int tries) {
    for (int i = 0; i < tries; ++i)
        if (kiv.SendCommand(KivCommand::SetChannel, TQorKiv::TargetRemote, &channel, 1, false,
                            false) >= 0)
            return true;
    return false;
}

bool PingRemote(TQorKiv& kiv, int tries) {
    for (int i = 0; i < tries; ++i)
        if (kiv.Ping(TQorKiv::TargetRemote)) return true;
    return false;
}

// Channels in the order entry+3, ..., entry+15, entry, entry+1, entry+2; the first of equal
// values wins, and only a value below the ceiling replaces the starting choice.
std::uint32_t QuietestChannel(const std::uint8_t (&energy)[ChannelCount], std::uint32_t entry) {
    std::uint32_t best = (entry + HopOffset) % ChannelCount;
    std::uint8_t lowest = QuietestScanValue;
    for (std::uint32_t i = 0; i < ChannelCount; ++i) {
        const std::uint32_t c = (entry + HopOffset + i) % ChannelCount;
        if (energy[c] < lowest) {
            best = c;
            lowest = energy[c];
        }
    }
    return best;
}

} // namespace

bool TQorKiv::ReadLinkQuality(std::int32_t& value, std::int32_t target) {
    if (SendCommand(KivCommand::ReadLinkQuality, target, nullptr, 0, false, false) < 0)
        return false;
    value = LevelOf(*this);
    return true;
}

bool TQorKiv::ReadEnergyLevel(std::int32_t& value, std::int32_t target) {
    if (SendCommand(KivCommand::ReadEnergyLevel, target, nullptr, 0, false, false) < 0)
        return false;
    value = LevelOf(*this);
    return true;
}

bool TQorKiv::ScanEnergy(std::uint8_t* out, std::uint8_t count) {
    if (SendCommand(KivCommand::ScanEnergy, TargetDongle, nullptr, 0, false, false) < 0)
        return false;
    if (out == nullptr) return true;
    for (int i = 0; i < ChannelCount && i < count; ++i)
        out[i] = static_cast<std::uint8_t>(QuietestScanValue - RxByte(i));
    return true;
}

bool TQorKiv::CheckLinkAndHop() {
    if (HopThreshold <= 0) return true;
    LinkEnergy = EnergySample(*this) - NoiseFloor;
    EntryEnergy = LinkEnergy;
    if (Current == nullptr) return false;

    // The reference for the whole run, even after the dongle has moved.
    const std::uint32_t entry = Local.Channel;
    int passes = 0;
    bool cutShort = false;
    while (LinkEnergy >= HopThreshold && RemoteConnected()) {
        if (passes == MaxHopPasses) {
            cutShort = true;
            break;
        }
        ++passes;

        std::uint8_t energy[ChannelCount];
        for (auto& e : energy)
            e = QuietestScanValue;
        ScanEnergy(energy, ChannelCount); // a failed scan leaves every channel at the ceiling

        const std::uint32_t best = QuietestChannel(energy, entry);
        if (best == entry) break;
        const auto bestByte = static_cast<std::uint8_t>(best);

        if (TellRemoteChannel(*this, bestByte, ChannelChangeTries)) {
            SetChannel(static_cast<std::int32_t>(best));
        } else {
            // Still heard on the entry channel: it did not move, try again.
            if (Ping(TargetRemote)) continue;
            // The change may have reached it while its answer was lost: follow it.
            SetChannel(static_cast<std::int32_t>(best));
            if (!PingRemote(*this, PingTries)) {
                SetChannel(static_cast<std::int32_t>(entry));
                if (PingRemote(*this, PingTries)) continue;
                Current->Connected = 0;
                return false;
            }
        }

        ++HopCount;
        if (SampleIndex < 0 || SampleIndex > 2) SampleIndex = 0; // a public member: stay inside
        for (int i = 0; i < 3; ++i) {
            EnergyHistory[best][SampleIndex] = EnergySample(*this);
            SampleIndex = (SampleIndex + 1) % 3;
        }
        const auto& history = EnergyHistory[best];
        LinkEnergy = (history[0] + history[1] + history[2]) / 3 - NoiseFloor;
    }

    // Whether the pair moved or not, the record follows the dongle's present channel.
    const bool fine = GetChannel() == static_cast<std::int32_t>(entry) || ReadRemoteInfo();
    // Cut short by the pass bound: the remote unit is still heard but would not move.
    return fine && !cutShort;
}

bool TQorKiv::ChangePairChannel(std::int32_t channel) {
    // Refused before anything is sent: the remote unit would take a channel the dongle cannot
    // follow, and the pair would be split.
    if (!IsChannel(channel)) {
        AssignStatus(StatusBadChannel);
        return false;
    }
    if (TellRemoteChannel(*this, static_cast<std::uint8_t>(channel), ChannelChangeTries)) {
        if (!SetChannel(channel)) return false;
    } else {
        if (PingRemote(*this, StayedPingTries)) return false; // it stayed where it was
        if (!SetChannel(channel)) return false;
        if (!PingRemote(*this, PingTries)) return false;
    }
    LinkEnergy = 0;
    if (!ReadRemoteInfo()) return false;
    if (!SaveRemoteSettings()) return false;
    return SaveLocalSettings();
}
