/*
 * Implements the tool's end of a simulated serial line over a POSIX descriptor. The constructor
 * opens the terminal and sets it raw at the requested rate. write drops pending input and then
 * sends every byte, while read and drain collect replies under poll deadlines. Free helpers build
 * dongle frames with byte escaping and turn programming-file text into record frames.
 */
#include "ToolLine.h"

#include "PtyPeer.h"

#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace simtest {

namespace {

// Rates not listed here fall back to 9600 without any error.
speed_t SpeedOf(int rate) {
    switch (rate) {
    case 1200:
        return B1200;
    case 2400:
        return B2400;
    case 4800:
        return B4800;
    case 9600:
        return B9600;
    case 19200:
        return B19200;
    case 38400:
        return B38400;
    case 57600:
        return B57600;
    case 115200:
        return B115200;
    default:
        return B9600;
    }
}

// Uses the steady clock so read deadlines are unaffected by changes to the wall clock.
long long NowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

} // namespace

// When open fails, fd_ stays negative, setup is skipped and isOpen() returns false.
ToolLine::ToolLine(const std::string& path, int rate) {
    fd_ = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd_ < 0) return;
    termios t{};
    ::tcgetattr(fd_, &t);
    ::cfmakeraw(&t);
    // cfmakeraw turns off echo, line editing and byte translation so frames pass byte for byte.
    // CLOCAL ignores modem lines and CREAD enables the receiver. The final flush drops anything
    // queued before setup.
    t.c_cflag |= CLOCAL | CREAD;
    ::cfsetispeed(&t, SpeedOf(rate));
    ::cfsetospeed(&t, SpeedOf(rate));
    ::tcsetattr(fd_, TCSANOW, &t);
    ::tcflush(fd_, TCIOFLUSH);
}

ToolLine::~ToolLine() {
    if (fd_ >= 0) ::close(fd_);
}

// Changes only the speed and keeps the raw settings, for when the far end switches rate, such as a
// boot loader at 9600.
void ToolLine::setRate(int rate) {
    termios t{};
    ::tcgetattr(fd_, &t);
    ::cfsetispeed(&t, SpeedOf(rate));
    ::cfsetospeed(&t, SpeedOf(rate));
    ::tcsetattr(fd_, TCSANOW, &t);
}

void ToolLine::write(const Bytes& bytes) {
    // As the transports do: stale input never mixes into the next reply.
    ::tcflush(fd_, TCIFLUSH);
    // Loops over partial writes and stops quietly on the first error.
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
        if (n <= 0) return;
        done += static_cast<std::size_t>(n);
    }
}

// One deadline covers the whole read rather than each poll, so the call never waits much past
// timeoutMs. On timeout it returns what arrived. Each read asks for at most the bytes still
// wanted, leaving later bytes queued for the next call.
Bytes ToolLine::read(std::size_t count, int timeoutMs) {
    Bytes out;
    const long long end = NowMs() + timeoutMs;
    while (out.size() < count) {
        const long long left = end - NowMs();
        if (left <= 0) break;
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left)) <= 0) break;
        std::uint8_t buf[512];
        const ssize_t n = ::read(fd_, buf, std::min(sizeof buf, count - out.size()));
        if (n <= 0) break;
        out.insert(out.end(), buf, buf + n);
    }
    return out;
}

// Has no overall limit: it ends only when quietMs pass with nothing arriving.
Bytes ToolLine::drain(int quietMs) {
    Bytes out;
    for (;;) {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, quietMs) <= 0) break;
        std::uint8_t buf[512];
        const ssize_t n = ::read(fd_, buf, sizeof buf);
        if (n <= 0) break;
        out.insert(out.end(), buf, buf + n);
    }
    return out;
}

// L counts the unescaped bytes after F0: 2 for the header, plus 1 for the target and the data
// length. Frame(31, 0) gives F0 03 1F 00. Data bytes EF and F0 are sent as EF 00 and EF 01,
// without changing L.
Bytes Frame(std::uint8_t command, int target, const Bytes& data) {
    Bytes f{0xF0, static_cast<std::uint8_t>(2 + (target >= 0 ? 1 : 0) + data.size()), command};
    if (target >= 0) f.push_back(static_cast<std::uint8_t>(target));
    for (std::uint8_t b : data) {
        if (b == 0xEF || b == 0xF0) {
            f.push_back(0xEF);
            f.push_back(b == 0xEF ? 0x00 : 0x01);
        } else {
            f.push_back(b);
        }
    }
    return f;
}

std::string Hex(const Bytes& bytes) {
    return qortest::hex(bytes);
}

Bytes Join(const Bytes& a, const Bytes& b) {
    Bytes out = a;
    out.insert(out.end(), b.begin(), b.end());
    return out;
}

std::vector<std::string> RecordLines(const std::string& file) {
    std::vector<std::string> lines;
    // The first CRLF ends the header, and each record line ends with CRLF.
    std::size_t pos = file.find("\r\n") + 2; // past the header
    while (pos < file.size()) {
        const std::size_t end = file.find("\r\n", pos);
        lines.push_back(file.substr(pos, end - pos));
        pos = end + 2;
    }
    return lines;
}

// The first two characters are copied as raw bytes; each following hex pair gives one byte, and a
// trailing odd character is dropped.
Bytes RecordFrame(const std::string& line) {
    Bytes f{static_cast<std::uint8_t>(line[0]), static_cast<std::uint8_t>(line[1])};
    for (std::size_t i = 2; i + 1 < line.size(); i += 2)
        f.push_back(static_cast<std::uint8_t>(std::stoi(line.substr(i, 2), nullptr, 16)));
    return f;
}

} // namespace simtest
