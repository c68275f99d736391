// Link quality and energy measurements, the link supervision that moves the pair off a noisy
// channel, and the user's own channel change.
#include "CommandCodes.h"
#include "QorKiv.h"

#include <algorithm>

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

constexpr int LevelBytes = 2;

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

// Moves the pair from `before` to `target`: the remote unit first (the dongle relays the
// change), then the dongle, which follows it and is never moved away from it alone. Neither is
// taken on its word: the dongle's channel is read back and the remote unit must answer there. A
// remote unit that did not acknowledge the change but still answers stayed with the dongle.
TPairMove MovePair(TQorKiv& kiv, std::int32_t target, std::int32_t before, int stayedPings) {
    TPairMove move;
    move.Dongle = before;
    const bool acknowledged =
        TellRemoteChannel(kiv, static_cast<std::uint8_t>(target), ChannelChangeTries);
    if (acknowledged) {
        move.Remote = target;
    } else {
        kiv.SettleLateReplies();
        if (PingRemote(kiv, stayedPings)) {
            move.Remote = before;
            move.Heard = true;
            return move;
        }
    }
    // It took the change, or may have with its answer lost: the dongle goes after it.
    move.Dongle = kiv.MoveDongle(target);
    if (move.Dongle == target) {
        move.Looked = true;
        if (PingRemote(kiv, PingTries)) {
            move.Remote = target;
            move.Heard = true;
            return move;
        }
        // It said it was going there: the dongle waits for it there.
        if (acknowledged) return move;
        // Neither said nor heard: perhaps it never left.
        move.Dongle = kiv.MoveDongle(before);
    }
    if (move.Dongle == before && PingRemote(kiv, PingTries)) {
        move.Remote = before;
        move.Heard = true;
    }
    return move;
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
    if (!ExchangeReply(KivCommand::ReadLinkQuality, target, nullptr, 0, LevelBytes)) return false;
    value = LevelOf(*this);
    return true;
}

bool TQorKiv::ReadEnergyLevel(std::int32_t& value, std::int32_t target) {
    if (!ExchangeReply(KivCommand::ReadEnergyLevel, target, nullptr, 0, LevelBytes)) return false;
    value = LevelOf(*this);
    return true;
}

bool TQorKiv::ScanEnergy(std::uint8_t* out, std::uint8_t count) {
    // Only the channels asked for must be in the reply.
    const int needed = std::min<int>(ChannelCount, count);
    if (!ExchangeReply(KivCommand::ScanEnergy, TargetDongle, nullptr, 0, needed)) return false;
    if (out == nullptr) return true;
    for (int i = 0; i < ChannelCount && i < count; ++i)
        out[i] = static_cast<std::uint8_t>(QuietestScanValue - RxByte(i));
    return true;
}

bool TQorKiv::CheckLinkAndHop() {
    HopSteps.clear();
    if (HopThreshold <= 0) return true;
    std::int32_t sample = NoiseFloor;
    SampleAnswered = ReadEnergyLevel(sample, TargetDongle);
    LinkEnergy = (SampleAnswered ? sample : NoiseFloor) - NoiseFloor;
    EntryEnergy = LinkEnergy;
    if (Current == nullptr) return false;

    // The reference of the search order for the whole run, even after the dongle has moved.
    const std::uint32_t entry = Local.Channel;
    // Where the pair is now: each pass starts from here and comes back here if it cannot move.
    std::uint32_t present = entry;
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
        // With every channel as loud, the search may name the channel the pair is already on.
        if (best == present) break;
        LastHopChannel = static_cast<std::int32_t>(best);

        const TPairMove move =
            MovePair(*this, static_cast<std::int32_t>(best), static_cast<std::int32_t>(present), 1);
        LastHop = move;
        if (!move.Together()) {
            // Heard neither where it was sent nor where it was, or the dongle could not follow
            // it: LastHop tells where each device is.
            Current->Connected = 0;
            if (move.Remote >= 0) Current->Channel = static_cast<std::uint32_t>(move.Remote);
            return false;
        }
        Current->Channel = static_cast<std::uint32_t>(move.Remote);
        if (move.Remote != static_cast<std::int32_t>(best)) continue; // it stayed: another pass
        THopStep step{static_cast<std::int32_t>(present), static_cast<std::int32_t>(best),
                      LinkEnergy, 0};
        present = best;
        // Saved below on both: a later save of one device alone would keep this channel there
        // only.
        PairSaveDue = true;

        ++HopCount;
        if (SampleIndex < 0 || SampleIndex > 2) SampleIndex = 0; // a public member: stay inside
        for (int i = 0; i < 3; ++i) {
            EnergyHistory[best][SampleIndex] = EnergySample(*this);
            SampleIndex = (SampleIndex + 1) % 3;
        }
        const auto& history = EnergyHistory[best];
        LinkEnergy = (history[0] + history[1] + history[2]) / 3 - NoiseFloor;
        step.EnergyAfter = LinkEnergy;
        HopSteps.push_back(step);
    }

    // Whether the pair moved or not, the record follows the dongle's present channel.
    const bool fine = GetChannel() == static_cast<std::int32_t>(entry) || ReadRemoteInfo();
    // A hop, or an earlier one whose save did not go through on both devices.
    if (PairSaveDue && RemoteConnected()) SavePair();
    // Cut short by the pass bound: the remote unit is still heard but would not move.
    return fine && !cutShort;
}

bool TQorKiv::ChangePairChannel(std::int32_t channel, TPairChange* change) {
    // Refused before anything is sent: the remote unit would take a channel the dongle cannot
    // follow, and the pair would be split.
    if (!IsChannel(channel)) {
        AssignStatus(StatusBadChannel);
        return false;
    }
    // Without a connected remote device there is no pair: the dongle is not moved alone.
    if (!RemoteConnected()) return false;
    TPairChange done;
    auto finish = [&](bool result) {
        if (change != nullptr) *change = done;
        return result;
    };
    // Where the pair starts must be known: it is where the dongle goes back to.
    const std::int32_t before = ReadChannelBack();
    done.Move.Dongle = done.Move.Remote = before;
    if (before < 0) return finish(false);
    done.Move = MovePair(*this, channel, before, StayedPingTries);
    if (!done.Move.Together()) {
        Current->Connected = 0;
        if (done.Move.Remote >= 0) Current->Channel = static_cast<std::uint32_t>(done.Move.Remote);
        return finish(false);
    }
    Current->Channel = static_cast<std::uint32_t>(done.Move.Remote);
    if (done.Move.Remote != channel) return finish(false); // both are still where they were
    LinkEnergy = 0;
    // The panel's refresh; the move itself was read back above.
    ReadRemoteInfo();
    done.Save = SavePair();
    return finish(done.Save.Both());
}
