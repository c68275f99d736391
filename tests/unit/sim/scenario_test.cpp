// Scenario files, the control language, the registry directory and the sample firmware.
#include "PtyPeer.h"
#include "SimFixture.h"

#include <filesystem>
#include <sys/stat.h>

namespace simtest {
namespace {

using qorsim::World;

// A full scenario with every kind of line. The comment line and the seed line must parse as well.
TEST(Scenario, DescribesDevicesInterferersAndTheRovingInterferer) {
    std::string why;
    const auto s = World::parseScenario(R"(# two units
dongle name="My Dongle" address=0x1100 channel=3 rate=57600
remote id=pump name=Pump address=0x2100 channel=3 pin=4321 position=4.5 version=1.2.3
remote name=Valve address=4609 channel=7 partner=0x3333 power=0x4C
interferer channel=7 level=-55 start=2 duration=1 period=10
roving on level=-70 first=5 gap=10..20 duration=2
noise floor=-90 jitter=3
seed 42
)",
                                        &why);
    // When parsing fails, why holds the parser's message, which is printed here.
    ASSERT_TRUE(s) << why;
    EXPECT_EQ(s->dongle.settings.name, "My Dongle");
    EXPECT_EQ(s->dongle.settings.address, 0x1100);
    EXPECT_EQ(s->dongle.settings.baudRate, 57600);
    EXPECT_EQ(s->dongle.settings.boundAddress, 0x2100); // the first unit, when not given
    ASSERT_EQ(s->remotes.size(), 2u);
    EXPECT_EQ(s->remotes[0].id, "pump");
    EXPECT_EQ(s->remotes[0].settings.pin, "4321");
    EXPECT_DOUBLE_EQ(s->remotes[0].position, 4.5);
    EXPECT_EQ(s->remotes[0].version, (qorsim::Version{1, 2, 3, 2}));
    // A remote without id= gets "unit" followed by its place in the list, 2 for the second one.
    EXPECT_EQ(s->remotes[1].id, "unit2");
    // Addresses are taken in decimal as well as in hex.
    EXPECT_EQ(s->remotes[1].settings.address, 4609);
    EXPECT_EQ(s->remotes[1].foreignPartner, 0x3333);
    EXPECT_EQ(s->remotes[1].settings.powerCode, 0x4C);
    ASSERT_EQ(s->interferers.size(), 1u);
    EXPECT_EQ(s->interferers[0].levelDbm, -55);
    EXPECT_TRUE(s->roving.enabled);
    // gap=10..20 keeps its upper end as maxGapSeconds.
    EXPECT_DOUBLE_EQ(s->roving.maxGapSeconds, 20);
    EXPECT_EQ(s->noiseFloorDbm, -90);
    EXPECT_EQ(s->seed, 42u);
}

TEST(Scenario, ErrorsNameTheLine) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"remote channel=16", "line 1:"},
        {"\nremote address=0", "line 2:"},
        {"dongle pin=12345", "line 1:"},
        {"remote name=ABCDEFGHIJ", "line 1:"},
        {"remote id=a\nremote id=a", "line 2: id a used twice"},
        {"remote id=../x", "line 1:"},
        {"dongle rate=1000", "line 1:"},
        {"roving maybe", "line 1:"},
        {"volcano on", "line 1: unknown line"},
    };
    for (const auto& [text, expected] : cases) {
        std::string why;
        EXPECT_FALSE(World::parseScenario(text, &why)) << text;
        // rfind at 0 checks only the start of the message, so the wording after the line number
        // may change freely.
        EXPECT_EQ(why.rfind(expected, 0), 0u) << text << " -> " << why;
    }
}

