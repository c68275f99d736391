// Every request of the programmer against a scripted device: the exact bytes both ways, the
// tries, the status bits and what reaches the caller's record.
#include "BootLink.h"

#include <functional>

namespace {

using namespace boottest;

using TCall = std::function<bool(TQorKivProg&, TDeviceModeRecord*)>;

// One request, its exact traffic and its effects. Requests lists every frame the device receives.
// Reply answers only frames equal to the last one.
struct TRequestCase {
    const char* Name;
    TCall Call;
    std::vector<std::string> Requests; // what the device receives, in order
    std::string Reply;                 // sent after every request that ends in the last one
    bool Result;
    std::uint32_t Status;
    std::string Record; // empty: not looked at
};

// Builds the four identical frames a request sends when every try fails.
std::vector<std::string> Times(int n, const std::string& request) {
    return std::vector<std::string>(static_cast<std::size_t>(n), request);
}

// Adapters that give each programmer request one signature. Only the three reads use the record.
const TCall ReadBootInfo = [](TQorKivProg& p, TDeviceModeRecord* r) { return p.ReadBootInfo(r); };
const TCall BootInit = [](TQorKivProg& p, TDeviceModeRecord*) { return p.BootInit(); };
const TCall BootStart = [](TQorKivProg& p, TDeviceModeRecord*) { return p.BootStart(); };
// The programmer takes the ASCII line and sends it as 'S', the type digit, then each hex pair as a
// byte, which gives Record below.
const TCall SendRecord = [](TQorKivProg& p, TDeviceModeRecord*) {
    const std::string line = "S1050000AB4F";
    return p.SendRecord(reinterpret_cast<const std::uint8_t*>(line.data()), line.size());
};
const TCall QueryDongleMode = [](TQorKivProg& p, TDeviceModeRecord* r) {
    return p.QueryDongleMode(r);
};
const TCall DongleEnterBoot = [](TQorKivProg& p, TDeviceModeRecord*) {
    return p.DongleEnterBoot();
};
const TCall QueryRemoteMode = [](TQorKivProg& p, TDeviceModeRecord* r) {
    return p.QueryRemoteMode(r);
};
const TCall RemoteWriteCheckup = [](TQorKivProg& p, TDeviceModeRecord*) {
    return p.RemoteWriteCheckup();
};
const TCall RemoteEnterBoot = [](TQorKivProg& p, TDeviceModeRecord*) {
    return p.RemoteEnterBoot();
};

const std::string Info = "00 02 02";
const std::string Init = "00 09 09";
const std::string Record = "53 31 05 00 00 AB 4F";

std::vector<TRequestCase> Cases() {
    // A request that succeeds is sent once, and one that fails is sent four times. Replies close
    // with the 8-bit sum of everything after the echo, e.g. 53+06+10+03+20+30+01+40 = FD. A count
    // other than 06 reads four bytes and pads the record with zeros. A valid refusal of init, or
    // an A7 53 answer, fails without a status bit. Remote mode first sends 00, left unanswered.
    return {
        {"BootInfoSixBytes",
         ReadBootInfo,
         {Info},
         Info + " 53 06 10 03 20 30 01 40 FD",
         true,
         0,
         "10 03 20 30 01 40"},
        {"BootInfoFourBytes",
         ReadBootInfo,
         {Info},
         Info + " 53 04 10 03 20 30 BA",
         true,
         0,
         "10 03 20 30 00 00"},
        {"BootInfoOtherCountTakesFour",
         ReadBootInfo,
         {Info},
         Info + " 53 05 10 03 20 30 BB",
         true,
         0,
         "10 03 20 30 00 00"},
        {"BootInfoEchoMismatch", ReadBootInfo, Times(4, Info),
         "00 02 03 53 06 10 03 20 30 01 40 FD", false, StatusEchoError, "00 00 00 00 00 00"},
        {"BootInfoBadCheck", ReadBootInfo, Times(4, Info), Info + " 53 04 10 03 20 30 BB", false,
         StatusChecksumError, "00 00 00 00 00 00"},
        {"BootInfoErrorReply", ReadBootInfo, Times(4, Info), Info + " CA 01 02 CD", false,
         StatusNoAck, ""},
        {"BootInfoErrorReplyBadCheck", ReadBootInfo, Times(4, Info), Info + " CA 01 02 00", false,
         0x32, ""},
        {"BootInfoGarbage", ReadBootInfo, Times(4, Info), Info + " 77 88 99", false, 0, ""},
        // The missing bytes read as zeros and would match the sum 53 + 04 + A9.
        {"BootInfoCutShort", ReadBootInfo, Times(4, Info), Info + " 53 04 A9", false,
         StatusShortIo | StatusChecksumError, "00 00 00 00 00 00"},
        {"BootInfoSilent", ReadBootInfo, Times(4, Info), "", false, StatusShortIo, ""},
        {"BootInitAccepted", BootInit, {Init}, Init + " 53 01 00 54", true, 0, ""},
        {"BootInitRefusedOnce", BootInit, {Init}, Init + " 53 01 05 59", false, 0, ""},
        {"BootInitBadCheck", BootInit, Times(4, Init), Init + " 53 01 00 55", false,
         StatusChecksumError, ""},
        {"BootInitErrorReply", BootInit, Times(4, Init), Init + " CA 01 02 CD", false, StatusNoAck,
         ""},
        {"BootStartAck", BootStart, {"93 93"}, "93 93 A7 A7", true, 0, ""},
        {"BootStartA753", BootStart, Times(4, "93 93"), "93 93 A7 53", false, 0, ""},
        {"RecordA7A7", SendRecord, {Record}, Record + " A7 A7", true, 0, ""},
        {"Record5353", SendRecord, {Record}, Record + " 53 53", true, 0, ""},
        {"RecordA753", SendRecord, Times(4, Record), Record + " A7 53", false, 0, ""},
        // A refusal is four bytes, read whole.
        {"RecordErrorReply", SendRecord, Times(4, Record), Record + " CA 01 03 CE", false,
         StatusNoAck, ""},
        {"RecordEchoWrong", SendRecord, Times(4, Record), "53 31 05 00 00 AB 4E A7 A7", false,
         StatusEchoError, ""},
        {"DongleMode",
         QueryDongleMode,
         {"F0 03 01 00 0C"},
         "64 08 01 02 03 04 05 06",
         true,
         0,
         "06 04 03 02 00 00"},
        {"DongleModeLength111",
         QueryDongleMode,
         {"F0 03 01 00 0C"},
         "64 6F",
         false,
         StatusBadLength,
         ""},
        {"DongleModeLengthNegative",
         QueryDongleMode,
         {"F0 03 01 00 0C"},
         "64 F0",
         false,
         StatusBadLength,
         ""},
        {"DongleModeWrongCode",
         QueryDongleMode,
         {"F0 03 01 00 0C"},
         "65 08 01 02 03 04 05 06",
         false,
         StatusNoAck,
         ""},
        {"DongleModeShortPayload",
         QueryDongleMode,
         {"F0 03 01 00 0C"},
         "64 05 01 02 03",
         true,
         0,
         "00 00 03 02 00 00"},
        {"DongleEnterBoot", DongleEnterBoot, {"F0 03 1C 00 F1"}, "64 02", true, 0, ""},
        {"DongleEnterBootSilent", DongleEnterBoot, Times(4, "F0 03 1C 00 F1"), "", false,
         StatusNoAck | StatusShortIo, ""},
        {"RemoteMode",
         QueryRemoteMode,
         {"00", "03 01 FC"},
         "07 64 01 02 03 04 05 06",
         true,
         0,
         "06 04 03 02 00 00"},
        {"RemoteModeWrongCode",
         QueryRemoteMode,
         {"00", "03 01 FC"},
         "07 65 01 02 03 04 05 06",
         false,
         StatusNoAck,
         ""},
        {"RemoteModeLength111",
         QueryRemoteMode,
         {"00", "03 01 FC"},
         "6F 64",
         false,
         StatusBadLength,
         ""},
        {"RemoteWriteCheckup", RemoteWriteCheckup, {"05 0F 00 FF ED"}, "01 64", true, 0, ""},
        {"RemoteWriteCheckupCount2", RemoteWriteCheckup, Times(4, "05 0F 00 FF ED"), "02 64", false,
         StatusNoAck, ""},
        {"RemoteEnterBoot", RemoteEnterBoot, {"03 04 F9"}, "01 64", true, 0, ""},
        {"RemoteEnterBootSilent", RemoteEnterBoot, Times(4, "03 04 F9"), "", false,
         StatusNoAck | StatusShortIo, ""},
    };
}

// Each case runs on the fixture's open programmer and fresh pseudo-terminal.
class BootRequestTest : public BootLinkTest, public testing::WithParamInterface<TRequestCase> {};

TEST_P(BootRequestTest, BytesTriesAndStatus) {
    const TRequestCase& c = GetParam();
    // Only the last listed frame is answered, so earlier ones, like the 00 before the remote mode
    // query, meet silence.
    const Bytes answered = Hex(c.Requests.back());
    const Bytes reply = Hex(c.Reply);
    Play([&](const Bytes& request) { return request == answered ? reply : Bytes{}; });

    // The call fills the record. It is compared only when the case gives an expected value.
    TDeviceModeRecord record;
    EXPECT_EQ(c.Call(*Prog, &record), c.Result);
    EXPECT_EQ(Requests(), c.Requests);
    EXPECT_EQ(Status, c.Status);
    if (!c.Record.empty()) {
        EXPECT_EQ(qortest::hex(Bytes(record.Bytes.begin(), record.Bytes.end())), c.Record);
    }
    EXPECT_TRUE(Prog->IsOpen()); // requests never close the port
}

// Each case's Name becomes the test name, so names must be unique identifiers.
INSTANTIATE_TEST_SUITE_P(Boot, BootRequestTest, testing::ValuesIn(Cases()),
                         [](const auto& info) { return std::string(info.param.Name); });

// Requests that take a record refuse a null one. Every request refuses a closed port.
TEST_F(BootLinkTest, NothingIsSentWithoutARecordOrWithTheLineClosed) {
    Play([](const Bytes&) { return Bytes{}; });
    EXPECT_FALSE(Prog->ReadBootInfo(nullptr));
    EXPECT_FALSE(Prog->QueryDongleMode(nullptr));
    EXPECT_FALSE(Prog->QueryRemoteMode(nullptr));
    Prog->Close();
    TDeviceModeRecord record;
    EXPECT_FALSE(Prog->ReadBootInfo(&record));
    EXPECT_FALSE(Prog->BootInit());
    EXPECT_FALSE(Prog->BootStart());
    const std::string line = "S1050000AB4F";
    EXPECT_FALSE(Prog->SendRecord(reinterpret_cast<const std::uint8_t*>(line.data()), line.size()));
    ASSERT_TRUE(Prog->Open());
    // A line that cannot make a frame is refused before anything is sent.
    const std::string bad = "S105xx";
    EXPECT_FALSE(Prog->SendRecord(reinterpret_cast<const std::uint8_t*>(bad.data()), bad.size()));
    // Draining the terminal for 50 ms shows that no byte of the bad frame reached the line.
    EXPECT_TRUE(Pty.drain(50).empty());
    EXPECT_TRUE(Peer->requests().empty());
}

// Whether the boot loader said no to a record, as opposed to an answer that was lost: a refused
// end record must never pass for a device that restarted after taking it.
TEST_F(BootLinkTest, ARecordRefusedOnceIsTakenAtItsRetry) {
    // The first try gets the four-byte refusal CA 01 03 CE, and the retry gets A7 A7. The same
    // frame goes twice, SendRecord succeeds, and the refusal does not stick.
    const std::string line = "S1050000AB4F";
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(line.data());
    int tries = 0;
    Play([&](const Bytes& request) {
        ++tries;
        return request + (tries == 1 ? Hex("CA 01 03 CE") : Hex("A7 A7"));
    });
    EXPECT_TRUE(Prog->SendRecord(bytes, line.size()));
    EXPECT_FALSE(Prog->RecordRefused());
    EXPECT_EQ(Requests(), Times(2, Record));

    // The old peer is dropped so that only one responder answers the terminal.
    Peer.reset();
    Play([](const Bytes& request) { return request + Hex("CA 01 03 CE"); });
    // Refused on all four tries, the call fails and RecordRefused reports it.
    EXPECT_FALSE(Prog->SendRecord(bytes, line.size()));
    EXPECT_TRUE(Prog->RecordRefused());
    Peer.reset();
    Play([](const Bytes& request) { return request + Hex("A7 53"); });
    // A7 53 fails too, but it is not the CA refusal, so RecordRefused stays false.
    EXPECT_FALSE(Prog->SendRecord(bytes, line.size()));
    EXPECT_FALSE(Prog->RecordRefused()) << "a garbled answer is no refusal";
}

TEST_F(BootLinkTest, FrameOperations) {
    Prog->ResetFrame();
    for (std::uint8_t b : Hex("F0 03 1C 00"))
        EXPECT_TRUE(Prog->PutFrameByte(b));
    // The complement byte brings the frame's sum to zero modulo 256: F0+03+1C+00 = 10F, and 10F+F1
    // = 200.
    EXPECT_TRUE(Prog->PutComplementByte());
    EXPECT_EQ(qortest::hex(Bytes(Prog->TxBuffer, Prog->TxBuffer + Prog->TxLength)),
              "F0 03 1C 00 F1");
    // The buffer is never overrun.
    Prog->ResetFrame();
    // A full buffer takes BufferSize bytes. After that both a data byte and the complement are
    // refused, and the length stays at BufferSize.
    for (int i = 0; i < TQorKivProg::BufferSize; ++i)
        EXPECT_TRUE(Prog->PutFrameByte(1));
    EXPECT_FALSE(Prog->PutFrameByte(1));
    EXPECT_FALSE(Prog->PutComplementByte());
    EXPECT_EQ(Prog->TxLength, static_cast<std::uint32_t>(TQorKivProg::BufferSize));
}

} // namespace
