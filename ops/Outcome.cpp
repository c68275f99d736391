/*
 * Fills outcomes from the dongle's record alone, with no exchange: the pair's state, and the
 * channel, which is -1 while the dongle is closed.
 */
#include "Outcome.h"

TPairState PairStateOf(const TQorKiv& dongle) {
    if (!dongle.RemoteConnected()) return TPairState::NoRemote;
    // A connected record without the dongle's link flag means the two have parted: Split.
    return dongle.Local.Linked != 0 ? TPairState::Together : TPairState::Split;
}

TOutcome OutcomeOf(TQorKiv& dongle, TMessage message, TDevices changed) {
    TOutcome outcome;
    outcome.Message = message;
    outcome.Changed = changed;
    outcome.Pair = PairStateOf(dongle);
    outcome.Channel = dongle.IsOpen() ? static_cast<std::int32_t>(dongle.Local.Channel) : -1;
    return outcome;
}
