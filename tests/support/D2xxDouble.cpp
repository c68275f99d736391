// The D2XX test double (control interface and variants: D2xxDouble.h). Every call is logged;
// reads never wait.
#include "D2xxDouble.h"

#include "D2xxApi.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
// Exports each function with plain C linkage and default visibility, so the library can be loaded
// in place of the D2XX functions it defines.
#define DOUBLE_API extern "C" __declspec(dllexport)
#else
#include <dlfcn.h>
#define DOUBLE_API extern "C" __attribute__((visibility("default")))
#endif

namespace {

// One entry in the fake device list, reported by index from FT_GetDeviceInfoDetail and matched by
// Location in FT_W32_CreateFile.
struct Device {
    std::string Description;
    DWORD Flags;
    DWORD Location;
};

// The one shared state; every exported function holds Mutex while it reads or changes it.
struct State {
    std::mutex Mutex;
    std::vector<Device> Devices;
    std::deque<uint8_t> Rx;
    // Bytes are laid out as chunks, each a length byte followed by that many bytes. Each
    // successful WriteFile moves the next chunk into Rx; for example {2, a, b, 1, c} gives a, b
    // after the first write and c after the second.
    std::vector<uint8_t> Script;
    std::size_t NextChunk = 0; // start of the next chunk in Script
    std::vector<uint8_t> Tx;
    std::string Log;
    // Function names that are forced to fail, plus "WriteShort", which makes each non-empty write
    // accept one byte less.
    std::set<std::string> Failing;
    bool Cts = false;
    bool BreakClearsCts = false;
    bool Open = false;
    DWORD OpenLocation = 0;
    FTTIMEOUTS Timeouts{};
    int Breaks = 0;
    std::chrono::steady_clock::time_point BreakSet{};
    // Stays -1 until ClearCommBreak measures the time since the last SetCommBreak.
    int64_t BreakMs = -1;

    State() { Reset(); }
    // Brings back the two default devices and empties the queues, script, log and failure set;
    // Timeouts becomes 1 to 5 in the field order that qordouble_timeouts reports.
    void Reset() {
        Devices = {{"USB Serial Port", 0, 0x1234}, {"Wireless Port", 0, 0x4711}};
        Rx.clear();
        Script.clear();
        NextChunk = 0;
        Tx.clear();
        Log.clear();
        Failing.clear();
        Cts = false;
        BreakClearsCts = false;
        Open = false;
        OpenLocation = 0;
        Timeouts = {1, 2, 3, 4, 5};
        Breaks = 0;
        BreakMs = -1;
    }
};

// Created on first use, so any exported function can be called before qordouble_reset.
State& S() {
    static State s;
    return s;
}

// The one handle: only ever compared, never followed.
int HandleObject;
FT_HANDLE TheHandle() {
    return &HandleObject;
}

// Entries are joined with ';', for example "CreateDeviceInfoList;GetDeviceInfoDetail(0)"; callers
// already hold the mutex.
void Log(const std::string& entry) {
    State& s = S();
    if (!s.Log.empty()) s.Log += ";";
    s.Log += entry;
}

bool Fails(const char* name) {
    return S().Failing.count(name) != 0;
}

// Only the single handle is accepted, and only while a device is open.
bool Valid(FT_HANDLE h) {
    return h == TheHandle() && S().Open;
}

// Unused in the variants without WriteFile.
[[maybe_unused]] void QueueNextChunk(State& s) {
    // A length byte that runs past the end of the script is cut off at the script's end.
    if (s.NextChunk >= s.Script.size()) return;
    const std::size_t length = s.Script[s.NextChunk++];
    const std::size_t end = std::min(s.Script.size(), s.NextChunk + length);
    s.Rx.insert(s.Rx.end(), s.Script.begin() + static_cast<std::ptrdiff_t>(s.NextChunk),
                s.Script.begin() + static_cast<std::ptrdiff_t>(end));
    s.NextChunk = end;
}

// All eight values are passed to snprintf whatever fmt asks for, so formats use only %lu and %lx;
// output longer than 255 characters is cut off.
std::string Fmt(const char* fmt, unsigned long a = 0, unsigned long b = 0, unsigned long c = 0,
                unsigned long d = 0, unsigned long e = 0, unsigned long f = 0, unsigned long g = 0,
                unsigned long h = 0) {
    char buf[256];
    std::snprintf(buf, sizeof buf, fmt, a, b, c, d, e, f, g, h);
    return buf;
}

} // namespace

