// TSerialLine on the Win32 communication functions. Reads and writes are synchronous: the driver
// applies the COMMTIMEOUTS the line holds, which are the line's own rules, so nothing here
// counts time.
#include "SerialLine.h"

#include "WinText.h"
#include "WindowsDeviceIds.h"

#include <windows.h>

#include <cctype>

namespace {

using qorline::win::THandle;

// Win32's device namespace prefix.
constexpr std::string_view DevicePrefix = "\\\\.\\";

// Exact, case-sensitive match at the start of the path.
bool HasDevicePrefix(const std::string& path) {
    return path.compare(0, DevicePrefix.size(), DevicePrefix) == 0;
}

// What CreateFile opens: COM10 and above only exist under the device prefix.
std::string DevicePath(const std::string& path) {
    // When ComNumberOf finds a port number, the path is rebuilt as the prefix plus ComName(n); any
    // other path reaches CreateFile unchanged.
    if (const int n = qorline::ComNumberOf(path); n > 0)
        return std::string(DevicePrefix) + qorline::ComName(n);
    return path;
}

// The name of the object that marks a port as held by one of our programs: one per port,
// whatever the spelling of its path.
std::wstring HoldName(const std::string& path) {
    // Strips the prefix, turns backslashes into slashes and uppercases, so "\\\\.\\com3" and
    // "\\\\.\\COM3" name the same mutex.
    std::string name = DevicePath(path);
    if (HasDevicePrefix(name)) name.erase(0, DevicePrefix.size());
    for (char& c : name)
        c = c == '\\' ? '/' : static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // The Local namespace keeps the mutex within the caller's session.
    return L"Local\\qorkiv-line-" + qorline::win::Wide(name);
}

// Any letter other than o, e, m or s maps to no parity instead of failing.
constexpr BYTE ParityCode(char parity) {
    switch (parity) {
    case 'o':
        return ODDPARITY;
    case 'e':
        return EVENPARITY;
    case 'm':
        return MARKPARITY;
    case 's':
        return SPACEPARITY;
    default:
        return NOPARITY;
    }
}

// Inverse of ParityCode; any unknown code reads as 'n'.
constexpr char ParityLetter(BYTE code) {
    switch (code) {
    case ODDPARITY:
        return 'o';
    case EVENPARITY:
        return 'e';
    case MARKPARITY:
        return 'm';
    case SPACEPARITY:
        return 's';
    default:
        return 'n';
    }
}

// Raw bytes in the given format: no flow control but what RtsCts asks, no character
// replacement, no abort on a line error.
bool Configure(HANDLE h, const TLineFormat& f) {
    // Rate 0 is rejected, but any other rate goes to the driver, which accepts or refuses it.
    if (f.DataBits < 5 || f.DataBits > 8 || (f.StopBits != 1 && f.StopBits != 2) || f.Rate == 0)
        return false;
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    // Starts from the current DCB, so fields not set below, such as DTR control, keep their
    // values.
    if (!::GetCommState(h, &dcb)) return false;
    dcb.BaudRate = f.Rate;
    dcb.ByteSize = f.DataBits;
    dcb.Parity = ParityCode(f.Parity);
    // Parity is checked on input only when a parity bit is in use.
    dcb.fParity = dcb.Parity != NOPARITY;
    dcb.StopBits = f.StopBits == 2 ? TWOSTOPBITS : ONESTOPBIT;
    dcb.fBinary = TRUE;
    dcb.fOutxCtsFlow = f.RtsCts;
    dcb.fOutxDsrFlow = FALSE;
    dcb.fDsrSensitivity = FALSE;
    dcb.fOutX = FALSE;
    dcb.fInX = FALSE;
    dcb.fErrorChar = FALSE;
    dcb.fNull = FALSE;
    dcb.fAbortOnError = FALSE;
    // Without RtsCts, handshake mode is turned back into RTS held on; other RTS modes are left
    // alone.
    if (f.RtsCts)
        dcb.fRtsControl = RTS_CONTROL_HANDSHAKE;
    else if (dcb.fRtsControl == RTS_CONTROL_HANDSHAKE)
        dcb.fRtsControl = RTS_CONTROL_ENABLE;
    return ::SetCommState(h, &dcb) != 0;
}

// A field-for-field copy, so MaxDword and zero keep the driver's meanings.
COMMTIMEOUTS Win32Timeouts(const TLineTimeouts& t) {
    COMMTIMEOUTS c{};
    c.ReadIntervalTimeout = t.ReadInterval;
    c.ReadTotalTimeoutMultiplier = t.ReadMultiplier;
    c.ReadTotalTimeoutConstant = t.ReadConstant;
    c.WriteTotalTimeoutMultiplier = t.WriteMultiplier;
    c.WriteTotalTimeoutConstant = t.WriteConstant;
    return c;
}

// ClearCommError also clears the port's error state. stat is zeroed first so that a failed call
// leaves zeros behind.
bool Queues(HANDLE h, COMSTAT* stat) {
    DWORD errors = 0;
    *stat = COMSTAT{};
    return ::ClearCommError(h, &errors, stat) != 0;
}

} // namespace

