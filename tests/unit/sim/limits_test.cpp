// The simulator's own inputs are bounded: control commands, scenario files and the API refuse
// what would take without limit or make no sense, say why, and the world keeps running.
#include "PtyPeer.h"
#include "SimFixture.h"

#include <cmath>
#include <fstream>
#include <sys/stat.h>

namespace simtest {
namespace {

using namespace std::chrono_literals;
using qorsim::Fault;
using qorsim::World;

// Gives each test the fixture's running world, its dongle line and helpers such as ask. The bound
// checks need nothing more.
class LimitsTest : public SimFixture {};

TEST_F(LimitsTest, ControlRefusesWhatIsOutOfBoundsAndKeepsRunning) {
    // Each pair is a control line and a piece of the refusal it must draw. The piece names the
    // bound that was broken, so a reply refused for some other reason still fails the test.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"fault dongle garbage 100000000", "1 to 4096 bytes"},
        {"fault dongle garbage 0", "1 to 4096 bytes"},
        {"fault dongle drop -3", "byte position"},
        {"fault dongle corrupt 99999999999", "N is a number"},
        {"fault dongle silence 0 -1", "TIMES is 1 to"},
        {"fault dongle silence 0 0", "TIMES is 1 to"},
        {"fault dongle other-rate 1234", "line rate"},
        {"fault dongle refuse-record 0", "record number"},
        {"noise -94 -1", "jitter 0..20"},
        {"noise nan", "noise DBM"},
        {"noise -200", "floor -120..0"},
        {"interferer 5 30 10", "-120..0 dBm"},
        {"interferer 5 -60 -1", "0..86400 s"},
        {"set unit1 position=nan", "metres"},
        {"set unit1 position=-1", "metres"},
        {"set unit1 position=inf", "metres"},
        {"timing scan=-1", "0 to 10000 ms"},
        {"usb latency=5000", "latency=0..1000"},
        {"usb packet=0", "packet=1..4096"},
    };
    for (const auto& [line, expected] : cases) {
        const std::string reply = world.control(line);
        // rfind at position 0 returning 0 means the reply begins with "error: ". On failure the
        // line and its reply are printed.
        EXPECT_EQ(reply.rfind("error: ", 0), 0u) << line << " -> " << reply;
        EXPECT_NE(reply.find(expected), std::string::npos) << line << " -> " << reply;
    }
    // Nothing of that took: the dongle answers as before, with no noise in front.
    EXPECT_EQ(ask(12, 0), (Bytes{0x64, 0x03, 0x05}));
    // Three set lines with nan, -1 and inf were refused, and the position is still 2, so none of
    // those values was stored.
    EXPECT_EQ(world.device("unit1")->position, 2);
    // At the bound: 4096 bytes of noise once, then the dongle is itself again.
    ASSERT_EQ(world.control("fault dongle garbage 4096 1"), "ok\n");
    dongle->write(Frame(12, 0));
    // One request draws the 4096 noise bytes and then the 3-byte reply, 4099 in all. Reading
    // exactly that many leaves nothing on the line for the next ask.
    EXPECT_EQ(dongle->read(4096 + 3).size(), 4096u + 3);
    EXPECT_EQ(ask(12, 0), (Bytes{0x64, 0x03, 0x05}));
}

TEST_F(LimitsTest, SendQueueIsBounded) {
    // A slow line, so that what is sent waits on it.
    ASSERT_TRUE(world.setBaudRate(qorsim::DongleId, 1200));
    world.setPaced(true);
    ASSERT_TRUE(world.setLinked(true));
    std::string line = "send unit1";
    // Each " 41" adds one byte, so every send carries 2000 bytes.
    for (int i = 0; i < 2000; ++i)
        line += " 41";
    std::string reply;
    int sent = 0;
    // The loop stops at the first reply that does not start with "ok". Twenty tries are more than
    // the bound allows.
    for (; sent < 20; ++sent) {
        reply = world.control(line);
        if (reply.rfind("ok", 0) != 0) break;
    }
    EXPECT_EQ(sent, 8); // 8 x 2000 bytes fit in 16384
    // The ninth send would bring the queue to 18000 bytes, above 16384, so it is refused and the
    // reply names the full line.
    EXPECT_NE(reply.find("the dongle's line is full"), std::string::npos) << reply;
    // The world still answers control lines after the refusal.
    EXPECT_EQ(world.control("status").rfind("ok", 0), 0u);
}

TEST_F(LimitsTest, ApiHoldsTheSameBounds) {
    // Each API call is checked against the same bound as its control line in the test above. A
    // false return means the call was refused.
    EXPECT_FALSE(world.injectFault(qorsim::DongleId, {Fault::GarbageBefore, 100000000, 1}));
    EXPECT_FALSE(world.injectFault(qorsim::DongleId, {Fault::DropByte, -1, 1}));
    EXPECT_FALSE(world.injectFault(qorsim::DongleId, {Fault::Silence, 0, 0}));
    // A count of 0 is refused but -1 is accepted, so the negative value is a case of its own and
    // not a count.
    EXPECT_TRUE(world.injectFault(qorsim::DongleId, {Fault::Silence, 0, -1})); // until cleared
    EXPECT_FALSE(world.setPosition("unit1", std::nan("")));
    EXPECT_FALSE(world.setPosition("unit1", -1));
    EXPECT_FALSE(world.setNoiseFloor(-94, -1));
    // Channel 16 lies past 0..15, the 16 channels the scans report, and the refusal comes back as
    // 0.
    EXPECT_EQ(world.addInterferer(16, -60, 0ms), 0);
    EXPECT_FALSE(world.setTiming({-1, 6, 5, 4}));
    // The fields are latency and packet size. A 0-byte packet is refused here just as packet=0 is
    // on the control line.
    EXPECT_FALSE(world.setUsbLatency({16, 0}));
    // The refused setPosition calls left the position at 2.
    EXPECT_EQ(world.device("unit1")->position, 2);
}

TEST(ScenarioLimits, NumbersOutOfBoundsNameTheLine) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"remote position=nan", "line 1: position=nan"},
        {"remote position=inf", "line 1: position=inf"},
        {"remote position=-2", "line 1: position=-2"},
        {"noise jitter=-1", "line 1: noise: bad jitter=-1"},
        {"interferer start=nan", "line 1: interferer: bad start=nan"},
        {"timing record=-4", "line 1: timing: bad record=-4"},
        {"timing radio=nan", "line 1: timing: bad radio=nan"},
        {"timing startup=10001", "line 1: timing: bad startup=10001"},
        {"usb latency=16 packet=99999", "line 1: usb: bad packet=99999"},
        {"seed -1", "line 1: seed NUMBER"},
    };
    for (const auto& [text, expected] : cases) {
        std::string why;
        EXPECT_FALSE(World::parseScenario(text, &why)) << text;
        // why must begin with the line number and the offending item, so the message points
        // straight at the bad line.
        EXPECT_EQ(why.rfind(expected, 0), 0u) << text << " -> " << why;
    }
    std::string why;
    // Values within bounds pass, including a fractional scan time and a startup below the 10000
    // limit refused at 10001 above.
    const auto s = World::parseScenario("timing command=1 radio=8 scan=2.5 record=10 startup=1500\n"
                                        "usb latency=16\n",
                                        &why);
    ASSERT_TRUE(s) << why;
    EXPECT_DOUBLE_EQ(s->timing.scanMs, 2.5);
    EXPECT_DOUBLE_EQ(s->timing.recordMs, 10);
    EXPECT_DOUBLE_EQ(s->timing.startupMs, 1500);
    EXPECT_DOUBLE_EQ(s->usb.latencyMs, 16);
    // With no packet= on the usb line, the packet size is 62.
    EXPECT_EQ(s->usb.packetBytes, 62);
}