DOUBLE_API void qordouble_reset(void) {
    std::lock_guard<std::mutex> lock(S().Mutex);
    S().Reset();
}

DOUBLE_API void qordouble_clear_devices(void) {
    std::lock_guard<std::mutex> lock(S().Mutex);
    S().Devices.clear();
}

DOUBLE_API void qordouble_add_device(const char* description, uint32_t flags, uint32_t location) {
    std::lock_guard<std::mutex> lock(S().Mutex);
    S().Devices.push_back({description ? description : "", flags, location});
}

DOUBLE_API void qordouble_set_cts(int on) {
    std::lock_guard<std::mutex> lock(S().Mutex);
    S().Cts = on != 0;
}

DOUBLE_API void qordouble_break_clears_cts(int on) {
    std::lock_guard<std::mutex> lock(S().Mutex);
    S().BreakClearsCts = on != 0;
}

// A null pointer adds nothing.
DOUBLE_API void qordouble_push_rx(const uint8_t* bytes, uint32_t count) {
    std::lock_guard<std::mutex> lock(S().Mutex);
    if (bytes) S().Rx.insert(S().Rx.end(), bytes, bytes + count);
}

// Loading a script, or clearing it with null, starts chunk delivery over from the first chunk.
DOUBLE_API void qordouble_load_script(const uint8_t* script, size_t size) {
    std::lock_guard<std::mutex> lock(S().Mutex);
    if (script)
        S().Script.assign(script, script + size);
    else
        S().Script.clear();
    S().NextChunk = 0;
}

// Copies from the start of everything written so far, up to max bytes, without removing anything.
DOUBLE_API uint32_t qordouble_tx(uint8_t* out, uint32_t max) {
    std::lock_guard<std::mutex> lock(S().Mutex);
    const uint32_t n = static_cast<uint32_t>(std::min<size_t>(max, S().Tx.size()));
    if (n) std::memcpy(out, S().Tx.data(), n);
    return n;
}

DOUBLE_API size_t qordouble_written(void) {
    std::lock_guard<std::mutex> lock(S().Mutex);
    return S().Tx.size();
}

DOUBLE_API int qordouble_breaks(void) {
    std::lock_guard<std::mutex> lock(S().Mutex);
    return S().Breaks;
}

DOUBLE_API int64_t qordouble_break_ms(void) {
    std::lock_guard<std::mutex> lock(S().Mutex);
    return S().BreakMs;
}

DOUBLE_API const char* qordouble_log(void) {
    std::lock_guard<std::mutex> lock(S().Mutex);
    // The pointer refers to the state's own string, so its content changes with the next logged
    // call or reset.
    return S().Log.c_str();
}

DOUBLE_API void qordouble_fail(const char* function) {
    std::lock_guard<std::mutex> lock(S().Mutex);
    // Matched against the names that the exported functions pass to Fails, such as "ReadFile" or
    // "CreateFile".
    S().Failing.insert(function);
}

DOUBLE_API void qordouble_timeouts(uint32_t out[5]) {
    std::lock_guard<std::mutex> lock(S().Mutex);
    const FTTIMEOUTS& t = S().Timeouts;
    out[0] = t.ReadIntervalTimeout;
    out[1] = t.ReadTotalTimeoutMultiplier;
    out[2] = t.ReadTotalTimeoutConstant;
    out[3] = t.WriteTotalTimeoutMultiplier;
    out[4] = t.WriteTotalTimeoutConstant;
}

// The path of the module that holds this function, looked up once and then cached; on Windows the
// lookup does not add a module reference. Empty when the lookup fails.
DOUBLE_API const char* qordouble_path(void) {
    static const std::string path = [] {
#ifdef _WIN32
        HMODULE self = nullptr;
        char name[MAX_PATH + 1] = {};
        if (::GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                                     GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                                 reinterpret_cast<LPCSTR>(&qordouble_path), &self) &&
            ::GetModuleFileNameA(self, name, MAX_PATH) > 0)
            return std::string(name);
        return std::string();
#else
        Dl_info info{};
        if (::dladdr(reinterpret_cast<void*>(&qordouble_path), &info) && info.dli_fname)
            return std::string(info.dli_fname);
        return std::string();
#endif
    }();
    return path.c_str();
}

