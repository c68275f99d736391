// PIN reading, writing and the ordered change on both devices, with its result codes.
#include "services_peer.h"

#include <set>

namespace {

using namespace svc;
using Cmd = std::pair<int, int>;

// Builds the payload of a PIN write (command 35): the old PIN's bytes followed by the new PIN's
// bytes. With an empty new PIN it yields only the old one, which the tests use as a prefix to
// extend.
Bytes PinBytes(const std::string& oldPin, const std::string& newPin) {
    Bytes b(oldPin.begin(), oldPin.end());
    b.insert(b.end(), newPin.begin(), newPin.end());
    return b;
}

// Both devices answer everything, except the commands listed as failing.
class ServicesPin : public PeerFixture {
protected:
    // Pairs of (command, target) that the scripted device leaves unanswered, so the tool sees a
    // missing reply for exactly those.
    std::set<Cmd> failing;
    // Payload answered to command 36, the PIN read; nullopt keeps the device silent.
    std::optional<Bytes> pinReply;

    void SetUp() override {
        // The failing set is checked first, so a listed command is silenced even if it is 36 or 9.
        // Every other command gets an empty payload, which still counts as a reply.
        ASSERT_NO_FATAL_FAILURE(Start([this](const Frame& f) -> std::optional<Bytes> {
            if (failing.count({f.command, f.target})) return std::nullopt;
            if (f.command == 36) return pinReply;
            if (f.command == 9) return Bytes{0x02, 0x01, 1};
            return Bytes{};
        }));
    }
};

// Each row names the one silenced step, the result code and the exact frames sent. The order is
// remote write (35,1), remote 14, dongle write (35,0), dongle 14, then 9 to the dongle. The code
// is the failing step's position, 1 to 5. A silent remote 14 is sent three times before giving up.
// When 9 fails, every frame has already gone out, but the result is 5.
TEST_F(ServicesPin, ChangeGoesRemoteFirstAndStopsAtTheFirstFailure) {
    struct Row {
        std::optional<Cmd> fails;
        std::int32_t code;
        std::vector<Cmd> sent;
    };
    const std::vector<Cmd> all = {{35, 1}, {14, 1}, {35, 0}, {14, 0}, {9, 0}};
    const std::vector<Row> rows = {
        {std::nullopt, 0, all},
        {Cmd{35, 1}, 1, {{35, 1}}},
        {Cmd{14, 1}, 2, {{35, 1}, {14, 1}, {14, 1}, {14, 1}}}, // three tries
        {Cmd{35, 0}, 3, {{35, 1}, {14, 1}, {35, 0}}},
        {Cmd{14, 0}, 4, {{35, 1}, {14, 1}, {35, 0}, {14, 0}}},
        {Cmd{9, 0}, 5, all},
    };
    // Connected once for all rows: the rows reset only the silenced command and the log, so the
    // remote stays connected and linked throughout.
    Connect(3);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.code);
        // Cleared per row so the previous row's silenced command cannot leak into this one.
        failing.clear();
        if (row.fails) failing.insert(*row.fails);
        ClearSent();
        EXPECT_EQ(kiv->ChangePin("1234", "5678"), row.code);
        EXPECT_EQ(Commands(), row.sent);
        // Both devices' writes carry the same old-plus-new payload, "12345678".
        for (const auto& f : Sent()) {
            if (f.command == 35) {
                EXPECT_EQ(f.data, PinBytes("1234", "5678"));
            }
        }
    }
}

// Three ways the remote part is skipped: no device record, a record that is not connected, or a
// dongle that is not linked. Each sends only the dongle's three steps and returns 0.
TEST_F(ServicesPin, OnlyTheDongleChangesWithoutAConnectedLinkedRemote) {
    struct Row {
        const char* name;
        bool record, connected, linked;
    };
    const std::vector<Row> rows = {{"no record", false, false, false},
                                   {"not connected", true, false, true},
                                   {"connected, dongle not linked", true, true, false}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Cleared first so the "no record" row really has none. Connect sets Connected and Linked
        // to 1, and both are then overwritten with the row's values.
        kiv->ClearDevices();
        if (row.record) {
            Connect(3).Connected = row.connected;
            kiv->Local.Linked = row.linked;
        }
        ClearSent();
        EXPECT_EQ(kiv->ChangePin("1234", "5678"), 0);
        EXPECT_EQ(Commands(), (std::vector<Cmd>{{35, 0}, {14, 0}, {9, 0}}));
    }
}

// No remote is connected, so the first frame is the dongle's write. An empty PIN goes out as four
// blanks, and RemovePin writes the given old PIN with blanks as the new one.
TEST_F(ServicesPin, EmptyPinsStandForTheNoPinValue) {
    EXPECT_EQ(kiv->ChangePin("", ""), 0);
    ASSERT_FALSE(Sent().empty());
    EXPECT_EQ(Sent()[0].data, PinBytes("    ", "    "));
    ClearSent();
    EXPECT_EQ(kiv->RemovePin("abcd"), 0);
    EXPECT_EQ(Sent()[0].data, PinBytes("abcd", "    "));
}

