/*
 * Implements the D2XX entry points the transport resolves, over one in-process line kept in a
 * single static Line. Opening succeeds only by the fixed location id and only while the line is
 * closed; every other call checks the handle against the line's address and its open flag. A test
 * loads a script with FakeD2xxLoad, and each FT_W32_WriteFile then releases the next
 * length-prefixed chunk into the receive queue, which reads drain without waiting. CTS, the break
 * count and the bytes written are exposed so tests can check them.
 */
#include "FakeD2xx.h"
#include "D2xxApi.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <dlfcn.h>
#include <vector>

#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// next indexes the next chunk's length byte. queue holds released bytes not yet read. breaks and
// written count from the last load. A load does not reset open, so a handle stays valid across
// script changes.
struct Line {
    std::vector<std::uint8_t> script;
    std::size_t next = 0; // start of the next chunk in the script
    std::deque<std::uint8_t> queue;
    bool cts = false;
    bool ctsClearedByBreak = false;
    int breaks = 0;
    std::size_t written = 0;
    bool open = false;
};

Line& TheLine() {
    static Line line;
    return line;
}

// The handle is only ever compared, never dereferenced.
FT_HANDLE TheHandle() {
    return reinterpret_cast<FT_HANDLE>(&TheLine());
}

// A handle counts only while the line is open, so after FT_W32_CloseHandle the same value is
// refused.
bool Valid(FT_HANDLE h) {
    return h == TheHandle() && TheLine().open;
}

// For example, with the script {2,'a','b',1} the first call queues "ab" and leaves next at 3. The
// second call reads length 1, finds no byte after it, queues nothing and sets next to 4. A zero
// length byte gives a write that gets no reply.
void NextChunk() {
    Line& l = TheLine();
    if (l.next >= l.script.size()) return;
    const std::size_t length = l.script[l.next++];
    const std::size_t end = std::min(l.script.size(), l.next + length);
    l.queue.insert(l.queue.end(), l.script.begin() + static_cast<std::ptrdiff_t>(l.next),
                   l.script.begin() + static_cast<std::ptrdiff_t>(end));
    l.next = end;
}

// The location reported for the only device, and the only id FT_W32_CreateFile accepts.
constexpr DWORD Location = 0x4711;

} // namespace

// Resets the script position, queue and counters, but not the open flag or CTS, so a test can swap
// scripts while the line is open.
FAKE_EXPORT void FakeD2xxLoad(const std::uint8_t* script, std::size_t size) {
    Line& l = TheLine();
    l.script.assign(script, script + size);
    l.next = 0;
    l.queue.clear();
    l.breaks = 0;
    l.written = 0;
}

FAKE_EXPORT void FakeD2xxSetCts(bool on, bool clearedByBreak) {
    TheLine().cts = on;
    TheLine().ctsClearedByBreak = clearedByBreak;
}

FAKE_EXPORT int FakeD2xxBreaks() {
    return TheLine().breaks;
}

FAKE_EXPORT std::size_t FakeD2xxWritten() {
    return TheLine().written;
}

// dladdr on one of the library's own functions yields the file it was loaded from. The name is
// copied once into a static buffer, so the returned pointer stays valid for later calls. When
// dladdr fails the buffer holds just a terminator.
FAKE_EXPORT const char* FakeD2xxPath() {
    static std::vector<char> path;
    if (path.empty()) {
        Dl_info info{};
        if (::dladdr(reinterpret_cast<void*>(&FakeD2xxLoad), &info) && info.dli_fname)
            path.assign(info.dli_fname, info.dli_fname + std::strlen(info.dli_fname) + 1);
        else
            path.push_back(0);
    }
    return path.data();
}

FAKE_EXPORT FT_STATUS FT_CreateDeviceInfoList(LPDWORD count) {
    if (!count) return FT_INVALID_PARAMETER;
    *count = 1;
    return FT_OK;
}

// Only index 0 exists. The opened flag tracks the line, so a caller that skips open devices will
// not take it twice.
FAKE_EXPORT FT_STATUS FT_GetDeviceInfoDetail(DWORD index, LPDWORD flags, LPDWORD type, LPDWORD id,
                                             LPDWORD location, LPVOID serial, LPVOID description,
                                             FT_HANDLE* handle) {
    if (index != 0) return FT_DEVICE_NOT_FOUND;
    if (flags) *flags = TheLine().open ? FT_FLAGS_OPENED : 0;
    if (type) *type = 0;
    if (id) *id = 0x04036001;
    if (location) *location = Location;
    if (serial) std::strcpy(static_cast<char*>(serial), "FAKE0001");
    if (description) std::strcpy(static_cast<char*>(description), "Wireless Port");
    if (handle) *handle = nullptr;
    return FT_OK;
}

