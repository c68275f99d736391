// The monitor soak, shared by the long benchmark (bench-soak) and the short regular test: the
// status timer's tick, unpaced, against the in-process simulator, with about 1 % of the dongle's
// reply bytes corrupted and a hop forced now and then by an interferer on the pair's channel.
#pragma once

#include "HookedDevices.h"
#include "LinkTick.h"
#include "World.h"

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <string>

namespace faulttest {

struct TSoakOptions {
    int Cycles = 100000;
    // A reply byte at position i is inverted with this chance, at most one byte per reply.
    double CorruptRate = 0.01;
    int HopEvery = 1000; // cycles between forced hops
    // The line's time-out. The unpaced simulator answers at once; a corrupted reply is followed
    // by a quiet wait as long as the time-out, which at the default 100 ms would be most of
    // the soak's time.
    int TimeoutMs = 10;
    std::uint32_t Seed = 1;
    // Called every `ProgressEvery` cycles and after the last with the cycle number.
    int ProgressEvery = 10000;
    std::function<void(int cycle)> Progress;
};

struct TSoakResult {
    int Cycles = 0;
    int ForcedHops = 0;    // interferers placed on the pair's channel
    std::int32_t Hops = 0; // channel changes the supervision made
    int ByteFaults = 0;    // replies with one byte inverted
    int NotConnected = 0;  // ticks that ended without a connected remote device
    int Reconnections = 0; // times the soak connected the pair again after it was lost
    int NotOpen = 0;       // ticks with the dongle closed (never expected)
    std::map<std::uint32_t, int> StatusWords; // status word after each tick, with its count
};

// Resident memory of this process in kB, from /proc/self/status; -1 if unknown.
inline long ResidentKb() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    return -1;
}

// A tick leaves only what a dongle exchange can leave: nothing, or the bit of a reply that did
// not complete.
inline bool IsTickStatus(std::uint32_t word) {
    return word == 0 || word == StatusShortIo;
}

// Length of the simulated dongle's reply to a command: marker, length byte and payload.
inline int ReplyLength(std::uint8_t command) {
    switch (command) {
    case 16:
    case 17:
        return 4; // a 16-bit level
    case 9:
        return 5; // bound address and link flag
    case 41:
        return 18; // one byte per channel
    case 1:
    case 5:
        return 20; // identity and settings, about
    default:
        return 3; // the command code only
    }
}

// Runs the soak on a world that is started; the dongle is opened here and closed at the end.
inline TSoakResult RunSoak(qorsim::World& world, const TSoakOptions& options) {
    TSoakResult result;
    std::uint32_t status = 0;
    THookedKiv kiv(&status);
    std::mt19937 random(options.Seed);
    std::uniform_real_distribution<double> chance(0.0, 1.0);
    // Before each frame: its reply gets a corrupted byte with the chance that one of its n bytes
    // is hit at the given rate, at a position drawn from the n.
    kiv.BeforeFrame = [&](const TQorKiv& k) {
        const int length = ReplyLength(k.TxLength > 2 ? k.TxBuffer[2] : 0);
        if (chance(random) >= 1 - std::pow(1 - options.CorruptRate, length)) return;
        const int at = std::uniform_int_distribution<int>(0, length - 1)(random);
        world.injectFault(qorsim::DongleId, {qorsim::Fault::CorruptByte, at, 1});
        ++result.ByteFaults;
    };
    if (!kiv.Open()) return result;
    kiv.SetTimeout(options.TimeoutMs);

    std::int32_t lastHop = 0;
    const TPanelRefresh refresh{[&] { ReadLocalPanel(kiv); }, [&] { ReadRemotePanel(kiv); }};
    int interferer = -1, interfererLeft = 0;
    for (int cycle = 1; cycle <= options.Cycles; ++cycle) {
        if (options.HopEvery > 0 && cycle % options.HopEvery == 0 && interferer < 0) {
            interferer =
                world.addInterferer(world.dongle().live.channel, -60, std::chrono::milliseconds(0));
            interfererLeft = 5;
            ++result.ForcedHops;
        }
        const TLinkTick tick = RunLinkTick(kiv, lastHop, refresh);
        ++result.StatusWords[status];
        if (!tick.Open) ++result.NotOpen;
        if (interferer >= 0 && (tick.Hopped || --interfererLeft == 0)) {
            world.removeInterferer(interferer);
            interferer = -1;
        }
        if (!tick.Connected && kiv.Current != nullptr) {
            ++result.NotConnected;
            // As a user would after a scan: the unit is connected where it is now.
            const auto unit = world.device("unit1");
            if (unit) kiv.Current->Channel = unit->live.channel;
            if (kiv.ConnectRemote(false)) ++result.Reconnections;
        }
        // The simulator keeps every frame it saw and every fault it was given; that memory is
        // not the tool's.
        if (cycle % 1000 == 0) {
            world.clearRecords();
            world.clearFaults(qorsim::DongleId);
        }
        result.Cycles = cycle;
        if (options.Progress && options.ProgressEvery > 0 &&
            (cycle % options.ProgressEvery == 0 || cycle == options.Cycles))
            options.Progress(cycle);
    }
    kiv.BeforeFrame = nullptr;
    world.clearFaults(qorsim::DongleId);
    result.Hops = kiv.GetHopCount();
    kiv.Close();
    return result;
}

} // namespace faulttest