// What --scenario may be given: only a regular file of a sensible size, read without waiting.
TEST(ScenarioLimits, OnlyARegularFileOfAtMostOneMebibyteIsRead) {
    qortest::TempRegistry dir;
    const std::string fifo = dir.dir() + "/fifo";
    // A fifo with no writer would block a plain open. Refusing it shows the file's type is checked
    // without waiting on it.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string big = dir.dir() + "/big.world";
    {
        std::ofstream out(big);
        // Each line is 1023 '#' characters plus a newline, 1024 bytes. 1100 lines make 1126400
        // bytes, above 1 MiB (1048576), while every line stays a plain comment.
        const std::string comment(1023, '#');
        for (int i = 0; i < 1100; ++i)
            out << comment << "\n";
    }
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"/dev/zero", "not a regular file"},
        {fifo, "not a regular file"},
        {dir.dir(), "a directory"},
        {big, "larger than 1 MiB"},
        {dir.dir() + "/missing.world", "No such file"},
    };
    for (const auto& [path, expected] : cases) {
        std::string why;
        EXPECT_FALSE(World::loadScenario(path, &why)) << path;
        // Every message starts with the path and ": ", whatever the reason for the refusal.
        EXPECT_EQ(why.rfind(path + ": ", 0), 0u) << why;
        EXPECT_NE(why.find(expected), std::string::npos) << path << " -> " << why;
    }
}

} // namespace
} // namespace simtest
