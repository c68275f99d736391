/*
 * Drives a numbered serial port as a TQorDevice through a TSerialLine handle. Settings such as
 * port, baud index, line controls, time-out and break time are stored first, and Open turns them
 * into a line format, modem line states and time-outs on a freshly opened handle. Reads go through
 * the shared ReadFirstThenRest with time-out steps from this class, and writes and received bytes
 * are traced under the name "COM" and the port number plus one. Failures are reported as status
 * bits. Opened is set only when every step of Open has succeeded, and Close restores the time-outs
 * the handle had before Open.
 */
#include "QorCom.h"

#include "PortList.h"
#include "SerialLine.h"

#include <chrono>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>

namespace {

// For t = 1000 this gives {1000, 500, 2000, 500, 500}. The last two are the write time-outs, which
// DiscardUntilQuiet keeps unchanged.
TLineTimeouts NormalTimeouts(int t) {
    const auto T = static_cast<std::uint32_t>(t);
    return {T, T / 2, 2 * T, T / 2, T / 2};
}

// Same as NormalTimeouts except that the third value, the wait for the read, is the first-byte
// time-out f.
TLineTimeouts FirstByteTimeouts(int t, int f) {
    const auto T = static_cast<std::uint32_t>(t);
    return {T, T / 2, static_cast<std::uint32_t>(f), T / 2, T / 2};
}

} // namespace

TQorCom::TQorCom(void* owner, int port, int baudIndex, std::uint32_t* statusWord, bool enabled,
                 int dtrControl, int rtsControl)
    : TQorDevice(owner, statusWord) {
    // A port outside 0..255 becomes 0, and a baud index out of range becomes BaudIndexFallback, so
    // the stored values are always valid.
    Port = (port >= 0 && port <= 255) ? port : 0;
    BaudIndex =
        (baudIndex >= BaudIndexMin && baudIndex <= BaudIndexMax) ? baudIndex : BaudIndexFallback;
    DtrControl = static_cast<std::uint32_t>(dtrControl);
    RtsControl = static_cast<std::uint32_t>(rtsControl);
    Enabled = enabled;
    SetDeviceName("QOR COM");
}

TQorCom::~TQorCom() {
    if (Opened || Handle) TQorCom::Close();
}

int TQorCom::GetPort() {
    return Port;
}

int TQorCom::SetPort(int port) {
    // An open port keeps its number, and the call returns the current one.
    if (Opened) return Port;
    if (port >= 0 && port <= 255) {
        Port = port;
        return Port;
    }
    return (Port >= 0 && Port <= 255) ? Port : -1;
}

int TQorCom::GetBaudIndex() {
    return BaudIndex;
}

int TQorCom::SetBaudIndex(int index) {
    if (index < BaudIndexMin || index > BaudIndexMax) return -1;
    // On an open line the rate is changed in place and the other format fields are kept. The
    // stored DTR and RTS states are applied again afterwards. If this fails the port is closed, -1
    // is returned and BaudIndex is left unchanged.
    if (Opened) {
        TLineFormat f;
        if (Handle) Handle->GetFormat(&f);
        f.Rate = static_cast<std::uint32_t>(BaudRateOfIndex(index));
        if (!Handle || !Handle->SetFormat(f)) {
            Close();
            return -1;
        }
        SetDtr(DtrState);
        SetRts(RtsState);
    }
    BaudIndex = index;
    return index;
}

void TQorCom::SetDtrControl(int mode) {
    StoreDtrControl(mode);
}

void TQorCom::SetRtsControl(int mode) {
    StoreRtsControl(mode);
}

void TQorCom::SetTimeout(int ms) {
    StoreTimeout(ms);
    // Takes effect at once on an open line; otherwise Open applies it later.
    if (Opened && Handle) Handle->SetTimeouts(NormalTimeouts(Timeout));
}

int TQorCom::GetTimeout() {
    return Timeout;
}

bool TQorCom::Open() {
    if (IsOpen()) Close();
    ClearStatus();
    const int port = GetPort();
    // -1 from either getter stands for an unusable setting and is reported as a port error.
    if (port == -1 || GetBaudIndex() == -1) {
        SetStatusBits(StatusPortError);
        Handle.reset();
        return false;
    }
    const std::string path = qorline::SerialPortPath(port);
    // Port 2 is traced as "COM3", matching SerialPortEntry.ComNumber.
    TraceName = "COM" + std::to_string(port + 1);
    Handle = path.empty() ? nullptr : TSerialLine::Open(path);
    if (!Handle) {
        SetStatusBits(StatusPortError);
        return false;
    }
    auto fail = [this] {
        SetStatusBits(StatusPortError);
        Handle.reset();
        return false;
    };
    TLineFormat format;
    // Each failure from here on drops the handle, so the line is never left half-configured while
    // Opened stays false.
    if (!TLineFormat::FromModeText(LineModeText().c_str(), &format)) return fail();
    // The control modes: handshake RTS is hardware flow control; the others set the lines,
    // which the stored line states then drive (a pseudo-terminal has no modem lines).
    format.RtsCts = (RtsControl & 3u) == 2;
    if (!Handle->SetFormat(format)) return fail();
    Handle->SetDtr((DtrControl & 3u) != 0);
    if ((RtsControl & 3u) != 2) Handle->SetRts((RtsControl & 3u) == 1);
    Handle->SetDtr(DtrState);
    Handle->SetRts(RtsState);
    // Saved before the normal time-outs are set, so Close can give the handle back as it found it.
    SavedTimeouts = Handle->Timeouts();
    Handle->SetTimeouts(NormalTimeouts(Timeout));
    // The 4096-byte queues: the kernel's own queues are larger; nothing to set.
    Opened = true;
    return true;
}

