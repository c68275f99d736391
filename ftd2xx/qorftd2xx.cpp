// libqorftd2xx.so / qorftd2xx.dll: the D2XX-compatible driver library. Exports, with C linkage
// and the standard D2XX signatures, the 17 functions TQorFtdi resolves; everything else is
// hidden (qorftd2xx.map; on Windows only what is marked for export leaves the DLL). Devices:
// the line layer's FTDI listing (the registry's virtual devices with a description, then the
// real FTDI chips the system reports). I/O through TSerialLine.
#include "D2xxApi.h"
#include "PortList.h"
#include "SerialLine.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

#ifdef _WIN32
#define QOR_EXPORT extern "C" __declspec(dllexport)
#else
#define QOR_EXPORT extern "C" __attribute__((visibility("default")))
#endif

namespace {

// One open line as callers see it: the FT_HANDLE they get back is this struct's address. Dcb and
// Timeouts keep what the caller last set, because the line keeps only its own format and timeouts.
// Location holds the opened device's location id.
struct FtHandle {
    std::unique_ptr<TSerialLine> Line;
    FTDCB Dcb{};
    FTTIMEOUTS Timeouts{};
    std::uint32_t Location = 0;
};

// Process-wide state, guarded by Mutex. Handles is the set of open handles; it is used both to
// check a caller's handle and to report which listed device is open. Devices is the snapshot the
// last listing took, so the indices given to FT_GetDeviceInfoDetail refer to that snapshot. Listed
// says whether any snapshot exists yet.
struct Library {
    std::mutex Mutex;
    std::set<FtHandle*> Handles;
    std::vector<qorline::FtdiDevice> Devices; // the list FT_CreateDeviceInfoList built
    bool Listed = false;
};

// A function-local static is built on first use, so every exported function reaches the same
// instance whatever order they are first called in.
Library& Lib() {
    static Library lib;
    return lib;
}

// The live handle behind `h`, or null: a stale or foreign value is refused, never followed.
FtHandle* Live(FT_HANDLE h) {
    // The value is cast but not read until the set confirms it. A closed handle has already been
    // erased from the set and deleted, so it gives null here.
    if (!h || h == FT_INVALID_HANDLE_VALUE) return nullptr;
    Library& lib = Lib();
    std::lock_guard<std::mutex> lock(lib.Mutex);
    auto* p = static_cast<FtHandle*>(h);
    return lib.Handles.count(p) ? p : nullptr;
}

// The caller must hold lib.Mutex, since this walks Handles. It gives the handle open on that
// device node, or null when this library has no line open there.
FtHandle* HandleOnPath(Library& lib, const std::string& path) {
    for (FtHandle* h : lib.Handles)
        if (h->Line && h->Line->Path() == path) return h;
    return nullptr;
}

// Replaces the snapshot wholesale while the caller holds the mutex. Indices taken from an earlier
// listing then refer to the new list.
void BuildList(Library& lib) {
    lib.Devices = qorline::ListFtdiDevices();
    lib.Listed = true;
}

// Truncates to size - 1 bytes and zero-fills the rest, so with a size of at least one the buffer
// ends terminated and holds no stale bytes. For example, a 10-character serial in a 16-byte buffer
// copies 10 bytes and zeroes 6.
void CopyText(void* dst, std::size_t size, const std::string& text) {
    if (!dst) return;
    auto* out = static_cast<char*>(dst);
    const std::size_t n = std::min(text.size(), size - 1);
    std::memcpy(out, text.data(), n);
    std::memset(out + n, 0, size - n);
}

// Copies the five timeout fields one for one; their units and meaning are left to TSerialLine.
TLineTimeouts LineTimeoutsOf(const FTTIMEOUTS& t) {
    TLineTimeouts l;
    l.ReadInterval = t.ReadIntervalTimeout;
    l.ReadMultiplier = t.ReadTotalTimeoutMultiplier;
    l.ReadConstant = t.ReadTotalTimeoutConstant;
    l.WriteMultiplier = t.WriteTotalTimeoutMultiplier;
    l.WriteConstant = t.WriteTotalTimeoutConstant;
    return l;
}

// What FT_W32_GetCommState reports before any SetCommState. Parity and StopBits stay 0 from the
// memset, which FT_W32_SetCommState reads as no parity and one stop bit. DTR and RTS control of 1
// match the lines FT_W32_CreateFile raises.
void DefaultDcb(FTDCB* d) {
    std::memset(d, 0, sizeof *d);
    d->DCBlength = sizeof(FTDCB);
    d->BaudRate = 9600;
    d->fBinary = 1;
    d->fDtrControl = 1;
    d->fRtsControl = 1;
    d->ByteSize = 8;
    d->XonChar = 0x11;
    d->XoffChar = 0x13;
    d->XonLim = 2048;
    d->XoffLim = 512;
}

} // namespace

