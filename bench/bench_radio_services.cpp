// Two figures of the radio services against the simulator, its line paced both ways at
// 115200 bit/s:
// - energy scans per second against what the line allows for one command-41 exchange (frame
//   out and reply in, 10 bits a byte, plus the dongle's time for one scan of 16 channels);
// - discoveries where nobody answers, over 4, 8 and 16 channels, against probes x channels x
//   the read time-out of one reply byte: no probe may wait longer than it should, and the cost
//   grows with the channels and nothing else.
#include "BenchReport.h"
#include "BenchWorld.h"
#include "QorKiv.h"
#include "World.h"

#include <chrono>
#include <cstdio>
#include <string>

namespace {

constexpr double LineRate = 115200;
// F0 03 29 00 out; 'd', length and one byte per channel back.
constexpr double ScanExchangeBytes = 4 + 2 + 16;
constexpr int Scans = 500;
constexpr int ScanRound = 50;
constexpr std::uint8_t ScanRequest[] = {0xF0, 0x03, 0x29, 0x00};
constexpr int Channels = 16;
constexpr int Probes = 5;
constexpr int TimeoutMs = 100;
// The line's read time-out for one byte: the constant plus 5 ms per byte asked.
constexpr double ReadTimeoutMs = TimeoutMs + 5;
// The quiet wait after a request nobody answered: the time-out again.
constexpr double QuietWaitMs = TimeoutMs;
constexpr int Ranges[] = {4, 8, 16};

using Clock = std::chrono::steady_clock;

} // namespace

int main() {
    int status = 0;
    {
        TBenchWorld bench("bench-radio_services");
        qorsim::World& world = bench.World;
        if (!bench.Start()) return 1;
        std::uint32_t word = 0;
        TQorKiv kiv(&word);
        if (!bench.OpenDongle(kiv, word)) return 1;

        // Energy scans, alternating in rounds with raw ones (the same frame out, the reply read
        // in one go), so that a slow moment of the machine hits both alike.
        std::uint8_t energy[Channels];
        int done = 0, rawDone = 0;
        double scanSeconds = 0, rawSeconds = 0;
        for (int round = 0; round < Scans; round += ScanRound) {
            auto begin = Clock::now();
            for (int i = 0; i < ScanRound; ++i)
                if (kiv.ScanEnergy(energy, Channels)) ++done;
            scanSeconds += bench::SecondsSince(begin);
            begin = Clock::now();
            for (int i = 0; i < ScanRound; ++i) {
                std::uint8_t reply[2 + Channels] = {};
                word = 0;
                if (kiv.TQorFtdi::Write(ScanRequest, sizeof ScanRequest, 0) &&
                    kiv.TQorFtdi::Read(reply, sizeof reply, 0) && reply[0] == TQorKiv::ReplyMarker)
                    ++rawDone;
            }
            rawSeconds += bench::SecondsSince(begin);
        }
        const double perSecond = done / scanSeconds;
        const double rawPerSecond = rawDone / rawSeconds;
        const double scanMs = world.timing().scanMs;
        const double lineLimit =
            1.0 / (bench::WireSeconds(ScanExchangeBytes, LineRate) + scanMs / 1000);
        std::printf("energy scans: %d of %d answered in %.3f s: %.1f per second\n", done, Scans,
                    scanSeconds, perSecond);
        std::printf("line limit for one command-41 exchange at 115200 bit/s (22 bytes) with the "
                    "dongle's %.1f ms scan: %.1f per second\n",
                    scanMs, lineLimit);
        std::printf("ratio scans/limit: %.3f (target >= 0.9)\n", perSecond / lineLimit);
        std::printf("raw scan exchanges on the same terminal: %d of %d answered, %.1f per second\n",
                    rawDone, Scans, rawPerSecond);
        bench::Row("energy scans (command 41)", bench::Format("%.1f /s", perSecond),
                   bench::Format("%.1f /s wire + scan", lineLimit), perSecond / lineLimit,
                   bench::Goal::AtLeast, 0.9);
        bench::Row("raw scan exchanges, 4 + 18 bytes", bench::Format("%.1f /s", rawPerSecond),
                   bench::Format("%.1f /s wire + scan", lineLimit), rawPerSecond / lineLimit);
        // A busy machine may lose the odd reply to a time-out; more than that is a fault.
        if (done < Scans * 99 / 100) status = 1;

        // Discoveries nobody answers.
        for (const auto& id : world.remoteIds())
            world.setPowered(id, false);
        kiv.ProbeCount = Probes;
        kiv.SetTimeout(TimeoutMs);
        double perChannel[std::size(Ranges)] = {};
        for (std::size_t r = 0; r < std::size(Ranges); ++r) {
            const int channels = Ranges[r];
            const auto begin = Clock::now();
            const int found = kiv.DiscoverDevices(0, channels - 1);
            const double seconds = bench::SecondsSince(begin);
            const double probing = Probes * channels * ReadTimeoutMs / 1000.0;
            // Before the channel changes, the line is let settle once after the unanswered
            // probes, so that a late reply is never read as the channel command's.
            const double bound = probing + channels * QuietWaitMs / 1000.0;
            perChannel[r] = seconds / channels;
            std::printf(
                "discovery of %2d channels x %d probes, nobody answering: %.3f s, %d found; "
                "probes x channels x read time-out (%.0f ms): %.3f s, ratio %.3f; with one "
                "quiet wait (%.0f ms) per channel: %.3f s, ratio %.3f (target <= 1.05)\n",
                channels, Probes, seconds, found, ReadTimeoutMs, probing, seconds / probing,
                QuietWaitMs, bound, seconds / bound);
            bench::Row("silent discovery, " + std::to_string(channels) + " channels",
                       bench::Format("%.3f s", seconds),
                       bench::Format("%.3f s (probes x time-out + quiet wait) x channels", bound),
                       seconds / bound, bench::Goal::AtMost, 1.05);
            bench::Row("silent discovery, " + std::to_string(channels) + " channels, probes only",
                       bench::Format("%.3f s", seconds),
                       bench::Format("%.3f s probes x channels x time-out", probing),
                       seconds / probing);
            if (found != 0) status = 1;
        }
        // Linear growth: one channel costs the same in the longest scan as in the shortest.
        const double growth = perChannel[std::size(Ranges) - 1] / perChannel[0];
        std::printf("time per channel, 16 channels against 4: %.3f\n", growth);
        bench::Row("silent discovery growth, per channel 16 vs 4",
                   bench::Format("%.1f ms/channel", perChannel[std::size(Ranges) - 1] * 1000),
                   bench::Format("%.1f ms/channel", perChannel[0] * 1000), growth,
                   bench::Goal::AtMost, 1.05);
    }
    return status;
}