// A second open while the line is open returns the invalid handle.
FAKE_EXPORT FT_HANDLE FT_W32_CreateFile(const void* name, DWORD, DWORD, LPVOID, DWORD, DWORD,
                                        FT_HANDLE) {
    if (reinterpret_cast<std::uintptr_t>(name) != Location || TheLine().open)
        return FT_INVALID_HANDLE_VALUE;
    TheLine().open = true;
    return TheHandle();
}

FAKE_EXPORT BOOL FT_W32_CloseHandle(FT_HANDLE h) {
    if (!Valid(h)) return 0;
    TheLine().open = false;
    return 1;
}

// State and timeouts are not kept: these only check the handle and the pointer, and the DCB is
// left as the caller gave it.
FAKE_EXPORT BOOL FT_W32_GetCommState(FT_HANDLE h, LPFTDCB dcb) {
    return Valid(h) && dcb;
}
FAKE_EXPORT BOOL FT_W32_SetCommState(FT_HANDLE h, LPFTDCB dcb) {
    return Valid(h) && dcb;
}

FAKE_EXPORT BOOL FT_W32_GetCommTimeouts(FT_HANDLE h, LPFTTIMEOUTS t) {
    if (!Valid(h) || !t) return 0;
    *t = FTTIMEOUTS{};
    return 1;
}

FAKE_EXPORT BOOL FT_W32_SetCommTimeouts(FT_HANDLE h, LPFTTIMEOUTS t) {
    return Valid(h) && t;
}
FAKE_EXPORT BOOL FT_W32_SetupComm(FT_HANDLE h, DWORD, DWORD) {
    return Valid(h);
}

// Only the receive clear has an effect. It drops bytes already released, not the script's unread
// chunks.
FAKE_EXPORT BOOL FT_W32_PurgeComm(FT_HANDLE h, DWORD mask) {
    if (!Valid(h)) return 0;
    if (mask & FT_PURGE_RXCLEAR) TheLine().queue.clear();
    return 1;
}

// Never waits: it copies whatever the queue holds up to size, possibly nothing, and still returns
// 1. An empty queue therefore looks like a time-out.
FAKE_EXPORT BOOL FT_W32_ReadFile(FT_HANDLE h, LPVOID buffer, DWORD size, LPDWORD read, LPVOID) {
    if (read) *read = 0;
    if (!Valid(h) || !buffer || !read) return 0;
    auto& queue = TheLine().queue;
    const std::size_t n = std::min<std::size_t>(size, queue.size());
    std::copy_n(queue.begin(), n, static_cast<std::uint8_t*>(buffer));
    queue.erase(queue.begin(), queue.begin() + static_cast<std::ptrdiff_t>(n));
    *read = static_cast<DWORD>(n);
    return 1;
}

// Counts the bytes without keeping them, then releases exactly one chunk per call whatever the
// size.
FAKE_EXPORT BOOL FT_W32_WriteFile(FT_HANDLE h, LPVOID buffer, DWORD size, LPDWORD written, LPVOID) {
    if (written) *written = 0;
    if (!Valid(h) || (!buffer && size) || !written) return 0;
    TheLine().written += size;
    *written = size;
    NextChunk();
    return 1;
}

// Counts each break, and drops CTS when the test asked for a break to clear it.
FAKE_EXPORT BOOL FT_W32_SetCommBreak(FT_HANDLE h) {
    if (!Valid(h)) return 0;
    ++TheLine().breaks;
    if (TheLine().ctsClearedByBreak) TheLine().cts = false;
    return 1;
}

FAKE_EXPORT BOOL FT_W32_ClearCommBreak(FT_HANDLE h) {
    return Valid(h);
}
FAKE_EXPORT BOOL FT_W32_EscapeCommFunction(FT_HANDLE h, DWORD) {
    return Valid(h);
}

FAKE_EXPORT BOOL FT_W32_GetCommModemStatus(FT_HANDLE h, LPDWORD status) {
    if (!Valid(h) || !status) return 0;
    *status = TheLine().cts ? FT_MS_CTS_ON : 0;
    return 1;
}

// The input count is the queue size, and the output queue is always reported as empty.
FAKE_EXPORT BOOL FT_W32_ClearCommError(FT_HANDLE h, LPDWORD errors, LPFTCOMSTAT stat) {
    if (!Valid(h)) return 0;
    if (errors) *errors = 0;
    if (stat) {
        std::memset(stat, 0, sizeof *stat);
        stat->cbInQue = static_cast<DWORD>(TheLine().queue.size());
    }
    return 1;
}
