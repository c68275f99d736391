// PtyPair and TempRegistry under Wine: a pair is a COM port pair joined on the Linux side
// (tests/wine/ComBridge.cpp); the test's end is read and written with the Win32 calls.
#include "PtyPeer.h"

#include "Portable.h"

#include <windows.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace qortest {

namespace {

// Pair i's tool port is COM(101+2i); the test's end is the number after it.
constexpr int FirstToolPort = 101;

long long nowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

int envNumber(const char* name) {
    const char* v = std::getenv(name);
    // An unset or non-numeric QORKIV_TEST_PAIRS gives 0, leaving no pairs to try.
    return v ? std::atoi(v) : 0;
}

std::string envText(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

HANDLE openPort(const std::wstring& name) {
    return ::CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0,
                         nullptr);
}

} // namespace

PtyPair::PtyPair() {
    const int pairs = envNumber("QORKIV_TEST_PAIRS");
    const std::string dir = envText("QORKIV_TEST_PAIR_DIR");
    // Pairs are tried in order until one is claimed; a named mutex marks a pair as held, and
    // ERROR_ALREADY_EXISTS means another test made it first, so that pair is skipped.
    for (int i = 0; i < pairs && !peer_; ++i) {
        const std::wstring holdName = L"Local\\qorkiv-test-pair-" + std::to_wstring(i);
        HANDLE hold = ::CreateMutexW(nullptr, FALSE, holdName.c_str());
        if (!hold) continue;
        if (::GetLastError() == ERROR_ALREADY_EXISTS) {
            ::CloseHandle(hold);
            continue;
        }
        const int tool = FirstToolPort + 2 * i;
        HANDLE peer = openPort(L"\\\\.\\COM" + std::to_wstring(tool + 1));
        // The mutex is given back when the port will not open, so another test may still try the
        // pair.
        if (peer == INVALID_HANDLE_VALUE) {
            ::CloseHandle(hold);
            continue;
        }
        // The test's end runs 9600 8N1 with no XON/XOFF and no CTS or DSR flow control, so nothing
        // holds data back.
        DCB dcb{};
        dcb.DCBlength = sizeof dcb;
        ::GetCommState(peer, &dcb);
        dcb.BaudRate = 9600;
        dcb.ByteSize = 8;
        dcb.Parity = NOPARITY;
        dcb.StopBits = ONESTOPBIT;
        dcb.fBinary = TRUE;
        dcb.fParity = FALSE;
        dcb.fOutX = dcb.fInX = FALSE;
        dcb.fOutxCtsFlow = dcb.fOutxDsrFlow = FALSE;
        ::SetCommState(peer, &dcb);
        peer_ = peer;
        hold_ = hold;
        slavePath_ = "COM" + std::to_string(tool);
        // The tool's terminal is reached through Wine's Z: drive with slashes turned round:
        // directory /tmp/p and pair 0 give Z:\tmp\p\0-tool.
        toolTerminal_ = "Z:" + dir + "/" + std::to_string(i) + "-tool";
        for (char& c : toolTerminal_)
            if (c == '/') c = '\\';
    }
    if (!peer_) throw std::runtime_error("no free COM port pair (QORKIV_TEST_PAIRS)");
    // Bytes a previous test left on either end are not this test's.
    ::PurgeComm(peer_, PURGE_RXCLEAR | PURGE_TXCLEAR);
    // Reading until 5 ms pass with nothing also drops bytes still in flight after the purge.
    drain(5);
}

// Waits up to `ms` for the first byte, then takes what is there, at most `max` bytes. Each change
// of the wait is a call to Wine's server: it is made only when the wait changes.
unsigned long PtyPair::readSome(std::uint8_t* buffer, unsigned long max, unsigned long ms) {
    // A zero constant would leave the MAXDWORD pairing below without its wait for a first byte, so
    // the shortest wait is 1 ms.
    if (ms == 0) ms = 1;
    if (ms != waitMs_) {
        COMMTIMEOUTS t{};
        // With interval and multiplier both MAXDWORD, ReadFile returns at once with whatever is
        // queued, or waits up to the constant for a first byte; waitMs_ changes only when the set
        // succeeds, so a failed set is tried again next call.
        t.ReadIntervalTimeout = MAXDWORD;
        t.ReadTotalTimeoutMultiplier = MAXDWORD;
        t.ReadTotalTimeoutConstant = ms;
        if (::SetCommTimeouts(peer_, &t)) waitMs_ = ms;
    }
    DWORD got = 0;
    if (!::ReadFile(peer_, buffer, max, &got, nullptr)) return 0;
    return got;
}

PtyPair::~PtyPair() {
    if (peer_) ::CloseHandle(peer_);
    // Closing the mutex handle frees the pair for the next test.
    if (hold_) ::CloseHandle(hold_);
}