// A PIN must be exactly four characters, and each character goes out as one byte. U+00E9 becomes
// 0xE9, while a character with no single byte, or a malformed byte, becomes '?'. A rejected PIN
// sends nothing and returns false.
TEST_F(ServicesPin, WrongLengthFailsBeforeAnythingIsSent) {
    // Lengths count characters of the UTF-8 text, not its bytes.
    struct Row {
        std::string pin;
        bool accepted;
        Bytes wire;
    };
    const std::vector<Row> rows = {
        {"123", false, {}},
        {"12345", false, {}},
        {"", false, {}},
        {"\xC3\xA9"
         "123",
         true,
         {0xE9, '1', '2', '3'}}, // é: one character, one byte
        {"\xE2\x82\xAC"
         "123",
         true,
         {'?', '1', '2', '3'}},          // € has no single byte
        {"\xC3\xA9\xC3\xA9", false, {}}, // four bytes, two characters
        {"\xFF"
         "123",
         true,
         {'?', '1', '2', '3'}}, // malformed byte: one character
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(qortest::hex(Bytes(row.pin.begin(), row.pin.end())));
        ClearSent();
        EXPECT_EQ(kiv->WriteLocalPin("0000", row.pin), row.accepted);
        if (!row.accepted) {
            EXPECT_TRUE(Sent().empty());
            continue;
        }
        ASSERT_EQ(Sent().size(), 1u);
        // The expected payload is "0000" followed by the row's four wire bytes.
        Bytes expected = PinBytes("0000", "");
        expected.insert(expected.end(), row.wire.begin(), row.wire.end());
        EXPECT_EQ(Sent()[0].data, expected);
    }
    // Through the change: result 1 with the pair connected and linked, else 3.
    ClearSent();
    // A bad new PIN fails the change at its first write step: 3 (the dongle) without a linked
    // remote, 1 (the remote) with one. In neither case is a write frame sent.
    EXPECT_EQ(kiv->ChangePin("1234", "567"), 3);
    Connect(3);
    EXPECT_EQ(kiv->ChangePin("1234", "567"), 1);
    for (const auto& f : Sent())
        EXPECT_NE(f.command, 35);
}

// WritePin with target 0 writes the dongle. Any reply, even an empty payload, means success and
// silence means failure. A remote that is not connected makes WriteRemotePin return false without
// sending.
TEST_F(ServicesPin, AnyReplyToTheWriteCountsAsSuccess) {
    EXPECT_TRUE(kiv->WritePin("1111", "2222", 0));
    Connect(3);
    EXPECT_TRUE(kiv->WriteRemotePin("1111", "2222"));
    EXPECT_EQ(Commands(), (std::vector<Cmd>{{35, 0}, {35, 1}}));
    failing.insert({35, 1});
    EXPECT_FALSE(kiv->WriteRemotePin("1111", "2222"));
    kiv->Current->Connected = 0;
    ClearSent();
    EXPECT_FALSE(kiv->WriteRemotePin("1111", "2222"));
    EXPECT_TRUE(Sent().empty());
}

// Replies of 0 to 6 bytes: fewer than four fail and leave the string untouched; four or more
// succeed using only the first four. For example, n = 6 gives "    XY", which is read as "    ".
TEST_F(ServicesPin, ReadPinRepliesOfEveryLength) {
    const Bytes stored = {' ', ' ', ' ', ' ', 'X', 'Y'};
    for (std::size_t n = 0; n <= stored.size(); ++n) {
        SCOPED_TRACE(n);
        pinReply = Bytes(stored.begin(), stored.begin() + n);
        std::string pin = "keep";
        const bool ok = kiv->ReadPin(pin, 0);
        EXPECT_EQ(ok, n >= 4);
        EXPECT_EQ(pin, n >= 4 ? "    " : "keep"); // blanks pass unchanged; the rest is ignored
    }
    // Each reply byte becomes one character, so 0xE9 arrives in the string as its two UTF-8 bytes
    // C3 A9.
    pinReply = Bytes{'A', 0xE9, '0', '9'};
    std::string pin;
    ASSERT_TRUE(kiv->ReadPin(pin, 0));
    EXPECT_EQ(pin, "A\xC3\xA9"
                   "09");
    // A silent device makes ReadPin fail. The read from target 1 sends nothing, so the log still
    // ends with the dongle read (36, 0).
    pinReply.reset();
    EXPECT_FALSE(kiv->ReadPin(pin, 0));
    EXPECT_FALSE(kiv->ReadPin(pin, 1)); // no connected remote device: nothing sent
    EXPECT_EQ(Commands().back(), Cmd(36, 0));
}

} // namespace
