// Pacing: the tool's bytes take their wire time to reach a device, devices take their own time
// to answer, and the USB-serial chip holds replies back. Timed checks use lower bounds only
// (a loaded machine makes things later, never earlier) and generous upper ones.
#include "SimFixture.h"
#include "UsbChip.h"

#include <algorithm>
#include <chrono>
#include <mutex>

namespace simtest {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using qorsim::UsbChip;

// Ten bits per byte at `rate`.
Clock::duration WireTime(std::size_t bytes, int rate) {
    return std::chrono::microseconds(static_cast<long long>(bytes) * 10'000'000LL / rate);
}

double Ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

class PacingTest : public SimFixture {
protected:
    void SetUp() override {
        SimFixture::SetUp();
        world.setPaced(true);
    }
};

TEST_F(PacingTest, AFrameTheToolWritesTakesItsWireTimeToArrive) {
    // The dongle's line at 9600 bit/s: a sequence byte and 99 data bytes make a 103-byte frame,
    // 107 ms on the wire.
    ASSERT_TRUE(world.setBaudRate(qorsim::DongleId, 9600));
    dongle->setRate(9600);
    ASSERT_TRUE(world.setLinked(true));
    Bytes data(100, 0x55);
    data[0] = 0x01; // the block's sequence byte
    const Bytes frame = Frame(0, -1, data);
    ASSERT_EQ(frame.size(), 103u);
    const auto begin = Clock::now();
    dongle->write(frame);
    ASSERT_TRUE(world.waitUntil([&] { return !world.dataBlocks("unit1").empty(); }, 10s));
    const auto took = Clock::now() - begin;
    // The unit gets the block only once the frame's last byte is in.
    EXPECT_GE(took, WireTime(frame.size(), 9600)) << Ms(took) << " ms";
    EXPECT_LT(took, WireTime(frame.size(), 9600) + 5s) << Ms(took) << " ms";
    EXPECT_EQ(world.dataBlocks("unit1")[0].data.size(), 99u);
}

TEST_F(PacingTest, AReplyComesAfterTheRequestTheDeviceTimeAndItsOwnBytes) {
    qorsim::DeviceTiming timing = world.timing();
    timing.scanMs = 200;
    ASSERT_TRUE(world.setTiming(timing));
    const auto begin = Clock::now();
    const Bytes scan = ask(41, 0);
    const auto took = Clock::now() - begin;
    ASSERT_EQ(scan.size(), 18u);
    // 4 bytes out, 200 ms listening on 16 channels, 18 bytes back.
    const auto least = WireTime(4 + 18, 115200) + 200ms;
    EXPECT_GE(took, least) << Ms(took) << " ms";
    EXPECT_LT(took, least + 5s) << Ms(took) << " ms";
}

// A device plugged in or switched on exists at once but answers only after its start-up time;
// the dongle's own commands and the relayed ones alike.
TEST_F(PacingTest, APluggedOrSwitchedOnDeviceAnswersOnlyAfterItsStartUp) {
    qorsim::DeviceTiming timing = world.timing();
    EXPECT_DOUBLE_EQ(timing.startupMs, 600);
    timing.startupMs = 300;
    ASSERT_TRUE(world.setTiming(timing));
    std::vector<std::string> events;
    std::mutex eventsLock;
    world.setEventSink([&](const std::string& e) {
        const std::lock_guard<std::mutex> lock(eventsLock);
        events.push_back(e);
    });

    ASSERT_TRUE(world.unplug(qorsim::DongleId));
    ASSERT_TRUE(world.plug(qorsim::DongleId));
    const auto plugged = Clock::now();
    EXPECT_TRUE(world.dongle().starting);
    ToolLine line(world.portPath(qorsim::DongleId), 115200);
    ASSERT_TRUE(line.isOpen());
    line.write(Frame(31, 0));
    EXPECT_EQ(line.drain(50), Bytes{});
    ASSERT_TRUE(world.waitUntil([&] { return !world.dongle().starting; }, 10s));
    EXPECT_GE(Clock::now() - plugged, 300ms);
    EXPECT_EQ(askOn(line, Frame(31, 0)), (Bytes{0x64, 0x03, 0x1F}));
    {
        const std::lock_guard<std::mutex> lock(eventsLock);
        EXPECT_NE(std::find(events.begin(), events.end(), "dongle: started, answering"),
                  events.end());
    }

    // The unit switched on again is not heard until it has started; then the link comes up.
    ASSERT_TRUE(world.setPowered("unit1", false));
    ASSERT_TRUE(world.setPowered("unit1", true));
    const std::string status = world.control("status");
    const std::string unitLine = status.substr(status.find("unit1:"));
    EXPECT_NE(unitLine.substr(0, unitLine.find('\n')).find(" starting"), std::string::npos)
        << status;
    line.write(Frame(8, 1, {0x01, 0x20}));
    EXPECT_EQ(line.drain(50), Bytes{});
    ASSERT_TRUE(world.waitUntil([&] { return !world.device("unit1")->starting; }, 10s));
    EXPECT_EQ(askOn(line, Frame(8, 1, {0x01, 0x20})), (Bytes{0x64, 0x03, 0x08}));
    world.setEventSink({});
}

TEST_F(PacingTest, TheUsbChipHoldsRepliesUntilItsTimerRunsOut) {
    // Replies wait for the chip's free-running timer: one exchange after the other, each
    // reply goes out on a later expiry than the one before.
    ASSERT_TRUE(world.setUsbLatency({100, 62}));
    const auto begin = Clock::now();
    for (int i = 0; i < 4; ++i)
        ASSERT_EQ(ask(31, 0), (Bytes{0x64, 0x03, 0x1F}));
    const auto took = Clock::now() - begin;
    EXPECT_GE(took, 300ms) << Ms(took) << " ms";
    EXPECT_LT(took, 10s) << Ms(took) << " ms";
    // Off again: the next reply needs no timer.
    ASSERT_TRUE(world.setUsbLatency({0, 62}));
    EXPECT_EQ(ask(31, 0), (Bytes{0x64, 0x03, 0x1F}));
}

// The chip on its own, with made-up times.
class UsbChipTest : public ::testing::Test {
protected:
    static Clock::time_point At(int us) {
        return Clock::time_point{} + std::chrono::microseconds(us);
    }
    UsbChip chip;
    Bytes host;
};

TEST_F(UsbChipTest, BytesWaitForTheNextExpiryOfTheTimer) {
    chip.configure(16ms, 62);
    chip.push(At(1000), 0x64, host);
    chip.push(At(1100), 0x03, host);
    EXPECT_EQ(host, Bytes{});
    ASSERT_TRUE(chip.nextRelease());
    EXPECT_EQ(*chip.nextRelease(), At(16000));
    chip.release(At(15999), host);
    EXPECT_EQ(host, Bytes{});
    chip.release(At(16000), host);
    EXPECT_EQ(host, (Bytes{0x64, 0x03}));
    EXPECT_FALSE(chip.nextRelease());
    // The timer runs on: a byte just after an expiry waits almost the whole period.
    chip.push(At(16001), 0x1F, host);
    EXPECT_EQ(*chip.nextRelease(), At(32000));
}

TEST_F(UsbChipTest, AFullPacketGoesAtOnceAndStartsTheTimerAgain) {
    chip.configure(16ms, 3);
    chip.push(At(100), 1, host);
    chip.push(At(200), 2, host);
    chip.push(At(300), 3, host);
    EXPECT_EQ(host, (Bytes{1, 2, 3}));
    chip.push(At(400), 4, host);
    EXPECT_EQ(*chip.nextRelease(), At(300 + 16000));
}

TEST_F(UsbChipTest, WithoutLatencyEveryBytePassesAndHeldBytesGoWhenItIsSwitchedOff) {
    chip.push(At(5), 7, host);
    EXPECT_EQ(host, Bytes{7});
    chip.configure(16ms, 62);
    chip.push(At(10), 8, host);
    EXPECT_EQ(host, Bytes{7});
    chip.configure(0ms, 62);
    chip.release(At(11), host);
    EXPECT_EQ(host, (Bytes{7, 8}));
}

} // namespace
} // namespace simtest
