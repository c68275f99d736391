// PIN reading, writing and the ordered change on both devices, with its result codes.
#include "ScriptedDongle.h"

#include <set>

namespace {

using namespace qortest;
using Cmd = std::pair<int, int>;

Bytes PinBytes(const std::string& oldPin, const std::string& newPin) {
    Bytes b(oldPin.begin(), oldPin.end());
    b.insert(b.end(), newPin.begin(), newPin.end());
    return b;
}

// Both devices answer everything, except the commands listed as failing.
class Pin : public ScriptedDongle {
protected:
    CommandSet failing;
    std::optional<Bytes> pinReply;

    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(Start([this](const Frame& f) -> std::optional<Bytes> {
            if (failing.Contains({f.command, f.target})) return std::nullopt;
            if (f.command == 36) return pinReply;
            if (f.command == 9) return Bytes{0x02, 0x01, 1};
            return Bytes{};
        }));
    }
};

TEST_F(Pin, ChangeGoesRemoteFirstAndStopsAtTheFirstFailure) {
    struct Row {
        std::optional<Cmd> fails;
        std::int32_t code;
        std::vector<Cmd> sent;
    };
    const std::vector<Cmd> all = {{35, 1}, {14, 1}, {35, 0}, {14, 0}, {9, 0}};
    const Cmd readRemote{36, 1}, readDongle{36, 0}, saveRemote{14, 1}, saveDongle{14, 0};
    // A write whose reply is missing is judged by reading the PIN back (three reads when none is
    // answered); a later failure gives the remote unit (and a dongle that took the PIN) the old
    // PIN back, saved. Both devices acknowledged: changed, whatever the link status read gives.
    const std::vector<Row> rows = {
        {std::nullopt, 0, all},
        {Cmd{35, 1}, 1, {{35, 1}, readRemote, readRemote, readRemote}},
        {Cmd{14, 1},
         2,
         {{35, 1},
          saveRemote,
          saveRemote,
          saveRemote,
          {35, 1},
          saveRemote,
          saveRemote,
          saveRemote}},
        {Cmd{35, 0},
         3,
         {{35, 1}, {14, 1}, {35, 0}, readDongle, readDongle, readDongle, {35, 1}, {14, 1}}},
        {Cmd{14, 0},
         4,
         {{35, 1},
          {14, 1},
          {35, 0},
          saveDongle,
          saveDongle,
          saveDongle,
          {35, 1},
          {14, 1},
          {35, 0},
          saveDongle,
          saveDongle,
          saveDongle}},
        {Cmd{9, 0}, 0, {{35, 1}, {14, 1}, {35, 0}, {14, 0}, {9, 0}, {9, 0}, {9, 0}}},
    };
    Connect(3);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.code);
        failing.Clear();
        if (row.fails) failing.Insert(*row.fails);
        ForgetFrames();
        EXPECT_EQ(kiv->ChangePin("1234", "5678"), row.code);
        EXPECT_EQ(CommandTargets(), row.sent);
        // Each device is written forward once, then at most once back.
        std::set<int> written;
        for (const auto& f : Frames()) {
            if (f.command != 35) continue;
            const bool first = written.insert(f.target).second;
            EXPECT_EQ(f.data, first ? PinBytes("1234", "5678") : PinBytes("5678", "1234"));
        }
    }
}

TEST_F(Pin, OnlyTheDongleChangesWithoutAConnectedLinkedRemote) {
    struct Row {
        const char* name;
        bool record, connected, linked;
    };
    const std::vector<Row> rows = {{"no record", false, false, false},
                                   {"not connected", true, false, true},
                                   {"connected, dongle not linked", true, true, false}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        kiv->ClearDevices();
        if (row.record) {
            Connect(3).Connected = row.connected;
            kiv->Local.Linked = row.linked;
        }
        ForgetFrames();
        EXPECT_EQ(kiv->ChangePin("1234", "5678"), 0);
        EXPECT_EQ(CommandTargets(), (std::vector<Cmd>{{35, 0}, {14, 0}, {9, 0}}));
    }
}

TEST_F(Pin, EmptyPinsStandForTheNoPinValue) {
    EXPECT_EQ(kiv->ChangePin("", ""), 0);
    ASSERT_FALSE(Frames().empty());
    EXPECT_EQ(Frames()[0].data, PinBytes("    ", "    "));
    ForgetFrames();
    EXPECT_EQ(kiv->RemovePin("abcd"), 0);
    EXPECT_EQ(Frames()[0].data, PinBytes("abcd", "    "));
}

TEST_F(Pin, WrongLengthFailsBeforeAnythingIsSent) {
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
        ForgetFrames();
        EXPECT_EQ(kiv->WriteLocalPin("0000", row.pin), row.accepted);
        if (!row.accepted) {
            EXPECT_TRUE(Frames().empty());
            continue;
        }
        ASSERT_EQ(Frames().size(), 1u);
        Bytes expected = PinBytes("0000", "");
        expected.insert(expected.end(), row.wire.begin(), row.wire.end());
        EXPECT_EQ(Frames()[0].data, expected);
    }
    // Through the change: result 1 with the pair connected and linked, else 3.
    ForgetFrames();
    EXPECT_EQ(kiv->ChangePin("1234", "567"), 3);
    Connect(3);
    EXPECT_EQ(kiv->ChangePin("1234", "567"), 1);
    for (const auto& f : Frames())
        EXPECT_NE(f.command, 35);
}

TEST_F(Pin, AnyReplyToTheWriteCountsAsSuccess) {
    EXPECT_TRUE(kiv->WritePin("1111", "2222", 0));
    Connect(3);
    EXPECT_TRUE(kiv->WriteRemotePin("1111", "2222"));
    EXPECT_EQ(CommandTargets(), (std::vector<Cmd>{{35, 0}, {35, 1}}));
    failing.Insert({35, 1});
    EXPECT_FALSE(kiv->WriteRemotePin("1111", "2222"));
    kiv->Current->Connected = 0;
    ForgetFrames();
    EXPECT_FALSE(kiv->WriteRemotePin("1111", "2222"));
    EXPECT_TRUE(Frames().empty());
}

TEST_F(Pin, ReadPinRepliesOfEveryLength) {
    const Bytes stored = {' ', ' ', ' ', ' ', 'X', 'Y'};
    for (std::size_t n = 0; n <= stored.size(); ++n) {
        SCOPED_TRACE(n);
        pinReply = Bytes(stored.begin(), stored.begin() + n);
        std::string pin = "keep";
        const bool ok = kiv->ReadPin(pin, 0);
        EXPECT_EQ(ok, n >= 4);
        EXPECT_EQ(pin, n >= 4 ? "    " : "keep"); // blanks pass unchanged; the rest is ignored
    }
    pinReply = Bytes{'A', 0xE9, '0', '9'};
    std::string pin;
    ASSERT_TRUE(kiv->ReadPin(pin, 0));
    EXPECT_EQ(pin, "A\xC3\xA9"
                   "09");
    pinReply.reset();
    EXPECT_FALSE(kiv->ReadPin(pin, 0));
    EXPECT_FALSE(kiv->ReadPin(pin, 1)); // no connected remote device: nothing sent
    EXPECT_EQ(CommandTargets().back(), Cmd(36, 0));
}

} // namespace