std::unique_ptr<TSerialLine> TSerialLine::Open(const std::string& path, TLineOpenError* error) {
    TLineOpenError dummy;
    TLineOpenError& err = error ? *error : dummy;
    err = TLineOpenError::None;
    if (path.empty()) {
        err = TLineOpenError::NotFound;
        return nullptr;
    }
    // Taken before the port: two of our programs racing for one port cannot both get it.
    THandle hold(::CreateMutexW(nullptr, FALSE, HoldName(path).c_str()));
    if (!hold.Valid()) {
        err = TLineOpenError::Failed;
        return nullptr;
    }
    // For an existing name, CreateMutexW still returns a handle; `hold` closes it on return and
    // leaves the holder's mutex in place.
    if (::GetLastError() == ERROR_ALREADY_EXISTS) {
        err = TLineOpenError::Busy;
        return nullptr;
    }
    // Share mode 0 opens the port exclusively. Without overlapped I/O, ReadFile and WriteFile
    // block under COMMTIMEOUTS.
    THandle port(::CreateFileW(qorline::win::Wide(DevicePath(path)).c_str(),
                               GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0,
                               nullptr));
    if (!port.Valid()) {
        const DWORD why = ::GetLastError();
        // A sharing violation or denied access means the port is open elsewhere.
        err = (why == ERROR_FILE_NOT_FOUND || why == ERROR_PATH_NOT_FOUND)
                  ? TLineOpenError::NotFound
              : (why == ERROR_ACCESS_DENIED || why == ERROR_SHARING_VIOLATION || why == ERROR_BUSY)
                  ? TLineOpenError::Busy
                  : TLineOpenError::Failed;
        return nullptr;
    }
    DCB probe{};
    probe.DCBlength = sizeof probe;
    // GetCommState fails on character devices that are not comm ports.
    if (::GetFileType(port.Get()) != FILE_TYPE_CHAR || !::GetCommState(port.Get(), &probe)) {
        err = TLineOpenError::NotTerminal;
        return nullptr;
    }
    // With all-zero COMMTIMEOUTS, reads and writes wait without limit until the full length is
    // done.
    COMMTIMEOUTS off{};
    if (!Configure(port.Get(), TLineFormat{}) || !::SetCommTimeouts(port.Get(), &off)) {
        err = TLineOpenError::Failed;
        return nullptr;
    }
    ::PurgeComm(port.Get(), PURGE_RXCLEAR); // nothing stale from before this open is read
    // Both handles pass to the line. On every earlier return, port is destroyed before hold, being
    // declared later, in the same order as the destructor.
    return std::unique_ptr<TSerialLine>(new TSerialLine(port.Release(), hold.Release(), path));
}

TSerialLine::TSerialLine(void* handle, void* hold, std::string path)
    : Handle_(handle), Hold_(hold), Path_(std::move(path)) {}

TSerialLine::~TSerialLine() {
    if (Handle_) ::CloseHandle(Handle_);
    if (Hold_) ::CloseHandle(Hold_); // after the port: the next taker finds it free
}

bool TSerialLine::SetTimeouts(const TLineTimeouts& timeouts) {
    // The line holds them already (set at open, kept since): no call to the driver. A read
    // with a first-byte time-out changes them twice per call.
    const auto same = [](const TLineTimeouts& a, const TLineTimeouts& b) {
        return a.ReadInterval == b.ReadInterval && a.ReadMultiplier == b.ReadMultiplier &&
               a.ReadConstant == b.ReadConstant && a.WriteMultiplier == b.WriteMultiplier &&
               a.WriteConstant == b.WriteConstant;
    };
    // When the values differ and SetCommTimeouts fails, Timeouts_ keeps its old value, which still
    // matches the driver.
    if (same(timeouts, Timeouts_)) return true;
    COMMTIMEOUTS c = Win32Timeouts(timeouts);
    if (!::SetCommTimeouts(Handle_, &c)) return false;
    Timeouts_ = timeouts;
    return true;
}

bool TSerialLine::SetFormat(const TLineFormat& format) {
    return Configure(Handle_, format);
}

