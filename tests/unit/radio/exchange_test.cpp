// Frame building and reply reading, byte for byte, against a scripted dongle.
#include "ScriptedDongle.h"

#include <chrono>
#include <thread>

using namespace qortest;

// Fixture for single-exchange tests. It adds nothing to ScriptedDongle, whose Answer, Raw, Handle,
// OpenLine, Sent and status the tests below drive.
class Exchange : public ScriptedDongle {};
using qortest::hex;

namespace {

// One SendCommand call and the exact bytes it must put on the line. The length byte counts itself,
// the command, the target and the data before escaping, so three data bytes with two escapes still
// give 0x06.
struct FrameCase {
    const char* name;
    std::uint8_t command;
    // Zero addresses the dongle and goes out as target byte 00. Every other value used here (1, 7)
    // goes out as 01.
    int target;
    Bytes data;
    // Passed as SendCommand's fifth argument. The only case that sets it is the command 0 data
    // block, whose frame carries no target byte.
    bool withoutReply;
    Bytes expected;
};
// Lets googletest print a failing case by its name instead of its raw bytes.
void PrintTo(const FrameCase& c, std::ostream* os) {
    *os << c.name;
}

class FrameBytes : public ScriptedDongle, public ::testing::WithParamInterface<FrameCase> {};

// Both commands get a scripted answer so neither exchange waits out the timeout. SendCommand
// returns the count of bytes written, escape prefixes included: StartByteEscaped writes 6 bytes
// for command, target and one data byte.
TEST_P(FrameBytes, GoOutExactly) {
    const FrameCase& c = GetParam();
    Answer(c.command, {});
    Answer(12, {7});
    OpenLine();
    const std::int32_t sent =
        kiv->SendCommand(c.command, c.target, c.data.data(),
                         static_cast<std::uint8_t>(c.data.size()), c.withoutReply, true);
    EXPECT_EQ(sent, static_cast<std::int32_t>(c.expected.size()));
    // A second exchange marks the end of the first frame, also when it awaits no reply.
    ASSERT_EQ(kiv->SendCommand(12, 0, nullptr, 0, false, false), 4);
    // Sent() holds everything written, so the expected transcript is the case's frame followed by
    // the command 12 frame F0 03 0C 00.
    Bytes expected = c.expected;
    expected.insert(expected.end(), {0xF0, 0x03, 0x0C, 0x00});
    EXPECT_EQ(hex(Sent()), hex(expected));
}

// 0xF0 goes out as EF 01 and 0xEF as EF 00, so no data byte can look like a frame start. The last
// lambda names each instance after its case.
INSTANTIATE_TEST_SUITE_P(
    Cases, FrameBytes,
    ::testing::Values(
        FrameCase{"DongleNoData", 12, 0, {}, false, {0xF0, 0x03, 0x0C, 0x00}},
        FrameCase{"RemoteOneByte", 3, 1, {0x05}, false, {0xF0, 0x04, 0x03, 0x01, 0x05}},
        FrameCase{"StartByteEscaped", 19, 0, {0xF0}, false, {0xF0, 0x04, 0x13, 0x00, 0xEF, 0x01}},
        FrameCase{"PrefixEscaped", 19, 0, {0xEF}, false, {0xF0, 0x04, 0x13, 0x00, 0xEF, 0x00}},
        FrameCase{"BothEscapedCountOnce",
                  22,
                  0,
                  {0xEF, 0x41, 0xF0},
                  false,
                  {0xF0, 0x06, 0x16, 0x00, 0xEF, 0x00, 0x41, 0xEF, 0x01}},
        FrameCase{"DataBlockHasNoTarget", 0, 1, {0x05, 0x41}, true, {0xF0, 0x04, 0x00, 0x05, 0x41}},
        FrameCase{"OtherTargetMeansRemote", 31, 7, {}, false, {0xF0, 0x03, 0x1F, 0x01}}),
    [](const auto& info) { return info.param.name; });

// The reply to command 12 carries the single payload byte 7. Only that byte lands in RxBuffer, and
// the status word stays clear.
TEST_F(Exchange, ReplyPayloadLandsInRxBuffer) {
    Answer(12, {7});
    OpenLine();
    EXPECT_EQ(kiv->SendCommand(12, 0, nullptr, 0, false, false), 4);
    EXPECT_EQ(kiv->RxLength, 1);
    EXPECT_EQ(kiv->RxBuffer[0], 7);
    EXPECT_EQ(status, 0u);
}

// Raw reply bytes to command 12 and how SendCommand must judge them. A reply is the marker 0x64,
// then a length byte counting itself and the marker, then the payload.
struct ReplyCase {
    const char* name;
    Bytes reply;
    bool ok;
    // RxLength afterwards; a truncated reply keeps what did arrive.
    int rxLength;
    std::uint32_t statusBits; // bits that must be set afterwards
};
void PrintTo(const ReplyCase& c, std::ostream* os) {
    *os << c.name;
}

class ReplyBytes : public ScriptedDongle, public ::testing::WithParamInterface<ReplyCase> {};

// Marker 100 (0x64), the declared length, then `present` payload bytes 0, 1, 2 and so on.
// LongReply(110, 108) is exactly 110 bytes long, while LongReply(10, 3) stops 5 bytes short of
// what it declares.
Bytes LongReply(int length, int present) {
    Bytes r{100, static_cast<std::uint8_t>(length)};
    for (int i = 0; i < present; ++i)
        r.push_back(static_cast<std::uint8_t>(i));
    return r;
}

// Raw puts the bytes on the line unframed, so malformed replies can be scripted. An accepted reply
// returns the 4 bytes written and must leave the whole word clear. A refused one returns -1 with
// at least statusBits set.
TEST_P(ReplyBytes, AreJudged) {
    const ReplyCase& c = GetParam();
    Raw(12, c.reply);
    OpenLine();
    EXPECT_EQ(kiv->SendCommand(12, 0, nullptr, 0, false, false), c.ok ? 4 : -1);
    EXPECT_EQ(kiv->RxLength, c.rxLength);
    EXPECT_EQ(status & c.statusBits, c.statusBits);
    if (c.ok) {
        EXPECT_EQ(status, 0u);
    }
}

// Length 2 is the empty payload, so 0 and 1 are refused. 110 is the longest accepted reply, and
// 111 or 255 are refused even with all their bytes present. Bytes before the marker are not
// skipped. Replies that stop short of their length, down to silence, must set StatusShortIo.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReplyBytes,
    ::testing::Values(ReplyCase{"EmptyPayload", {0x64, 0x02}, true, 0, 0},
                      ReplyCase{"LengthOne", {0x64, 0x01, 0x07}, false, 0, 0},
                      ReplyCase{"LengthZero", {0x64, 0x00}, false, 0, 0},
                      ReplyCase{"Length111", LongReply(111, 109), false, 0, 0},
                      ReplyCase{"Length255", LongReply(255, 253), false, 0, 0},
                      ReplyCase{"Longest", LongReply(110, 108), true, 108, 0},
                      ReplyCase{"WrongMarker", {0x65, 0x03, 0x07}, false, 0, 0},
                      ReplyCase{"GarbageBeforeMarker", {0x00, 0x64, 0x03, 0x07}, false, 0, 0},
                      ReplyCase{"Truncated", LongReply(10, 3), false, 3, StatusShortIo},
                      ReplyCase{"MarkerOnly", {0x64}, false, 0, StatusShortIo},
                      ReplyCase{"Silence", {}, false, 0, StatusShortIo}),
    [](const auto& info) { return info.param.name; });

