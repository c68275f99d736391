/*
 * Linux side of the test line: a pseudo-terminal pair whose master a test reads and writes as the
 * device, and a temporary registry directory the environment is pointed at. The pair keeps its own
 * descriptor on the slave so the tool can open and close that end freely, and send, receive and
 * drain all work on the master. The registry saves three environment variables on construction,
 * holds an exclusive flock through one open descriptor per served file, and on destruction
 * releases the locks, deletes the directory and restores the variables.
 */
#include "PtyPeer.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <stdexcept>
#include <sys/file.h>
#include <termios.h>
#include <unistd.h>

namespace qortest {

namespace {
long long nowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// Only the listed speed constants map to numbers; any other setting reads as 0.
int rateOf(speed_t s) {
    switch (s) {
    case B110:
        return 110;
    case B300:
        return 300;
    case B1200:
        return 1200;
    case B2400:
        return 2400;
    case B4800:
        return 4800;
    case B9600:
        return 9600;
    case B19200:
        return 19200;
    case B38400:
        return 38400;
    case B57600:
        return 57600;
    case B115200:
        return 115200;
    default:
        return 0;
    }
}
} // namespace

PtyPair::PtyPair() {
    // What posix_openpt does, through open(): the thread sanitizer then knows the master side
    // and, as the kernel does, orders what one end writes before what the other end reads.
    master_ = ::open("/dev/ptmx", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0)
        throw std::runtime_error("no pseudo-terminal");
    char name[128];
    if (ptsname_r(master_, name, sizeof name) != 0) throw std::runtime_error("ptsname");
    slavePath_ = name;
    keepSlave_ = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (keepSlave_ < 0) throw std::runtime_error("slave open");
    termios t{};
    // Raw mode turns off echo and line editing so bytes pass unchanged both ways; the settings
    // stay on the terminal while the held descriptor keeps it open, so the tool's later open sees
    // them.
    tcgetattr(keepSlave_, &t);
    cfmakeraw(&t);
    tcsetattr(keepSlave_, TCSANOW, &t);
}

PtyPair::~PtyPair() {
    if (master_ >= 0) ::close(master_);
    if (keepSlave_ >= 0) ::close(keepSlave_);
}

void PtyPair::unplug() {
    if (master_ >= 0) ::close(master_);
    master_ = -1;
    if (keepSlave_ >= 0) ::close(keepSlave_);
    keepSlave_ = -1;
}

void PtyPair::send(const Bytes& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(master_, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            // EINTR and EAGAIN retry the same write; any other error drops the rest without a
            // report.
            if (errno == EINTR || errno == EAGAIN) continue;
            return;
        }
        done += static_cast<std::size_t>(n);
    }
}

Bytes PtyPair::receive(std::size_t count, int timeoutMs) {
    Bytes out;
    // The deadline covers the whole call: 10 bytes asked in 100 ms with 4 arriving at 30 ms leaves
    // 70 ms for the other 6. A poll time-out, error or end of file returns what was read so far.
    const long long end = nowMs() + timeoutMs;
    while (out.size() < count) {
        long long left = end - nowMs();
        if (left <= 0) break;
        pollfd p{master_, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left)) <= 0) break;
        std::uint8_t buf[512];
        // Never reads past `count`, so later bytes stay queued for the next call.
        ssize_t n = ::read(master_, buf, std::min(sizeof buf, count - out.size()));
        if (n <= 0) break;
        out.insert(out.end(), buf, buf + n);
    }
    return out;
}

Bytes PtyPair::drain(int quietMs) {
    Bytes out;
    for (;;) {
        pollfd p{master_, POLLIN, 0};
        // Each read restarts the quiet wait, so a steady stream keeps drain reading until it
        // pauses.
        if (::poll(&p, 1, quietMs) <= 0) break;
        std::uint8_t buf[512];
        ssize_t n = ::read(master_, buf, sizeof buf);
        if (n <= 0) break;
        out.insert(out.end(), buf, buf + n);
    }
    return out;
}

int PtyPair::baudRate() const {
    termios t{};
    // 0 when the attributes cannot be read.
    if (tcgetattr(master_, &t) != 0) return 0;
    return rateOf(cfgetospeed(&t));
}

TempRegistry::TempRegistry() {
    char tmpl[] = "/tmp/qorkiv-test-XXXXXX";
    if (!mkdtemp(tmpl)) throw std::runtime_error("mkdtemp");
    dir_ = tmpl;
    // Each prior value, and whether it existed at all, is kept so the destructor can restore or
    // unset it.
    if (const char* d = std::getenv("QORKIV_DEVICE_DIR")) hadDir_ = true, oldDir_ = d;
    if (const char* r = std::getenv("QORKIV_REAL_PORTS")) hadReal_ = true, oldReal_ = r;
    if (const char* s = std::getenv("XDG_STATE_HOME")) hadState_ = true, oldState_ = s;
    setenv("QORKIV_DEVICE_DIR", dir_.c_str(), 1);
    setenv("QORKIV_REAL_PORTS", "0", 1);
    setenv("XDG_STATE_HOME", (dir_ + "/state").c_str(), 1);
}

TempRegistry::~TempRegistry() {
    // Closing each held descriptor releases its lock before the directory goes.
    for (const auto& [name, fd] : locks_)
        ::close(fd);
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
    if (hadDir_)
        setenv("QORKIV_DEVICE_DIR", oldDir_.c_str(), 1);
    else
        unsetenv("QORKIV_DEVICE_DIR");
    if (hadReal_)
        setenv("QORKIV_REAL_PORTS", oldReal_.c_str(), 1);
    else
        unsetenv("QORKIV_REAL_PORTS");
    if (hadState_)
        setenv("XDG_STATE_HOME", oldState_.c_str(), 1);
    else
        unsetenv("XDG_STATE_HOME");
}

void TempRegistry::add(const std::string& name, const std::string& path,
                       const std::string& description, const std::string& serial,
                       const std::string& location) {
    // The pid names the serving process; optional fields are written only when not empty.
    std::string content = "path=" + path + "\npid=" + std::to_string(::getpid()) + "\n";
    if (!description.empty()) content += "description=" + description + "\n";
    if (!serial.empty()) content += "serial=" + serial + "\n";
    if (!location.empty()) content += "location=" + location + "\n";
    writeServed(name + ".port", content);
}

void TempRegistry::writeRaw(const std::string& fileName, const std::string& content) {
    std::ofstream(dir_ + "/" + fileName, std::ios::binary) << content;
}

void TempRegistry::writeServed(const std::string& fileName, const std::string& content) {
    writeRaw(fileName, content);
    auto found = locks_.find(fileName);
    // A flock belongs to each open of the file, so the old descriptor's lock would make the new
    // non-blocking request fail unless it is closed first; a lock held by anyone else still makes
    // this throw.
    if (found != locks_.end()) ::close(found->second);
    const int fd = ::open((dir_ + "/" + fileName).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 || ::flock(fd, LOCK_EX | LOCK_NB) != 0) throw std::runtime_error("registry lock");
    locks_[fileName] = fd;
}

void TempRegistry::abandon(const std::string& name) {
    const auto found = locks_.find(name + ".port");
    // A name with no held lock is ignored.
    if (found == locks_.end()) return;
    ::close(found->second);
    locks_.erase(found);
}

void TempRegistry::remove(const std::string& name) {
    abandon(name);
    std::error_code ec;
    // A missing file is not an error here.
    std::filesystem::remove(dir_ + "/" + name + ".port", ec);
}

} // namespace qortest
