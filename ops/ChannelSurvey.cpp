#include "ChannelSurvey.h"

#include <chrono>

TEnergyScan RunEnergyScan(TQorKiv& dongle) {
    TEnergyScan scan;
    const auto t0 = std::chrono::steady_clock::now();
    scan.Ok = dongle.ScanEnergy(scan.Values.data(), ChannelCount);
    if (scan.Ok)
        scan.ElapsedMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                             std::chrono::steady_clock::now() - t0)
                             .count();
    return scan;
}

TChannelSurvey RunChannelSurvey(TQorKiv& dongle) {
    TChannelSurvey survey;
    const std::int32_t saved = dongle.GetChannel();
    bool moved = true;
    for (std::int32_t channel = ChannelFirst; channel <= ChannelLast; ++channel) {
        moved = dongle.ChangePairChannel(channel) && moved;
        std::int32_t energy = NoiseFloor;
        if (!dongle.ReadEnergyLevel(energy, TQorKiv::TargetDongle)) energy = NoiseFloor;
        std::int32_t quality = NoiseFloor;
        if (!dongle.ReadLinkQuality(quality, TQorKiv::TargetRemote)) quality = NoiseFloor;
        survey.Delta[static_cast<std::size_t>(channel - ChannelFirst)] = quality - energy;
    }
    // Without a known channel there is nowhere to go back to; -1 is no channel.
    if (saved >= 0) moved = dongle.ChangePairChannel(saved) && moved;
    // Every channel change is saved in both devices.
    static_cast<TOutcome&>(survey) = OutcomeOf(dongle, {}, TDevices::Both);
    // A failed move may have left the remote device on a channel without the dongle.
    if (!moved) survey.Pair = TPairState::Unknown;
    return survey;
}
