/*
 * Drives a serial line through the D2XX library's Win32-style calls, loaded at run time: the
 * constructor resolves each entry point and the calls test a pointer before using it. Open
 * searches the attached devices for a description, opens the first one the Choice takes by its
 * location id, then sets the character format, DTR and RTS, the time-outs and the queue sizes,
 * closing the handle again if a setting is refused. Read runs the shared ReadFirstThenRest with
 * steps that swap the line's time-outs; Write purges waiting input first and traces what it wrote.
 * Close puts back the time-outs saved at open.
 */
#include "QorFtdi.h"

#include "D2xxLibrary.h"
#include "SerialLine.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

namespace {

constexpr DWORD PurgeBoth = FT_PURGE_TXCLEAR | FT_PURGE_RXCLEAR;            // 12
constexpr DWORD OpenFlags = FT_FILE_ATTRIBUTE_NORMAL | FT_OPEN_BY_LOCATION; // 0x84
constexpr DWORD QueueSize = 4096;

// "FTDI" and the serial number, or the location id where the chip reports none.
std::string TraceNameOf(const qorline::FtdiDevice& device) {
    // Example: a device with no serial and location 18 is named "FTDI 0x0012".
    if (!device.Serial.empty()) return "FTDI " + device.Serial;
    char location[16];
    std::snprintf(location, sizeof location, "0x%04X", static_cast<unsigned>(device.Location));
    return std::string("FTDI ") + location;
}

template <typename F> void Resolve(void* library, const char* name, F& out) {
    // Callers test the resulting pointer before each use.
    out = reinterpret_cast<F>(qordevice::detail::D2xxSymbol(library, name));
}

// The Win32 BuildCommDCB for the "rate,parity,data,stop" mode texts this transport uses:
// sets the rate and the character format, binary mode, no software or hardware flow control,
// and leaves every other field as it was.
bool BuildCommDcb(const std::string& mode, FTDCB* dcb) {
    TLineFormat f;
    // A mode text the parser rejects makes the open fail.
    if (!TLineFormat::FromModeText(mode.c_str(), &f)) return false;
    dcb->BaudRate = f.Rate;
    dcb->ByteSize = f.DataBits;
    // The letters map to the Win32 parity codes for odd, even, mark and space; any other letter,
    // 'n' included, means no parity.
    switch (f.Parity) {
    case 'o':
        dcb->Parity = 1;
        break;
    case 'e':
        dcb->Parity = 2;
        break;
    case 'm':
        dcb->Parity = 3;
        break;
    case 's':
        dcb->Parity = 4;
        break;
    default:
        dcb->Parity = 0;
        break;
    }
    dcb->fParity = dcb->Parity != 0;
    // Only 2 stop bits give code 2; any other count becomes one stop bit (0).
    dcb->StopBits = f.StopBits == 2 ? 2 : 0;
    dcb->fBinary = 1;
    dcb->fOutxCtsFlow = 0;
    dcb->fOutxDsrFlow = 0;
    dcb->fOutX = 0;
    dcb->fInX = 0;
    // OpenByDescription overwrites both from the stored control modes.
    dcb->fDtrControl = 1;
    dcb->fRtsControl = 1;
    return true;
}

FTTIMEOUTS LineTimeouts(std::uint32_t readConstant) {
    // With interval and multiplier at 5 ms, a read of n bytes ends after at most readConstant +
    // 5·n ms, or once 5 ms pass between bytes; example: readConstant 100 and n 10 allow 150 ms.
    FTTIMEOUTS t{};
    t.ReadIntervalTimeout = 5;
    t.ReadTotalTimeoutMultiplier = 5;
    t.ReadTotalTimeoutConstant = readConstant;
    t.WriteTotalTimeoutMultiplier = 5;
    t.WriteTotalTimeoutConstant = 5;
    return t;
}

bool ValidHandle(FT_HANDLE h) {
    // A failed open may come back either as null or as the library's invalid value; both mean no
    // line.
    return h != nullptr && h != FT_INVALID_HANDLE_VALUE;
}

} // namespace