// After the first reply 64 03 01 the line still holds F0 64 03 09 00, which contains a well-formed
// reply. The second exchange must read its own payload 2, not 9, so the leftovers must not be
// taken for the next reply.
TEST_F(Exchange, GarbageAfterAReplyDoesNotSpoilTheNext) {
    // The handler counts its calls in the mutable capture n, so the first request and all later
    // ones get different bytes.
    Handle(12, [n = 0](const Frame&) mutable {
        // The first reply drags stray bytes behind it, a false reply among them.
        Bytes r = ++n == 1 ? Bytes{0x64, 0x03, 0x01, 0xF0, 0x64, 0x03, 0x09, 0x00}
                           : Bytes{0x64, 0x03, 0x02};
        return std::optional<Bytes>(r);
    });
    OpenLine();
    ASSERT_EQ(kiv->SendCommand(12, 0, nullptr, 0, false, false), 4);
    EXPECT_EQ(kiv->RxBuffer[0], 1);
    ASSERT_EQ(kiv->SendCommand(12, 0, nullptr, 0, false, false), 4);
    EXPECT_EQ(kiv->RxBuffer[0], 2);
}

// The trace gets each request as sent and each reply as read, and what was thrown away after a
// reply went wrong: the bytes as they were on the line, in order.
TEST_F(Exchange, TheTraceSeesEveryFrameAndWhatABrokenReplyLeft) {
    // The first reply has the wrong marker 0x65; later ones are valid.
    Handle(12, [n = 0](const Frame&) mutable {
        return std::optional<Bytes>(++n == 1 ? Bytes{0x65, 0x03, 0x07} : Reply({5}));
    });
    OpenLine();
    std::vector<TTraceFrame> frames;
    SetFrameObserver([&frames](const TTraceFrame& frame) { frames.push_back(frame); });
    EXPECT_EQ(kiv->SendCommand(12, 0, nullptr, 0, false, false), -1);
    EXPECT_EQ(kiv->SendCommand(12, 0, nullptr, 0, false, false), 4);
    // With the observer removed, the third exchange must leave no entry, which is why expected
    // holds only two requests.
    SetFrameObserver({});
    EXPECT_EQ(kiv->SendCommand(12, 0, nullptr, 0, false, false), 4);

    // Dropped bytes may come in several reads: they are joined here.
    std::vector<std::pair<TTraceDirection, Bytes>> seen;
    for (const TTraceFrame& frame : frames) {
        // rfind at position 0 checks that every trace line starts with the FTDI prefix.
        EXPECT_EQ(frame.Line.rfind("FTDI ", 0), 0u) << frame.Line;
        if (!seen.empty() && frame.Direction == TTraceDirection::Dropped &&
            seen.back().first == TTraceDirection::Dropped)
            seen.back().second.insert(seen.back().second.end(), frame.Bytes.begin(),
                                      frame.Bytes.end());
        else
            seen.emplace_back(frame.Direction, frame.Bytes);
    }
    // Only the rejected marker 0x65 counts as received. The rest of that broken reply, 03 07,
    // shows as dropped, before the second request and its reply.
    const std::vector<std::pair<TTraceDirection, Bytes>> expected = {
        {TTraceDirection::Sent, {0xF0, 0x03, 0x0C, 0x00}},
        {TTraceDirection::Received, {0x65}},
        {TTraceDirection::Dropped, {0x03, 0x07}},
        {TTraceDirection::Sent, {0xF0, 0x03, 0x0C, 0x00}},
        {TTraceDirection::Received, {0x64, 0x03, 0x05}},
    };
    EXPECT_EQ(seen, expected);
    // Timestamps never go backwards across the collected frames.
    for (std::size_t i = 1; i < frames.size(); ++i)
        EXPECT_LE(frames[i - 1].Time, frames[i].Time) << i;
}

