// Request faults: one given request refused, or acted on with its reply lost, short or late,
// for the dongle's own commands, commands relayed to a remote unit, wired requests and
// boot-loader requests; set through the API, the control language and scenario files.
#include "PtyPeer.h"
#include "SimFixture.h"

namespace simtest {
namespace {

using namespace std::chrono_literals;
using qorsim::Failure;
using qorsim::Mode;
using qorsim::Request;
using qorsim::RequestFault;

class FailureTest : public SimFixture {
protected:
    // Nothing comes back for a while: a reply that should not come, or not yet.
    bool quiet(int ms = 150) { return dongle->drain(ms).empty(); }
};

struct DongleCase {
    const char* what;
    Failure failure;
    Bytes reply; // what comes back at once
    int channel; // the dongle's channel afterwards
};

void PrintTo(const DongleCase& c, std::ostream* os) {
    *os << c.what;
}

class DongleFailureTest : public FailureTest, public ::testing::WithParamInterface<DongleCase> {};

TEST_P(DongleFailureTest, ChannelChangeFailsAsAsked) {
    const DongleCase& c = GetParam();
    ASSERT_TRUE(world.failRequest(qorsim::DongleId, {Request::Command, 3, c.failure}));
    dongle->write(Frame(3, 0, {9}));
    EXPECT_EQ(Hex(dongle->read(c.reply.size(), 1000)), Hex(c.reply));
    EXPECT_TRUE(quiet());
    EXPECT_EQ(world.dongle().live.channel, c.channel);
    EXPECT_EQ(world.requestsFailed(qorsim::DongleId), 1);
    const auto log = world.commands();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_TRUE(log[0].failed);
    // Only that one: the next command 3 is answered.
    EXPECT_EQ(ask(3, 0, {11}), (Bytes{0x64, 0x03, 0x03}));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DongleFailureTest,
    ::testing::Values(DongleCase{"Refuse", Failure::Refuse, {}, 5},
                      DongleCase{"LoseReply", Failure::LoseReply, {}, 9},
                      // Framing kept, no payload: a reply one byte short of its layout.
                      DongleCase{"ShortReply", Failure::ShortReply, {0x64, 0x02}, 9}),
    [](const auto& info) { return std::string(info.param.what); });

TEST_F(FailureTest, LateReplyComesAfterTheToolsTimeOut) {
    ASSERT_TRUE(world.failRequest(qorsim::DongleId,
                                  {Request::Command, 12, Failure::LateReply, 1, 1, -1, 300}));
    const auto begin = std::chrono::steady_clock::now();
    dongle->write(Frame(12, 0));
    EXPECT_EQ(dongle->read(3, 3000), (Bytes{0x64, 0x03, 0x05}));
    EXPECT_GE(std::chrono::steady_clock::now() - begin, 300ms);
}

TEST_F(FailureTest, TheNthMatchingCommandFailsAndTimesMore) {
    // Through the control language: the 3rd and 4th command 12 get short replies.
    ASSERT_EQ(world.control("fail dongle command 12 short nth=3 times=2"), "ok\n");
    std::vector<std::string> replies;
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(ask(31, 0), (Bytes{0x64, 0x03, 0x1F})); // other commands do not count
        replies.push_back(Hex(ask(12, 0)));
    }
    EXPECT_EQ(replies,
              (std::vector<std::string>{"64 03 05", "64 03 05", "64 02", "64 02", "64 03 05"}));
    EXPECT_EQ(world.requestsFailed(qorsim::DongleId), 2);
}

TEST_F(FailureTest, ShortReplyKeepsTheGivenPayloadBytes) {
    ASSERT_EQ(world.control("fail dongle command 1 short keep=3"), "ok\n");
    EXPECT_EQ(Hex(ask(1, 0)), "64 05 02 01 04");
}

TEST_F(FailureTest, EveryMatchingCommandFailsWithTimesAll) {
    ASSERT_EQ(world.control("fail dongle command any lose times=all"), "ok\n");
    dongle->write(Frame(12, 0));
    dongle->write(Frame(31, 0));
    EXPECT_TRUE(quiet());
    EXPECT_TRUE(world.waitUntil([&] { return world.requestsFailed(qorsim::DongleId) == 2; }, 2s));
    ASSERT_EQ(world.control("clear-faults dongle"), "ok\n");
    EXPECT_EQ(ask(31, 0), (Bytes{0x64, 0x03, 0x1F}));
}

TEST_F(FailureTest, RelayedCommandFailsOnTheRemoteUnit) {
    connectUnit1();
    ASSERT_TRUE(world.failRequest("unit1", {Request::Command, 3, Failure::LoseReply}));
    // The unit moves to channel 9, its answer is lost; the dongle's own command 3 is not hit.
    EXPECT_TRUE(ignored(Frame(3, 1, {9})));
    EXPECT_EQ(world.device("unit1")->live.channel, 9);
    EXPECT_EQ(ask(3, 0, {9}), (Bytes{0x64, 0x03, 0x03}));
    EXPECT_EQ(world.requestsFailed("unit1"), 1);
    EXPECT_EQ(world.requestsFailed(qorsim::DongleId), 0);
    // Refused: the unit does not save.
    ASSERT_TRUE(world.failRequest("unit1", {Request::Command, 15, Failure::Refuse}));
    EXPECT_TRUE(ignored(Frame(15, 1, {'N', 'e', 'w', 0, 0, 0, 0, 0, 0, 0})));
    EXPECT_EQ(world.device("unit1")->live.name, "Station-A");
    EXPECT_EQ(ask(31, 1), (Bytes{0x64, 0x03, 0x1F}));
}

TEST_F(FailureTest, ProbeAndConnectFailOnTheUnitThatHearsThem) {
    ASSERT_TRUE(world.failRequest("unit1", {Request::Command, 6, Failure::Refuse}));
    EXPECT_TRUE(ignored(Frame(6, 1)));
    EXPECT_EQ(ask(6, 1).size(), 22u);
    // Connect acted on, its answer lost: linked all the same.
    ASSERT_TRUE(world.failRequest("unit1", {Request::Command, 8, Failure::LoseReply}));
    EXPECT_TRUE(ignored(Frame(8, 1, {0x01, 0x20})));
    EXPECT_TRUE(world.dongle().linked);
}

TEST_F(FailureTest, WiredRequestsFail) {
    ToolLine wired(world.portPath("unit2"), 9600);
    ASSERT_EQ(world.control("fail unit2 wired 4 refuse"), "ok\n");
    wired.write({0x03, 0x04, 0xF9});
    EXPECT_EQ(wired.drain(), Bytes{});
    EXPECT_EQ(world.device("unit2")->mode, Mode::Application);
    ASSERT_EQ(world.control("fail unit2 wired 15 short"), "ok\n");
    wired.write({0x05, 0x0F, 0x00, 0xFF, 0xED});
    EXPECT_EQ(wired.drain(), Bytes{0x01});
    EXPECT_EQ((world.device("unit2")->live.checkup), (std::array<std::uint8_t, 2>{0x00, 0xFF}));
    ASSERT_EQ(world.control("fail unit2 wired 4 lose"), "ok\n");
    wired.write({0x03, 0x04, 0xF9});
    EXPECT_EQ(wired.drain(), Bytes{});
    EXPECT_EQ(world.device("unit2")->mode, Mode::BootLoader);
}

// The boot loader: echo first, then the reply a fault changes.
struct BootCase {
    const char* what;
    const char* fault; // control words after "fail dongle"
    Bytes request;
    Bytes reply; // after the echo
};

void PrintTo(const BootCase& c, std::ostream* os) {
    *os << c.what;
}

class BootFailureTest : public FailureTest, public ::testing::WithParamInterface<BootCase> {
protected:
    void SetUp() override {
        FailureTest::SetUp();
        ASSERT_EQ(ask(28, 0), (Bytes{0x64, 0x03, 0x1C}));
        ASSERT_TRUE(world.waitUntil([&] { return world.dongle().mode == Mode::BootLoader; }, 2s));
        dongle->setRate(9600);
    }
    Bytes request(const Bytes& bytes, std::size_t replyLength) {
        dongle->write(bytes);
        return dongle->read(bytes.size() + replyLength, 1000);
    }
    // Info, init and start; then the first records of a file.
    void begin() {
        ASSERT_EQ(request({0x00, 0x09, 0x09}, 4),
                  Join({0x00, 0x09, 0x09}, {0x53, 0x01, 0x00, 0x54}));
        ASSERT_EQ(request({0x93, 0x93}, 2), (Bytes{0x93, 0x93, 0xA7, 0xA7}));
    }
};

// The first data record of a sample file, as a frame.
Bytes FirstRecord() {
    return RecordFrame(RecordLines(qorsim::MakeFirmwareFile(1, 3))[0]);
}

TEST_P(BootFailureTest, RequestFailsAfterItsEcho) {
    const BootCase& c = GetParam();
    ASSERT_EQ(world.control(std::string("fail dongle ") + c.fault), "ok\n");
    const std::string what = c.what;
    if (what.rfind("Record", 0) == 0) begin();
    const Bytes req = what.rfind("Record", 0) == 0 ? FirstRecord() : c.request;
    EXPECT_EQ(Hex(request(req, c.reply.size())), Hex(Join(req, c.reply)));
    EXPECT_TRUE(quiet());
    EXPECT_EQ(world.requestsFailed(qorsim::DongleId), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BootFailureTest,
    ::testing::Values(
        // Info refused: an error reply, reason 4, check byte CA + 01 + 04.
        BootCase{"InfoRefused", "info refuse", {0x00, 0x02, 0x02}, {0xCA, 0x01, 0x04, 0xCF}},
        BootCase{"InfoShort",
                 "info short",
                 {0x00, 0x02, 0x02},
                 {0x53, 0x06, 0x01, 0x03, 0x00, 0x00, 0x01, 0x00}},
        BootCase{"InitLost", "init lose", {0x00, 0x09, 0x09}, {}},
        BootCase{"RecordRefused", "record 1 refuse", {}, {0xCA, 0x01, 0x03, 0xCE}},
        BootCase{"RecordLost", "record 1 lose", {}, {}},
        BootCase{"RecordShort", "record 1 short keep=1", {}, {0xA7}}),
    [](const auto& info) { return std::string(info.param.what); });

TEST_F(BootFailureTest, ALostRecordWasWrittenAndALateOneComesAfterTheWait) {
    begin();
    ASSERT_TRUE(world.failRequest(qorsim::DongleId, {Request::BootRecord, 1, Failure::LoseReply}));
    const Bytes record = FirstRecord();
    EXPECT_EQ(request(record, 0), record);
    EXPECT_TRUE(quiet());
    EXPECT_EQ(world.dongle().recordsReceived, 1);
    EXPECT_FALSE(world.dongle().firmwareValid); // init erased it
    // Record 2 late: the echo at once, the acknowledgement a second later.
    ASSERT_TRUE(world.failRequest(qorsim::DongleId,
                                  {Request::BootRecord, 2, Failure::LateReply, 1, 1, -1, 1000}));
    dongle->write(record);
    EXPECT_EQ(dongle->read(record.size(), 1000), record);
    EXPECT_TRUE(quiet(100));
    EXPECT_EQ(dongle->read(2, 3000), (Bytes{0xA7, 0xA7}));
}

TEST(ScenarioFailure, AFileSetsFailuresFromTheStart) {
    std::string why;
    auto s = qorsim::World::parseScenario(R"(
remote id=pump address=0x2001 channel=5
fail dongle command 12 lose nth=2
fail pump record 3 refuse times=all
)",
                                          &why);
    ASSERT_TRUE(s) << why;
    ASSERT_EQ(s->failures.size(), 2u);
    EXPECT_EQ(s->failures[1].deviceId, "pump");
    EXPECT_EQ(s->failures[1].fault.request, Request::BootRecord);
    EXPECT_EQ(s->failures[1].fault.code, 3);
    EXPECT_EQ(s->failures[1].fault.times, -1);
    qortest::TempRegistry registry;
    qorsim::World world(*s);
    ASSERT_TRUE(world.start(registry.dir(), &why)) << why;
    ToolLine line(world.portPath(qorsim::DongleId), 115200);
    EXPECT_EQ(line.exchange(Frame(12, 0), 3), (Bytes{0x64, 0x03, 0x05}));
    line.write(Frame(12, 0));
    EXPECT_EQ(line.drain(), Bytes{});
    EXPECT_EQ(line.exchange(Frame(12, 0), 3), (Bytes{0x64, 0x03, 0x05}));
}

TEST(ScenarioFailure, MistakesAreNamed) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"fail dongle command 12", "how it fails"},
        {"fail dongle command 256 lose", "a command code"},
        {"fail dongle record 0 refuse", "record N"},
        {"fail dongle reboot lose", "which request"},
        {"fail dongle command 1 lose nth=0", "bad nth=0"},
        {"fail dongle command 1 lose times=0", "bad times=0"},
        {"fail dongle command 1 lose keep=2", "bad keep=2"},
        {"fail dongle command 1 late delay=-5", "bad delay=-5"},
        {"fail nobody command 1 lose", "no device nobody"},
    };
    for (const auto& [text, expected] : cases) {
        std::string why;
        EXPECT_FALSE(qorsim::World::parseScenario(text, &why)) << text;
        EXPECT_NE(why.find(expected), std::string::npos) << text << " -> " << why;
        EXPECT_EQ(why.rfind("line 1:", 0), 0u) << why;
    }
    // The API holds the same bounds.
    qorsim::World world;
    EXPECT_FALSE(world.failRequest(qorsim::DongleId, {Request::Command, 300, Failure::Refuse}));
    EXPECT_FALSE(world.failRequest(qorsim::DongleId, {Request::BootInfo, 1, Failure::Refuse}));
    EXPECT_FALSE(world.failRequest(qorsim::DongleId, {Request::Command, 1, Failure::Refuse, 0}));
    EXPECT_FALSE(world.failRequest("nobody", {Request::Command, 1, Failure::Refuse}));
}

} // namespace
} // namespace simtest