#ifndef QOR_DOUBLE_OMIT_FT_CreateDeviceInfoList
DOUBLE_API FT_STATUS FT_CreateDeviceInfoList(LPDWORD n) {
    std::lock_guard<std::mutex> lock(S().Mutex);
    Log("CreateDeviceInfoList");
    if (Fails("CreateDeviceInfoList")) return FT_OTHER_ERROR;
    // A null count pointer is accepted and simply left unfilled.
    if (n) *n = static_cast<DWORD>(S().Devices.size());
    return FT_OK;
}
#endif

#ifndef QOR_DOUBLE_OMIT_FT_GetDeviceInfoDetail
DOUBLE_API FT_STATUS FT_GetDeviceInfoDetail(DWORD index, LPDWORD flags, LPDWORD type, LPDWORD id,
                                            LPDWORD loc, LPVOID serial, LPVOID description,
                                            FT_HANDLE* handle) {
    std::lock_guard<std::mutex> lock(S().Mutex);
    Log(Fmt("GetDeviceInfoDetail(%lu)", index));
    // An index past the end of the list behaves like a forced failure and returns
    // FT_DEVICE_NOT_FOUND.
    if (Fails("GetDeviceInfoDetail") || index >= S().Devices.size()) return FT_DEVICE_NOT_FOUND;
    const Device& d = S().Devices[index];
    // The device counts as open only when its location is the one that was opened, and only then
    // does it get FT_FLAGS_OPENED and the handle.
    const bool open = S().Open && S().OpenLocation == d.Location;
    if (flags) *flags = d.Flags | (open ? FT_FLAGS_OPENED : 0u);
    if (type) *type = FT_DEVICE_232R;
    if (id) *id = FtdiUsbId(FtdiVendorId, FtdiProduct232R);
    if (loc) *loc = d.Location;
    if (serial)
        std::snprintf(static_cast<char*>(serial), D2xxSerialSize, "DBL%05lu",
                      static_cast<unsigned long>(index));
    if (description)
        std::snprintf(static_cast<char*>(description), D2xxDescriptionSize, "%s",
                      d.Description.c_str());
    if (handle) *handle = open ? TheHandle() : nullptr;
    return FT_OK;
}
#endif

#ifndef QOR_DOUBLE_OMIT_FT_W32_CreateFile
DOUBLE_API FT_HANDLE FT_W32_CreateFile(const void* name, DWORD access, DWORD share, LPVOID,
                                       DWORD create, DWORD flags, FT_HANDLE) {
    std::lock_guard<std::mutex> lock(S().Mutex);
    // The name argument is read as a location number, not as a string.
    const auto loc = static_cast<unsigned long>(reinterpret_cast<uintptr_t>(name));
    Log(Fmt("CreateFile(loc=%lu,access=0x%lx,share=%lu,create=%lu,flags=0x%lx)", loc, access, share,
            create, flags));
    // Only one device can be open at a time; a second CreateFile fails until CloseHandle.
    if (Fails("CreateFile") || S().Open) return FT_INVALID_HANDLE_VALUE;
    for (const Device& d : S().Devices)
        if (d.Location == loc) {
            S().Open = true;
            S().OpenLocation = d.Location;
            return TheHandle();
        }
    return FT_INVALID_HANDLE_VALUE;
}
#endif

#ifndef QOR_DOUBLE_OMIT_FT_W32_CloseHandle
DOUBLE_API BOOL FT_W32_CloseHandle(FT_HANDLE h) {
    std::lock_guard<std::mutex> lock(S().Mutex);
    // The call is logged even when the handle is rejected.
    Log("CloseHandle");
    if (!Valid(h)) return 0;
    S().Open = false;
    return 1;
}
#endif