// No PIN ever reaches the trace: a PIN exchange shows the request up to its target byte and the
// reply's marker and length; what is thrown away after a broken reply to it shows nothing.
TEST_F(Exchange, TheTraceNeverShowsAPin) {
    // Command 35 writes the PINs and gets an empty reply. Command 36 reads one, first with the
    // wrong marker and the PIN behind it, then properly.
    Answer(35, {});
    Handle(36, [n = 0](const Frame&) mutable {
        return std::optional<Bytes>(++n == 1 ? Bytes{0x65, 0x06, 'Q', 'x', '7', 'w'}
                                             : Reply({'Q', 'x', '7', 'w'}));
    });
    Answer(12, {7});
    OpenLine();
    std::vector<TTraceFrame> frames;
    SetFrameObserver([&frames](const TTraceFrame& frame) { frames.push_back(frame); });
    EXPECT_TRUE(kiv->WriteLocalPin("Qx7w", "Zt45"));
    std::string pin;
    EXPECT_FALSE(kiv->ReadPin(pin, TQorKiv::TargetDongle));
    EXPECT_TRUE(kiv->ReadPin(pin, TQorKiv::TargetDongle));
    EXPECT_EQ(pin, "Qx7w");
    // Past the PIN exchanges everything shows again.
    EXPECT_EQ(kiv->SendCommand(12, 0, nullptr, 0, false, false), 4);
    SetFrameObserver({});

    // What the trace showed of one frame and how many bytes it withheld. Consecutive dropped
    // frames are merged as in the test above, adding up their withheld counts.
    struct TSeen {
        TTraceDirection Direction;
        Bytes Shown;
        std::size_t Withheld;
        bool operator==(const TSeen&) const = default;
    };
    std::vector<TSeen> seen;
    for (const TTraceFrame& frame : frames) {
        if (!seen.empty() && frame.Direction == TTraceDirection::Dropped &&
            seen.back().Direction == TTraceDirection::Dropped) {
            seen.back().Shown.insert(seen.back().Shown.end(), frame.Bytes.begin(),
                                     frame.Bytes.end());
            seen.back().Withheld += frame.Withheld;
        } else {
            seen.push_back({frame.Direction, frame.Bytes, frame.Withheld});
        }
    }
    using D = TTraceDirection;
    // Writing two 4-character PINs sends length 0x0B, that is 1 + 1 + 1 + 8: the header shows and
    // the 8 PIN bytes are withheld. The broken reply shows its 0x65 and hides all 5 bytes after
    // it. The good reply shows 64 06 and withholds the 4-byte PIN.
    const std::vector<TSeen> expected = {
        {D::Sent, {0xF0, 0x0B, 0x23, 0x00}, 8},
        {D::Received, {0x64, 0x02}, 0},
        {D::Sent, {0xF0, 0x03, 0x24, 0x00}, 0},
        {D::Received, {0x65}, 0},
        {D::Dropped, {}, 5},
        {D::Sent, {0xF0, 0x03, 0x24, 0x00}, 0},
        {D::Received, {0x64, 0x06}, 4},
        {D::Sent, {0xF0, 0x03, 0x0C, 0x00}, 0},
        {D::Received, {0x64, 0x03, 0x07}, 0},
    };
    ASSERT_EQ(seen.size(), expected.size());
    for (std::size_t i = 0; i < seen.size(); ++i) {
        EXPECT_EQ(seen[i].Direction, expected[i].Direction) << i;
        EXPECT_EQ(hex(seen[i].Shown), hex(expected[i].Shown)) << i;
        EXPECT_EQ(seen[i].Withheld, expected[i].Withheld) << i;
    }
}