void TQorCom::Close() {
    // Ends any traced frame still open before the handle goes.
    EndTracedFrame();
    if (Handle) {
        Handle->SetTimeouts(SavedTimeouts);
        Handle.reset();
    }
    Opened = false;
}

bool TQorCom::IsOpen() {
    return Opened;
}

bool TQorCom::Read(void* buffer, std::uint32_t length, int firstByteTimeout) {
    // Adapts this port to ReadFirstThenRest. If RestoreTimeouts runs without
    // ApplyFirstByteTimeout, Previous is still the normal time-outs, so it sets those.
    struct Steps final : TReadSteps {
        explicit Steps(TQorCom& c) : C(c) {}
        TQorCom& C;
        TLineTimeouts Previous = NormalTimeouts(C.Timeout);
        bool ApplyFirstByteTimeout(int ms) override {
            if (!C.Handle) return false; // a closed port: applying the time-outs fails
            Previous = C.Handle->Timeouts();
            C.Handle->SetTimeouts(FirstByteTimeouts(C.Timeout, ms));
            return true;
        }
        void RestoreTimeouts() override {
            if (C.Handle) C.Handle->SetTimeouts(Previous);
        }
        std::uint32_t ReadBytes(std::uint8_t* bytes, std::uint32_t n) override {
            std::uint32_t got = 0;
            if (C.Handle) C.Handle->Read(bytes, n, &got);
            return got;
        }
    } steps(*this);
    return ReadFirstThenRest(buffer, length, firstByteTimeout, steps);
}

bool TQorCom::Write(const void* buffer, std::uint32_t length, int /*mode*/) {
    if (IoBlocked()) return false;
    if (Handle) Handle->Purge(true, true); // before every write, without condition
    std::uint32_t written = 0;
    const auto started = std::chrono::steady_clock::now();
    const bool ok = Handle && Handle->Write(buffer, length, &written);
    // The bytes actually written are traced even when the write failed.
    TraceSent(buffer, written, started);
    if (!ok) {
        SetStatusBits(StatusWriteError);
        return false;
    }
    // A partial write counts as a failure of its own, with a different status bit from a refused
    // write.
    if (written < length) {
        SetStatusBits(StatusShortIo);
        return false;
    }
    return true;
}

bool TQorCom::DiscardUntilQuiet(int quietMs, int limitMs) {
    // A read that fails returns false, as a closed port or a non-positive quiet time does. True
    // means one read of up to 64 bytes came back empty.
    if (!Opened || !Handle || quietMs <= 0) return false;
    const TLineTimeouts previous = Handle->Timeouts();
    // One read ends `quietMs` after it began, however many bytes came: a read that brings none
    // has seen the line quiet that long.
    Handle->SetTimeouts({0, 0, static_cast<std::uint32_t>(quietMs), previous.WriteMultiplier,
                         previous.WriteConstant});
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    bool quiet = false;
    std::uint8_t dropped[64];
    for (;;) {
        std::uint32_t got = 0;
        if (!Handle->Read(dropped, sizeof dropped, &got)) break;
        if (got == 0) {
            quiet = true;
            break;
        }
        // The limit is checked only after a read that brought bytes. With quietMs 50 and limitMs
        // 500, a steady stream can run one read past 500 ms before the loop stops.
        if (std::chrono::steady_clock::now() >= end) break;
    }
    Handle->SetTimeouts(previous);
    // Bytes that may have come in after the last read are cleared as well.
    Handle->Purge(true, false);
    return quiet;
}

bool TQorCom::LineGone() const {
    // False when there is no handle, so a closed port does not count as gone.
    return Handle != nullptr && Handle->HungUp();
}

// -1 means no handle, which is different from an empty queue (0).
int TQorCom::GetRxCount() {
    return Handle ? Handle->RxCount() : -1;
}

bool TQorCom::SendBreak(int ms) {
    if (!Opened || !Handle) return false;
    // 0 asks for the stored BreakTime, and a length that is still not positive sends no break.
    const int length = ms == 0 ? BreakTime : ms;
    if (length <= 0) return false;
    Handle->Drain(); // pending output is sent first
    Handle->SetBreak(true);
    // Blocks the calling thread for the whole break.
    std::this_thread::sleep_for(std::chrono::milliseconds(length));
    Handle->SetBreak(false);
    return true;
}

void TQorCom::SetBreakTime(int ms) {
    StoreBreakTime(ms);
}

int TQorCom::GetBreakTime() {
    return BreakTime;
}

bool TQorCom::SetDtr(bool on) {
    // The state is stored even when the line is closed, so the next Open applies it.
    DtrState = on;
    if (!Opened || !Handle) return false;
    return Handle->SetDtr(on);
}

bool TQorCom::SetRts(bool on) {
    RtsState = on;
    if (!Opened || !Handle) return false;
    return Handle->SetRts(on);
}

bool TQorCom::GetCts() {
    if (!Opened || !Handle) return false;
    int bits = 0;
    // A failed query also gives false, the same result as CTS being low.
    if (!Handle->GetModemBits(&bits)) return false;
    return (bits & ModemCts) != 0;
}

void TQorCom::Disable() {
    // Only the flag changes; an open line stays open.
    Enabled = false;
}

void TQorCom::Enable() {
    Enabled = true;
}

bool TQorCom::IsEnabled() {
    return Enabled;
}
