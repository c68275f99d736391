// The command exchange: one frame out, one reply in.
#include "QorKiv.h"

#include <algorithm>

namespace {

// A reply: marker, length byte counting marker, itself and the payload, then the payload.
constexpr int ReplyHeaderSize = 2;
constexpr int ReplyLengthMin = ReplyHeaderSize;
constexpr int ReplyLengthMax = TQorKiv::FrameSize;

// Escaped forms of the two data bytes that could be taken for a prefix or a start byte.
constexpr std::uint8_t EscapedPrefix = 0x00;
constexpr std::uint8_t EscapedStart = 0x01;

// Frame layout: start byte, length byte (it starts by counting itself), command, target.
constexpr int LengthPosition = 1;

// After a failed exchange the line must stay quiet this long (at least) before the next
// request: a reply that missed its time-out by as much again is drained, not taken for the
// next command's. A stream that never stops is given up on after the limit.
constexpr int QuietWindowMinMs = 10;
constexpr int SettleLimitMs = 1000;
int QuietWindowMs(int timeout) {
    return std::max(timeout, QuietWindowMinMs);
}

// A device busy on the radio may answer this many time-outs after the tool stopped waiting: a
// read that decides what to do next waits that long after an unanswered request. Later still,
// a reply cannot be told apart from the next request's.
constexpr int LateReplyTimeouts = 4;
// The line is watched in slices this long (at most a quiet window) until then, and must stay
// quiet for one slice after it: the tail of a reply that came just before.
constexpr int LateSliceMs = 30;

} // namespace

std::int32_t TQorKiv::SendCommand(std::uint8_t command, std::int32_t target,
                                  const std::uint8_t* data, std::uint8_t length, bool withoutReply,
                                  bool skipConnectionCheck) {
    if (target == TargetRemote && !skipConnectionCheck && !RemoteConnected()) return -1;
    if (length > FrameSize) return -1;
    ClearTx();
    ClearRx();
    ClearStatus();
    if (!BuildFrame(command, target, data, length, withoutReply)) return -1;
    SettleIfDue(TxBuffer, TxLength);

    // The transport's own line operations: this class's Read and Write carry remote data.
    if (!TQorFtdi::Write(TxBuffer, static_cast<std::uint32_t>(TxLength), 0)) return -1;
    if (withoutReply) return TxLength;

    // From here on the request is out: whatever goes wrong, its reply may still be coming.
    const TTracedReply replyEnd(*this);
    std::uint8_t byte = 0;
    if (!TQorFtdi::Read(&byte, 1, 0)) return SettleBeforeOtherRequests();
    if (byte != ReplyMarker) return SettleAfterFailure();
    if (!TQorFtdi::Read(&byte, 1, 0) || byte < ReplyLengthMin || byte > ReplyLengthMax)
        return SettleAfterFailure();
    // One byte per read, so that every byte gets the line's inter-byte time-out.
    const int payload = byte - ReplyHeaderSize;
    for (int i = 0; i < payload; ++i) {
        if (!TQorFtdi::Read(&byte, 1, 0)) return SettleAfterFailure();
        PutRxByte(byte);
    }
    return TxLength;
}

bool TQorKiv::ExchangeReply(std::uint8_t command, std::int32_t target, const std::uint8_t* data,
                            std::uint8_t length, int replyBytes, bool skipConnectionCheck) {
    if (SendCommand(command, target, data, length, false, skipConnectionCheck) < 0) return false;
    if (RxLength >= replyBytes) return true;
    // A reply that lacks a field its reader needs is no answer: zeros would pass for values.
    SetStatusBits(StatusBadLength);
    SettleAfterFailure();
    return false;
}

std::int32_t TQorKiv::SettleAfterFailure() {
    DueSettle.Due = false;
    DiscardUntilQuiet(QuietWindowMs(Timeout), SettleLimitMs);
    return -1;
}

std::int32_t TQorKiv::SettleBeforeOtherRequests() {
    DueSettle.Due = true;
    std::copy_n(TxBuffer, TxLength, DueSettle.Frame);
    DueSettle.Length = TxLength;
    DueSettle.Since = std::chrono::steady_clock::now();
    DueSettle.LateReplyPossible = true;
    DueSettle.Unanswered = DueSettle.Since;
    return -1;
}