// A request the dongle never answers fails with -1 and leaves exactly StatusShortIo.
TEST_F(Exchange, TimeoutBlocksUntilTheNextExchangeClearsTheWord) {
    Handle(12, [n = 0](const Frame&) mutable {
        return ++n == 1 ? std::nullopt : std::optional<Bytes>(Reply({5}));
    });
    OpenLine();
    EXPECT_EQ(kiv->SendCommand(12, 0, nullptr, 0, false, false), -1);
    EXPECT_EQ(status, StatusShortIo);
    std::uint8_t byte = 0;
    // While that bit stands, a direct read through the TQorFtdi base fails. The next SendCommand
    // gets its reply and clears the word.
    EXPECT_FALSE(kiv->TQorFtdi::Read(&byte, 1, 0));
    EXPECT_EQ(kiv->SendCommand(12, 0, nullptr, 0, false, false), 4);
    EXPECT_EQ(status, 0u);
}

// A probe nobody answers in time is often sent again at once (discovery): the repeat may take
// the late reply as its own, and the line is let settle only before a different request, after
// the repeat's own reply has had its time to come.
TEST_F(Exchange, LateRepliesOfARepeatedRequestNeverReachADifferentOne) {
    // Each reply to command 6 is held back before it is returned, 100 ms for the first call, and
    // carries 0xA0 plus its call number.
    Handle(6, [n = 0](const Frame&) mutable {
        // Both late; the second behind the first, since the dongle answers in turn.
        std::this_thread::sleep_for(std::chrono::milliseconds(++n == 1 ? 100 : 40));
        return std::optional<Bytes>(Reply({static_cast<std::uint8_t>(0xA0 + n)}));
    });
    Answer(12, {7});
    OpenLine();
    // 60 ms is shorter than the first reply's delay, so the first request times out and the repeat
    // receives A1, the first request's late reply.
    kiv->SetTimeout(60);
    EXPECT_EQ(kiv->SendCommand(6, 1, nullptr, 0, false, true), -1);
    ASSERT_EQ(kiv->SendCommand(6, 1, nullptr, 0, false, true), 4);
    EXPECT_EQ(kiv->RxBuffer[0], 0xA1);
    // The different request must get its own 7 and a single byte, so the late A2 never reaches it.
    ASSERT_EQ(kiv->SendCommand(12, 0, nullptr, 0, false, false), 4);
    EXPECT_EQ(kiv->RxLength, 1);
    EXPECT_EQ(kiv->RxBuffer[0], 7);
}

// The frame on the line is 4 header bytes plus the data plus one per escape, and must not pass
// 110. Fills110 is 4 + 106 and EscapesFill110 is 4 + 104 + 2, both sent. One more byte or escape
// gives 111 and is refused.
struct SizeCase {
    const char* name;
    int length;  // data bytes
    int escapes; // how many of them need an escape prefix
    int result;  // SendCommand's result
    // Whether the 0x33 frame reached the line.
    bool sent;
};
void PrintTo(const SizeCase& c, std::ostream* os) {
    *os << c.name;
}

class FrameSize : public ScriptedDongle, public ::testing::WithParamInterface<SizeCase> {};