TQorFtdi::TQorFtdi(void* owner, int /*port*/, int baudIndex, std::uint32_t* statusWord,
                   bool enabled, int dtrControl, int rtsControl)
    : TQorDevice(owner, statusWord) {
    // The device is found by description, not by number, so the port stays 2000.
    Port = 2000;
    // Example: baudIndex 1 or 10 falls back to index 5; 2 to 9 are kept.
    BaudIndex =
        (baudIndex >= BaudIndexMin && baudIndex <= BaudIndexMax) ? baudIndex : BaudIndexFallback;
    // Stored as given; Open uses only their low two bits.
    DtrControl = static_cast<std::uint32_t>(dtrControl);
    RtsControl = static_cast<std::uint32_t>(rtsControl);
    Enabled = enabled;
    Handle = nullptr;
    // Write purges waiting input by default.
    PurgeBeforeWrite = true;
    SetDeviceName("QOR FTDI");

    DriverLibrary = qordevice::detail::LoadD2xxLibrary();
    if (!DriverLibrary) return;
    Resolve(DriverLibrary, "FT_CreateDeviceInfoList", FT_CreateDeviceInfoList);
    Resolve(DriverLibrary, "FT_GetDeviceInfoDetail", FT_GetDeviceInfoDetail);
    Resolve(DriverLibrary, "FT_W32_CreateFile", FT_W32_CreateFile);
    Resolve(DriverLibrary, "FT_W32_CloseHandle", FT_W32_CloseHandle);
    Resolve(DriverLibrary, "FT_W32_GetCommState", FT_W32_GetCommState);
    Resolve(DriverLibrary, "FT_W32_SetCommState", FT_W32_SetCommState);
    Resolve(DriverLibrary, "FT_W32_GetCommTimeouts", FT_W32_GetCommTimeouts);
    Resolve(DriverLibrary, "FT_W32_SetCommTimeouts", FT_W32_SetCommTimeouts);
    Resolve(DriverLibrary, "FT_W32_SetupComm", FT_W32_SetupComm);
    Resolve(DriverLibrary, "FT_W32_PurgeComm", FT_W32_PurgeComm);
    Resolve(DriverLibrary, "FT_W32_ReadFile", FT_W32_ReadFile);
    Resolve(DriverLibrary, "FT_W32_WriteFile", FT_W32_WriteFile);
    Resolve(DriverLibrary, "FT_W32_SetCommBreak", FT_W32_SetCommBreak);
    Resolve(DriverLibrary, "FT_W32_ClearCommBreak", FT_W32_ClearCommBreak);
    Resolve(DriverLibrary, "FT_W32_EscapeCommFunction", FT_W32_EscapeCommFunction);
    Resolve(DriverLibrary, "FT_W32_GetCommModemStatus", FT_W32_GetCommModemStatus);
    Resolve(DriverLibrary, "FT_W32_ClearCommError", FT_W32_ClearCommError);
}

TQorFtdi::~TQorFtdi() {
    // Closes the line, restoring its saved time-outs, before the library it calls into is
    // unloaded.
    if (Opened || Handle) TQorFtdi::Close();
    qordevice::detail::UnloadD2xxLibrary(DriverLibrary);
    DriverLibrary = nullptr;
}

int TQorFtdi::GetPort() {
    return Port;
}

int TQorFtdi::SetPort(int /*port*/) {
    // An open line keeps its port.
    if (Opened) return Port;
    Port = 2000;
    return Port;
}

int TQorFtdi::GetBaudIndex() {
    return BaudIndex;
}

int TQorFtdi::SetBaudIndex(int index) {
    // An index outside 2..9 returns -1 and keeps the old one.
    if (index < BaudIndexMin || index > BaudIndexMax) return -1;
    if (Opened) {
        FTDCB dcb;
        std::memset(&dcb, 0, sizeof dcb);
        dcb.DCBlength = sizeof(FTDCB);
        // The current state is read so that only the rate changes.
        if (FT_W32_GetCommState) FT_W32_GetCommState(Handle, &dcb);
        dcb.BaudRate = static_cast<DWORD>(BaudRateOfIndex(index));
        // A refused rate closes the line and returns -1, BaudIndex unchanged.
        if (FT_W32_SetCommState && !FT_W32_SetCommState(Handle, &dcb)) {
            Close();
            return -1;
        }
        // Puts the stored DTR and RTS levels back on the line after the new state is set.
        SetDtr(DtrState);
        SetRts(RtsState);
    }
    BaudIndex = index;
    return index;
}

void TQorFtdi::SetDtrControl(int mode) {
    StoreDtrControl(mode);
}

void TQorFtdi::SetRtsControl(int mode) {
    StoreRtsControl(mode);
}

