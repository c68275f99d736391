/*
 * Implements TSerialLine on POSIX terminal device nodes, with Linux ioctls and sysfs. Open opens
 * the node without blocking, checks that it is a terminal, takes an exclusive flock and TIOCEXCL,
 * sets raw 8N1 at 9600 and asks FTDI chips for low latency. Because the descriptor never blocks,
 * Read and Write turn the stored TLineTimeouts into deadlines and wait through WaitFor with ppoll.
 * Both set HungUp_ when the other side is gone. Pty_ is fixed once at open and makes break, drain
 * and output purge do nothing, while the modem-line calls fail. IsHeld and IsTerminalPath are
 * static probes that work on a path without opening a line.
 */
#include "SerialLine.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <linux/serial.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;
// Means "no limit": WaitFor passes a null timeout to ppoll for it instead of computing a remaining
// time.
constexpr Clock::time_point Never = Clock::time_point::max();
// The all-ones value that the timeout fields use as a marker, as in Read's special cases.
constexpr std::uint32_t MaxDword = 0xFFFFFFFFu;

// Takes a 64-bit count so that a multiplier times a long length does not wrap. Example: multiplier
// 2, length 100 and constant 50 give 250 ms after `from`.
Clock::time_point After(Clock::time_point from, std::uint64_t ms) {
    return from + std::chrono::milliseconds(ms);
}

// Waits for `events` on `fd` until `deadline` (Never: no limit). Returns the poll result
// events, 0 when the deadline passed with nothing, -1 on a poll failure. A deadline already
// past still looks once, so that what has arrived in time is not missed.
int WaitFor(int fd, short events, Clock::time_point deadline) {
    // Loops only to restart after EINTR, and the time left is recomputed from the deadline each
    // pass, so a signal does not stretch the wait.
    for (;;) {
        pollfd p{fd, events, 0};
        timespec ts{};
        timespec* tsp = nullptr;
        if (deadline != Never) {
            const auto left = deadline - Clock::now();
            // A deadline already reached leaves ts at zero, so ppoll checks once without blocking.
            if (left > Clock::duration::zero()) {
                const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
                ts.tv_sec = static_cast<time_t>(ns / 1000000000);
                ts.tv_nsec = static_cast<long>(ns % 1000000000);
            }
            tsp = &ts;
        }
        const int r = ::ppoll(&p, 1, tsp, nullptr);
        if (r < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        if (r == 0) return 0;
        // revents may also carry POLLHUP, POLLERR or POLLNVAL, which were never asked for, so
        // callers test each bit.
        return p.revents;
    }
}

struct RateEntry {
    std::uint32_t rate;
    speed_t code;
};

// These are the only rates SetFormat accepts; any other rate, such as 14400, makes SpeedOf fail.
constexpr RateEntry Rates[] = {
    {50, B50},           {75, B75},           {110, B110},         {134, B134},
    {150, B150},         {200, B200},         {300, B300},         {600, B600},
    {1200, B1200},       {1800, B1800},       {2400, B2400},       {4800, B4800},
    {9600, B9600},       {19200, B19200},     {38400, B38400},     {57600, B57600},
    {115200, B115200},   {230400, B230400},   {460800, B460800},   {500000, B500000},
    {576000, B576000},   {921600, B921600},   {1000000, B1000000}, {1152000, B1152000},
    {1500000, B1500000}, {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000},
    {3500000, B3500000}, {4000000, B4000000},
};

// Linear search that leaves *code untouched when the rate is not in the table.
bool SpeedOf(std::uint32_t rate, speed_t* code) {
    for (const auto& e : Rates)
        if (e.rate == rate) {
            *code = e.code;
            return true;
        }
    return false;
}

// Reverse lookup used by GetFormat; a speed that is not in the table reads as rate 0.
std::uint32_t RateOf(speed_t code) {
    for (const auto& e : Rates)
        if (e.code == code) return e.rate;
    return 0;
}

// Open calls this once, on the number of the device the node stands for (st_rdev), to set Pty_.
bool IsPtySlaveDevice(dev_t rdev) {
    const unsigned m = major(rdev);
    return m >= 136 && m <= 143; // UNIX98_PTY_SLAVE_MAJOR and its seven followers
}

// The kernel name of a terminal device node (ttyUSB0 for /dev/ttyUSB0 or a symlink to it).
std::string KernelName(const std::string& path) {
    // realpath resolves symlinks, so a by-id link yields the name of the real node; if it fails,
    // the path is used as given. Its buffer is allocated and must be freed after the copy.
    char* real = ::realpath(path.c_str(), nullptr);
    std::string r = real ? real : path;
    std::free(real);
    const auto slash = r.rfind('/');
    return slash == std::string::npos ? r : r.substr(slash + 1);
}

// Gives the last part of a symlink's target, for example "ftdi_sio" for a driver link. It returns
// empty when the link cannot be read or is empty.
std::string ReadLinkBase(const std::string& link) {
    char buf[PATH_MAX];
    // Keeps one byte back for the terminator, which readlink does not write.
    const ssize_t n = ::readlink(link.c_str(), buf, sizeof buf - 1);
    if (n <= 0) return {};
    buf[n] = 0;
    const char* slash = std::strrchr(buf, '/');
    return slash ? slash + 1 : buf;
}

// Reads at most 255 bytes of a small attribute file and trims trailing newlines and spaces, so
// "4:64\n" becomes "4:64".
bool ReadSmallFile(const std::string& path, std::string* out) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    char buf[256];
    const ssize_t n = ::read(fd, buf, sizeof buf - 1);
    ::close(fd);
    if (n < 0) return false;
    out->assign(buf, static_cast<std::size_t>(n));
    while (!out->empty() && (out->back() == '\n' || out->back() == ' '))
        out->pop_back();
    return true;
}

