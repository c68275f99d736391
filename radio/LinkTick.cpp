/*
 * Runs one supervision tick for the panel: on an open dongle it checks the link and may hop, then
 * reports energy, hop count, channel before and after, and remote link quality while the record
 * reads connected.
 */
#include "LinkTick.h"

TLinkTick RunLinkTick(TQorKiv& dongle, std::int32_t& lastHopCount, const TPanelRefresh& refresh) {
    TLinkTick tick;
    if (!dongle.IsOpen()) return tick;
    tick.Open = true;
    tick.ChannelBefore = static_cast<std::int32_t>(dongle.Local.Channel);

    dongle.CheckLinkAndHop(); // its outcome shows in the record and the energy
    tick.Energy = dongle.GetLinkEnergy();
    tick.HopCount = dongle.GetHopCount();
    if (dongle.Current != nullptr && dongle.Current->Connected == 1) {
        tick.Connected = true;
        std::int32_t quality = -LinkValueOffset; // a failed reading shows as the noise floor
        dongle.ReadLinkQuality(quality, TQorKiv::TargetRemote);
        tick.Quality = quality + LinkValueOffset;
        // The caller keeps lastHopCount between ticks; raising it here refreshes the panels once
        // per new hop.
        if (tick.HopCount > lastHopCount) {
            lastHopCount = tick.HopCount;
            tick.Hopped = true;
            if (refresh.Local) refresh.Local();
            if (refresh.Remote) refresh.Remote();
        }
    }
    tick.ChannelAfter = static_cast<std::int32_t>(dongle.Local.Channel);
    return tick;
}
