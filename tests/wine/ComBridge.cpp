// Linux-side helper of `make windows-test`: pairs of pseudo-terminals joined back to back, so that
// a Windows test under Wine opens one end of a pair as the tool's COM port and plays the device
// on the other. Usage: ComBridge DIR PAIRS. For pair i it makes DIR/i-tool and DIR/i-peer (links
// to the two terminals), holds both terminals open itself (a test closing its end is no hang-up
// for the other), copies bytes between them, prints "ready" once every link exists, and runs
// until it is stopped. Bytes that the other end has no room for are dropped: a pair left
// unread by a finished test must not stop the others.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <termios.h>
#include <unistd.h>
#include <vector>

namespace {

volatile std::sig_atomic_t Stop = 0;

void OnSignal(int) {
    Stop = 1;
}

struct End {
    int Master = -1;
    int Slave = -1; // held open, never read
};

bool MakeEnd(const std::string& link, End* end) {
    end->Master = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (end->Master < 0 || ::grantpt(end->Master) != 0 || ::unlockpt(end->Master) != 0)
        return false;
    const char* name = ::ptsname(end->Master);
    if (!name) return false;
    end->Slave = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (end->Slave < 0) return false;
    termios t{};
    ::tcgetattr(end->Slave, &t);
    ::cfmakeraw(&t);
    ::tcsetattr(end->Slave, TCSANOW, &t);
    ::unlink(link.c_str());
    return ::symlink(name, link.c_str()) == 0;
}

void Copy(int from, int to) {
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(from, buffer, sizeof buffer);
        if (n <= 0) return;
        ssize_t done = 0;
        while (done < n) {
            const ssize_t w = ::write(to, buffer + done, static_cast<size_t>(n - done));
            if (w <= 0) break; // no room: dropped
            done += w;
        }
    }
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: ComBridge DIR PAIRS\n");
        return 2;
    }
    const std::string dir = argv[1];
    const int pairs = std::atoi(argv[2]);
    std::signal(SIGTERM, OnSignal);
    std::signal(SIGINT, OnSignal);
    std::vector<End> ends(static_cast<std::size_t>(2 * pairs));
    for (int i = 0; i < pairs; ++i) {
        if (!MakeEnd(dir + "/" + std::to_string(i) + "-tool", &ends[2 * i]) ||
            !MakeEnd(dir + "/" + std::to_string(i) + "-peer", &ends[2 * i + 1])) {
            std::fprintf(stderr, "ComBridge: cannot make pair %d: %s\n", i, std::strerror(errno));
            return 1;
        }
    }
    std::printf("ready\n");
    std::fflush(stdout);
    std::vector<pollfd> polls;
    for (const End& e : ends)
        polls.push_back({e.Master, POLLIN, 0});
    while (!Stop) {
        if (::poll(polls.data(), polls.size(), -1) < 0) {
            if (errno == EINTR) continue;
            return 1;
        }
        for (std::size_t k = 0; k < polls.size(); ++k)
            if (polls[k].revents & POLLIN) Copy(polls[k].fd, ends[k ^ 1].Master);
    }
    for (int i = 0; i < pairs; ++i) {
        ::unlink((dir + "/" + std::to_string(i) + "-tool").c_str());
        ::unlink((dir + "/" + std::to_string(i) + "-peer").c_str());
    }
    return 0;
}
