// Two figures of the radio services against the simulator, its line paced at 115200 bit/s:
// - energy scans per second against what the line allows for one command-41 exchange
//   (frame out and reply in, 10 bits a byte);
// - a 16-channel discovery where nobody answers against probes x channels x the read time-out
//   of one reply byte: no probe may wait longer than it should.
#include "BenchWorld.h"
#include "QorKiv.h"
#include "World.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

constexpr double BitsPerByte = 10; // start bit, 8 data bits, stop bit
constexpr double LineRate = 115200;
// F0 03 29 00 out; 'd', length and one byte per channel back.
constexpr double ScanExchangeBytes = 4 + 2 + 16;
constexpr int Scans = 500;
constexpr int Channels = 16;
constexpr int Probes = 5;
constexpr int TimeoutMs = 100;
// The line's read time-out for one byte: the constant plus 5 ms per byte asked.
constexpr double ReadTimeoutMs = TimeoutMs + 5;

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point begin) {
    return std::chrono::duration<double>(Clock::now() - begin).count();
}

} // namespace

int main() {
    int status = 0;
    {
        TBenchWorld bench("bench-radio_services");
        qorsim::World& world = bench.World;
        if (!bench.Start()) return 1;
        std::uint32_t word = 0;
        TQorKiv kiv(nullptr, 3000, 5, &word, true, 0, 0);
        if (!bench.OpenDongle(kiv, word)) return 1;

        // Energy scans.
        std::uint8_t energy[Channels];
        int done = 0;
        auto begin = Clock::now();
        for (int i = 0; i < Scans; ++i)
            if (kiv.ScanEnergy(energy, Channels)) ++done;
        const double scanSeconds = SecondsSince(begin);
        const double perSecond = done / scanSeconds;
        const double lineLimit = LineRate / (ScanExchangeBytes * BitsPerByte);
        std::printf("energy scans: %d of %d answered in %.3f s: %.1f per second\n", done, Scans,
                    scanSeconds, perSecond);
        std::printf("line limit for one command-41 exchange at 115200 bit/s: %.1f per second\n",
                    lineLimit);
        std::printf("ratio scans/limit: %.3f (target >= 0.9)\n", perSecond / lineLimit);
        if (done != Scans) status = 1;

        // A discovery nobody answers.
        for (const auto& id : world.remoteIds())
            world.setPowered(id, false);
        kiv.ProbeCount = Probes;
        kiv.SetTimeout(TimeoutMs);
        begin = Clock::now();
        const int found = kiv.DiscoverDevices(0, Channels - 1);
        const double scanTime = SecondsSince(begin);
        const double bound = Probes * Channels * ReadTimeoutMs / 1000.0;
        std::printf("discovery of %d channels x %d probes, nobody answering: %.3f s, %d found\n",
                    Channels, Probes, scanTime, found);
        std::printf("probes x channels x read time-out (%.0f ms): %.3f s\n", ReadTimeoutMs, bound);
        std::printf("ratio discovery/bound: %.3f (target <= 1.05)\n", scanTime / bound);
        if (found != 0) status = 1;
    }
    return status;
}