void TQorFtdi::SetTimeout(int ms) {
    // StoreTimeout ignores a value outside 0..9999, but an open line still receives the stored
    // Timeout again.
    StoreTimeout(ms);
    if (Opened && FT_W32_SetCommTimeouts) {
        FTTIMEOUTS t = LineTimeouts(static_cast<std::uint32_t>(Timeout));
        FT_W32_SetCommTimeouts(Handle, &t);
    }
}

int TQorFtdi::GetTimeout() {
    return Timeout;
}

bool TQorFtdi::Open() {
    return OpenByDescription("USB Serial Port");
}

const qorline::FtdiDevice* DeviceToOpen(const std::vector<qorline::FtdiDevice>& devices,
                                        const char* description, const TFtdiChoice& choice) {
    // Null when the choice takes no device, an empty list included.
    for (const auto& d : devices)
        if (choice.Takes(d, description)) return &d;
    return nullptr;
}

bool TQorFtdi::OpenByDescription(const char* text) {
    // Reopening closes first, ending any gathered reply; ClearStatus then drops every earlier
    // failure bit, the blocking ones included.
    if (IsOpen()) Close();
    ClearStatus();

    // Device search: the first device not already open whose description contains `text`
    // (and that the choice admits).
    bool found = false;
    DWORD location = 0;
    qordevice::detail::VisitD2xxDevices(FT_CreateDeviceInfoList, FT_GetDeviceInfoDetail,
                                        [&](const qorline::FtdiDevice& d) {
                                            // The first device taken ends the search, and
                                            // TraceName is set from it before the line opens.
                                            if (!Choice.Takes(d, text)) return false;
                                            found = true;
                                            location = d.Location;
                                            TraceName = TraceNameOf(d);
                                            return true;
                                        });
    if (!found) {
        SetStatusBits(StatusPortError);
        Handle = nullptr;
        return false;
    }

    FT_HANDLE h = FT_INVALID_HANDLE_VALUE;
    if (FT_W32_CreateFile)
        h = FT_W32_CreateFile(reinterpret_cast<const void*>(static_cast<std::uintptr_t>(location)),
                              FT_GENERIC_READ | FT_GENERIC_WRITE, 0, nullptr, FT_OPEN_EXISTING,
                              OpenFlags, nullptr);
    if (!ValidHandle(h)) {
        SetStatusBits(StatusPortError);
        Handle = nullptr;
        return false;
    }
    Handle = h;
    OpenedLocation = location;

    // Each later failure closes the handle just opened and sets StatusPortError; Opened stays
    // false.
    auto fail = [this] {
        SetStatusBits(StatusPortError);
        if (FT_W32_CloseHandle) FT_W32_CloseHandle(Handle);
        Handle = nullptr;
        return false;
    };

    FTDCB dcb;
    std::memset(&dcb, 0, sizeof dcb);
    dcb.DCBlength = sizeof(FTDCB);
    if (!BuildCommDcb(LineModeText(), &dcb)) return fail();
    // The stored control modes replace the defaults BuildCommDcb set.
    dcb.fDtrControl = DtrControl & 3u;
    dcb.fRtsControl = RtsControl & 3u;
    if (FT_W32_SetCommState && !FT_W32_SetCommState(Handle, &dcb)) return fail();

    // DTR and RTS from the stored states, as SetDtr and SetRts do on an open line.
    if (FT_W32_EscapeCommFunction) {
        FT_W32_EscapeCommFunction(Handle, DtrState ? FT_SETDTR : FT_CLRDTR);
        FT_W32_EscapeCommFunction(Handle, RtsState ? FT_SETRTS : FT_CLRRTS);
    }
    // Kept for Close, which puts these back on the handle.
    if (FT_W32_GetCommTimeouts) FT_W32_GetCommTimeouts(Handle, &SavedTimeouts);
    FTTIMEOUTS t = LineTimeouts(static_cast<std::uint32_t>(Timeout));
    if (FT_W32_SetCommTimeouts && !FT_W32_SetCommTimeouts(Handle, &t)) return fail();
    // Both queues get 4096 bytes; the result is not checked.
    if (FT_W32_SetupComm) FT_W32_SetupComm(Handle, QueueSize, QueueSize);
    // Set last, so any failed step above leaves IsOpen false.
    Opened = true;
    return true;
}

