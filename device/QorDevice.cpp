/*
 * Implements what every transport shares: the status word it reports through, the baud table
 * lookup, the first-byte-then-rest read and the frame trace. A write ends any gathered reply and
 * reports one sent frame, while reads append to a single received frame that is reported at the
 * next write, drop, EndTracedFrame or destruction. One process-wide observer, swapped whole by
 * SetFrameObserver, receives every frame, and the Tracing flag lets each trace call return at once
 * while none is set. TTraceWithheld narrows how many bytes reach the observer and puts back the
 * previous limits when it ends.
 */
#include "QorDevice.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>

namespace {

// Set by a front end while lines may be in use on other threads: swapped whole, never changed
// in place. The flag spares the lines the shared pointer's lock while nobody traces.
std::atomic<std::shared_ptr<const TFrameObserver>> Observer;
// Report checks the pointer itself, so a line that reads this flag late only gathers bytes that
// then go nowhere.
std::atomic<bool> Tracing{false};
// Reserved before a reply's bytes are appended; a longer reply still grows the vector.
constexpr std::size_t TracedReplyRoom = 256;

// Reports the first `shown` bytes; the rest are only counted.
void Report(TTraceDirection direction, std::chrono::steady_clock::time_point time,
            const std::string& line, const std::uint8_t* bytes, std::size_t length,
            std::size_t shown) {
    // This copy keeps the observer alive for the whole call, even if SetFrameObserver replaces it
    // meanwhile.
    const std::shared_ptr<const TFrameObserver> observer = Observer.load();
    // A null pointer and a pointer to an empty function both mean no trace.
    if (!observer || !*observer) return;
    // Example: length 20 and shown 4 report 4 bytes and count 16; shown 50 reports all 20 and
    // counts 0.
    shown = std::min(shown, length);
    (*observer)(TTraceFrame{direction, time, line, std::vector<std::uint8_t>(bytes, bytes + shown),
                            length - shown});
}

} // namespace

void SetFrameObserver(TFrameObserver observer) {
    // An empty function clears both the pointer and the flag, so lines stop gathering received
    // bytes.
    const bool on = static_cast<bool>(observer);
    Observer.store(on ? std::make_shared<const TFrameObserver>(std::move(observer)) : nullptr);
    Tracing.store(on);
}

int BaudRateOfIndex(int index) {
    // Indices 10 and 11 pass this test but hold empty text, so they fall back below.
    if (index < 0 || index >= static_cast<int>(BaudRateTable.size())) return 9600;
    const char* text = BaudRateTable[static_cast<std::size_t>(index)];
    if (!text || !*text) return 9600;
    char* end = nullptr;
    // The text must be a whole positive decimal; trailing characters or a zero also give 9600.
    const long v = std::strtol(text, &end, 10);
    if (!end || *end != 0 || v <= 0) return 9600;
    return static_cast<int>(v);
}

TQorDevice::TQorDevice(void* /*owner*/, std::uint32_t* statusWord)
    : StatusWord(statusWord ? statusWord : &OwnWord) {
    // The status word, the caller's included, starts with no failure bits.
    DeviceName[sizeof DeviceName - 1] = 0;
    *StatusWord = 0;
}

TQorDevice::~TQorDevice() {
    // Reports a reply still gathered, so it is neither lost nor left in memory.
    EndTracedFrame();
}

void TQorDevice::SetDeviceName(const char* name) {
    std::memset(DeviceName, 0, sizeof DeviceName);
    if (name) std::strncpy(DeviceName, name, sizeof DeviceName - 1);
}

std::string TQorDevice::LineModeText() const {
    // A BaudIndex of -1, its initial value, yields just ",n,8,1".
    const bool inTable = BaudIndex >= 0 && BaudIndex < static_cast<int>(BaudRateTable.size());
    return std::string(inTable ? BaudRateTable[static_cast<std::size_t>(BaudIndex)] : "") +
           ",n,8,1";
}

