// The device layer's own cost: a 1-byte write + 1-byte read round trip through TQorFtdi (and
// so through libqorftd2xx.so) against a peer that echoes every byte at once on a
// pseudo-terminal, next to the same round trip done with raw write/read on the same terminal.
// Prints both times per round trip and their ratio. There is no wire here (the peer answers
// at once): the raw round trip is the reference.
#include "BenchReport.h"
#include "PtyPeer.h"
#include "QorFtdi.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <poll.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr int Trips = 2000;
constexpr int Round = 200; // both kinds alternate, so a slow moment of the machine hits both

// Echoes every byte that arrives on the master, at once.
class Echo {
public:
    explicit Echo(int master) : master_(master), thread_([this] { Run(); }) {}
    ~Echo() {
        stop_ = true;
        thread_.join();
    }

private:
    void Run() {
        std::uint8_t buf[256];
        while (!stop_) {
            pollfd p{master_, POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0) continue;
            const ssize_t n = ::read(master_, buf, sizeof buf);
            if (n <= 0) continue;
            ssize_t done = 0;
            while (done < n) {
                const ssize_t w = ::write(master_, buf + done, static_cast<size_t>(n - done));
                if (w <= 0) break;
                done += w;
            }
        }
    }
    int master_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

} // namespace

int main() {
    qortest::TempRegistry registry;
    qortest::PtyPair pty;
    registry.add("bench", pty.slavePath(), "USB Serial Port");
    Echo echo(pty.master());

    std::uint32_t status = 0;
    TQorFtdi ftdi(nullptr, 0, 9, &status, true, 0, 0);
    if (!ftdi.Open()) {
        std::fprintf(stderr,
                     "bench-device_roundtrip: cannot open the virtual FTDI device (status %u)\n",
                     status);
        return 1;
    }

    std::vector<double> viaFtdi, viaRaw;
    std::uint8_t out = 0, in = 0;
    int failures = 0;
    for (int done = 0; done < Trips; done += Round) {
        // Through TQorFtdi: the line opened by the driver library.
        if (!ftdi.IsOpen() && !ftdi.Open()) return 1;
        for (int i = 0; i < Round; ++i) {
            ++out;
            status = 0;
            const auto t0 = Clock::now();
            const bool ok = ftdi.Write(&out, 1, 0) && ftdi.Read(&in, 1, 0) && in == out;
            viaFtdi.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
            if (!ok) ++failures;
        }
        ftdi.Close();

        // Raw: write and poll + read on the same terminal.
        const int fd = ::open(pty.slavePath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (fd < 0) return 1;
        for (int i = 0; i < Round; ++i) {
            ++out;
            const auto t0 = Clock::now();
            bool ok = ::write(fd, &out, 1) == 1;
            pollfd p{fd, POLLIN, 0};
            ok = ok && ::poll(&p, 1, 1000) == 1 && ::read(fd, &in, 1) == 1 && in == out;
            viaRaw.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
            if (!ok) ++failures;
        }
        ::close(fd);
    }

    const double ftdiUs = Median(viaFtdi), rawUs = Median(viaRaw);
    std::printf("device round trip, 1 byte out + 1 byte back, %d trips each (median):\n", Trips);
    std::printf("  TQorFtdi + libqorftd2xx.so : %8.1f us\n", ftdiUs);
    std::printf("  raw write/poll/read        : %8.1f us\n", rawUs);
    std::printf("  ratio                      : %8.2f\n", rawUs > 0 ? ftdiUs / rawUs : 0.0);
    if (failures) std::printf("  failed round trips         : %d\n", failures);
    bench::Row("device layer round trip (TQorFtdi)", bench::Format("%.1f us", ftdiUs),
               bench::Format("%.1f us raw, no wire", rawUs), rawUs > 0 ? ftdiUs / rawUs : 0.0);
    return failures ? 1 : 0;
}