void PtyPair::unplug() {
    // A bridged pair has no way to vanish; the tests that unplug run on Linux only.
    throw std::logic_error("a COM port pair cannot be unplugged");
}

void PtyPair::send(const Bytes& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        DWORD n = 0;
        // A failed write, or one that moves no bytes, stops with the rest unsent so the loop
        // cannot spin.
        if (!::WriteFile(peer_, bytes.data() + done, static_cast<DWORD>(bytes.size() - done), &n,
                         nullptr) ||
            n == 0)
            return;
        done += n;
    }
}

Bytes PtyPair::receive(std::size_t count, int timeoutMs) {
    Bytes out;
    const long long end = nowMs() + timeoutMs;
    while (out.size() < count) {
        const long long left = end - nowMs();
        if (left <= 0) break;
        std::uint8_t buf[512];
        const DWORD want = static_cast<DWORD>(std::min(sizeof buf, count - out.size()));
        // A read that times out empty does not end the loop as it does on Linux; it repeats until
        // the deadline, so 5 bytes wanted in 50 ms keeps reading until all 5 arrive or 50 ms pass.
        const DWORD n = readSome(buf, want, static_cast<DWORD>(left));
        out.insert(out.end(), buf, buf + n);
    }
    return out;
}

Bytes PtyPair::drain(int quietMs) {
    Bytes out;
    for (;;) {
        std::uint8_t buf[512];
        // `quietMs` bounds the wait for each batch's first byte, so drain ends at the first gap
        // that long; 0 waits 1 ms.
        const DWORD n = readSome(buf, sizeof buf, static_cast<DWORD>(quietMs));
        if (n == 0) break;
        out.insert(out.end(), buf, buf + n);
    }
    return out;
}

// The tool's end seen through a second handle on its terminal: the rate it set, now.
int PtyPair::baudRate() const {
    const std::wstring path(toolTerminal_.begin(), toolTerminal_.end());
    // A second, shared, read-only handle leaves the tool's own handle alone; 0 when it cannot be
    // opened or read.
    HANDLE h = ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                             nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return 0;
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    const int rate = ::GetCommState(h, &dcb) ? static_cast<int>(dcb.BaudRate) : 0;
    ::CloseHandle(h);
    return rate;
}

TempRegistry::TempRegistry() {
    wchar_t temp[MAX_PATH + 1] = {};
    ::GetTempPathW(MAX_PATH + 1, temp);
    std::filesystem::path base(temp);
    // Names are tried with no attempt limit until create_directory makes one.
    for (int attempt = 0; dir_.empty(); ++attempt) {
        const auto candidate =
            base / ("qorkiv-test-" + std::to_string(::GetCurrentProcessId()) + "-" +
                    std::to_string(nowMs()) + "-" + std::to_string(attempt));
        if (std::filesystem::create_directory(candidate)) dir_ = candidate.string();
    }
    if (const char* d = std::getenv("QORKIV_DEVICE_DIR")) hadDir_ = true, oldDir_ = d;
    if (const char* r = std::getenv("QORKIV_REAL_PORTS")) hadReal_ = true, oldReal_ = r;
    // Only the two registry variables are redirected here; XDG_STATE_HOME is left alone.
    SetEnv("QORKIV_DEVICE_DIR", dir_.c_str());
    SetEnv("QORKIV_REAL_PORTS", "0");
}

TempRegistry::~TempRegistry() {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
    // A variable unset before is removed again through a null value.
    SetEnv("QORKIV_DEVICE_DIR", hadDir_ ? oldDir_.c_str() : nullptr);
    SetEnv("QORKIV_REAL_PORTS", hadReal_ ? oldReal_.c_str() : nullptr);
}

// No process or lock: on Windows an entry is served while its port exists.
void TempRegistry::add(const std::string& name, const std::string& path,
                       const std::string& description, const std::string& serial,
                       const std::string& location) {
    std::string content = "path=" + path + "\n";
    if (!description.empty()) content += "description=" + description + "\n";
    if (!serial.empty()) content += "serial=" + serial + "\n";
    if (!location.empty()) content += "location=" + location + "\n";
    writeServed(name + ".port", content);
}

void TempRegistry::writeRaw(const std::string& fileName, const std::string& content) {
    std::ofstream(dir_ + "\\" + fileName, std::ios::binary) << content;
}

void TempRegistry::writeServed(const std::string& fileName, const std::string& content) {
    // No lock is taken, so served and raw files are written alike.
    writeRaw(fileName, content);
}

// Nothing is held per entry, so there is nothing to give up.
void TempRegistry::abandon(const std::string& /*name*/) {}

void TempRegistry::remove(const std::string& name) {
    std::error_code ec;
    std::filesystem::remove(dir_ + "\\" + name + ".port", ec);
}

} // namespace qortest