// Any stop-bit code other than ONESTOPBIT, including one and a half, reads as 2.
bool TSerialLine::GetFormat(TLineFormat* format) const {
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    if (!format || !::GetCommState(Handle_, &dcb)) return false;
    TLineFormat f;
    f.Rate = dcb.BaudRate;
    f.DataBits = dcb.ByteSize;
    f.Parity = ParityLetter(dcb.Parity);
    f.StopBits = dcb.StopBits == ONESTOPBIT ? 1 : 2;
    f.RtsCts = dcb.fOutxCtsFlow != 0;
    *format = f;
    return true;
}

// Read-modify-write; the driver decides whether the new rate is accepted.
bool TSerialLine::SetRate(std::uint32_t rate) {
    TLineFormat f;
    if (!GetFormat(&f)) return false;
    f.Rate = rate;
    return SetFormat(f);
}

bool TSerialLine::Read(void* buffer, std::uint32_t length, std::uint32_t* done) {
    std::uint32_t dummy;
    std::uint32_t& got = done ? *done : dummy;
    got = 0;
    if (length == 0) return true;
    if (!buffer) return false;
    DWORD n = 0;
    // Blocks under the COMMTIMEOUTS set by SetTimeouts or by Open; n counts bytes read even when
    // the call fails.
    const bool ok = ::ReadFile(Handle_, buffer, length, &n, nullptr) != 0;
    got = n;
    // A time-out ends the call normally with fewer bytes; a failure means the port has gone.
    if (!ok) HungUp_ = true;
    return ok;
}

bool TSerialLine::Write(const void* buffer, std::uint32_t length, std::uint32_t* done) {
    std::uint32_t dummy;
    std::uint32_t& put = done ? *done : dummy;
    put = 0;
    if (length == 0) return true;
    if (!buffer) return false;
    DWORD n = 0;
    // Any failure at all marks the line hung up, not only a vanished device.
    const bool ok = ::WriteFile(Handle_, buffer, length, &n, nullptr) != 0;
    put = n;
    if (!ok) HungUp_ = true;
    return ok;
}

bool TSerialLine::Purge(bool input, bool output) {
    // With neither queue asked for, the result is success without any call.
    const DWORD flags = (input ? PURGE_RXCLEAR : 0u) | (output ? PURGE_TXCLEAR : 0u);
    return flags == 0 || ::PurgeComm(Handle_, flags) != 0;
}

bool TSerialLine::Drain() {
    // On a comm handle this waits until queued output has been sent.
    return ::FlushFileBuffers(Handle_) != 0;
}

bool TSerialLine::SetBreak(bool on) {
    return (on ? ::SetCommBreak(Handle_) : ::ClearCommBreak(Handle_)) != 0;
}

bool TSerialLine::SetDtr(bool on) {
    return ::EscapeCommFunction(Handle_, on ? SETDTR : CLRDTR) != 0;
}

bool TSerialLine::SetRts(bool on) {
    return ::EscapeCommFunction(Handle_, on ? SETRTS : CLRRTS) != 0;
}

bool TSerialLine::GetModemBits(int* bits) const {
    DWORD status = 0;
    if (!bits || !::GetCommModemStatus(Handle_, &status)) return false;
    *bits = static_cast<int>(status & (MS_CTS_ON | MS_DSR_ON | MS_RING_ON | MS_RLSD_ON));
    return true;
}

int TSerialLine::RxCount() const {
    COMSTAT stat;
    if (!Queues(Handle_, &stat)) return -1;
    // Clamped so that a queue count above INT_MAX cannot turn negative.
    return stat.cbInQue > 0x7FFFFFFFu ? 0x7FFFFFFF : static_cast<int>(stat.cbInQue);
}

int TSerialLine::TxCount() const {
    COMSTAT stat;
    if (!Queues(Handle_, &stat)) return -1;
    return stat.cbOutQue > 0x7FFFFFFFu ? 0x7FFFFFFF : static_cast<int>(stat.cbOutQue);
}

// Sees only holds made by Open's mutex; a port opened by another program reads as not held.
bool TSerialLine::IsHeld(const std::string& path) {
    if (path.empty()) return false;
    THandle hold(::OpenMutexW(SYNCHRONIZE, FALSE, HoldName(path).c_str()));
    return hold.Valid();
}

// Touches no device: a non-empty device-namespace path counts even when nothing exists there.
bool TSerialLine::IsTerminalPath(const std::string& path) {
    return qorline::ComNumberOf(path) > 0 ||
           (HasDevicePrefix(path) && path.size() > DevicePrefix.size());
}

// GetModemBits depends on this equality.
static_assert(ModemCts == MS_CTS_ON && ModemDsr == MS_DSR_ON && ModemRing == MS_RING_ON &&
              ModemRlsd == MS_RLSD_ON);