// Rebuilds the snapshot on every call, so a device plugged in since the last listing appears and
// later indices may shift. It returns FT_OK even for zero devices, and a null count pointer is
// simply skipped.
QOR_EXPORT FT_STATUS FT_CreateDeviceInfoList(LPDWORD lpdwNumDevs) {
    Library& lib = Lib();
    std::lock_guard<std::mutex> lock(lib.Mutex);
    BuildList(lib);
    if (lpdwNumDevs) *lpdwNumDevs = static_cast<DWORD>(lib.Devices.size());
    return FT_OK;
}

// Reads from the last snapshot, and builds one first if none exists, so detail calls work without
// a prior list call. Each out pointer may be null.
QOR_EXPORT FT_STATUS FT_GetDeviceInfoDetail(DWORD dwIndex, LPDWORD lpdwFlags, LPDWORD lpdwType,
                                            LPDWORD lpdwID, LPDWORD lpdwLocId,
                                            LPVOID lpSerialNumber, LPVOID lpDescription,
                                            FT_HANDLE* pftHandle) {
    Library& lib = Lib();
    std::lock_guard<std::mutex> lock(lib.Mutex);
    if (!lib.Listed) BuildList(lib);
    if (dwIndex >= lib.Devices.size()) return FT_DEVICE_NOT_FOUND;
    const auto& d = lib.Devices[dwIndex];
    if (lpdwFlags) *lpdwFlags = d.Flags;
    if (lpdwType) *lpdwType = d.Type;
    if (lpdwID) *lpdwID = d.Id;
    if (lpdwLocId) *lpdwLocId = d.Location;
    CopyText(lpSerialNumber, D2xxSerialSize, d.Serial);
    CopyText(lpDescription, D2xxDescriptionSize, d.Description);
    // The handle reported is this library's open handle on the device's node, or null when the
    // device is not open here.
    if (pftHandle) *pftHandle = HandleOnPath(lib, d.Path);
    return FT_OK;
}

// Lists the devices afresh rather than using the snapshot, and matches by the first open-by flag
// set, checking location before serial before description. Serial and description must match
// exactly. With no flag set nothing matches and the call fails. The access, share and creation
// arguments are ignored.
QOR_EXPORT FT_HANDLE FT_W32_CreateFile(const void* lpszName, DWORD /*dwAccess*/,
                                       DWORD /*dwShareMode*/, LPVOID /*lpSecurityAttributes*/,
                                       DWORD /*dwCreate*/, DWORD dwAttrsAndFlags,
                                       FT_HANDLE /*hTemplate*/) {
    const auto devices = qorline::ListFtdiDevices();
    const qorline::FtdiDevice* found = nullptr;
    for (const auto& d : devices) {
        if (dwAttrsAndFlags & FT_OPEN_BY_LOCATION) {
            // When opening by location, the name argument is not a string: the location id itself
            // travels as the pointer value.
            if (d.Location == static_cast<DWORD>(reinterpret_cast<std::uintptr_t>(lpszName)))
                found = &d;
        } else if (dwAttrsAndFlags & FT_OPEN_BY_SERIAL_NUMBER) {
            if (lpszName && d.Serial == static_cast<const char*>(lpszName)) found = &d;
        } else if (dwAttrsAndFlags & FT_OPEN_BY_DESCRIPTION) {
            if (lpszName && d.Description == static_cast<const char*>(lpszName)) found = &d;
        }
        if (found) break;
    }
    // Another program with the terminal open but no lock would share the line with us.
    if (!found || found->HolderPid != 0) return FT_INVALID_HANDLE_VALUE;
    // The device node is opened outside the library lock, and Live cannot see the handle until it
    // is inserted below.
    auto line = TSerialLine::Open(found->Path);
    if (!line) return FT_INVALID_HANDLE_VALUE;
    auto h = std::make_unique<FtHandle>();
    h->Line = std::move(line);
    h->Location = found->Location;
    // A new handle starts with the default DCB and zero timeouts. DTR and RTS are raised without
    // checking the result, as for lines that have no modem control.
    DefaultDcb(&h->Dcb);
    h->Line->SetDtr(true);
    h->Line->SetRts(true);
    Library& lib = Lib();
    std::lock_guard<std::mutex> lock(lib.Mutex);
    // Ownership moves from the unique_ptr to the Handles set. FT_W32_CloseHandle is where the
    // handle is deleted.
    FtHandle* raw = h.release();
    lib.Handles.insert(raw);
    return raw;
}

