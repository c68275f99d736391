// What the simulator benchmarks share: a paced default world (no roving interferer, so no hop
// lands in a measurement) in a private registry that is removed again on every way out.
#pragma once

#include "PtyPeer.h"
#include "QorKiv.h"
#include "World.h"

#include <cstdint>
#include <cstdio>
#include <string>

class TBenchWorld {
public:
    explicit TBenchWorld(const char* bench) : Bench(bench), World(PacedScenario()) {}

    bool Start() {
        std::string error;
        if (World.start(Registry.dir(), &error)) return true;
        std::fprintf(stderr, "%s: no simulator: %s\n", Bench, error.c_str());
        return false;
    }

    // Opens the dongle as the window does; says why when it does not open.
    bool OpenDongle(TQorKiv& kiv, const std::uint32_t& word) const {
        if (kiv.Open()) return true;
        std::fprintf(stderr, "%s: the dongle did not open (0x%04X)\n", Bench, word);
        return false;
    }

    static qorsim::Scenario PacedScenario() {
        qorsim::Scenario scenario = qorsim::World::defaultScenario();
        scenario.paced = true;
        scenario.roving.enabled = false;
        return scenario;
    }

    const char* Bench;
    qortest::TempRegistry Registry;
    qorsim::World World;
};
