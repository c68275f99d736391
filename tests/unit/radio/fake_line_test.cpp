// Waking the dongle: what a pseudo-terminal cannot show (CTS), through the D2XX test double.
#include "D2xxDouble.h"
#include "Portable.h"
#include "QorKiv.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

namespace {

std::vector<std::uint8_t> Chunk(std::vector<std::uint8_t> payload) {
    std::vector<std::uint8_t> c{static_cast<std::uint8_t>(payload.size() + 2), 100,
                                static_cast<std::uint8_t>(payload.size() + 2)};
    c.insert(c.end(), payload.begin(), payload.end());
    return c;
}

class FakeLine : public ::testing::Test {
protected:
    std::uint32_t status = 0;
    void SetUp() override {
        qortest::SetEnv("QORKIV_FTD2XX", qordouble_path());
        qordouble_reset();
    }
    void TearDown() override { qortest::SetEnv("QORKIV_FTD2XX", nullptr); }
};

TEST_F(FakeLine, CtsStillOnAfterTheBreaksCloses) {
    qordouble_set_cts(1);
    TQorKiv kiv(&status);
    EXPECT_FALSE(kiv.Open());
    EXPECT_EQ(qordouble_breaks(), 6);
    EXPECT_EQ(status, 0u);
    EXPECT_FALSE(kiv.IsOpen());
    EXPECT_TRUE(kiv.Devices.empty());
    EXPECT_EQ(qordouble_written(), 0u);
}

TEST_F(FakeLine, BreaksWakeTheDongle) {
    // Ping, identity (up to its name), link status (unbound), channel, settings (up to the power
    // code); the channel moved to the record's; then command 8 goes unanswered.
    const std::vector<std::uint8_t> identity{1, 2, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    const std::vector<std::uint8_t> settings(8, 0);
    std::vector<std::uint8_t> script;
    for (auto payload : std::vector<std::vector<std::uint8_t>>{
             {}, identity, {0, 0, 0}, {4}, settings, {4}, {}, {0}})
        for (std::uint8_t b : Chunk(payload))
            script.push_back(b);
    qordouble_load_script(script.data(), script.size());
    qordouble_set_cts(1);
    qordouble_break_clears_cts(1);
    TQorKiv kiv(&status);
    EXPECT_TRUE(kiv.Open());
    EXPECT_GE(qordouble_breaks(), 1);
    EXPECT_EQ(status, StatusNoReconnect);
    EXPECT_TRUE(kiv.IsOpen());
}

TEST_F(FakeLine, NoBreaksWhenCtsIsOff) {
    TQorKiv kiv(&status);
    EXPECT_FALSE(kiv.Open());
    EXPECT_EQ(qordouble_breaks(), 0);
    EXPECT_EQ(status, StatusNoIdentity);
}

} // namespace