// A pseudo-terminal or closed descriptor reports failure here, unlike SetBreak and Drain, which
// pretend to succeed.
bool ModemBit(int fd, bool pty, int bit, bool on) {
    if (fd < 0 || pty) return false;
    return ::ioctl(fd, on ? TIOCMBIS : TIOCMBIC, &bit) == 0;
}

} // namespace

std::unique_ptr<TSerialLine> TSerialLine::Open(const std::string& path, TLineOpenError* error) {
    TLineOpenError dummy;
    // The caller's slot or a local one, so every path below can assign err without checking.
    TLineOpenError& err = error ? *error : dummy;
    err = TLineOpenError::None;
    if (path.empty()) {
        err = TLineOpenError::NotFound;
        return nullptr;
    }
    // O_NONBLOCK keeps open from waiting for carrier and lets Read and Write keep their own
    // deadlines. O_NOCTTY keeps the line from becoming this process's controlling terminal.
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        err = (errno == ENOENT || errno == ENXIO || errno == ENODEV) ? TLineOpenError::NotFound
              : errno == EBUSY                                       ? TLineOpenError::Busy
                                                                     : TLineOpenError::Failed;
        return nullptr;
    }
    struct stat st {};
    // Rejects files, pipes and character devices that are not terminals; /dev/null, for instance,
    // passes S_ISCHR but fails isatty.
    if (::fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode) || !::isatty(fd)) {
        ::close(fd);
        err = TLineOpenError::NotTerminal;
        return nullptr;
    }
    // This advisory lock is what IsHeld looks for. A second Open on the same node from any process
    // that uses this class fails here with Busy.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        err = TLineOpenError::Busy;
        return nullptr;
    }
    ::ioctl(fd, TIOCEXCL);

    // From here TIOCEXCL is set, so every failure path clears it with TIOCNXCL before closing.
    termios t{};
    if (::tcgetattr(fd, &t) != 0) {
        ::ioctl(fd, TIOCNXCL);
        ::close(fd);
        err = TLineOpenError::Failed;
        return nullptr;
    }
    ::cfmakeraw(&t);
    // Even after cfmakeraw, these bits are forced to 8N1 with no hardware flow control. CLOCAL
    // ignores the modem status lines and CREAD turns the receiver on.
    t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS | CMSPAR);
    t.c_cflag |= CS8 | CLOCAL | CREAD;
    t.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY | INPCK);
    // With VMIN and VTIME both zero, read returns at once with whatever is queued, and all waiting
    // happens in WaitFor.
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
    ::cfsetispeed(&t, B9600);
    ::cfsetospeed(&t, B9600);
    if (::tcsetattr(fd, TCSANOW, &t) != 0) {
        ::ioctl(fd, TIOCNXCL);
        ::close(fd);
        err = TLineOpenError::Failed;
        return nullptr;
    }
    ::tcflush(fd, TCIFLUSH); // nothing stale from before this open is read
    // Pty_ is decided here from st_rdev and never checked again.
    std::unique_ptr<TSerialLine> line(new TSerialLine(fd, path, IsPtySlaveDevice(st.st_rdev)));
    // Best effort: Open succeeds whatever this manages.
    line->AskLowLatency();
    return line;
}

