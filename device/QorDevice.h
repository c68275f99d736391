// The abstract serial line every transport implements, and the status word it reports through.
#pragma once

#include "FrameTrace.h"

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// Failure bits of the device status word. Bits are OR-ed in; the three marked "assigned"
// replace the whole word.
inline constexpr std::uint32_t StatusShortIo = 0x0001;
inline constexpr std::uint32_t StatusNoAck = 0x0002;
inline constexpr std::uint32_t StatusEchoError = 0x0008;
inline constexpr std::uint32_t StatusChecksumError = 0x0010;
inline constexpr std::uint32_t StatusBadLength = 0x0020;
inline constexpr std::uint32_t StatusWriteError = 0x0080;
inline constexpr std::uint32_t StatusPortError = 0x0400;
inline constexpr std::uint32_t StatusBadChannel = 0x1000;  // assigned
inline constexpr std::uint32_t StatusNoIdentity = 0x2000;  // assigned
inline constexpr std::uint32_t StatusNoReconnect = 0x4000; // assigned
// While any of these is set, Read and Write fail at once: the rest of a broken exchange
// fails fast instead of waiting out every further time-out.
inline constexpr std::uint32_t StatusIoBlock = StatusShortIo | StatusBadLength;

// Line rates by index; the transports accept indices 2..9, and 5 (9600) is the fallback.
inline constexpr std::array<const char*, 12> BaudRateTable = {
    "110", "300", "1200", "2400", "4800", "9600", "19200", "38400", "57600", "115200", "", ""};
// The two rates the devices speak: the boot loaders and the remote line, and the dongle's own.
inline constexpr int BaudIndex9600 = 5;
inline constexpr int BaudIndex115200 = 9;
inline constexpr int BaudIndexMin = 2;
inline constexpr int BaudIndexMax = BaudIndex115200;
inline constexpr int BaudIndexFallback = BaudIndex9600;

// The table text of an index as a number; 9600 when the text is not a number or the index
// lies outside the table.
int BaudRateOfIndex(int index);

// How much of the frames of a secret exchange the trace shows.
struct TTraceShown {
    std::size_t Sent = 0;
    std::size_t Received = 0;
};

class TQorDevice {
public:
    // The owner is the window that created the device; the device layer does not use it.
    explicit TQorDevice(void* owner, std::uint32_t* statusWord);
    virtual ~TQorDevice();
    TQorDevice(const TQorDevice&) = delete;
    TQorDevice& operator=(const TQorDevice&) = delete;

    virtual int GetPort() = 0;
    virtual int SetPort(int port) = 0;
    virtual int GetBaudIndex() = 0;
    virtual int SetBaudIndex(int index) = 0;
    virtual void SetDtrControl(int mode) = 0;
    virtual void SetRtsControl(int mode) = 0;
    virtual void SetTimeout(int ms) = 0;
    virtual int GetTimeout() = 0;
    virtual bool Open() = 0;
    virtual void Close() = 0;
    virtual bool IsOpen() = 0;
    virtual bool Read(void* buffer, std::uint32_t length, int firstByteTimeout) = 0;
    virtual bool Write(const void* buffer, std::uint32_t length, int mode) = 0;
    virtual int GetRxCount() = 0;
    virtual bool SendBreak(int ms) = 0;
    virtual void SetBreakTime(int ms) = 0;
    virtual int GetBreakTime() = 0;
    virtual bool SetDtr(bool on) = 0;
    virtual bool SetRts(bool on) = 0;
    virtual bool GetCts() = 0;
    virtual void Disable() = 0;
    virtual void Enable() = 0;
    virtual bool IsEnabled() = 0;