TEST(Scenario, DefaultWorldHasABoundUnitOnTheDonglesChannelAndTwoOthers) {
    const auto s = World::defaultScenario();
    ASSERT_EQ(s.remotes.size(), 3u);
    // Remote 0 is the unit the dongle is bound to, on the dongle's own channel. The other two sit
    // on other channels, and the third has a pin.
    EXPECT_EQ(s.remotes[0].settings.address, s.dongle.settings.boundAddress);
    EXPECT_EQ(s.remotes[0].settings.channel, s.dongle.settings.channel);
    EXPECT_NE(s.remotes[1].settings.channel, s.dongle.settings.channel);
    EXPECT_NE(s.remotes[2].settings.channel, s.dongle.settings.channel);
    EXPECT_NE(s.remotes[2].settings.pin, qorsim::NoPin);
    EXPECT_TRUE(s.roving.enabled);
}

TEST(Registry, StartCreatesAMissingDirectoryPrivate) {
    qortest::TempRegistry registry;
    // The directory is two levels below the temporary one, and neither level exists yet.
    const std::string dir = registry.dir() + "/a/devices";
    World world;
    world.setRovingInterferer(false);
    std::string why;
    ASSERT_TRUE(world.start(dir, &why)) << why;
    struct stat st {};
    ASSERT_EQ(::stat(dir.c_str(), &st), 0);
    // Only the owner may read, write or enter the directory.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // Four registrations: the dongle and the default world's three remotes.
    EXPECT_EQ(world.registrations().size(), 4u);
    world.stop();
    // stop removes everything start put in the directory.
    EXPECT_TRUE(std::filesystem::is_empty(dir));
}

TEST(Registry, RefusesADirectoryOthersMayWrite) {
    qortest::TempRegistry registry;
    ::chmod(registry.dir().c_str(), 0777);
    World world;
    std::string why;
    EXPECT_FALSE(world.start(registry.dir(), &why));
    EXPECT_NE(why.find("writable by others"), std::string::npos);
}

TEST(Roving, InterfererVisitsTheChannelTheDongleIsOnNow) {
    qortest::TempRegistry registry;
    auto scenario = World::defaultScenario();
    scenario.roving = {true, -62, 0, 1000, 1000, 1000};
    // With no jitter, the levels read back exactly.
    scenario.jitterDb = 0;
    scenario.dongle.settings.channel = 7;
    World world(scenario);
    ASSERT_TRUE(world.start(registry.dir()));
    ToolLine line(world.portPath(qorsim::DongleId), 115200);
    line.write(Frame(17, 0));
    // 65535 - 62 = 65473 = 0xFFC1, written low byte first, so the roving level of -62 dBm is on
    // channel 7.
    EXPECT_EQ(Hex(line.read(4)), "64 04 C1 FF"); // -62 dBm on channel 7 now
    line.write(Frame(41, 0));
    const Bytes scan = line.read(18);
    ASSERT_EQ(scan.size(), 18u);
    // The scan's figures start after two reply bytes. Only channel 7 shows 62, and every other
    // channel shows the -94 floor as 94.
    for (int c = 0; c < 16; ++c)
        EXPECT_EQ(scan[2 + c], c == 7 ? 62 : 94) << c;
}

class ControlTest : public SimFixture {};