#ifndef QOR_DOUBLE_OMIT_FT_W32_GetCommState
DOUBLE_API BOOL FT_W32_GetCommState(FT_HANDLE h, LPFTDCB dcb) {
    std::lock_guard<std::mutex> lock(S().Mutex);
    Log("GetCommState");
    if (!Valid(h) || !dcb || Fails("GetCommState")) return 0;
    std::memset(dcb, 0, sizeof *dcb);
    dcb->DCBlength = sizeof(FTDCB);
    // The same fixed settings are returned on every call.
    dcb->BaudRate = 4800;
    dcb->ByteSize = 8;
    dcb->fBinary = 1;
    dcb->fDtrControl = 1;
    dcb->fRtsControl = 2;
    dcb->XonChar = 0x11;
    return 1;
}
#endif

#ifndef QOR_DOUBLE_OMIT_FT_W32_SetCommState
DOUBLE_API BOOL FT_W32_SetCommState(FT_HANDLE h, LPFTDCB dcb) {
    std::lock_guard<std::mutex> lock(S().Mutex);
    if (!dcb) {
        Log("SetCommState(null)");
        return 0;
    }
    // The settings are logged before the handle is checked, so a rejected call still records them;
    // nothing is stored.
    Log(Fmt("SetCommState(len=%lu,baud=%lu,bytes=%lu,parity=%lu,stop=%lu,dtr=%lu,rts=%lu,xon=%lu)",
            dcb->DCBlength, dcb->BaudRate, dcb->ByteSize, dcb->Parity, dcb->StopBits,
            dcb->fDtrControl, dcb->fRtsControl, static_cast<unsigned long>(dcb->XonChar)));
    if (!Valid(h) || Fails("SetCommState")) return 0;
    return 1;
}
#endif

#ifndef QOR_DOUBLE_OMIT_FT_W32_GetCommTimeouts
DOUBLE_API BOOL FT_W32_GetCommTimeouts(FT_HANDLE h, LPFTTIMEOUTS t) {
    std::lock_guard<std::mutex> lock(S().Mutex);
    Log("GetCommTimeouts");
    if (!Valid(h) || !t || Fails("GetCommTimeouts")) return 0;
    *t = S().Timeouts;
    return 1;
}
#endif

#ifndef QOR_DOUBLE_OMIT_FT_W32_SetCommTimeouts
DOUBLE_API BOOL FT_W32_SetCommTimeouts(FT_HANDLE h, LPFTTIMEOUTS t) {
    std::lock_guard<std::mutex> lock(S().Mutex);
    if (!t) {
        Log("SetCommTimeouts(null)");
        return 0;
    }
    Log(Fmt("SetCommTimeouts(%lu,%lu,%lu,%lu,%lu)", t->ReadIntervalTimeout,
            t->ReadTotalTimeoutMultiplier, t->ReadTotalTimeoutConstant,
            t->WriteTotalTimeoutMultiplier, t->WriteTotalTimeoutConstant));
    if (!Valid(h) || Fails("SetCommTimeouts")) return 0;
    // Kept, so later GetCommTimeouts calls and qordouble_timeouts return these values.
    S().Timeouts = *t;
    return 1;
}
#endif

#ifndef QOR_DOUBLE_OMIT_FT_W32_SetupComm
DOUBLE_API BOOL FT_W32_SetupComm(FT_HANDLE h, DWORD rx, DWORD tx) {
    std::lock_guard<std::mutex> lock(S().Mutex);
    Log(Fmt("SetupComm(%lu,%lu)", rx, tx));
    return Valid(h) ? 1 : 0;
}
#endif

#ifndef QOR_DOUBLE_OMIT_FT_W32_PurgeComm
DOUBLE_API BOOL FT_W32_PurgeComm(FT_HANDLE h, DWORD mask) {
    std::lock_guard<std::mutex> lock(S().Mutex);
    Log(Fmt("PurgeComm(%lu)", mask));
    if (!Valid(h)) return 0;
    // Only the receive queue is affected; Tx is kept for qordouble_tx.
    if (mask & FT_PURGE_RXCLEAR) S().Rx.clear();
    return 1;
}
#endif

