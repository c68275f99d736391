// The decoders and reply builders on their own, against the bytes of the wire formats.
#include "Protocol.h"
#include "ToolLine.h"

#include <gtest/gtest.h>

namespace simtest {
namespace {

using namespace qorsim::proto;
using qorsim::Bytes;

// Feeds the bytes one at a time, as a serial line delivers them, and collects each frame the
// decoder completes. A frame split across many pushes still comes out once.
std::vector<DongleFrame> DecodeDongle(const Bytes& bytes) {
    DongleFrameDecoder d;
    std::vector<DongleFrame> out;
    for (std::uint8_t b : bytes)
        if (auto f = d.push(b)) out.push_back(*f);
    return out;
}

// One row of the decoding table: the raw bytes and the single frame expected from them.
struct FrameCase {
    const char* what;
    Bytes wire;
    int command; // -1: no frame
    int target;
    Bytes data;
};

// gtest calls this to print a case, so failures show the row's short name instead of a dump of
// bytes.
void PrintTo(const FrameCase& c, std::ostream* os) {
    *os << c.what;
}

class DongleDecoding : public ::testing::TestWithParam<FrameCase> {};

TEST_P(DongleDecoding, DecodesOrDrops) {
    const FrameCase& c = GetParam();
    const auto frames = DecodeDongle(c.wire);
    // A negative command marks a row whose bytes must yield no frame at all, whatever the other
    // fields hold.
    if (c.command < 0) {
        EXPECT_TRUE(frames.empty());
        return;
    }
    // Exactly one frame is expected, so leading garbage or an interrupted frame must not add a
    // second.
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].command, c.command);
    EXPECT_EQ(frames[0].target, c.target);
    // The data is compared as hex text so that a mismatch prints readable bytes.
    EXPECT_EQ(Hex(frames[0].data), Hex(c.data));
}

INSTANTIATE_TEST_SUITE_P(
    Frames, DongleDecoding,
    ::testing::Values(
        FrameCase{"no data", {0xF0, 0x03, 0x0C, 0x00}, 12, 0, {}},
        FrameCase{"remote target", {0xF0, 0x04, 0x03, 0x01, 0x05}, 3, 1, {0x05}},
        FrameCase{"escaped F0", {0xF0, 0x04, 0x13, 0x00, 0xEF, 0x01}, 19, 0, {0xF0}},
        FrameCase{"escaped EF", {0xF0, 0x05, 0x13, 0x00, 0xEF, 0x00, 0x07}, 19, 0, {0xEF, 0x07}},
        FrameCase{"data block", {0xF0, 0x04, 0x00, 0x05, 0x41}, 0, -1, {0x05, 0x41}},
        FrameCase{"garbage first", {0x11, 0x64, 0xEF, 0xF0, 0x03, 0x01, 0x00}, 1, 0, {}},
        FrameCase{
            "restart inside", {0xF0, 0x06, 0x0F, 0x00, 0x41, 0xF0, 0x03, 0x09, 0x00}, 9, 0, {}},
        FrameCase{"trailing complement", {0xF0, 0x03, 0x01, 0x00, 0x0C}, 1, 0, {}},
        FrameCase{"length 1", {0xF0, 0x01, 0x01, 0x00}, -1, 0, {}},
        FrameCase{"length 111", {0xF0, 0x6F, 0x01, 0x00}, -1, 0, {}},
        FrameCase{"length 2 with target", {0xF0, 0x02, 0x01, 0x00}, -1, 0, {}},
        FrameCase{"bad escape", {0xF0, 0x04, 0x13, 0x00, 0xEF, 0x05}, -1, 0, {}},
        FrameCase{"target 2", {0xF0, 0x03, 0x01, 0x02}, -1, 0, {}},
        FrameCase{"incomplete", {0xF0, 0x05, 0x0F, 0x00, 0x41}, -1, 0, {}}));

TEST(DongleDecoding, LongestFrameCarries107DataBytes) {
    // 110 in the length position is accepted here, while the "length 111" row above yields
    // nothing.
    Bytes wire{0xF0, 110, 0x0F, 0x00};
    for (int i = 0; i < 107; ++i)
        wire.push_back(static_cast<std::uint8_t>(i));
    const auto frames = DecodeDongle(wire);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].data.size(), 107u);
}

