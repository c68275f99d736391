#include "Hints.h"

#include "QorDevice.h"
#include "QorKiv.h"

#include <array>
#include <cstdint>
#include <utility>

namespace cli {

namespace {

TText PinHint(std::int64_t code) {
    switch (code) {
    case PinResult::RemoteWriteFailed:
        return TText::HintPinRemoteWrite;
    case PinResult::RemoteSaveFailed:
        return TText::HintPinRemoteSave;
    case PinResult::LocalWriteFailed:
        return TText::HintPinLocalWrite;
    case PinResult::LocalSaveFailed:
        return TText::HintPinLocalSave;
    case PinResult::LinkStatusFailed:
        return TText::HintPinLinkStatus;
    default:
        return TText::None;
    }
}

// The most telling bit of a status word first: a lost port explains every bit after it.
constexpr std::array<std::pair<std::uint32_t, TText>, 4> StatusHints = {{
    {StatusPortError, TText::HintPortLost},
    {StatusWriteError, TText::HintWriteFailed},
    {StatusEchoError | StatusChecksumError | StatusBadLength, TText::HintGarbled},
    {StatusShortIo | StatusNoAck | StatusNoIdentity | StatusNoReconnect, TText::HintNoAnswer},
}};

TText StatusHint(std::int64_t word) {
    for (const auto& [bits, hint] : StatusHints)
        if ((static_cast<std::uint64_t>(word) & bits) != 0) return hint;
    return TText::None;
}

// What a failed PIN change left, when the message says it: a code's hint assumes nothing else
// happened, which the sentence after it may tell otherwise.
TText PinStatesHint(TText after) {
    switch (after) {
    case TText::None:
    case TText::PinUndoneBoth:
    case TText::PinUndoneLocal:
        return TText::None;
    default:
        return TText::HintRecoverPin;
    }
}

} // namespace

TText HintOf(const TMessage& message) {
    // A message with a sentence of its own already says what to do.
    if (!message.IsError || message.Then != TText::None) return TText::None;
    switch (message.Entry) {
    case TText::ProgramFileIsForDongle:
    case TText::ProgramFileIsForRemote:
        return TText::HintForceTarget;
    case TText::PinRemoteUnreachable:
        return TText::HintPinDongleOnly;
    case TText::RecoverNoLink:
        return TText::HintRecoverPin;
    default:
        break;
    }
    if (!message.Number) return TText::None;
    switch (message.Entry) {
    case TText::PinChangeFailed:
    case TText::PinRemoveFailed:
        if (message.After != TText::None) return PinStatesHint(message.After);
        return PinHint(*message.Number);
    case TText::LocalReadFailed:
    case TText::RemoteReadFailed:
        return StatusHint(*message.Number);
    case TText::ProgramRecordRefused:
        return TText::HintRecordRefused;
    default:
        return TText::None;
    }
}

} // namespace cli
