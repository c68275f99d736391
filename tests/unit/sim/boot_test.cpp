// Boot loaders and the remote unit's wired requests, byte for byte.
#include "SimFixture.h"

namespace simtest {
namespace {

using qorsim::Bytes;
using qorsim::Fault;
using qorsim::Mode;
using namespace std::chrono_literals;

class BootTest : public SimFixture {
protected:
    // Sends a boot-loader request and reads its echo and `replyLength` reply bytes.
    static Bytes request(ToolLine& line, const Bytes& bytes, std::size_t replyLength) {
        line.write(bytes);
        return line.read(bytes.size() + replyLength);
    }

    void dongleToBootLoader() {
        ASSERT_EQ(ask(28, 0), (Bytes{0x64, 0x03, 0x1C}));
        ASSERT_TRUE(world.waitUntil([&] { return world.dongle().mode == Mode::BootLoader; }, 2s));
        dongle->setRate(9600);
    }

    // Info, init and start, as a programming run begins.
    static void begin(ToolLine& line) {
        ASSERT_EQ(request(line, {0x00, 0x09, 0x09}, 4),
                  (Bytes{0x00, 0x09, 0x09, 0x53, 0x01, 0x00, 0x54}));
        ASSERT_EQ(request(line, {0x93, 0x93}, 2), (Bytes{0x93, 0x93, 0xA7, 0xA7}));
    }
};

TEST_F(BootTest, InfoReplyNamesModeThreeAndTheTargetWithItsCheckByte) {
    dongleToBootLoader();
    // 53 06, loader version 1, mode 3, 0, 0, target 1 (dongle), 0; check = sum = 0x5E.
    EXPECT_EQ(Hex(request(*dongle, {0x00, 0x02, 0x02}, 9)), "00 02 02 53 06 01 03 00 00 01 00 5E");
    // The application is gone: no answer at the dongle's own rate any more.
    dongle->setRate(115200);
    dongle->write(Frame(31, 0));
    EXPECT_EQ(dongle->drain(), Bytes{});
}

TEST_F(BootTest, ProgrammingARunToTheEndRecordBringsTheApplicationBackWithANewVersion) {
    dongleToBootLoader();
    begin(*dongle);
    const auto lines = RecordLines(qorsim::MakeFirmwareFile(1, 3));
    ASSERT_EQ(lines.size(), 4u);
    for (const std::string& l : lines) {
        const Bytes frame = RecordFrame(l);
        ASSERT_EQ(request(*dongle, frame, 2), Join(frame, {0xA7, 0xA7})) << l;
    }
    ASSERT_TRUE(world.waitUntil([&] { return world.dongle().mode == Mode::Application; }, 2s));
    EXPECT_EQ(world.dongle().version.p, 5);
    EXPECT_EQ(world.dongle().recordsReceived, 4);
    dongle->setRate(115200);
    const Bytes id = ask(1, 0);
    ASSERT_GE(id.size(), 5u);
    EXPECT_EQ(id[4], 5); // P
}

TEST_F(BootTest, RefusedRecordGetsAnErrorReplyEveryTime) {
    world.injectFault("dongle", {Fault::RefuseRecord, 2, -1});
    dongleToBootLoader();
    begin(*dongle);
    const auto lines = RecordLines(qorsim::MakeFirmwareFile(1, 3));
    const Bytes first = RecordFrame(lines[0]), second = RecordFrame(lines[1]);
    ASSERT_EQ(request(*dongle, first, 2), Join(first, {0xA7, 0xA7}));
    for (int attempt = 0; attempt < 4; ++attempt)
        EXPECT_EQ(request(*dongle, second, 4), Join(second, {0xCA, 0x01, 0x03, 0xCE}));
    // An unfinished run leaves only the boot loader, also after a power cycle.
    world.powerCycle("dongle");
    EXPECT_EQ(world.dongle().mode, Mode::BootLoader);
    EXPECT_FALSE(world.dongle().firmwareValid);
}

TEST_F(BootTest, RecordsBeforeTheStartRequestAreRefused) {
    dongleToBootLoader();
    const Bytes frame = RecordFrame(RecordLines(qorsim::MakeFirmwareFile(1, 1))[0]);
    EXPECT_EQ(request(*dongle, frame, 4), Join(frame, {0xCA, 0x01, 0x02, 0xCD}));
    EXPECT_EQ(request(*dongle, {0x93, 0x93}, 4), (Bytes{0x93, 0x93, 0xCA, 0x01, 0x01, 0xCC}));
}

TEST_F(BootTest, WrongEchoChangesOneByteOfTheEcho) {
    world.injectFault("dongle", {Fault::WrongEcho, 2, 1});
    dongleToBootLoader();
    EXPECT_EQ(Hex(request(*dongle, {0x00, 0x02, 0x02}, 9)), "00 02 03 53 06 01 03 00 00 01 00 5E");
    EXPECT_EQ(Hex(request(*dongle, {0x00, 0x02, 0x02}, 9)), "00 02 02 53 06 01 03 00 00 01 00 5E");
}

TEST_F(BootTest, GarbageIsEchoedAndTheNextRequestStillAnswered) {
    dongleToBootLoader();
    const Bytes noisy{0x55, 0x00, 0x07, 0x93, 0x01, 'S', 'x', 0x00, 0x02, 0x02};
    dongle->write(noisy);
    const Bytes got = dongle->read(noisy.size() + 9);
    EXPECT_EQ(Hex(got), Hex(noisy) + " 53 06 01 03 00 00 01 00 5E");
}

TEST_F(BootTest, BootLoaderListensOnlyAt9600) {
    dongleToBootLoader();
    dongle->setRate(19200);
    dongle->write({0x00, 0x02, 0x02});
    EXPECT_EQ(dongle->drain(), Bytes{});
}

TEST_F(BootTest, DongleModeQueryAndEnterBootAnswerWithTheirComplementBytes) {
    // The programmer's application-side requests: frames plus a complement byte.
    dongle->write({0xF0, 0x03, 0x01, 0x00, 0x0C});
    const Bytes reply = dongle->read(27);
    ASSERT_EQ(reply.size(), 27u);
    EXPECT_EQ(reply[2 + 3], 1); // mode: the dongle's application
    dongle->write({0xF0, 0x03, 0x1C, 0x00, 0xF1});
    EXPECT_EQ(dongle->read(3), (Bytes{0x64, 0x03, 0x1C}));
    ASSERT_TRUE(world.waitUntil([&] { return world.dongle().mode == Mode::BootLoader; }, 2s));
}

TEST_F(BootTest, RemoteUnitAnswersWiredRequestsAfterAWakeUpByte) {
    ToolLine wired(world.portPath("unit2"), 9600);
    // A boot-loader query reaches an application that does not know it: no answer.
    wired.write({0x00, 0x02, 0x02});
    EXPECT_EQ(wired.drain(), Bytes{});
    // Mode query: count, 0x64, the unit's identity (mode 2 at reply byte 3).
    wired.write({0x00});
    wired.write({0x03, 0x01, 0xFC});
    const Bytes id = wired.read(2);
    ASSERT_EQ(id.size(), 2u);
    EXPECT_EQ(id[1], 0x64);
    const Bytes payload = wired.read(id[0] - 1u);
    ASSERT_GE(payload.size(), 14u);
    EXPECT_EQ(payload[3], 2);
    EXPECT_EQ(payload[12], 0x02); // own address 0x2002
    EXPECT_EQ(payload[13], 0x20);
    EXPECT_EQ(wired.exchange({0x05, 0x0F, 0x00, 0xFF, 0xED}, 2), (Bytes{0x01, 0x64}));
    EXPECT_EQ((world.device("unit2")->live.checkup), (std::array<std::uint8_t, 2>{0x00, 0xFF}));
    EXPECT_EQ(wired.exchange({0x03, 0x04, 0xF9}, 2), (Bytes{0x01, 0x64}));
    ASSERT_TRUE(
        world.waitUntil([&] { return world.device("unit2")->mode == Mode::BootLoader; }, 2s));
    // Target type 2: the remote unit's boot loader; check = 0x5F.
    EXPECT_EQ(Hex(request(wired, {0x00, 0x02, 0x02}, 9)), "00 02 02 53 06 01 03 00 00 02 00 5F");
}

TEST_F(BootTest, WiredRequestWithAWrongComplementIsIgnored) {
    ToolLine wired(world.portPath("unit2"), 9600);
    wired.write({0x03, 0x04, 0xF0, 0x03, 0x01, 0xFC});
    const Bytes id = wired.read(2);
    ASSERT_EQ(id.size(), 2u);
    EXPECT_EQ(id[1], 0x64);
    EXPECT_EQ(world.device("unit2")->mode, Mode::Application);
}

TEST_F(BootTest, RequestBootOverTheRadioSendsTheUnitToItsBootLoader) {
    connectUnit1();
    ASSERT_EQ(ask(26, 1, {0x00, 0xFF}), (Bytes{0x64, 0x03, 0x1A}));
    ASSERT_EQ(ask(25, 1), (Bytes{0x64, 0x03, 0x19}));
    EXPECT_EQ(world.device("unit1")->mode, Mode::BootLoader);
    EXPECT_FALSE(world.dongle().linked);
    ToolLine wired(world.portPath("unit1"), 9600);
    begin(wired);
    for (const std::string& l : RecordLines(qorsim::MakeFirmwareFile(2, 2))) {
        const Bytes frame = RecordFrame(l);
        ASSERT_EQ(request(wired, frame, 2), Join(frame, {0xA7, 0xA7}));
    }
    ASSERT_TRUE(
        world.waitUntil([&] { return world.device("unit1")->mode == Mode::Application; }, 2s));
    EXPECT_EQ(world.device("unit1")->version.p, 8);
    // Back in its application the unit can be connected again.
    EXPECT_EQ(ask(8, 1, {0x01, 0x20}), (Bytes{0x64, 0x03, 0x08}));
}

} // namespace
} // namespace simtest