TSerialLine::TSerialLine(int fd, std::string path, bool pty)
    : Fd_(fd), Path_(std::move(path)), Pty_(pty) {}

TSerialLine::~TSerialLine() {
    if (Fd_ >= 0) {
        // The exclusive mode belongs to the tty, not to this descriptor: give it back, or the
        // next open by a normal user would be refused while anyone still holds the terminal.
        ::ioctl(Fd_, TIOCNXCL);
        ::close(Fd_);
    }
}

// ftdi_sio turns ASYNC_LOW_LATENCY into a 1 ms latency timer; without it the chip holds a
// short reply back for up to 16 ms. Needs no privilege; a refusal is ignored.
void TSerialLine::AskLowLatency() {
    // A pseudo-terminal has no driver to tune.
    if (Pty_) return;
    const std::string name = KernelName(Path_);
    // Only ports bound to ftdi_sio are touched; every other driver keeps its settings.
    if (ReadLinkBase("/sys/class/tty/" + name + "/device/driver") != "ftdi_sio") return;
    serial_struct ss{};
    if (::ioctl(Fd_, TIOCGSERIAL, &ss) != 0) return;
    // If the flag is already set, nothing is written back.
    if (ss.flags & ASYNC_LOW_LATENCY) return;
    ss.flags |= ASYNC_LOW_LATENCY;
    ::ioctl(Fd_, TIOCSSERIAL, &ss);
}

// Always succeeds; termios is not touched, and only later Read and Write calls see the new values.
bool TSerialLine::SetTimeouts(const TLineTimeouts& timeouts) {
    Timeouts_ = timeouts; // applied by Read and Write themselves
    return true;
}

// All checks come before tcsetattr, so a rejected format, such as DataBits 9 or rate 14400, leaves
// the line as it was.
bool TSerialLine::SetFormat(const TLineFormat& format) {
    speed_t code;
    if (!SpeedOf(format.Rate, &code)) return false;
    if (format.DataBits < 5 || format.DataBits > 8) return false;
    if (format.StopBits != 1 && format.StopBits != 2) return false;
    termios t{};
    if (::tcgetattr(Fd_, &t) != 0) return false;
    // Clears the same bits Open does and rebuilds them from `format`, so no earlier setting leaks
    // through.
    t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS | CMSPAR);
    switch (format.DataBits) {
    case 5:
        t.c_cflag |= CS5;
        break;
    case 6:
        t.c_cflag |= CS6;
        break;
    case 7:
        t.c_cflag |= CS7;
        break;
    // Only 8 reaches this branch, because the range was checked above.
    default:
        t.c_cflag |= CS8;
        break;
    }
    // The letters are n none, o odd, e even, m mark and s space. With CMSPAR the parity bit is
    // fixed: PARODD gives mark and no PARODD gives space. Any other letter, uppercase included,
    // fails before tcsetattr.
    switch (format.Parity) {
    case 'n':
        break;
    case 'o':
        t.c_cflag |= PARENB | PARODD;
        break;
    case 'e':
        t.c_cflag |= PARENB;
        break;
    case 'm':
        t.c_cflag |= PARENB | PARODD | CMSPAR;
        break;
    case 's':
        t.c_cflag |= PARENB | CMSPAR;
        break;
    default:
        return false;
    }
    if (format.StopBits == 2) t.c_cflag |= CSTOPB;
    if (format.RtsCts) t.c_cflag |= CRTSCTS;
    t.c_cflag |= CLOCAL | CREAD;
    ::cfsetispeed(&t, code);
    ::cfsetospeed(&t, code);
    // TCSANOW applies the change even while output is queued; call Drain first if pending bytes
    // must leave in the old format.
    return ::tcsetattr(Fd_, TCSANOW, &t) == 0;
}