TEST(Replies, DongleReplyCountsMarkerLengthAndPayload) {
    EXPECT_EQ(Hex(DongleReply({})), "64 02");
    EXPECT_EQ(Hex(DongleReply({0x07})), "64 03 07");
    // A 200-byte payload gives a 110-byte reply, so the payload does not go out whole.
    EXPECT_EQ(DongleReply(Bytes(200, 1)).size(), 110u);
}

TEST(Replies, LevelsCarry65535PlusTheValue) {
    EXPECT_EQ(Hex(LevelPayload(0)), "FF FF");
    // For -93, 65535 - 93 = 65442 = 0xFFA2, written low byte first as A2 FF. For 0 the result is
    // 65535, FF FF.
    EXPECT_EQ(Hex(LevelPayload(-93)), "A2 FF");
    EXPECT_EQ(Hex(LevelPayload(-59)), "C4 FF");
}

TEST(Replies, EnergyScanNeverWrapsTheToolsFigure) {
    std::array<int, 16> e{};
    e.fill(-94);
    e[3] = -120; // below the floor: reported as 95, the quietest figure
    e[4] = -60;
    const Bytes p = EnergyScanPayload(e);
    ASSERT_EQ(p.size(), 16u);
    // Each figure is the level without its sign: -94 gives 94 and -60 gives 60.
    EXPECT_EQ(p[0], 94);
    EXPECT_EQ(p[3], 95);
    EXPECT_EQ(p[4], 60);
}

TEST(Replies, IdentityLayouts) {
    Identity id;
    id.version = {1, 2, 3, 0x0102};
    id.info = {9, 8, 7, 6, 5};
    id.name = "ABCDEFGHIJK"; // longer than a device keeps
    id.pinSet = true;
    id.trailing = {0xA, 0xB, 0xC, 0xD};
    // Multi-byte fields go low byte first: 0x0102 as 02 01 and 0x1234 as 34 12. The name is cut to
    // nine letters, A to I, followed by a zero byte.
    EXPECT_EQ(Hex(DongleIdentity(id, 0x1234)),
              "01 02 03 02 01 09 08 07 06 05 34 12 41 42 43 44 45 46 47 48 49 00 01 0A 0B 0C 0D");
    // The remote layout adds 0xFFFF and 0x2001, as FF FF and 01 20, before the name. The rest
    // matches the dongle layout.
    EXPECT_EQ(
        Hex(RemoteIdentity(id, 0xFFFF, 0x2001)),
        "01 02 03 02 01 09 08 07 06 05 FF FF 01 20 41 42 43 44 45 46 47 48 49 00 01 0A 0B 0C 0D");
}

TEST(Replies, SettingsLinkAndProbeLayouts) {
    RadioSettings s;
    s.baudRate = 57600;
    s.powerCode = 0x4C;
    s.param8 = 3;
    EXPECT_EQ(Hex(RadioSettingsPayload(s)), "01 02 32 05 00 80 70 4C 03");
    // The address 0x2001 goes low byte first, followed by 01 for true.
    EXPECT_EQ(Hex(LinkStatusPayload(0x2001, true)), "01 20 01");
    EXPECT_EQ(Hex(ProbePayload({0x2003, true, 0x1234, "Ab", false, {1, 2, 3, 4}})),
              "03 20 01 34 12 41 62 00 00 01 02 03 04");
    // Not connected: the partner bytes say so whatever was given.
    EXPECT_EQ(Hex(ProbePayload({0x2003, false, 0x1234, "Ab", true, {}})),
              "03 20 00 FF FF 41 62 00 01 00 00 00 00");
}

TEST(Replies, NameFromRequestStopsAtZeroAndNineCharacters) {
    // Reading stops at the zero byte, so the 'c' after it is dropped.
    EXPECT_EQ(NameFromRequest({'A', 'b', 0, 'c'}), "Ab");
    // Twelve characters are cut to nine.
    EXPECT_EQ(NameFromRequest(Bytes(12, 'x')), "xxxxxxxxx");
    EXPECT_EQ(WireName("ABCDEFGHIJ"), "ABCDEFGHI");
}

