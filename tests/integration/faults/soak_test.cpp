// A short monitor soak as a regular test: the ticks all run, nothing crashes, hops happen,
// and every tick leaves a status word a dongle exchange can leave. bench-soak is the long one.
#include "FaultWorld.h"
#include "SoakLoop.h"

namespace {

using namespace faulttest;
using namespace std::chrono_literals;

using Soak = FaultWorld;

TEST_F(Soak, TicksWithCorruptedBytesAndForcedHops) {
    TSoakOptions options;
    options.Cycles = 2000;
    options.HopEvery = 200;
    options.Seed = 7;
    TSoakResult r;
    {
        TWatchdog watchdog("soak", 240s);
        r = RunSoak(World, options);
    }
    EXPECT_EQ(r.Cycles, options.Cycles);
    EXPECT_EQ(r.NotOpen, 0);
    EXPECT_GT(r.ByteFaults, 0);
    EXPECT_EQ(r.ForcedHops, options.Cycles / options.HopEvery);
    EXPECT_GT(r.Hops, 0);
    for (const auto& [word, count] : r.StatusWords)
        EXPECT_TRUE(IsTickStatus(word)) << "status word " << word << " seen " << count << " times";

    // Afterwards the pair works as before.
    std::uint32_t status = 0;
    TQorKiv kiv(&status);
    ASSERT_TRUE(kiv.Open());
    EXPECT_EQ(status, 0u);
    ASSERT_NE(kiv.Current, nullptr);
    EXPECT_EQ(kiv.Current->Connected, 1);
    std::int32_t lastHop = 0;
    const TLinkTick tick = RunLinkTick(kiv, lastHop, {});
    EXPECT_TRUE(tick.Connected);
    EXPECT_EQ(status, 0u);
}

} // namespace