bool TQorDevice::ReadFirstThenRest(void* buffer, std::uint32_t length, int firstByteTimeout,
                                   TReadSteps& steps) {
    // Returns before touching the buffer while any StatusIoBlock bit is set.
    if (IoBlocked()) return false;
    if (!buffer && length) { // nowhere to put the bytes: nothing can be read
        SetStatusBits(StatusShortIo);
        return false;
    }
    // 0 means the standing time-outs govern both reads, and nothing is saved or restored.
    const bool firstByte = firstByteTimeout != 0;
    if (firstByte && !steps.ApplyFirstByteTimeout(firstByteTimeout)) {
        SetStatusBits(StatusPortError);
        return false;
    }
    // A zero-length read still applies and restores a first-byte time-out, so a refused one is
    // reported.
    if (length == 0) {
        if (firstByte) steps.RestoreTimeouts();
        return true;
    }
    // Bytes never read stay zero, so a short read leaves nothing stale past the count.
    std::memset(buffer, 0, length);
    auto* bytes = static_cast<std::uint8_t*>(buffer);
    // The first byte alone: a first-byte time-out governs it and nothing after it.
    const std::uint32_t first = steps.ReadBytes(bytes, 1);
    // Restored before the second read, so the rest is read under the standing time-outs.
    if (firstByte) steps.RestoreTimeouts();
    TraceReceived(bytes, first);
    // Example: length 5, the first read gets 1 byte and the rest asks for 4; if 3 arrive, the sum
    // 4 is short and StatusShortIo is set.
    const std::uint32_t rest = length > 1 ? steps.ReadBytes(bytes + 1, length - 1) : 0;
    TraceReceived(bytes + 1, rest);
    // Widened to 64 bits so the sum cannot wrap.
    if (static_cast<std::uint64_t>(first) + rest >= length) return true;
    SetStatusBits(StatusShortIo);
    return false;
}

void TQorDevice::TraceSent(const void* bytes, std::uint32_t length,
                           std::chrono::steady_clock::time_point started) {
    if (length == 0 || !Tracing.load(std::memory_order_relaxed)) return;
    EndTracedFrame();
    // The limits in force at the write fix how much of its reply is shown, even if the
    // TTraceWithheld ends before the reply does.
    ReplyShown.reset();
    if (Withholding) ReplyShown = Withholding->Received;
    Report(TTraceDirection::Sent, started, TraceName, static_cast<const std::uint8_t*>(bytes),
           length, Withholding ? Withholding->Sent : length);
}

void TQorDevice::TraceReceived(const void* bytes, std::uint32_t length) {
    if (length == 0 || !Tracing.load(std::memory_order_relaxed)) return;
    // The received frame carries the time of its first byte.
    if (TracedReply.empty()) TracedReplyTime = std::chrono::steady_clock::now();
    // Room for any reply that may hold a secret, so that growing never leaves a copy behind.
    if (TracedReply.capacity() < TracedReplyRoom) TracedReply.reserve(TracedReplyRoom);
    const auto* begin = static_cast<const std::uint8_t*>(bytes);
    TracedReply.insert(TracedReply.end(), begin, begin + length);
}

void TQorDevice::TraceDropped(const void* bytes, std::uint32_t length) {
    if (length == 0 || !Tracing.load(std::memory_order_relaxed)) return;
    EndTracedFrame();
    // After a withheld write, dropped bytes show none; otherwise all.
    Report(TTraceDirection::Dropped, std::chrono::steady_clock::now(), TraceName,
           static_cast<const std::uint8_t*>(bytes), length, ReplyShown ? 0 : length);
}

void TQorDevice::EndTracedFrame() {
    if (TracedReply.empty()) return;
    // Without a withholding at the last write, the whole reply is shown.
    Report(TTraceDirection::Received, TracedReplyTime, TraceName, TracedReply.data(),
           TracedReply.size(), ReplyShown.value_or(TracedReply.size()));
    // It may hold a secret: nothing of it stays in memory that is given back.
    std::fill(TracedReply.begin(), TracedReply.end(), std::uint8_t{0});
    TracedReply.clear();
}

TQorDevice::TTraceWithheld::TTraceWithheld(TQorDevice& line, std::size_t sentShown,
                                           std::size_t receivedShown)
    : Line(line), Before(line.Withholding) {
    // Before keeps the outer limits, so nested withholdings unwind in order.
    Line.Withholding = TTraceShown{sentShown, receivedShown};
}

TQorDevice::TTraceWithheld::~TTraceWithheld() {
    Line.Withholding = Before;
}
