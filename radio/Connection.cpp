// Connecting the dongle to the remote device of the current record, and disconnecting it.
#include "CommandCodes.h"
#include "QorKiv.h"

namespace {
// The dongle may take a moment to report the link after the first request; a request or a
// status read may be lost on the way. Both the binding and the link must be reported.
constexpr int ConnectAttempts = 3;
constexpr int DisconnectAttempts = 3;
// Probes are answered by the units on the channel in turn: enough for the one asked about to
// be heard among a few.
constexpr int ProbeTries = 5;
// The probe reply's fixed fields: the unit's address, and whether it is connected to a dongle.
constexpr int ProbeAddressAt = 0;
constexpr int ProbeConnectedAt = 2;
constexpr int ProbeFixedBytes = 5;

// With the link down, whether the unit took the disconnect or is only out of reach: a unit that
// took it answers a probe as connected to no dongle.
bool UnitSaysDisconnected(TQorKiv& kiv, std::uint32_t address) {
    for (int i = 0; i < ProbeTries; ++i) {
        if (!kiv.ExchangeReply(KivCommand::Probe, TQorKiv::TargetRemote, nullptr, 0,
                               ProbeFixedBytes, true))
            continue;
        if (kiv.RxWord(ProbeAddressAt) == address) return kiv.RxByte(ProbeConnectedAt) == 0;
    }
    return false;
}
} // namespace

bool TQorKiv::ConnectRemote(bool bindFirst) {
    if (Current == nullptr) return false;
    Local.Linked = 0;
    Current->Connected = 0;
    LinkEnergy = 0;
    if (bindFirst && !BindRemoteAddress()) return false;

    const std::int32_t channel = GetChannel();
    if (channel < 0 || static_cast<std::uint32_t>(channel) != Current->Channel) {
        const auto wanted = static_cast<std::int32_t>(Current->Channel);
        if (MoveDongle(wanted) != wanted) return false;
    }

    const auto address = KivCommand::LowHigh(Current->Address);
    for (int i = 0; i < ConnectAttempts; ++i) {
        // The record is not marked connected yet, so this request skips the connection check.
        // A request whose reply was lost may still have brought the link up: the link status
        // tells, and a failed exchange only uses up one try.
        SendCommand(KivCommand::Connect, TargetRemote, address.data(), 2, false, true);
        if (!ReadLinkStatusBack()) continue;
        if (Current->Address == Local.BoundAddress && Local.Linked == 1) break;
    }
    if (Current->Address != Local.BoundAddress || Local.Linked != 1) return false;
    Current->Connected = 1;
    Current->PartnerAddress = Local.Address;
    return true;
}

bool TQorKiv::DisconnectRemote() {
    if (!RemoteConnected()) return true;
    for (int i = 0; i < DisconnectAttempts; ++i) {
        if (SendCommand(KivCommand::Disconnect, TargetRemote, nullptr, 0, false, false) >= 0) {
            Current->Connected = 0;
            return ReadLinkStatusBack();
        }
        // Its answer may be what was lost: the link tells whether it is still up (then the
        // request goes again), and the unit itself whether it took the request.
        if (!ReadLinkStatusBack() || Local.Linked != 0) continue;
        if (!UnitSaysDisconnected(*this, Current->Address)) return false;
        Current->Connected = 0;
        return true;
    }
    return false;
}
