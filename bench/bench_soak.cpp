// Monitor soak: 100,000 ticks of the status timer (link supervision, energy, link quality) as
// fast as the simulated dongle answers, with about 1 % of its reply bytes corrupted and a hop
// forced every 1000 ticks by an interferer on the pair's channel. Prints resident memory at
// the start, after a warm-up and at the end, the ticks, hops and status words seen, and exits
// with 1 when memory grew beyond a small margin after the warm-up or a tick left a status word
// a dongle exchange cannot leave.
//
//   bench-soak [--cycles N] [--hop-every N] [--rate R] [--seed S]
#include "BenchReport.h"
#include "PtyPeer.h"
#include "SoakLoop.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Growth allowed between the end of the warm-up and the end: heap pages that come and go.
constexpr long MarginKb = 512;

} // namespace

int main(int argc, char** argv) {
    faulttest::TSoakOptions options;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string name = argv[i];
        const char* value = argv[i + 1];
        if (name == "--cycles")
            options.Cycles = std::atoi(value);
        else if (name == "--hop-every")
            options.HopEvery = std::atoi(value);
        else if (name == "--rate")
            options.CorruptRate = std::atof(value);
        else if (name == "--seed")
            options.Seed = static_cast<std::uint32_t>(std::atol(value));
        else {
            std::fprintf(stderr, "usage: %s [--cycles N] [--hop-every N] [--rate R] [--seed S]\n",
                         argv[0]);
            return 2;
        }
    }
    if (options.Cycles <= 0 || options.CorruptRate < 0 || options.CorruptRate > 0.01) {
        std::fprintf(stderr, "cycles must be positive and the rate at most 0.01\n");
        return 2;
    }

    qortest::TempRegistry registry;
    qorsim::World world;
    world.setRovingInterferer(false);
    std::string error;
    if (!world.start(registry.dir(), &error)) {
        std::fprintf(stderr, "simulator: %s\n", error.c_str());
        return 1;
    }

    const long startKb = faulttest::ResidentKb();
    long warmKb = -1, lastKb = -1;
    const int warmUp = options.Cycles / 10;
    options.ProgressEvery = std::max(1, options.Cycles / 10);
    options.Progress = [&](int cycle) {
        const long now = faulttest::ResidentKb();
        if (cycle == warmUp || warmKb < 0) warmKb = now;
        lastKb = now;
        std::printf("  cycle %7d  RSS %ld kB\n", cycle, now);
        std::fflush(stdout);
    };
    std::printf("monitor soak: %d ticks, %.2f %% of reply bytes corrupted, a hop forced every %d\n",
                options.Cycles, options.CorruptRate * 100, options.HopEvery);
    std::printf("  RSS at start     %ld kB\n", startKb);
    const auto begin = std::chrono::steady_clock::now();
    const faulttest::TSoakResult r = faulttest::RunSoak(world, options);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    const long endKb = lastKb; // the last tick's reading, before the dongle is closed
    world.stop();

    std::printf("  RSS after warm-up %ld kB, at end %ld kB (growth %ld kB, margin %ld kB)\n",
                warmKb, endKb, endKb - warmKb, MarginKb);
    std::printf("  ticks %d in %.1f s (%.0f per second)\n", r.Cycles, seconds,
                seconds > 0 ? r.Cycles / seconds : 0.0);
    std::printf("  hops %d of %d forced; byte faults injected %d\n", r.Hops, r.ForcedHops,
                r.ByteFaults);
    std::printf("  ticks without a connected unit %d, reconnections %d, dongle closed %d\n",
                r.NotConnected, r.Reconnections, r.NotOpen);
    bool sane = r.Cycles == options.Cycles && r.NotOpen == 0;
    std::printf("  status words:");
    for (const auto& [word, count] : r.StatusWords) {
        std::printf(" 0x%04x x %d", static_cast<unsigned>(word), count);
        sane = sane && faulttest::IsTickStatus(word);
    }
    std::printf("\n");
    const bool grew = warmKb < 0 || endKb < 0 || endKb - warmKb > MarginKb;
    std::printf("  result: %s\n", !sane  ? "FAILED (status words or ticks)"
                                  : grew ? "FAILED (memory grew)"
                                         : "ok");
    // Unpaced: a measure of memory and of the status words, not of the line.
    const double growthKb = warmKb < 0 || endKb < 0 ? -1.0 : static_cast<double>(endKb - warmKb);
    bench::Row("monitor soak, memory growth after warm-up", bench::Format("%.0f kB", growthKb),
               bench::Format("%.0f kB margin", static_cast<double>(MarginKb)),
               growthKb / static_cast<double>(MarginKb), bench::Goal::AtMost, 1.0);
    bench::Row("monitor soak, ticks (unpaced)",
               bench::Format("%.0f /s", seconds > 0 ? r.Cycles / seconds : 0.0),
               "no wire: as fast as the simulator answers", std::nan(""));
    return sane && !grew ? 0 : 1;
}