// Mirrors SetFormat's encoding so that SetRate can round-trip the current state.
bool TSerialLine::GetFormat(TLineFormat* format) const {
    termios t{};
    if (!format || ::tcgetattr(Fd_, &t) != 0) return false;
    TLineFormat f;
    // Rate is 0 when the output speed is not in the table.
    f.Rate = RateOf(::cfgetospeed(&t));
    switch (t.c_cflag & CSIZE) {
    case CS5:
        f.DataBits = 5;
        break;
    case CS6:
        f.DataBits = 6;
        break;
    case CS7:
        f.DataBits = 7;
        break;
    default:
        f.DataBits = 8;
        break;
    }
    if (!(t.c_cflag & PARENB))
        f.Parity = 'n';
    else if (t.c_cflag & CMSPAR)
        f.Parity = (t.c_cflag & PARODD) ? 'm' : 's';
    else
        f.Parity = (t.c_cflag & PARODD) ? 'o' : 'e';
    f.StopBits = (t.c_cflag & CSTOPB) ? 2 : 1;
    f.RtsCts = (t.c_cflag & CRTSCTS) != 0;
    *format = f;
    return true;
}

// Read-modify-write: the other fields stay as they are, and a rate outside the table fails with
// the line unchanged.
bool TSerialLine::SetRate(std::uint32_t rate) {
    TLineFormat f;
    if (!GetFormat(&f)) return false;
    f.Rate = rate;
    return SetFormat(f);
}

bool TSerialLine::Read(void* buffer, std::uint32_t length, std::uint32_t* done) {
    std::uint32_t dummy;
    // got is zeroed before any early return, so the caller always sees a count.
    std::uint32_t& got = done ? *done : dummy;
    got = 0;
    // A zero length succeeds at once without waiting, even on a hung-up line.
    if (length == 0) return true;
    if (!buffer) return false;
    auto* p = static_cast<std::uint8_t*>(buffer);
    // Copied, so that the rules stay the same for the whole call.
    const TLineTimeouts t = Timeouts_;
    const auto start = Clock::now();

    // By default there is no limit: with all fields zero, or only an interval set, the read waits
    // until `length` bytes arrive.
    Clock::time_point total = Never;
    bool returnWhenAny = false;
    // The gap timer starts only after the first byte; both 0 and MaxDword turn it off.
    bool useInterval = t.ReadInterval != 0 && t.ReadInterval != MaxDword;
    if (t.ReadInterval == MaxDword && t.ReadMultiplier == 0 && t.ReadConstant == 0) {
        total = start; // return at once with what is there
        returnWhenAny = true;
    } else if (t.ReadInterval == MaxDword && t.ReadMultiplier == MaxDword && t.ReadConstant != 0 &&
               t.ReadConstant != MaxDword) {
        total = After(start, t.ReadConstant); // wait for the first byte only
        returnWhenAny = true;
    } else if (t.ReadMultiplier != 0 || t.ReadConstant != 0) {
        // Example: multiplier 1, constant 100 and length 20 give a deadline 120 ms after start.
        total = After(start, std::uint64_t(t.ReadMultiplier) * length + t.ReadConstant);
    }

    // Read only once got > 0, so its zero initial value is never used.
    Clock::time_point lastByte{};
    while (got < length) {
        Clock::time_point deadline = total;
        // Takes the earlier deadline. With interval 10 and a 500 ms total, a 10 ms silence after
        // any byte ends the read early.
        if (got > 0 && useInterval) deadline = std::min(deadline, After(lastByte, t.ReadInterval));
        const int ev = WaitFor(Fd_, POLLIN, deadline);
        if (ev < 0) return false;
        if (ev == 0) return true; // a time-out ends the read normally, with fewer bytes
        if (ev & POLLIN) {
            // A non-blocking read may return fewer bytes than asked; the loop goes back to wait
            // for the rest.
            const ssize_t n = ::read(Fd_, p + got, length - got);
            if (n > 0) {
                got += static_cast<std::uint32_t>(n);
                lastByte = Clock::now();
                // In the two "any" modes the call ends after the first chunk, which may hold
                // several bytes.
                if (returnWhenAny) return true;
                continue;
            }
            // With nothing to read after all, the loop waits again with the same deadline.
            if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
            // Readable yet nothing to read (0), or EIO: the other side has gone.
            HungUp_ = true;
            return false;
        }
        // An invalid descriptor fails without marking the line hung up.
        if (ev & POLLNVAL) return false;
        // POLLHUP / POLLERR without data.
        HungUp_ = true;
        return false;
    }
    return true;
}

