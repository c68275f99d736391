// The pair as one thing: read-backs after an unanswered step, the dongle's move judged by its
// channel, and saving both devices in the order that keeps their saved settings together.
#include "QorKiv.h"

namespace {

// A read changes nothing, so one that fails is simply made again.
constexpr int ReadBackTries = 3;
// A move of the dongle that is neither confirmed nor read back in place is tried this often.
constexpr int DongleMoveTries = 3;
// Whole remote saves (each itself a few attempts of command 14), and dongle saves.
constexpr int RemoteSaveCalls = 3;
constexpr int DongleSaveTries = 3;

template <class Read> bool ReadBack(TQorKiv& kiv, Read read) {
    for (int i = 0; i < ReadBackTries; ++i) {
        kiv.SettleLateReplies();
        if (read()) return true;
    }
    return false;
}

} // namespace

std::int32_t TQorKiv::ReadChannelBack() {
    std::int32_t channel = -1;
    ReadBack(*this, [&] { return (channel = GetChannel()) >= 0; });
    return channel;
}

bool TQorKiv::ReadLinkStatusBack() {
    return ReadBack(*this, [this] { return ReadLinkStatus(); });
}

bool TQorKiv::ReadPinBack(std::string& pin, std::int32_t destination) {
    return ReadBack(*this, [&] { return ReadPin(pin, destination); });
}

std::int32_t TQorKiv::MoveDongle(std::int32_t channel) {
    if (!IsChannel(channel)) {
        AssignStatus(StatusBadChannel);
        return -1;
    }
    std::int32_t at = -1;
    for (int i = 0; i < DongleMoveTries; ++i) {
        if (SetChannel(channel)) return channel;
        // Unanswered, or not confirmed: the move may have been made all the same.
        at = ReadChannelBack();
        if (at == channel) return channel;
    }
    return at;
}

TPairSave TQorKiv::SavePair() {
    TPairSave& saved = LastSave;
    saved = {};
    if (!RemoteConnected()) return saved;
    for (int i = 0; i < RemoteSaveCalls && !saved.Remote; ++i)
        saved.Remote = SaveRemoteSettings();
    if (!saved.Remote) return saved;
    for (int i = 0; i < DongleSaveTries && !saved.Dongle; ++i)
        saved.Dongle = SaveLocalSettings();
    if (saved.Both()) PairSaveDue = false;
    return saved;
}
