#include "LinkTick.h"

namespace {

void RefreshBoth(const TPanelRefresh& refresh) {
    if (refresh.Local) refresh.Local();
    if (refresh.Remote) refresh.Remote();
}

// One look for the lost remote device; true when it is connected again. The dongle goes back to
// its channel when the device is not heard on the other one.
bool Look(TQorKiv& dongle, TLinkSearch& search) {
    const auto present = static_cast<std::int32_t>(dongle.Local.Channel);
    const bool elsewhere =
        search.Looks++ % 2 == 1 && IsChannel(search.HopChannel) && search.HopChannel != present;
    const std::int32_t channel = elsewhere ? search.HopChannel : present;
    if (elsewhere && !dongle.SetChannel(channel)) return false;
    if (!dongle.RemoteAnswers()) {
        if (elsewhere) dongle.SetChannel(present);
        return false;
    }
    // Heard: the record follows it there, and the dongle stays bound as it is.
    dongle.Current->Channel = static_cast<std::uint32_t>(channel);
    if (!dongle.ConnectRemote(false)) return false;
    // Found where a hop sent it: both keep that channel from now on.
    if (elsewhere) dongle.PairSaveDue = true;
    return true;
}

} // namespace

TLinkTick RunLinkTick(TQorKiv& dongle, std::int32_t& lastHopCount, const TPanelRefresh& refresh,
                      TLinkSearch* search) {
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
    tick.Answered = dongle.HopThreshold <= 0 || dongle.SampleAnswered;
    tick.Energy = dongle.GetLinkEnergy();
    tick.EnergyBefore = dongle.EntryEnergy;
    tick.HopCount = dongle.GetHopCount();
    tick.Hops = dongle.HopSteps;
    tick.Lost = wasConnected && !dongle.RemoteConnected();

    const auto now = std::chrono::steady_clock::now();
    if (search != nullptr) {
        if (tick.Lost) {
            search->Active = dongle.Current != nullptr;
            search->Address = dongle.Current != nullptr ? dongle.Current->Address : 0;
            search->HopChannel = dongle.LastHopChannel;
            search->Looks = 0;
            search->Next = now + search->Interval;
        } else if (dongle.RemoteConnected() || dongle.Current == nullptr ||
                   dongle.Current->Address != search->Address) {
            // Connected again by other means, or the user chose another device.
            search->Active = false;
        } else if (search->Active && tick.Answered && now >= search->Next) {
            tick.Reconnected = Look(dongle, *search);
            search->Active = !tick.Reconnected;
            search->Next = std::chrono::steady_clock::now() + search->Interval;
            if (tick.Reconnected) RefreshBoth(refresh);
        }
    }

    if (dongle.RemoteConnected()) {
        tick.Connected = true;
        std::int32_t quality = NoiseFloor; // a failed reading shows as the noise floor
        dongle.ReadLinkQuality(quality, TQorKiv::TargetRemote);
        tick.Quality = quality + LinkValueOffset;
        if (tick.HopCount > lastHopCount) {
            lastHopCount = tick.HopCount;
            tick.Hopped = true;
            RefreshBoth(refresh);
        }
    }
    tick.ChannelAfter = static_cast<std::int32_t>(dongle.Local.Channel);
    // The pair moved, but both devices did not save it: the next tick tries again.
    tick.SaveDue = dongle.PairSaveDue && dongle.RemoteConnected();
    TMessage message;
    if (tick.SaveDue)
        message = {TText::PairOnChannel, true, tick.ChannelAfter,
                   dongle.LastSave.Remote ? TText::PairSaveDongleFailed
                                          : TText::PairSaveRemoteFailed};
    static_cast<TOutcome&>(tick) =
        OutcomeOf(dongle, message, tick.HopCount > hopsBefore ? TDevices::Both : TDevices::None);
    // The supervision lost the remote device: it is somewhere the dongle does not hear it.
    if (tick.Lost) tick.Pair = TPairState::Split;
    return tick;
}