TEST_P(FrameSize, IsBoundedBy110Bytes) {
    const SizeCase& c = GetParam();
    Answer(0x33, {});
    Answer(12, {7});
    OpenLine();
    Bytes data(static_cast<std::size_t>(c.length), 0x41);
    for (int i = 0; i < c.escapes; ++i)
        data[static_cast<std::size_t>(i)] = 0xF0;
    // 0x4000 serves only as a marker, to see whether SendCommand clears the word.
    status = 0x4000;
    EXPECT_EQ(
        kiv->SendCommand(0x33, 0, data.data(), static_cast<std::uint8_t>(c.length), false, false),
        c.result);
    // Refused before building: the word is untouched; refused while building: cleared.
    EXPECT_EQ(status, c.length > 110 ? 0x4000u : 0u);
    // TxLength never passes 110, even for a refused frame.
    EXPECT_LE(kiv->TxLength, 110);
    // The command 12 exchange that follows shows, through Commands, whether the big frame went out
    // first. When it did, the line holds its 110 bytes plus the 4 of command 12.
    ASSERT_EQ(kiv->SendCommand(12, 0, nullptr, 0, false, false), 4);
    const std::vector<int> commands = Commands();
    const bool sawBig = !commands.empty() && commands.front() == 0x33;
    EXPECT_EQ(sawBig, c.sent);
    if (c.sent) {
        EXPECT_EQ(Sent().size(), 110u + 4u);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, FrameSize,
                         ::testing::Values(SizeCase{"Fills110", 106, 0, 110, true},
                                           SizeCase{"OneByteMore", 107, 0, -1, false},
                                           SizeCase{"EscapesFill110", 104, 2, 110, true},
                                           SizeCase{"OneEscapeMore", 104, 3, -1, false},
                                           SizeCase{"Length111", 111, 0, -1, false},
                                           SizeCase{"Length255", 255, 0, -1, false}),
                         [](const auto& info) { return info.param.name; });

// Command 31 to target 1 needs a current record. With none, or with one not connected, it returns
// -1, writes nothing and keeps the preset 0x2000. Passing true as the sixth argument lets it out
// to an unconnected record, so the transcript holds only that frame and the last one.
TEST_F(Exchange, RemoteCommandNeedsAConnectedCurrentRecord) {
    Answer(31, {});
    Answer(12, {7});
    OpenLine();
    status = 0x2000;
    EXPECT_EQ(kiv->SendCommand(31, 1, nullptr, 0, false, false), -1); // no record
    TRemoteDevice& record = ConnectedRecord();
    record.Connected = 0;
    EXPECT_EQ(kiv->SendCommand(31, 1, nullptr, 0, false, false), -1);
    EXPECT_EQ(status, 0x2000u);
    EXPECT_EQ(kiv->SendCommand(31, 1, nullptr, 0, false, true), 4);
    record.Connected = 1;
    EXPECT_EQ(kiv->SendCommand(31, 1, nullptr, 0, false, false), 4);
    EXPECT_EQ(hex(Sent()), "F0 03 1F 01 F0 03 1F 01");
}

// A null data pointer with a nonzero length is refused with -1.
TEST_F(Exchange, MissingDataIsRefused) {
    OpenLine();
    EXPECT_EQ(kiv->SendCommand(12, 0, nullptr, 3, false, false), -1);
}

// The receive buffer keeps 110 bytes: PutRxByte accepts the first 110 of 300 and refuses the rest.
// RxByte past the end gives 0. RxWord at index 109 gives 109, so the missing second byte reads as
// 0 and the first byte is the low one.
TEST(KivBuffers, PutRxByteStopsAtTheEnd) {
    std::uint32_t word = 0;
    TQorKiv kiv(&word);
    kiv.ClearRx();
    int stored = 0;
    for (int i = 0; i < 300; ++i)
        stored += kiv.PutRxByte(static_cast<std::uint8_t>(i)) ? 1 : 0;
    EXPECT_EQ(stored, 110);
    EXPECT_EQ(kiv.RxLength, 110);
    EXPECT_EQ(kiv.RxByte(109), 109);
    EXPECT_EQ(kiv.RxByte(110), 0);
    EXPECT_EQ(kiv.RxWord(109), 109);
}

// Only 0xEF and 0xF0 are escaped, into 0 and 1. Every other byte passes through to out unchanged,
// and the 0xAA preset shows that out is written each time.
TEST(KivBuffers, EscapeByteTable) {
    std::uint32_t word = 0;
    TQorKiv kiv(&word);
    for (int b = 0; b < 256; ++b) {
        std::uint8_t out = 0xAA;
        const bool escaped = kiv.EscapeByte(static_cast<std::uint8_t>(b), out);
        EXPECT_EQ(escaped, b == 0xEF || b == 0xF0) << b;
        EXPECT_EQ(out, b == 0xEF ? 0 : b == 0xF0 ? 1 : b) << b;
    }
}

} // namespace