TFtdiDeviceList TQorFtdi::ListDevices() {
    TFtdiDeviceList list;
    list.LibraryName = qordevice::detail::D2xxLibraryName();
    // A library handle of its own, unloaded before returning, so the list needs no device object;
    // LoadError, LibraryLoaded and CanList tell how far it got.
    void* library = qordevice::detail::LoadD2xxLibrary(&list.LoadError);
    if (!library) return list;
    list.LibraryLoaded = true;
    PFN_FT_CreateDeviceInfoList create = nullptr;
    PFN_FT_GetDeviceInfoDetail detail = nullptr;
    Resolve(library, "FT_CreateDeviceInfoList", create);
    Resolve(library, "FT_GetDeviceInfoDetail", detail);
    list.CanList =
        qordevice::detail::VisitD2xxDevices(create, detail, [&](const qorline::FtdiDevice& d) {
            list.Devices.push_back(d);
            // Returning false keeps the visit going, so every device is collected.
            return false;
        });
    qordevice::detail::UnloadD2xxLibrary(library);
    return list;
}

void TQorFtdi::Close() {
    // Reports any gathered reply before the handle goes.
    EndTracedFrame();
    if (Handle) {
        if (FT_W32_SetCommTimeouts) FT_W32_SetCommTimeouts(Handle, &SavedTimeouts);
        if (FT_W32_CloseHandle) FT_W32_CloseHandle(Handle);
        Handle = nullptr;
    }
    // Cleared even when no handle was held.
    Opened = false;
}

bool TQorFtdi::IsOpen() {
    return Opened;
}

bool TQorFtdi::Read(void* buffer, std::uint32_t length, int firstByteTimeout) {
    struct Steps final : TReadSteps {
        // The steps reach the handle and entry points through F and live only for this read.
        explicit Steps(TQorFtdi& f) : F(f) {}
        TQorFtdi& F;
        // Where the library cannot report the line's time-outs, the transport's own are put
        // back (a zeroed copy would switch every time-out off).
        FTTIMEOUTS Previous = LineTimeouts(static_cast<std::uint32_t>(F.Timeout));
        bool ApplyFirstByteTimeout(int ms) override {
            // The library's answer replaces the default when it gives one.
            if (F.FT_W32_GetCommTimeouts) F.FT_W32_GetCommTimeouts(F.Handle, &Previous);
            FTTIMEOUTS t = LineTimeouts(static_cast<std::uint32_t>(ms));
            // A missing setter counts as accepted, so the first byte is read under the standing
            // time-outs.
            return !F.FT_W32_SetCommTimeouts || F.FT_W32_SetCommTimeouts(F.Handle, &t);
        }
        void RestoreTimeouts() override {
            if (F.FT_W32_SetCommTimeouts) F.FT_W32_SetCommTimeouts(F.Handle, &Previous);
        }
        std::uint32_t ReadBytes(std::uint8_t* bytes, std::uint32_t n) override {
            DWORD got = 0;
            // A failed or missing read leaves got at 0, which ReadFirstThenRest counts as short.
            if (F.FT_W32_ReadFile) F.FT_W32_ReadFile(F.Handle, bytes, n, &got, nullptr);
            return got;
        }
    } steps(*this);
    return ReadFirstThenRest(buffer, length, firstByteTimeout, steps);
}

bool TQorFtdi::Write(const void* buffer, std::uint32_t length, int /*mode*/) {
    // Fails fast, as Read does, while a blocking status bit is set.
    if (IoBlocked()) return false;
    if (PurgeBeforeWrite && FT_W32_PurgeComm) {
        // Purges both queues only when input waits, so leftover bytes are not read as this
        // request's reply; a failed count (-1) purges too.
        if (GetRxCount() != 0) FT_W32_PurgeComm(Handle, PurgeBoth);
    }
    DWORD written = 0;
    const auto started = std::chrono::steady_clock::now();
    if (FT_W32_WriteFile) {
        const bool ok =
            FT_W32_WriteFile(Handle, const_cast<void*>(buffer), length, &written, nullptr);
        // Only the bytes actually written are traced, and before the result is judged.
        TraceSent(buffer, written, started);
        if (!ok) {
            SetStatusBits(StatusWriteError);
            return false;
        }
    }
    // Without a write entry point, written stays 0 and any non-empty write fails as short.
    if (written < length) {
        SetStatusBits(StatusShortIo);
        return false;
    }
    return true;
}

