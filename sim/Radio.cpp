// The radio environment: noise floor, interferers, and the signal between two devices from
// their distance and transmit power.
#include "Engine.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace qorsim {

namespace {

// Ascending power codes; PowerDbm uses the position of an entry, not its value, to give the level
// in dBm.
constexpr std::array<std::uint8_t, 22> PowerCodes = {0x00, 0x04, 0x08, 0x0C, 0x1C, 0x2C, 0x3C, 0x4C,
                                                     0x5C, 0x6C, 0x7C, 0x8C, 0x9C, 0xAC, 0xBC, 0xCC,
                                                     0xDC, 0xEC, 0xFC, 0xFD, 0xFE, 0xFF};
// A link whose weaker direction falls below this level is not received, as reachable checks.
constexpr int SensitivityDbm = -90;
// A frame survives an interferer only this far above it.
constexpr int CaptureMarginDb = 6;
// Marks "no interferer on"; it lies far below the -120 dBm lowest level a scenario can give.
constexpr int Nothing = -200;

double DbmToMw(int dbm) {
    return std::pow(10.0, dbm / 10.0);
}
// Rounds to the nearest whole dB; callers only pass a positive sum, since interferenceAt checks mw
// > 0 first and energyAt always adds the noise floor.
int MwToDbm(double mw) {
    return static_cast<int>(std::lround(10.0 * std::log10(mw)));
}

} // namespace

// The result is -20 dBm plus the index of the last entry not above code. For example 0xBC is index
// 14, giving -6 dBm; 0x10 lies between 0x0C (index 3) and 0x1C, giving -17 dBm; 0xFF gives +1 dBm.
int PowerDbm(std::uint8_t code) {
    // Codes between the table's steps count as the step below.
    int index = 0;
    for (std::size_t i = 0; i < PowerCodes.size(); ++i)
        if (PowerCodes[i] <= code) index = static_cast<int>(i);
    return -20 + index;
}

// At most one roving interferer starts per call. It takes the dongle's channel at that moment and
// stays on it, and the next start follows after a gap drawn from [min, max(min, max)], so a
// maximum below the minimum gives a fixed gap. One-shot interferers are dropped once over;
// periodic ones (non-zero period) are kept.
void World::Impl::updateInterferers(Clock::time_point now) {
    if (roving && now >= nextRoving) {
        const RovingSpec& r = scenario.roving;
        ActiveInterferer a;
        a.id = nextInterfererId++;
        a.channel = dongle().live.channel;
        a.levelDbm = r.levelDbm;
        a.from = now;
        a.until = now + std::chrono::duration_cast<Clock::duration>(
                            std::chrono::duration<double>(r.durationSeconds));
        interferers.push_back(a);
        std::uniform_real_distribution<double> gap(r.minGapSeconds,
                                                   std::max(r.minGapSeconds, r.maxGapSeconds));
        nextRoving = now + std::chrono::duration_cast<Clock::duration>(
                               std::chrono::duration<double>(gap(rng)));
        event("radio: interferer on channel " + std::to_string(a.channel));
    }
    std::erase_if(interferers, [now](const ActiveInterferer& a) {
        return a.period == Clock::duration::zero() && a.until <= now;
    });
}

// Powers add in milliwatts, not decibels: two -60 dBm interferers give 2e-6 mW, which is -57 dBm.
// A periodic one is on for the first length of each period counted from from; with a 20 s period
// and 3 s length, 45 s after from gives 45 % 20 = 5 s, so it is off.
int World::Impl::interferenceAt(int channel, Clock::time_point now) const {
    double mw = 0;
    for (const ActiveInterferer& a : interferers) {
        if (a.channel != channel || now < a.from) continue;
        bool on = now < a.until;
        if (a.period > Clock::duration::zero()) on = (now - a.from) % a.period < a.length;
        if (on) mw += DbmToMw(a.levelDbm);
    }
    return mw > 0 ? MwToDbm(mw) : Nothing;
}

int World::Impl::energyAt(int channel, Clock::time_point now) const {
    const int interference = interferenceAt(channel, now);
    // With a -94 dBm floor and -94 dBm of interference the sum is twice the floor in mW,
    // 10*log10(2) = 3.01 dB more, rounded to -91 dBm.
    if (interference == Nothing) return scenario.noiseFloorDbm;
    return MwToDbm(DbmToMw(scenario.noiseFloorDbm) + DbmToMw(interference));
}

// Draws from the shared generator, so every call advances the sequence that the scenario seed
// makes repeatable; the range is inclusive, [-jitterDb, jitterDb].
int World::Impl::jitter() {
    if (scenario.jitterDb <= 0) return 0;
    std::uniform_int_distribution<int> j(-scenario.jitterDb, scenario.jitterDb);
    return j(rng);
}

int World::Impl::measureEnergy(int channel, Clock::time_point now) {
    // Interferers are updated first, so ones that have ended no longer count and a roving one that
    // is due does; the reading never rises above 0 dBm.
    updateInterferers(now);
    return std::min(0, energyAt(channel, now) + jitter());
}

int World::Impl::signal(const Device& from, const Device& to) const {
    // A distance under one metre counts as one metre, which keeps log10 from reaching zero or
    // below; a -6 dBm transmitter at 10 m loses 60 dB and is heard at -66 dBm.
    const double distance = std::max(1.0, std::abs(from.position - to.position));
    // Free space at 2.4 GHz: 40 dB at one metre, 20 dB more for every tenfold distance.
    const double loss = 40.0 + 20.0 * std::log10(distance);
    return static_cast<int>(std::lround(PowerDbm(from.live.powerCode) - loss));
}

int World::Impl::measureSignal(const Device& from, const Device& to) {
    return std::min(0, signal(from, to) + jitter());
}

// Both devices must be powered and in Application mode on the same channel, and the unit awake.
// The weaker of the two directions decides, since each side sends at its own power code. No jitter
// is added, and the noise floor is not counted, only interferers: a -66 dBm link against a -70 dBm
// interferer has a 4 dB margin, below 6, so it fails.
bool World::Impl::reachable(const Device& unit, Clock::time_point now) const {
    const Device& d = dongle();
    if (!unit.powered || !awake(unit, now) || unit.mode != Mode::Application || !d.powered ||
        d.mode != Mode::Application || unit.live.channel != d.live.channel)
        return false;
    const int weaker = std::min(signal(d, unit), signal(unit, d));
    if (weaker < SensitivityDbm) return false;
    const int interference = interferenceAt(d.live.channel, now);
    return interference == Nothing || weaker - interference >= CaptureMarginDb;
}

} // namespace qorsim