void TQorKiv::SettleLateReplies() {
    if (!DueSettle.LateReplyPossible) return;
    DueSettle.LateReplyPossible = false;
    DueSettle.Due = false;
    using namespace std::chrono;
    const int quiet = QuietWindowMs(Timeout);
    const int slice = std::min(LateSliceMs, quiet);
    const auto until = DueSettle.Unanswered + milliseconds(LateReplyTimeouts * quiet);
    // Slices, not one long wait: bytes that come in the middle would start it over.
    for (auto now = steady_clock::now(); now < until; now = steady_clock::now()) {
        const auto left = ceil<milliseconds>(until - now).count();
        DiscardUntilQuiet(static_cast<int>(std::min<long long>(left, slice)), SettleLimitMs);
    }
    DiscardUntilQuiet(slice, SettleLimitMs);
}

void TQorKiv::SettleIfDue(const std::uint8_t* request, std::int32_t length) {
    if (!DueSettle.Due) return;
    // The same request again: a late reply answers it as well as the first. Its own reply may
    // then still be coming, even if it reads an earlier one at once, so the wait stays due and
    // begins where this request's own time-out ends.
    if (request != nullptr && DueSettle.Length == length &&
        std::equal(request, request + length, DueSettle.Frame)) {
        DueSettle.Since = std::chrono::steady_clock::now() + std::chrono::milliseconds(Timeout);
        return;
    }
    DueSettle.Due = false;
    // Time spent since the wait began counts towards it; the input is emptied in any case.
    const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::steady_clock::now() - DueSettle.Since)
                            .count();
    const auto rest = std::max<long long>(QuietWindowMs(Timeout) - waited, 1);
    DiscardUntilQuiet(static_cast<int>(rest), SettleLimitMs);
}

bool TQorKiv::BuildFrame(std::uint8_t command, std::int32_t target, const std::uint8_t* data,
                         std::uint8_t length, bool withoutReply) {
    ClearTx();
    if (data == nullptr && length != 0) return false;
    bool fitted = PutTxByte(StartByte, true);
    fitted &= PutTxByte(0, true);
    fitted &= PutTxByte(command, true);
    if (!withoutReply)
        fitted &= PutTxByte(target != TargetDongle ? TargetRemote : TargetDongle, true);
    for (int i = 0; i < length; ++i) {
        std::uint8_t out = 0;
        if (EscapeByte(data[i], out)) fitted &= PutTxByte(EscapePrefix, false);
        fitted &= PutTxByte(out, true);
    }
    return fitted;
}

bool TQorKiv::EscapeByte(std::uint8_t byte, std::uint8_t& out) {
    if (byte == EscapePrefix) {
        out = EscapedPrefix;
        return true;
    }
    if (byte == StartByte) {
        out = EscapedStart;
        return true;
    }
    out = byte;
    return false;
}

bool TQorKiv::PutTxByte(std::uint8_t byte, bool counted) {
    if (TxLength < 0 || TxLength >= FrameSize) return false;
    if (TxLength == LengthPosition)
        byte = 1;
    else if (TxLength > LengthPosition && counted)
        ++TxBuffer[LengthPosition];
    TxBuffer[TxLength++] = byte;
    return true;
}

bool TQorKiv::PutRxByte(std::uint8_t byte) {
    if (RxLength < 0 || RxLength >= FrameSize) return false;
    RxBuffer[RxLength++] = byte;
    return true;
}

void TQorKiv::ClearTx() {
    TxLength = 0;
}

void TQorKiv::ClearRx() {
    RxLength = 0;
}

std::uint8_t TQorKiv::RxByte(int position) const {
    if (position < 0 || position >= RxLength || position >= FrameSize) return 0;
    return RxBuffer[position];
}

std::uint16_t TQorKiv::RxWord(int position) const {
    if (position < 0 || position >= FrameSize) return 0;
    return static_cast<std::uint16_t>(RxByte(position) | (RxByte(position + 1) << 8));
}