TEST_F(ControlTest, CommandsChangeTheRunningWorld) {
    EXPECT_EQ(world.control("set unit2 name=Renamed channel=5 pin=9999"), "ok\n");
    auto unit2 = world.device("unit2");
    // set changes only the live settings. saved keeps the old name until the save line copies the
    // live settings over.
    EXPECT_EQ(unit2->live.name, "Renamed");
    EXPECT_EQ(unit2->live.channel, 5);
    EXPECT_EQ(unit2->saved.name, "Station-B");
    EXPECT_EQ(world.control("save unit2"), "ok\n");
    EXPECT_EQ(world.device("unit2")->saved.name, "Renamed");
    // An out-of-range value is refused, and the error names its field first.
    EXPECT_EQ(world.control("set unit2 channel=99").rfind("error: channel=99", 0), 0u);
    EXPECT_EQ(world.control("fault dongle silence 0 1"), "ok\n");
    // Silence for one time, so the next frame gets no answer.
    EXPECT_TRUE(ignored(Frame(12, 0)));
    EXPECT_EQ(world.control("link up"), "ok\n");
    EXPECT_TRUE(world.dongle().linked);
    EXPECT_EQ(world.control("send unit1 41 42"), "ok\n");
    EXPECT_EQ(dongle->read(2), (Bytes{0x41, 0x42}));
    EXPECT_EQ(world.control("interferer 5 -50 0").rfind("ok ", 0), 0u);
    // The -50 dBm interferer now sets channel 5's energy. Once interferers are switched off, the
    // energy falls back to the -94 floor.
    EXPECT_EQ(world.channelEnergy(5), -50);
    EXPECT_EQ(world.control("interferers off"), "ok\n");
    EXPECT_EQ(world.channelEnergy(5), -94);
    EXPECT_EQ(world.control("unplug unit3"), "ok\n");
    EXPECT_FALSE(world.device("unit3")->plugged);
    // plug answers with the new port's path.
    EXPECT_EQ(world.control("plug unit3").rfind("ok /dev/", 0), 0u);
    EXPECT_EQ(world.control("fly away").rfind("error: unknown command", 0), 0u);
    const std::string status = world.control("status");
    EXPECT_NE(status.find("unit2: \"Renamed\" address 0x2002 channel 5"), std::string::npos);
}

TEST_F(ControlTest, PowerCycleFromTheControlLosesUnsavedSettings) {
    EXPECT_EQ(world.control("set dongle power=0x4C"), "ok\n");
    EXPECT_EQ(world.control("power-cycle dongle"), "ok\n");
    // The power cycle drops the live change that was never saved, so the unsaved 0x4C is gone and
    // the power code reads 0xBC.
    EXPECT_EQ(world.dongle().live.powerCode, 0xBC);
}

TEST(Firmware, FilesHaveTheSignatureAndCheckedRecordLines) {
    // Version 2 with 200 data records.
    const std::string file = qorsim::MakeFirmwareFile(2, 200);
    ASSERT_EQ(file.rfind("S0454E435259505445445F4543555F46494C455F565F30312E", 0), 0u);
    // Skips the first line, the signature record checked above. pos then moves from one record to
    // the next.
    std::size_t pos = file.find("\r\n") + 2, records = 0;
    std::string last;
    while (pos < file.size()) {
        const std::size_t end = file.find("\r\n", pos);
        ASSERT_NE(end, std::string::npos);
        const std::string line = file.substr(pos, end - pos);
        ASSERT_GE(line.size(), 10u);
        ASSERT_EQ(line[0], 'S');
        // Count byte = the pairs that follow it; the pairs sum to 0xFF with the check byte.
        unsigned sum = 0;
        // The pairs start after the 'S' and the type character.
        for (std::size_t i = 2; i < line.size(); i += 2) {
            ASSERT_NE(std::string("0123456789ABCDEF").find(line[i]), std::string::npos);
            sum += static_cast<unsigned>(std::stoi(line.substr(i, 2), nullptr, 16));
        }
        EXPECT_EQ(sum & 0xFF, 0xFFu) << line;
        // A line is the 'S', the type, the count pair and then count more pairs, so a count of 3
        // gives 3*2+4 = 10 characters.
        EXPECT_EQ(std::stoi(line.substr(2, 2), nullptr, 16) * 2 + 4, static_cast<int>(line.size()));
        EXPECT_LE(line.size(), 399u);
        last = line;
        ++records;
        pos = end + 2;
    }
    // 200 data records plus the end record.
    EXPECT_EQ(records, 201u);
    EXPECT_EQ(last.substr(0, 2), "S7");
    // Files made for different versions differ even with the same record count.
    EXPECT_NE(qorsim::MakeFirmwareFile(1, 5), qorsim::MakeFirmwareFile(2, 5));
}

} // namespace
} // namespace simtest