// Removes the handle under the lock and deletes it afterwards, so the line is torn down without
// holding the mutex. An unknown or already closed handle returns 0 and is not touched.
QOR_EXPORT BOOL FT_W32_CloseHandle(FT_HANDLE ftHandle) {
    Library& lib = Lib();
    FtHandle* h = nullptr;
    {
        std::lock_guard<std::mutex> lock(lib.Mutex);
        auto it = lib.Handles.find(static_cast<FtHandle*>(ftHandle));
        if (it == lib.Handles.end()) return 0;
        h = *it;
        lib.Handles.erase(it);
    }
    delete h;
    return 1;
}

// Returns the stored DCB, but replaces BaudRate with the rate the line reports when it reports a
// nonzero one.
QOR_EXPORT BOOL FT_W32_GetCommState(FT_HANDLE ftHandle, LPFTDCB lpftDcb) {
    FtHandle* h = Live(ftHandle);
    if (!h || !lpftDcb) return 0;
    *lpftDcb = h->Dcb;
    TLineFormat f;
    if (h->Line->GetFormat(&f) && f.Rate) lpftDcb->BaudRate = f.Rate;
    return 1;
}

// The format is applied before the modem lines are touched or the DCB is stored, so a rejected
// format changes neither. For example, Parity 2 maps to 'e', and StopBits 1 (one and a half)
// becomes 2 stop bits. Hardware flow control is on when CTS output flow is set or RTS control is
// 2.
QOR_EXPORT BOOL FT_W32_SetCommState(FT_HANDLE ftHandle, LPFTDCB lpftDcb) {
    FtHandle* h = Live(ftHandle);
    if (!h || !lpftDcb) return 0;
    const FTDCB& d = *lpftDcb;
    TLineFormat f;
    f.Rate = d.BaudRate;
    f.DataBits = d.ByteSize;
    static const char parities[] = {'n', 'o', 'e', 'm', 's'};
    if (d.Parity > 4) return 0;
    f.Parity = parities[d.Parity];
    if (d.StopBits > 2) return 0;
    f.StopBits = d.StopBits == 0 ? 1 : 2; // ONESTOPBIT 0, ONE5STOPBITS 1, TWOSTOPBITS 2
    f.RtsCts = d.fOutxCtsFlow || d.fRtsControl == 2;
    if (!h->Line->SetFormat(f)) return 0;
    // Modem lines as the control modes say; a line without them (a pseudo-terminal) is fine.
    h->Line->SetDtr(d.fDtrControl != 0);
    // With RTS control 2 the flow control drives RTS, so it is left alone. A value of 1 raises RTS
    // and any other value lowers it.
    if (d.fRtsControl != 2) h->Line->SetRts(d.fRtsControl == 1);
    h->Dcb = d;
    // DCBlength is forced to this struct's size, whatever the caller passed.
    h->Dcb.DCBlength = sizeof(FTDCB);
    return 1;
}

// Returns the last timeouts set, or all zeros for a fresh handle; the line is not asked.
QOR_EXPORT BOOL FT_W32_GetCommTimeouts(FT_HANDLE ftHandle, LPFTTIMEOUTS pTimeouts) {
    FtHandle* h = Live(ftHandle);
    if (!h || !pTimeouts) return 0;
    *pTimeouts = h->Timeouts;
    return 1;
}

QOR_EXPORT BOOL FT_W32_SetCommTimeouts(FT_HANDLE ftHandle, LPFTTIMEOUTS pTimeouts) {
    FtHandle* h = Live(ftHandle);
    if (!h || !pTimeouts) return 0;
    h->Timeouts = *pTimeouts;
    // The result of SetTimeouts is not checked, so any live handle gets 1.
    h->Line->SetTimeouts(LineTimeoutsOf(h->Timeouts));
    return 1;
}

QOR_EXPORT BOOL FT_W32_SetupComm(FT_HANDLE ftHandle, DWORD /*dwReadBufferSize*/,
                                 DWORD /*dwWriteBufferSize*/) {
    return Live(ftHandle) ? 1 : 0; // the kernel's queues are used as they are
}

QOR_EXPORT BOOL FT_W32_PurgeComm(FT_HANDLE ftHandle, DWORD dwMask) {
    FtHandle* h = Live(ftHandle);
    if (!h) return 0;
    // Reads and writes are synchronous: nothing to abort.
    return h->Line->Purge((dwMask & FT_PURGE_RXCLEAR) != 0, (dwMask & FT_PURGE_TXCLEAR) != 0) ? 1
                                                                                              : 0;
}