bool TQorFtdi::DiscardUntilQuiet(int quietMs, int limitMs) {
    // A closed line, no read entry point or a quiet time of 0 or less returns false without
    // reading.
    if (!Opened || !ValidHandle(Handle) || !FT_W32_ReadFile || quietMs <= 0) return false;
    // The transport's own time-outs stand in when the library cannot report the line's.
    FTTIMEOUTS previous = LineTimeouts(static_cast<std::uint32_t>(Timeout));
    if (FT_W32_GetCommTimeouts) FT_W32_GetCommTimeouts(Handle, &previous);
    // One read ends `quietMs` after it began, however many bytes came: a read that brings none
    // has seen the line quiet that long.
    FTTIMEOUTS wait = previous;
    wait.ReadIntervalTimeout = 0;
    wait.ReadTotalTimeoutMultiplier = 0;
    wait.ReadTotalTimeoutConstant = static_cast<DWORD>(quietMs);
    if (!FT_W32_SetCommTimeouts || !FT_W32_SetCommTimeouts(Handle, &wait)) return false;
    // Example: with limitMs 500 and bytes arriving steadily, the first read to end past 500 ms
    // stops the loop and false is returned; a limit of 0 allows one read.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    bool quiet = false;
    std::uint8_t dropped[64];
    for (;;) {
        DWORD got = 0;
        // A failed read ends the loop with quiet still false.
        if (!FT_W32_ReadFile(Handle, dropped, sizeof dropped, &got, nullptr)) break;
        TraceDropped(dropped, got);
        if (got == 0) {
            quiet = true;
            break;
        }
        if (std::chrono::steady_clock::now() >= end) break;
    }
    // Every path past the time-out set restores the saved time-outs and purges the receive queue,
    // so bytes that came after the last read go too.
    FT_W32_SetCommTimeouts(Handle, &previous);
    if (FT_W32_PurgeComm) FT_W32_PurgeComm(Handle, FT_PURGE_RXCLEAR);
    return quiet;
}

int TQorFtdi::GetRxCount() {
    if (!FT_W32_ClearCommError) return -1;
    DWORD errors = 0;
    FTCOMSTAT stat;
    std::memset(&stat, 0, sizeof stat);
    if (!FT_W32_ClearCommError(Handle, &errors, &stat)) return -1;
    // Clamped so a huge count cannot turn negative; -1 means the query failed.
    return stat.cbInQue > 0x7FFFFFFFu ? 0x7FFFFFFF : static_cast<int>(stat.cbInQue);
}

bool TQorFtdi::SendBreak(int ms) {
    if (!Opened || !Handle) return false;
    // 0 means the stored BreakTime; a length of 0 or less sends no break.
    const int length = ms == 0 ? BreakTime : ms;
    if (length <= 0) return false;
    if (FT_W32_SetCommBreak) FT_W32_SetCommBreak(Handle);
    // The calling thread blocks for the whole break.
    std::this_thread::sleep_for(std::chrono::milliseconds(length));
    if (FT_W32_ClearCommBreak) FT_W32_ClearCommBreak(Handle);
    return true;
}

void TQorFtdi::SetBreakTime(int ms) {
    StoreBreakTime(ms);
}

int TQorFtdi::GetBreakTime() {
    return BreakTime;
}

bool TQorFtdi::SetDtr(bool on) {
    // Stored even while closed, so Open applies it to the line later.
    DtrState = on;
    if (!Opened || !ValidHandle(Handle) || !FT_W32_EscapeCommFunction) return false;
    return FT_W32_EscapeCommFunction(Handle, on ? FT_SETDTR : FT_CLRDTR) != 0;
}

bool TQorFtdi::SetRts(bool on) {
    RtsState = on;
    if (!Opened || !ValidHandle(Handle) || !FT_W32_EscapeCommFunction) return false;
    return FT_W32_EscapeCommFunction(Handle, on ? FT_SETRTS : FT_CLRRTS) != 0;
}

bool TQorFtdi::GetCts() {
    // Closed reads as CTS off, and so does a missing status call, since status stays 0.
    if (!Opened) return false;
    DWORD status = 0;
    if (FT_W32_GetCommModemStatus) FT_W32_GetCommModemStatus(Handle, &status);
    return (status & FT_MS_CTS_ON) != 0;
}

void TQorFtdi::Disable() {
    // Only the flag changes; the open line and its I/O are not touched here.
    Enabled = false;
}

void TQorFtdi::Enable() {
    Enabled = true;
}

bool TQorFtdi::IsEnabled() {
    return Enabled;
}
