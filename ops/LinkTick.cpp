#include "LinkTick.h"

TLinkTick RunLinkTick(TQorKiv& dongle, std::int32_t& lastHopCount, const TPanelRefresh& refresh) {
    TLinkTick tick;
    if (!dongle.IsOpen()) {
        tick.Pair = PairStateOf(dongle);
        return tick;
    }
    tick.Open = true;
    tick.ChannelBefore = static_cast<std::int32_t>(dongle.Local.Channel);
    const std::int32_t hopsBefore = dongle.GetHopCount();
    const bool wasConnected = dongle.RemoteConnected();

    dongle.CheckLinkAndHop(); // its outcome shows in the record and the energy
    tick.Energy = dongle.GetLinkEnergy();
    tick.EnergyBefore = dongle.EntryEnergy;
    tick.HopCount = dongle.GetHopCount();
    if (dongle.RemoteConnected()) {
        tick.Connected = true;
        std::int32_t quality = NoiseFloor; // a failed reading shows as the noise floor
        dongle.ReadLinkQuality(quality, TQorKiv::TargetRemote);
        tick.Quality = quality + LinkValueOffset;
        if (tick.HopCount > lastHopCount) {
            lastHopCount = tick.HopCount;
            tick.Hopped = true;
            if (refresh.Local) refresh.Local();
            if (refresh.Remote) refresh.Remote();
        }
    }
    tick.ChannelAfter = static_cast<std::int32_t>(dongle.Local.Channel);
    static_cast<TOutcome&>(tick) =
        OutcomeOf(dongle, {}, tick.HopCount > hopsBefore ? TDevices::Both : TDevices::None);
    // The supervision lost the remote device: it is somewhere the dongle does not hear it.
    if (wasConnected && !tick.Connected) tick.Pair = TPairState::Split;
    return tick;
}