#ifndef QOR_DOUBLE_OMIT_FT_W32_ReadFile
DOUBLE_API BOOL FT_W32_ReadFile(FT_HANDLE h, LPVOID buffer, DWORD n, LPDWORD done, LPVOID) {
    std::lock_guard<std::mutex> lock(S().Mutex);
    Log(Fmt("ReadFile(%lu)", n));
    // Zeroed first, so a failed call reports no bytes.
    if (done) *done = 0;
    if (!Valid(h) || (!buffer && n) || Fails("ReadFile")) return 0;
    DWORD k = 0;
    auto* out = static_cast<uint8_t*>(buffer);
    // Returns at once with whatever Rx holds, up to n bytes; an empty queue still succeeds with 0
    // bytes.
    while (k < n && !S().Rx.empty()) {
        out[k++] = S().Rx.front();
        S().Rx.pop_front();
    }
    if (done) *done = k;
    return 1;
}
#endif

#ifndef QOR_DOUBLE_OMIT_FT_W32_WriteFile
DOUBLE_API BOOL FT_W32_WriteFile(FT_HANDLE h, LPVOID buffer, DWORD n, LPDWORD done, LPVOID) {
    std::lock_guard<std::mutex> lock(S().Mutex);
    Log(Fmt("WriteFile(%lu)", n));
    if (done) *done = 0;
    if (!Valid(h) || (!buffer && n) || Fails("WriteFile")) return 0;
    const auto* in = static_cast<const uint8_t*>(buffer);
    // With "WriteShort" set, n = 10 stores and reports 9; a zero-length write stays at 0.
    const DWORD k = Fails("WriteShort") && n > 0 ? n - 1 : n;
    S().Tx.insert(S().Tx.end(), in, in + k);
    if (done) *done = k;
    // Each successful write, even one of zero bytes, moves one script chunk into the receive
    // queue.
    QueueNextChunk(S());
    return 1;
}
#endif

#ifndef QOR_DOUBLE_OMIT_FT_W32_SetCommBreak
DOUBLE_API BOOL FT_W32_SetCommBreak(FT_HANDLE h) {
    std::lock_guard<std::mutex> lock(S().Mutex);
    Log("SetCommBreak");
    if (!Valid(h)) return 0;
    ++S().Breaks;
    // When enabled, a break also drops CTS, as seen by GetCommModemStatus.
    if (S().BreakClearsCts) S().Cts = false;
    S().BreakSet = std::chrono::steady_clock::now();
    return 1;
}
#endif

#ifndef QOR_DOUBLE_OMIT_FT_W32_ClearCommBreak
DOUBLE_API BOOL FT_W32_ClearCommBreak(FT_HANDLE h) {
    std::lock_guard<std::mutex> lock(S().Mutex);
    Log("ClearCommBreak");
    if (!Valid(h)) return 0;
    // Measured from the last SetCommBreak.
    S().BreakMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::steady_clock::now() - S().BreakSet)
                      .count();
    return 1;
}
#endif

#ifndef QOR_DOUBLE_OMIT_FT_W32_EscapeCommFunction
DOUBLE_API BOOL FT_W32_EscapeCommFunction(FT_HANDLE h, DWORD f) {
    std::lock_guard<std::mutex> lock(S().Mutex);
    Log(Fmt("Escape(%lu)", f));
    if (!Valid(h) || Fails("EscapeCommFunction")) return 0;
    return 1;
}
#endif

#ifndef QOR_DOUBLE_OMIT_FT_W32_GetCommModemStatus
DOUBLE_API BOOL FT_W32_GetCommModemStatus(FT_HANDLE h, LPDWORD status) {
    std::lock_guard<std::mutex> lock(S().Mutex);
    Log("GetCommModemStatus");
    if (!Valid(h) || !status) return 0;
    *status = S().Cts ? FT_MS_CTS_ON : 0;
    return 1;
}
#endif

#ifndef QOR_DOUBLE_OMIT_FT_W32_ClearCommError
DOUBLE_API BOOL FT_W32_ClearCommError(FT_HANDLE h, LPDWORD errors, LPFTCOMSTAT stat) {
    std::lock_guard<std::mutex> lock(S().Mutex);
    Log("ClearCommError");
    if (!Valid(h) || Fails("ClearCommError")) return 0;
    if (errors) *errors = 0;
    if (stat) {
        std::memset(stat, 0, sizeof *stat);
        // Only the receive queue length is reported; every other field and the error mask are
        // zero.
        stat->cbInQue = static_cast<DWORD>(S().Rx.size());
    }
    return 1;
}
#endif