    std::uint32_t Status() const { return *StatusWord; }

protected:
    void SetStatusBits(std::uint32_t bits) { *StatusWord |= bits; }
    void AssignStatus(std::uint32_t value) { *StatusWord = value; }
    void ClearStatus() { *StatusWord = 0; }
    bool IoBlocked() const { return (*StatusWord & StatusIoBlock) != 0; }
    // Setting rules every transport applies alike.
    void StoreDtrControl(int mode) { DtrControl = (mode == 1 || mode == 2) ? mode : 0; }
    void StoreRtsControl(int mode) { RtsControl = (mode >= 1 && mode <= 3) ? mode : 0; }
    void StoreTimeout(int ms) {
        if (ms >= 0 && ms < 10000) Timeout = ms;
    }
    void StoreBreakTime(int ms) {
        if (ms >= 0) BreakTime = ms;
    }
    // Copies at most 50 characters; the field stays zero-terminated.
    void SetDeviceName(const char* name);
    // The mode text a transport opens its line with: the table text of BaudIndex and ",n,8,1".
    std::string LineModeText() const;

    // What a transport's line does in a read; the sequence is ReadFirstThenRest's.
    class TReadSteps {
    public:
        // Keeps the standing time-outs and puts the first-byte one on the line; false when
        // the line refuses it.
        virtual bool ApplyFirstByteTimeout(int ms) = 0;
        // Puts back what ApplyFirstByteTimeout kept.
        virtual void RestoreTimeouts() = 0;
        // Up to `length` bytes within the line's time-outs; the count read.
        virtual std::uint32_t ReadBytes(std::uint8_t* buffer, std::uint32_t length) = 0;

    protected:
        ~TReadSteps() = default;
    };
    // The read both transports share: the buffer is zeroed, the first byte is read alone
    // (within `firstByteTimeout` when it is not 0, else the standing time-outs), the rest with
    // one more read within the standing time-outs. Short: StatusShortIo; a first-byte time-out
    // the line refuses: StatusPortError, nothing read.
    bool ReadFirstThenRest(void* buffer, std::uint32_t length, int firstByteTimeout,
                           TReadSteps& steps);

    // The trace (FrameTrace.h), when an observer is set. A write is one frame; the bytes read
    // after it are gathered into one received frame that ends at the next write, at
    // EndTracedFrame (the protocol knows where a reply ends) or when the line is closed.
    void TraceSent(const void* bytes, std::uint32_t length,
                   std::chrono::steady_clock::time_point started);
    void TraceReceived(const void* bytes, std::uint32_t length);
    void TraceDropped(const void* bytes, std::uint32_t length);
    void EndTracedFrame();
    // Ends the received frame when it goes out of scope: where the protocol's reply ends.
    class TTracedReply {
    public:
        explicit TTracedReply(TQorDevice& line) : Line(line) {}
        ~TTracedReply() { Line.EndTracedFrame(); }
        TTracedReply(const TTracedReply&) = delete;
        TTracedReply& operator=(const TTracedReply&) = delete;

    private:
        TQorDevice& Line;
    };
    // While one exists, the trace shows only the first `sentShown` bytes of a frame sent and
    // `receivedShown` of a reply, and of bytes dropped none: the protocol sets it around the
    // exchanges that carry a secret (a PIN). Bytes read until the next write belong to the
    // secret request, a late reply dropped before that request included.
    class TTraceWithheld {
    public:
        TTraceWithheld(TQorDevice& line, std::size_t sentShown, std::size_t receivedShown);
        ~TTraceWithheld();
        TTraceWithheld(const TTraceWithheld&) = delete;
        TTraceWithheld& operator=(const TTraceWithheld&) = delete;

    private:
        TQorDevice& Line;
        std::optional<TTraceShown> Before;
    };
    // How the trace names this line; set by the transport when it opens it.
    std::string TraceName;

    char DeviceName[51] = {};
    std::int32_t Port = -1;
    std::int32_t BaudIndex = -1;
    std::int32_t Timeout = 100;
    std::uint32_t* StatusWord;
    bool Opened = false;
    bool Enabled = true;
    std::uint32_t DtrControl = 0;
    std::uint32_t RtsControl = 0;
    bool DtrState = false;
    bool RtsState = false;
    std::int32_t BreakTime = 0;

private:
    // Stands in when a caller passes no word, so that no write through the pointer can crash.
    std::uint32_t OwnWord = 0;
    std::vector<std::uint8_t> TracedReply;
    std::chrono::steady_clock::time_point TracedReplyTime;
    std::optional<TTraceShown> Withholding; // set by a TTraceWithheld
    std::optional<std::size_t> ReplyShown;  // from the last write
};