bool TSerialLine::Write(const void* buffer, std::uint32_t length, std::uint32_t* done) {
    std::uint32_t dummy;
    std::uint32_t& put = done ? *done : dummy;
    put = 0;
    if (length == 0) return true;
    if (!buffer) return false;
    const auto* p = static_cast<const std::uint8_t*>(buffer);
    const TLineTimeouts t = Timeouts_;
    // With no limit, Write waits for room until every byte is queued.
    Clock::time_point total = Never;
    if (t.WriteMultiplier != 0 || t.WriteConstant != 0)
        total = After(Clock::now(), std::uint64_t(t.WriteMultiplier) * length + t.WriteConstant);
    // Partial writes are normal on a non-blocking descriptor; the loop continues from where the
    // last one stopped.
    while (put < length) {
        const ssize_t n = ::write(Fd_, p + put, length - put);
        if (n > 0) {
            put += static_cast<std::uint32_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        // A full queue waits for room until the total deadline, and one already past is still
        // checked once.
        if (n < 0 && errno == EAGAIN) {
            const int ev = WaitFor(Fd_, POLLOUT, total);
            if (ev == 0) return true; // write time-out: fewer bytes, not a failure
            if (ev < 0 || (ev & POLLNVAL)) return false;
            if (ev & POLLOUT) continue;
            // POLLHUP or POLLERR without POLLOUT means the other side has gone.
            HungUp_ = true;
            return false;
        }
        // Any other error fails, but only EIO marks the line hung up.
        if (n < 0 && errno == EIO) HungUp_ = true;
        return false;
    }
    return true;
}

bool TSerialLine::Purge(bool input, bool output) {
    // What was written to a pseudo-terminal has reached the other side already (it waits in
    // the peer's input); flushing "output" there would take it back from the peer.
    if (Pty_) output = false;
    // Nothing to flush counts as success; this includes a pty asked only for output.
    if (!input && !output) return true;
    const int which = input && output ? TCIOFLUSH : input ? TCIFLUSH : TCOFLUSH;
    return ::tcflush(Fd_, which) == 0;
}

// tcdrain blocks until queued output has been sent; a pseudo-terminal returns true at once.
bool TSerialLine::Drain() {
    if (Pty_) return true;
    return ::tcdrain(Fd_) == 0;
}

bool TSerialLine::SetBreak(bool on) {
    if (Pty_) return true; // a pseudo-terminal has no break: succeed and do nothing
    return ::ioctl(Fd_, on ? TIOCSBRK : TIOCCBRK) == 0;
}

bool TSerialLine::SetDtr(bool on) {
    return ModemBit(Fd_, Pty_, TIOCM_DTR, on);
}

bool TSerialLine::SetRts(bool on) {
    return ModemBit(Fd_, Pty_, TIOCM_RTS, on);
}

// Only CTS, DSR, RI and CD are reported, translated to the class's Modem* bits; a pseudo-terminal
// fails.
bool TSerialLine::GetModemBits(int* bits) const {
    int lines = 0;
    if (!bits || Pty_ || ::ioctl(Fd_, TIOCMGET, &lines) != 0) return false;
    *bits = ((lines & TIOCM_CTS) ? ModemCts : 0) | ((lines & TIOCM_DSR) ? ModemDsr : 0) |
            ((lines & TIOCM_RI) ? ModemRing : 0) | ((lines & TIOCM_CD) ? ModemRlsd : 0);
    return true;
}

// FIONREAD gives the bytes waiting to be read, or -1 when the ioctl fails.
int TSerialLine::RxCount() const {
    int n = 0;
    if (::ioctl(Fd_, FIONREAD, &n) != 0) return -1;
    return n;
}

// TIOCOUTQ gives the bytes not yet sent, or -1 on failure.
int TSerialLine::TxCount() const {
    int n = 0;
    if (::ioctl(Fd_, TIOCOUTQ, &n) != 0) return -1;
    return n;
}

// Static: it reports a flock held by any process, this one included, on the node's inode.
bool TSerialLine::IsHeld(const std::string& path) {
    struct stat st {};
    if (path.empty() || ::stat(path.c_str(), &st) != 0) return false;
    // /proc/locks names every flock by the device and inode it is on.
    if (FILE* f = std::fopen("/proc/locks", "re")) {
        char line[512];
        bool held = false;
        while (!held && std::fgets(line, sizeof line, f)) {
            if (std::strstr(line, "->")) continue; // a waiter, not a holder
            char kind[32] = {};
            unsigned maj = 0, min = 0;
            unsigned long long ino = 0;
            // Parses lines such as "1: FLOCK  ADVISORY  WRITE 1234 00:05:87 0 EOF", skipping the
            // type and access columns and the pid, with the device numbers in hex.
            if (std::sscanf(line, "%*[^:]: %31s %*s %*s %*s %x:%x:%llu", kind, &maj, &min, &ino) !=
                4)
                continue;
            // Compares st_dev, the filesystem holding the node, not the device the node stands
            // for.
            if (std::strcmp(kind, "FLOCK") == 0 && maj == major(st.st_dev) &&
                min == minor(st.st_dev) && ino == static_cast<unsigned long long>(st.st_ino))
                held = true;
        }
        std::fclose(f);
        return held;
    }
    // No /proc: try the lock itself on a quiet descriptor.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    // EBUSY means the tty refused the open, as TIOCEXCL does, so the node counts as held.
    if (fd < 0) return errno == EBUSY;
    // If the lock is taken here, close drops it again at once.
    const bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd);
    return held;
}