// The count is zeroed first so a failed call reports 0. A null buffer is accepted only with a zero
// length. On failure the count the line did manage is still passed back.
QOR_EXPORT BOOL FT_W32_ReadFile(FT_HANDLE ftHandle, LPVOID lpBuffer, DWORD nBufferSize,
                                LPDWORD lpBytesReturned, LPVOID /*lpOverlapped*/) {
    if (lpBytesReturned) *lpBytesReturned = 0;
    FtHandle* h = Live(ftHandle);
    if (!h || (!lpBuffer && nBufferSize)) return 0;
    std::uint32_t done = 0;
    const bool ok = h->Line->Read(lpBuffer, nBufferSize, &done);
    if (lpBytesReturned) *lpBytesReturned = done;
    return ok ? 1 : 0;
}

// Same contract as FT_W32_ReadFile: a failed call still reports the bytes the line wrote before
// failing.
QOR_EXPORT BOOL FT_W32_WriteFile(FT_HANDLE ftHandle, LPVOID lpBuffer, DWORD nBufferSize,
                                 LPDWORD lpBytesWritten, LPVOID /*lpOverlapped*/) {
    if (lpBytesWritten) *lpBytesWritten = 0;
    FtHandle* h = Live(ftHandle);
    if (!h || (!lpBuffer && nBufferSize)) return 0;
    std::uint32_t done = 0;
    const bool ok = h->Line->Write(lpBuffer, nBufferSize, &done);
    if (lpBytesWritten) *lpBytesWritten = done;
    return ok ? 1 : 0;
}

QOR_EXPORT BOOL FT_W32_SetCommBreak(FT_HANDLE ftHandle) {
    FtHandle* h = Live(ftHandle);
    return h && h->Line->SetBreak(true) ? 1 : 0;
}

QOR_EXPORT BOOL FT_W32_ClearCommBreak(FT_HANDLE ftHandle) {
    FtHandle* h = Live(ftHandle);
    return h && h->Line->SetBreak(false) ? 1 : 0;
}

// Only the DTR, RTS and break functions reach the line. XON/XOFF emulation, device reset and
// unknown codes return 0.
QOR_EXPORT BOOL FT_W32_EscapeCommFunction(FT_HANDLE ftHandle, DWORD dwFunc) {
    FtHandle* h = Live(ftHandle);
    if (!h) return 0;
    switch (dwFunc) {
    case FT_SETRTS:
        return h->Line->SetRts(true) ? 1 : 0;
    case FT_CLRRTS:
        return h->Line->SetRts(false) ? 1 : 0;
    case FT_SETDTR:
        return h->Line->SetDtr(true) ? 1 : 0;
    case FT_CLRDTR:
        return h->Line->SetDtr(false) ? 1 : 0;
    case FT_SETBREAK:
        return h->Line->SetBreak(true) ? 1 : 0;
    case FT_CLRBREAK:
        return h->Line->SetBreak(false) ? 1 : 0;
    case FT_SETXOFF:
    case FT_SETXON:
    case FT_RESETDEV:
    default:
        return 0;
    }
}

QOR_EXPORT BOOL FT_W32_GetCommModemStatus(FT_HANDLE ftHandle, LPDWORD lpdwModemStatus) {
    FtHandle* h = Live(ftHandle);
    if (!h || !lpdwModemStatus) return 0;
    int bits = 0;
    if (!h->Line->GetModemBits(&bits)) return 0;
    // The line reports the Win32 MS_*_ON bits, which are the D2XX ones.
    *lpdwModemStatus =
        static_cast<DWORD>(bits) & (FT_MS_CTS_ON | FT_MS_DSR_ON | FT_MS_RING_ON | FT_MS_RLSD_ON);
    return 1;
}

QOR_EXPORT BOOL FT_W32_ClearCommError(FT_HANDLE ftHandle, LPDWORD lpdwErrors,
                                      LPFTCOMSTAT lpftComstat) {
    FtHandle* h = Live(ftHandle);
    if (!h) return 0;
    // A negative count means the line could not be queried, and the call fails. A negative output
    // count is reported as 0.
    const int rx = h->Line->RxCount();
    if (rx < 0) return 0;
    if (lpdwErrors) *lpdwErrors = 0; // overrun and framing errors are not reported by termios
    if (lpftComstat) {
        std::memset(lpftComstat, 0, sizeof *lpftComstat);
        lpftComstat->cbInQue = static_cast<DWORD>(rx);
        const int tx = h->Line->TxCount();
        lpftComstat->cbOutQue = tx > 0 ? static_cast<DWORD>(tx) : 0;
    }
    return 1;
}
