// The production batch: `qorkiv-cli batch` over 1, 2 and 4 simulated pairs (one paced world per
// dongle, all in one registry), each pair moved to another channel with its remote unit's power
// changed. The dongles are independent lines, so 4 pairs should take hardly longer than one:
// the figure is the time for N pairs against the time for one (target for 4: at most 1.3).
#include "BenchReport.h"
#include "ChildProcess.h"
#include "PtyPeer.h"
#include "World.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#ifndef QORKIV_CLI
int main() {
    std::fprintf(stderr, "bench-batch: built without the command line\n");
    return 0;
}
#else
namespace {

constexpr int PairCounts[] = {1, 2, 4};
// Runs per pair count; the best is taken, as the machine's other work only ever adds time.
constexpr int Runs = 3;
constexpr double TargetFourPairs = 1.3;

qorsim::Scenario Pair(int index) {
    qorsim::Scenario s = qorsim::World::defaultScenario();
    const std::string suffix = std::to_string(index);
    s.paced = true;
    s.roving.enabled = false;
    s.remotes.resize(1);
    s.dongle.id = "dongle-" + suffix;
    s.dongle.serial = "BENCH" + suffix;
    s.dongle.location = 0x80007100u + static_cast<std::uint32_t>(index);
    // Dongles of one address take turns at channel changes (their change records share a name):
    // each has its own here, as dongles set up for a line have.
    s.dongle.settings.address = static_cast<std::uint16_t>(0x1000 + index);
    s.remotes[0].id = "unit-" + suffix;
    return s;
}

// One batch over `pairs` fresh pairs; its seconds, or a negative value when it failed.
double BatchSeconds(int pairs, const std::string& folder) {
    qortest::TempRegistry registry;
    std::vector<std::unique_ptr<qorsim::World>> worlds;
    std::vector<std::string> argv{QORKIV_CLI, "batch", folder + "/profile.json", "--record",
                                  folder + "/record.jsonl"};
    for (int i = 1; i <= pairs; ++i) {
        worlds.push_back(std::make_unique<qorsim::World>(Pair(i)));
        std::string error;
        if (!worlds.back()->start(registry.dir(), &error)) {
            std::fprintf(stderr, "bench-batch: no simulator: %s\n", error.c_str());
            return -1;
        }
        argv.insert(argv.end(), {"--dongle", "BENCH" + std::to_string(i)});
    }
    const auto begin = std::chrono::steady_clock::now();
    const qortest::TChildRun run = qortest::RunProgram(argv);
    const double seconds = bench::SecondsSince(begin);
    if (run.Status != 0) {
        std::fprintf(stderr, "bench-batch: the batch failed (%d):\n%s\n", run.Status,
                     run.All().c_str());
        return -1;
    }
    return seconds;
}

} // namespace

int main() {
    char pattern[] = "/tmp/qorkiv-bench-batch-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) return 1;
    const std::string folder = pattern;
    // The default pair sits on channel 5 at the default power: both change.
    std::ofstream(folder + "/profile.json")
        << R"({"format": "qorkiv-profile", "version": 1, "channel": 11, "pin": false,
              "dongle": {"power": "default"}, "remote": {"power": "max"}})";
    int status = 0;
    double one = 0;
    std::printf("pairs  best of %d (s)  against one pair\n", Runs);
    for (const int pairs : PairCounts) {
        double best = -1;
        for (int run = 0; run < Runs; ++run) {
            const double seconds = BatchSeconds(pairs, folder);
            if (seconds < 0) {
                status = 1;
                break;
            }
            best = best < 0 ? seconds : std::min(best, seconds);
        }
        if (best < 0) break;
        if (pairs == 1) one = best;
        const double ratio = best / one;
        std::printf("%5d  %14.3f  %16.2f\n", pairs, best, ratio);
        const std::string figure = bench::Format("%.3f s", best);
        const std::string limit = bench::Format("1 pair: %.3f s", one);
        if (pairs == 1)
            bench::Row("batch", "1 pair: " + figure, "-", std::nan(""));
        else
            bench::Row("batch", std::to_string(pairs) + " pairs: " + figure, limit, ratio,
                       pairs == 4 ? bench::Goal::AtMost : bench::Goal::None, TargetFourPairs);
    }
    std::remove((folder + "/profile.json").c_str());
    std::remove((folder + "/record.jsonl").c_str());
    ::rmdir(folder.c_str());
    return status;
}
#endif