// Static and ordered from cheapest to costliest: pty majors, the two excluded nodes, the sysfs
// subsystem link, the tty class dev file, and last an open with isatty.
bool TSerialLine::IsTerminalPath(const std::string& path) {
    struct stat st {};
    if (path.empty() || ::stat(path.c_str(), &st) != 0 || !S_ISCHR(st.st_mode)) return false;
    if (IsPtySlaveDevice(st.st_rdev)) return true;
    const unsigned maj = major(st.st_rdev), min = minor(st.st_rdev);
    if (maj == 5 && (min == 0 || min == 2)) return false; // /dev/tty, /dev/ptmx
    char sys[64];
    // For device 4:64 this reads "/sys/dev/char/4:64/subsystem".
    std::snprintf(sys, sizeof sys, "/sys/dev/char/%u:%u/subsystem", maj, min);
    const std::string subsystem = ReadLinkBase(sys);
    // Any subsystem that is found decides, with no later fallback.
    if (!subsystem.empty()) return subsystem == "tty";
    std::string probe;
    // The dev file holds "major:minor" in decimal, which must match the node's own numbers.
    if (ReadSmallFile("/sys/class/tty/" + KernelName(path) + "/dev", &probe))
        return probe == std::to_string(maj) + ":" + std::to_string(min);
    // No sysfs: ask the device itself.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    // EBUSY counts as a terminal, because only an exclusive tty refuses in this way.
    if (fd < 0) return errno == EBUSY;
    const bool tty = ::isatty(fd);
    ::close(fd);
    return tty;
}