// Unlike the dongle decoder, push returns a list, so one byte can complete no frame or several.
std::vector<WiredFrame> DecodeWired(const Bytes& bytes) {
    WiredFrameDecoder d;
    std::vector<WiredFrame> out;
    for (std::uint8_t b : bytes)
        for (auto& f : d.push(b))
            out.push_back(f);
    return out;
}

TEST(WiredDecoding, RequestsNeedTheirComplementAndSkipStrayBytes) {
    // Two requests come out of this stream. The leading and trailing bytes that do not form a
    // frame are skipped.
    auto frames = DecodeWired({0x00, 0x03, 0x01, 0xFC, 0x05, 0x0F, 0x00, 0xFF, 0xED});
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0].command, 0x01);
    EXPECT_EQ(frames[1].command, 0x0F);
    EXPECT_EQ(Hex(frames[1].data), "00 FF");
    // Three bytes whose last is not the complement the decoder expects give no frame.
    EXPECT_TRUE(DecodeWired({0x03, 0x04, 0xFA}).empty());
    // The first reply byte counts the marker and the payload: 01 with no payload, 03 with two
    // bytes.
    EXPECT_EQ(Hex(WiredReply({})), "01 64");
    EXPECT_EQ(Hex(WiredReply({0x07, 0x08})), "03 64 07 08");
}

struct BootCase {
    const char* what;
    Bytes wire;
    std::vector<BootRequest> requests;
};

void PrintTo(const BootCase& c, std::ostream* os) {
    *os << c.what;
}

class BootDecoding : public ::testing::TestWithParam<BootCase> {};

// Each pushed byte may complete one request. got keeps the requests in order, so a stray request
// or a missed one fails the comparison.
TEST_P(BootDecoding, RecognisesRequests) {
    BootFrameDecoder d;
    std::vector<BootRequest> got;
    for (std::uint8_t b : GetParam().wire)
        if (auto f = d.push(b)) got.push_back(f->request);
    EXPECT_EQ(got, GetParam().requests);
}

INSTANTIATE_TEST_SUITE_P(
    Requests, BootDecoding,
    ::testing::Values(
        BootCase{"info", {0x00, 0x02, 0x02}, {BootRequest::Info}},
        BootCase{"init", {0x00, 0x09, 0x09}, {BootRequest::Init}},
        BootCase{"start", {0x93, 0x93}, {BootRequest::Start}},
        BootCase{"record by its count", {'S', '1', 0x03, 0x00, 0x10, 0xEC}, {BootRequest::Record}},
        BootCase{"bad check then info", {0x00, 0x02, 0x03, 0x00, 0x02, 0x02}, {BootRequest::Info}},
        BootCase{"record too long", {'S', '3', 0xC6, 0x93, 0x93}, {BootRequest::Start}},
        BootCase{"type not a digit", {'S', 'Q', 0x93, 0x93}, {BootRequest::Start}},
        BootCase{"record bytes are data",
                 {'S', '3', 0x02, 0x93, 0x93, 0x93, 0x93},
                 {BootRequest::Record, BootRequest::Start}}));

// Each last byte is the low 8 bits of the sum of the bytes before it: 53+06+01+03+02 = 5F, 53+01 =
// 54, and CA+01+02 = CD.
TEST(BootReplies, CheckBytesAreTheSumOfTheReply) {
    EXPECT_EQ(Hex(BootInfoReply(2, 1)), "53 06 01 03 00 00 02 00 5F");
    EXPECT_EQ(Hex(BootInitReply(0)), "53 01 00 54");
    EXPECT_EQ(Hex(BootErrorReply(2)), "CA 01 02 CD");
    // An S9 record counts as an end record and an S3 record does not.
    EXPECT_TRUE(IsEndRecord({'S', '9', 0x03}));
    EXPECT_FALSE(IsEndRecord({'S', '3', 0x03}));
}

} // namespace
} // namespace simtest
