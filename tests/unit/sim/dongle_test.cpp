// The dongle's application as the tool meets it through a terminal: exact reply bytes,
// relay rules, probes, settings that survive only when saved, line rates and faults.
#include "SimFixture.h"

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sys/file.h>
#include <unistd.h>

namespace simtest {
namespace {

using qorsim::Bytes;
using namespace std::chrono_literals;

class DongleTest : public SimFixture {};

// The dongle's file must contain its terminal path and the description line among any other lines.
// A unit's file must be exactly a path line and a pid line. The pid is this test process's own
// because the simulator runs inside it.
TEST_F(DongleTest, RegistersTheDongleAsWirelessPortAndTheUnitsAsPlainPorts) {
    std::ifstream in(registry.dir() + "/dongle.port");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("path=" + world.portPath("dongle") + "\n"), std::string::npos);
    EXPECT_NE(text.find("description=Wireless Port\n"), std::string::npos);
    std::ifstream unit(registry.dir() + "/unit2.port");
    std::string unitText((std::istreambuf_iterator<char>(unit)), std::istreambuf_iterator<char>());
    EXPECT_EQ(unitText,
              "path=" + world.portPath("unit2") + "\npid=" + std::to_string(::getpid()) + "\n");
    // The simulator serves its entries: it holds a lock on each file for as long as it runs.
    const int fd = ::open((registry.dir() + "/unit2.port").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    // A shared non-blocking flock fails with EWOULDBLOCK only while another open file description
    // holds an exclusive lock. That failure shows the simulator keeps one on the file.
    EXPECT_NE(::flock(fd, LOCK_SH | LOCK_NB), 0);
    EXPECT_EQ(errno, EWOULDBLOCK);
    ::close(fd);
}

// Every reply opens with 0x64 and then a byte giving the reply's whole length: 0x1B = 27 bytes for
// the identity, 0x0B = 11 for the settings. Multi-byte numbers go low byte first, as the address
// 0x1001 sent as 01 10 shows.
TEST_F(DongleTest, IdentityAndSettingsRepliesFollowTheirLayouts) {
    // Versions 2 1 4, M = 1 (the dongle's application), info bytes, own address 0x1001,
    // name, zero, PIN flag, four trailing bytes.
    EXPECT_EQ(Hex(ask(1, 0)), "64 1B 02 01 04 01 00 01 00 00 00 00 01 10 47 61 74 65 77 61 79 "
                              "00 00 00 00 00 00");
    // Flag byte 1, three radio bytes, 0, 115200 / 2 = 0xE100, power code 0xBC, 0.
    EXPECT_EQ(Hex(ask(5, 0)), "64 0B 01 02 32 05 00 00 E1 BC 00");
    // Command 12 answers the dongle's current channel, 5 at the start and 9 after the channel test
    // below moves it.
    EXPECT_EQ(Hex(ask(12, 0)), "64 03 05");
    // Command 9 answers the bound address low byte first, 0x2001 here, followed by a link flag
    // that stays 0 until a connect succeeds.
    EXPECT_EQ(Hex(ask(9, 0)), "64 05 01 20 00");
}

TEST_F(DongleTest, RemoteIdentityCarriesPartnerAndOwnAddress) {
    connectUnit1();
    // With target 1 the identity comes from the linked unit. The partner address 0x1001 comes
    // before the unit's own 0x2001, and the application byte reads 2 where the dongle's reads 1.
    EXPECT_EQ(Hex(ask(1, 1)), "64 1F 03 00 07 02 00 01 00 00 00 00 01 10 01 20 53 74 61 74 69 6F "
                              "6E 2D 41 00 00 00 00 00 00");
    EXPECT_EQ(Hex(ask(9, 0)), "64 05 01 20 01");
    // The unit's wired port runs at 9600 bit/s: 4800 = 0x12C0.
    EXPECT_EQ(Hex(ask(5, 1)), "64 0B 00 02 32 05 00 C0 12 BC 00");
}

TEST_F(DongleTest, EscapedDataArriveUnescaped) {
    connectUnit1();
    // The name "A", 0xF0 and 0xEF: both special bytes travel escaped and count once.
    const Bytes frame = Frame(15, 0, {'A', 0xEF, 'B', 0, 0, 0, 0, 0, 0, 0});
    EXPECT_EQ(Hex(frame), "F0 0D 0F 00 41 EF 00 42 00 00 00 00 00 00 00");
    EXPECT_EQ(ask(15, 0, {'A', 0xEF, 'B', 0, 0, 0, 0, 0, 0, 0}), (Bytes{0x64, 0x03, 0x0F}));
    EXPECT_EQ(world.dongle().live.name, "A?B"); // a byte that is no printable character: '?'
    // Target -1 makes a data block. Its first byte 0x07 is the sequence number, and the rest is
    // payload that reaches the unit with both 0xF0 and 0xEF intact.
    dongle->write(Frame(0, -1, {0x07, 0xF0, 0x41, 0xEF})); // data blocks get no reply
    // Data blocks arrive asynchronously and draw no reply, so the test polls for up to 2 s instead
    // of reading.
    ASSERT_TRUE(world.waitUntil([&] { return !world.dataBlocks("unit1").empty(); }, 2s));
    const auto blocks = world.dataBlocks("unit1");
    EXPECT_EQ(blocks[0].sequence, 0x07);
    EXPECT_EQ(blocks[0].data, (Bytes{0xF0, 0x41, 0xEF}));
}

TEST_F(DongleTest, DataBlocksComeOutOfTheUnitsWiredPort) {
    // The unit's wired port is opened at its 9600 bit/s. Only the payload after the sequence byte
    // 0x01 comes out there, and the world's record of wired output matches it.
    ToolLine wired(world.portPath("unit1"), 9600);
    connectUnit1();
    dongle->write(Frame(0, -1, {0x01, 'h', 'i', '\n'}));
    EXPECT_EQ(wired.read(3), (Bytes{'h', 'i', '\n'}));
    EXPECT_EQ(world.wiredData("unit1"), (Bytes{'h', 'i', '\n'}));
}

// Each case breaks one rule: the length byte must lie from 2 to 110, the target must be 0 or 1,
// and an escape must be followed by its code. None of them may draw a reply.
TEST_F(DongleTest, MalformedFramesAreIgnoredAndTheNextStartByteResynchronises) {
    const std::vector<Bytes> junk = {
        {0x13, 0x37, 0x00},                   // no start byte
        {0xF0, 0x01, 0x01, 0x00},             // length below 2
        {0xF0, 0x6F, 0x01, 0x00},             // length above 110
        {0xF0, 0x04, 0x13, 0x00, 0xEF, 0x02}, // escape of nothing
        {0xF0, 0x03, 0x01, 0x02},             // target byte other than 0 and 1
        {0xF0, 0x05, 0x0F},                   // cut short by the next frame
    };
    for (const Bytes& j : junk)
        EXPECT_TRUE(ignored(j)) << Hex(j);
    // A well-formed frame still draws nothing when its command code is unknown.
    EXPECT_TRUE(ignored(Frame(99, 0))); // unknown command
}

TEST_F(DongleTest, GarbageBeforeAFrameDoesNotHideIt) {
    // The noise holds 0x64 0x03, which looks like a reply's opening, and a lone escape byte.
    // Parsing begins only at the real frame's start byte, so the reply is exactly command 12's.
    Bytes noisy{0x00, 0xFF, 0xEF, 0x64, 0x03};
    const Bytes f = Frame(12, 0);
    noisy.insert(noisy.end(), f.begin(), f.end());
    dongle->write(noisy);
    EXPECT_EQ(dongle->read(3), (Bytes{0x64, 0x03, 0x05}));
}

// One relay case: a change made to the world after linking, and whether a remote ping must still
// be answered.
struct RelayCase {
    const char* what;
    std::function<void(qorsim::World&)> change;
    bool answered;
};

void PrintTo(const RelayCase& c, std::ostream* os) {
    *os << c.what;
}

class RelayTest : public SimFixture, public ::testing::WithParamInterface<RelayCase> {};

// Only the untouched link and the case where both ends move to channel 6 together keep the ping
// answered. Every other change silences it.
TEST_P(RelayTest, RemoteCommandsReachOnlyTheLinkedUnitOnTheDonglesChannel) {
    connectUnit1();
    GetParam().change(world);
    // The frame is built up front so that the ignored branch sends the same bytes that ask would.
    const Bytes ping = Frame(31, 1);
    if (GetParam().answered)
        EXPECT_EQ(ask(31, 1), (Bytes{0x64, 0x03, 0x1F}));
    else
        EXPECT_TRUE(ignored(ping));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RelayTest,
    ::testing::Values(
        RelayCase{"linked", [](qorsim::World&) {}, true},
        RelayCase{"unit moved", [](qorsim::World& w) { w.setChannel("unit1", 6); }, false},
        RelayCase{"dongle moved", [](qorsim::World& w) { w.setChannel("dongle", 6); }, false},
        RelayCase{"both moved",
                  [](qorsim::World& w) { w.setChannel("dongle", 6), w.setChannel("unit1", 6); },
                  true},
        RelayCase{"unit off", [](qorsim::World& w) { w.setPowered("unit1", false); }, false},
        RelayCase{"out of range", [](qorsim::World& w) { w.setPosition("unit1", 5000); }, false},
        RelayCase{"jammed", [](qorsim::World& w) { w.addInterferer(5, -30, 0ms); }, false},
        RelayCase{"link down", [](qorsim::World& w) { w.setLinked(false); }, false},
        RelayCase{"unit in boot loader", [](qorsim::World& w) { w.enterBootLoader("unit1"); },
                  false}),
    [](const auto& info) {
        // gtest parameter names may hold only letters, digits and underscores. A description such
        // as "unit moved" therefore becomes unit_moved.
        std::string n = info.param.what;
        for (char& c : n)
            if (c == ' ') c = '_';
        return n;
    });

// Before connectUnit1 no frame with target 1 is answered, not even the identity request.
TEST_F(DongleTest, NoRemoteCommandIsRelayedBeforeTheLink) {
    EXPECT_TRUE(ignored(Frame(31, 1)));
    EXPECT_TRUE(ignored(Frame(1, 1)));
}

TEST_F(DongleTest, ConnectNeedsTheBoundAddressAndMatchingPins) {
    // Another address than the bound one.
    EXPECT_TRUE(ignored(Frame(8, 1, {0x02, 0x20})));
    // unit3 (channel 12) has PIN 1234, the dongle none.
    ASSERT_EQ(ask(10, 0, {0x03, 0x20}), (Bytes{0x64, 0x03, 0x0A}));
    ASSERT_EQ(ask(3, 0, {12}), (Bytes{0x64, 0x03, 0x03}));
    EXPECT_TRUE(ignored(Frame(8, 1, {0x03, 0x20})));
    EXPECT_EQ(Hex(ask(9, 0)), "64 05 03 20 00");
    // Same PIN on the dongle: the link comes up.
    ASSERT_EQ(ask(35, 0, {' ', ' ', ' ', ' ', '1', '2', '3', '4'}), (Bytes{0x64, 0x03, 0x23}));
    EXPECT_EQ(ask(8, 1, {0x03, 0x20}), (Bytes{0x64, 0x03, 0x08}));
    EXPECT_EQ(Hex(ask(9, 0)), "64 05 03 20 01");
    EXPECT_TRUE(world.device("unit3")->linked);
}

TEST_F(DongleTest, BindingAnotherAddressTakesTheLinkDown) {
    connectUnit1();
    // Binding 0x2002 while linked to 0x2001 clears the link flag, and the relayed ping goes
    // unanswered.
    ASSERT_EQ(ask(10, 0, {0x02, 0x20}), (Bytes{0x64, 0x03, 0x0A}));
    EXPECT_EQ(Hex(ask(9, 0)), "64 05 02 20 00");
    EXPECT_TRUE(ignored(Frame(31, 1)));
}

TEST_F(DongleTest, DisconnectTakesTheLinkDown) {
    connectUnit1();
    // Command 13 with target 1 drops the link at the dongle's end as well.
    EXPECT_EQ(ask(13, 1), (Bytes{0x64, 0x03, 0x0D}));
    EXPECT_FALSE(world.dongle().linked);
    EXPECT_TRUE(ignored(Frame(31, 1)));
}

TEST_F(DongleTest, AddressChangeNeedsTheGuardByte) {
    // Guard byte 0x5A comes first, then the address low byte first. A wrong guard, 0xFFFF or a
    // missing byte each leave the address at 0x1001.
    EXPECT_TRUE(ignored(Frame(22, 0, {0x00, 0x34, 0x12})));
    EXPECT_TRUE(ignored(Frame(22, 0, {0x5A, 0xFF, 0xFF}))); // not an address
    EXPECT_TRUE(ignored(Frame(22, 0, {0x5A, 0x34})));       // cut short
    EXPECT_EQ(world.dongle().live.address, 0x1001);
    EXPECT_EQ(ask(22, 0, {0x5A, 0x34, 0x12}), (Bytes{0x64, 0x03, 0x16}));
    EXPECT_EQ(world.dongle().live.address, 0x1234);
}

TEST_F(DongleTest, RemoteAddressChangeKeepsTheLinkOnceRebound) {
    connectUnit1();
    // Target 1 changes the unit's own address to 0x2099. Once the dongle binds that address the
    // link flag still reads 1, and the relayed save (14) stores the new address in the unit.
    ASSERT_EQ(ask(22, 1, {0x5A, 0x99, 0x20}), (Bytes{0x64, 0x03, 0x16}));
    ASSERT_EQ(ask(10, 0, {0x99, 0x20}), (Bytes{0x64, 0x03, 0x0A}));
    EXPECT_EQ(Hex(ask(9, 0)), "64 05 99 20 01");
    EXPECT_EQ(ask(14, 1), (Bytes{0x64, 0x03, 0x0E}));
    EXPECT_EQ(world.device("unit1")->saved.address, 0x2099);
}

TEST_F(DongleTest, PinChangesOnlyWithTheRightOldPin) {
    // A wrong old PIN "0000" is ignored, and the current PIN still reads as four spaces.
    EXPECT_TRUE(ignored(Frame(35, 0, {'0', '0', '0', '0', 'a', 'b', 'c', 'd'})));
    EXPECT_EQ(Hex(ask(36, 0)), "64 06 20 20 20 20");
    ASSERT_EQ(ask(35, 0, {' ', ' ', ' ', ' ', 'a', 'b', 'c', 'd'}), (Bytes{0x64, 0x03, 0x23}));
    EXPECT_EQ(Hex(ask(36, 0)), "64 06 61 62 63 64");
    // The identity now reports a PIN.
    const Bytes id = ask(1, 0);
    // Offset 22 = 2 header bytes + 12 fixed bytes + the 7-letter name + its zero byte. That
    // position holds the PIN flag, 0 before and 1 now.
    EXPECT_EQ(id[2 + 12 + 7 + 1], 1);
}

TEST_F(DongleTest, UnsavedSettingsAreLostInAPowerCycle) {
    // Power code 0x4C is saved with command 14 before the rename, so the power cycle loses only
    // the unsaved name "Temp".
    ASSERT_EQ(ask(19, 0, {0x4C}), (Bytes{0x64, 0x03, 0x13}));
    ASSERT_EQ(ask(14, 0), (Bytes{0x64, 0x03, 0x0E}));
    ASSERT_EQ(ask(15, 0, {'T', 'e', 'm', 'p', 0, 0, 0, 0, 0, 0}), (Bytes{0x64, 0x03, 0x0F}));
    ASSERT_TRUE(world.powerCycle("dongle"));
    const auto d = world.dongle();
    EXPECT_EQ(d.live.powerCode, 0x4C);
    EXPECT_EQ(d.live.name, "Gateway");
}

TEST_F(DongleTest, ChannelChangeAnswersOnTheOldChannelThenMoves) {
    connectUnit1();
    // The remote change is answered on channel 5 before the unit leaves for 9. Pings then fail
    // until the dongle follows to 9. A request for channel 16 is refused; the energy scan below
    // has entries for channels 0 to 15.
    EXPECT_EQ(ask(3, 1, {9}), (Bytes{0x64, 0x03, 0x03})); // the unit moves after its answer
    EXPECT_EQ(world.device("unit1")->live.channel, 9);
    EXPECT_TRUE(ignored(Frame(31, 1)));
    EXPECT_EQ(ask(3, 0, {9}), (Bytes{0x64, 0x03, 0x03}));
    EXPECT_EQ(ask(12, 0), (Bytes{0x64, 0x03, 0x09}));
    EXPECT_EQ(ask(31, 1), (Bytes{0x64, 0x03, 0x1F}));
    EXPECT_TRUE(ignored(Frame(3, 0, {16})));
}

TEST_F(DongleTest, ProbesHearEveryUnitOnTheChannelInTurn) {
    ASSERT_TRUE(world.setChannel("unit2", 5));
    std::set<std::string> heard;
    // Each probe (6, target 1) reports one unit on the dongle's channel. With unit2 moved to 5
    // there are two, and four probes hear both. The name starts at offset 7 and runs to its first
    // zero byte.
    for (int i = 0; i < 4; ++i) {
        const Bytes r = ask(6, 1);
        ASSERT_GE(r.size(), 9u);
        heard.insert(std::string(r.begin() + 7, std::find(r.begin() + 7, r.end(), 0)));
    }
    EXPECT_EQ(heard, (std::set<std::string>{"Station-A", "Station-B"}));
    // Probes need no link; a unit not connected reports partner 0xFFFF.
    ASSERT_TRUE(world.setChannel("unit2", 9));
    ASSERT_EQ(ask(3, 0, {9}), (Bytes{0x64, 0x03, 0x03}));
    // unit2 is reported with address 0x2002, flag 0, partner FF FF, its name and channel 09.
    EXPECT_EQ(Hex(ask(6, 1)), "64 16 02 20 00 FF FF 53 74 61 74 69 6F 6E 2D 42 00 00 09 BC 00 00");
    ASSERT_EQ(ask(3, 0, {3}), (Bytes{0x64, 0x03, 0x03}));
    EXPECT_TRUE(ignored(Frame(6, 1))); // nobody on channel 3
}

TEST_F(DongleTest, ProbeShowsTheLinkedUnitsPartner) {
    connectUnit1();
    EXPECT_EQ(Hex(ask(6, 1)), "64 16 01 20 01 01 10 53 74 61 74 69 6F 6E 2D 41 00 00 05 BC 00 00");
}

TEST_F(DongleTest, EnergyFollowsInterferers) {
    // Energy is two bytes low first: 65535 - 94 = 65441 = 0xFFA1.
    EXPECT_EQ(Hex(ask(17, 0)), "64 04 A1 FF"); // -94 dBm: 65535 - 94
    world.addInterferer(5, -60, 0ms);
    EXPECT_EQ(Hex(ask(17, 0)), "64 04 C3 FF"); // -60 (and the floor far below)
    // Command 41 scans every channel: 2 header bytes plus 16 bytes, each the level in dBm without
    // its sign.
    const Bytes scan = ask(41, 0);
    ASSERT_EQ(scan.size(), 18u);
    for (int c = 0; c < 16; ++c)
        EXPECT_EQ(scan[2 + c], c == 5 ? 60 : 94) << c;
    connectUnit1();
    // Quality: unit1 sends at -6 dBm from 2 m (46 dB): -52 dBm.
    EXPECT_EQ(Hex(ask(16, 1)), "64 04 CB FF");
}

TEST_F(DongleTest, AnswersOnlyAtItsOwnRate) {
    // A frame sent at 57600 bit/s is not understood, so nothing comes back.
    dongle->setRate(57600);
    dongle->write(Frame(31, 0));
    EXPECT_EQ(dongle->drain(), Bytes{});
    dongle->setRate(115200);
    EXPECT_EQ(ask(31, 0), (Bytes{0x64, 0x03, 0x1F}));
    // Command 2: the reply at the old rate, then the new one (38400 / 2 = 0x4B00).
    EXPECT_EQ(ask(2, 0, {0x00, 0x4B}), (Bytes{0x64, 0x03, 0x02}));
    // The answer rate changes only after the reply has gone out, so the test waits before
    // switching its own line.
    EXPECT_TRUE(world.waitUntil([&] { return world.dongle().answerRate == 38400; }, 2s));
    dongle->setRate(38400);
    EXPECT_EQ(ask(31, 0), (Bytes{0x64, 0x03, 0x1F}));
}

TEST_F(DongleTest, FaultsSpoilReplies) {
    using qorsim::Fault;
    // A fault holds its kind, a parameter and the number of replies it spoils.
    world.injectFault("dongle", {Fault::Silence, 0, 1});
    EXPECT_TRUE(ignored(Frame(12, 0)));
    // Dropping byte 1 removes the length byte: 64 03 05 becomes 64 05.
    world.injectFault("dongle", {Fault::DropByte, 1, 1});
    dongle->write(Frame(12, 0));
    EXPECT_EQ(dongle->read(2), (Bytes{0x64, 0x05}));
    world.injectFault("dongle", {Fault::CorruptByte, 0, 1});
    dongle->write(Frame(12, 0));
    // 0x9B is 0x64 with every bit flipped.
    EXPECT_EQ(dongle->read(3), (Bytes{0x9B, 0x03, 0x05}));
    world.injectFault("dongle", {Fault::GarbageBefore, 2, 1});
    dongle->write(Frame(12, 0));
    EXPECT_EQ(dongle->read(5), (Bytes{0x00, 0xFF, 0x64, 0x03, 0x05}));
    EXPECT_EQ(ask(12, 0), (Bytes{0x64, 0x03, 0x05})); // every count used up
    // With count -1 the fault does not wear off after one reply, so the later exchange works only
    // at 19200.
    world.injectFault("dongle", {Fault::OtherRate, 19200, -1});
    dongle->write(Frame(12, 0));
    EXPECT_EQ(dongle->drain(), Bytes{});
    dongle->setRate(19200);
    EXPECT_EQ(ask(12, 0), (Bytes{0x64, 0x03, 0x05}));
}

TEST_F(DongleTest, UnplugRemovesTheRegistryFileAndPlugBringsANewTerminal) {
    const std::string file = registry.dir() + "/dongle.port";
    ASSERT_TRUE(world.unplug("dongle"));
    EXPECT_FALSE(std::filesystem::exists(file));
    EXPECT_EQ(world.portPath("dongle"), "");
    // The tool's end sees the line go away.
    dongle->write(Frame(31, 0));
    // Nothing comes back within 50 ms, because the simulator's end of the terminal is gone.
    EXPECT_EQ(dongle->drain(50), Bytes{});
    ASSERT_TRUE(world.plug("dongle"));
    EXPECT_TRUE(std::filesystem::exists(file));
    // Plugging in creates a fresh terminal under a new path, so a new line has to be opened.
    ToolLine again(world.portPath("dongle"), 115200);
    EXPECT_EQ(askOn(again, Frame(31, 0)), (Bytes{0x64, 0x03, 0x1F}));
}

TEST_F(DongleTest, StopRemovesEveryRegistryFile) {
    // Stop removes the unit files as well as the dongle's, leaving the directory empty.
    world.stop();
    EXPECT_TRUE(std::filesystem::is_empty(registry.dir()));
}

TEST_F(DongleTest, RemoteDataReachTheTool) {
    // Before the link the send fails. After it the bytes reach the tool raw, 0xF0 included.
    EXPECT_FALSE(world.sendFromRemote("unit1", {1, 2}));
    connectUnit1();
    ASSERT_TRUE(world.sendFromRemote("unit1", {0x41, 0xF0, 0x42}));
    EXPECT_EQ(dongle->read(3), (Bytes{0x41, 0xF0, 0x42}));
}

} // namespace
} // namespace simtest
