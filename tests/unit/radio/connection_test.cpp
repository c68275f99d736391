// Connecting and disconnecting the remote device of the current record.
#include "ScriptedDongle.h"

using namespace qortest;

class Connection : public ScriptedDongle {};
using qortest::hex;

namespace {

struct ConnectCase {
    const char* name;
    bool bindFirst;
    int dongleChannel;    // what command 12 answers
    Bytes linkStatus;     // what command 9 answers, empty: silence
    bool connectAnswered; // whether command 8 gets a reply
    bool result;
    std::vector<int> commands; // in the order sent
};
void PrintTo(const ConnectCase& c, std::ostream* os) {
    *os << c.name;
}

class Connect : public ScriptedDongle, public ::testing::WithParamInterface<ConnectCase> {};

TEST_P(Connect, FollowsTheDonglesReport) {
    const ConnectCase& c = GetParam();
    Handle(12, [channel = c.dongleChannel](const Frame&) mutable {
        return std::optional<Bytes>(Reply({static_cast<std::uint8_t>(channel)}));
    });
    Handle(3, [](const Frame&) { return std::optional<Bytes>(Reply({})); });
    Answer(10, {});
    if (!c.linkStatus.empty()) Answer(9, c.linkStatus);
    if (c.connectAnswered) Answer(8, {});
    OpenLine();
    TRemoteDevice& r = ConnectedRecord(0x0203);
    r.Channel = 4;
    kiv->Local.Address = 0x1234;
    kiv->Local.Linked = 1;
    kiv->LinkEnergy = 30;

    EXPECT_EQ(kiv->ConnectRemote(c.bindFirst), c.result);
    EXPECT_EQ(Commands(), c.commands);
    EXPECT_EQ(r.Connected, c.result ? 1 : 0);
    EXPECT_EQ(kiv->LinkEnergy, 0);
    if (c.result) {
        EXPECT_EQ(r.PartnerAddress, 0x1234);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Connect,
    ::testing::Values(
        ConnectCase{"OnChannelAlready", false, 4, {0x03, 0x02, 0x01}, true, true, {12, 8, 9}},
        // Both the binding and the link must be reported: until then, up to three tries.
        ConnectCase{"ExpectedAddressNoLink",
                    false,
                    4,
                    {0x03, 0x02, 0x00},
                    true,
                    false,
                    {12, 8, 9, 8, 9, 8, 9}},
        ConnectCase{"LinkToAnotherAddress",
                    false,
                    4,
                    {0x09, 0x00, 0x01},
                    true,
                    false,
                    {12, 8, 9, 8, 9, 8, 9}},
        ConnectCase{
            "NeitherThreeTimes", false, 4, {0x09, 0x00, 0x00}, true, false, {12, 8, 9, 8, 9, 8, 9}},
        // A dongle that stays elsewhere: each unconfirmed move is followed by a read-back.
        ConnectCase{"DongleWillNotMove",
                    false,
                    7,
                    {0x03, 0x02, 0x01},
                    true,
                    false,
                    {12, 3, 12, 12, 3, 12, 12, 3, 12, 12}},
        ConnectCase{"BindFirst", true, 4, {0x03, 0x02, 0x01}, true, true, {10, 9, 12, 8, 9}},
        ConnectCase{"BoundAndLinkedWithoutConnectReply",
                    true,
                    4,
                    {0x03, 0x02, 0x01},
                    false,
                    true,
                    {10, 9, 12, 8, 9}},
        ConnectCase{"BindNotReported", true, 4, {0x09, 0x00, 0x01}, true, false, {10, 9}},
        // Each unanswered status read is made three times.
        ConnectCase{
            "NoLinkStatus", false, 4, {}, true, false, {12, 8, 9, 9, 9, 8, 9, 9, 9, 8, 9, 9, 9}}),
    [](const auto& info) { return info.param.name; });

TEST_F(Connection, ConnectRemoteSendsTheAddressLowByteFirst) {
    Answer(12, {0});
    Answer(8, {});
    Answer(9, {0xEF, 0x01, 0x01});
    OpenLine();
    TRemoteDevice& r = ConnectedRecord(0x01EF);
    r.Connected = 0; // connecting must not need the mark
    EXPECT_TRUE(kiv->ConnectRemote(false));
    EXPECT_EQ(hex(Sent()), "F0 03 0C 00 F0 05 08 01 EF 00 01 F0 03 09 00");
}

TEST_F(Connection, ChannelMovedWhenTheDongleIsElsewhere) {
    Handle(12, [n = 0](const Frame&) mutable {
        return std::optional<Bytes>(Reply({static_cast<std::uint8_t>(++n == 1 ? 7 : 4)}));
    });
    Answer(3, {});
    Answer(8, {});
    Answer(9, {0x03, 0x02, 0x01});
    OpenLine();
    ConnectedRecord(0x0203).Channel = 4;
    EXPECT_TRUE(kiv->ConnectRemote(false));
    EXPECT_EQ(Commands(), (std::vector<int>{12, 3, 12, 8, 9}));
    EXPECT_EQ(hex(Frames().at(1).data), "04");
}

TEST_F(Connection, ConnectWithoutRecordSendsNothing) {
    OpenLine();
    EXPECT_FALSE(kiv->ConnectRemote(true));
    EXPECT_TRUE(Sent().empty());
}

TEST_F(Connection, DisconnectNotConnectedSendsNothing) {
    OpenLine();
    EXPECT_TRUE(kiv->DisconnectRemote());
    ConnectedRecord().Connected = 0;
    EXPECT_TRUE(kiv->DisconnectRemote());
    EXPECT_TRUE(Sent().empty());
}

// An unanswered disconnect is judged by the link and the unit: the link still up, the request
// goes again; the link down, a probe tells whether the unit took it (it answers as connected to
// no dongle) or is only out of reach (it does not answer), and the mark stays then.
TEST_F(Connection, DisconnectIsJudgedByTheLinkAndTheUnitWhenUnanswered) {
    struct Row {
        const char* name;
        bool acknowledged;
        std::uint8_t linkFlag;           // what command 9 answers afterwards
        std::optional<Bytes> probeReply; // what command 6 answers
        bool result;
        std::vector<int> commands;
    };
    const Bytes disconnected = {0x03, 0x02, 0, 0xFF, 0xFF, 'U', 0, 0, 0, 0, 0, 0};
    const std::vector<Row> rows = {
        {"acknowledged", true, 0, std::nullopt, true, {13, 9}},
        {"answer lost, taken", false, 0, disconnected, true, {13, 9, 6}},
        {"link down, unit out of reach", false, 0, std::nullopt, false, {13, 9, 6, 6, 6, 6, 6}},
        {"not taken, link up", false, 1, std::nullopt, false, {13, 9, 13, 9, 13, 9}},
    };
    const Row* now = &rows.front();
    Handle(13, [&now](const Frame&) {
        return now->acknowledged ? std::optional<Bytes>(Reply({})) : std::nullopt;
    });
    Handle(9, [&now](const Frame&) {
        return std::optional<Bytes>(Reply({0x03, 0x02, now->linkFlag}));
    });
    Handle(6, [&now](const Frame&) {
        return now->probeReply ? std::optional<Bytes>(Reply(*now->probeReply)) : std::nullopt;
    });
    OpenLine();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        now = &row;
        TRemoteDevice& r = ConnectedRecord();
        kiv->Local.Linked = 1;
        ForgetFrames();
        EXPECT_EQ(kiv->DisconnectRemote(), row.result);
        EXPECT_EQ(r.Connected, row.result ? 0 : 1);
        EXPECT_EQ(kiv->Local.Linked, row.linkFlag);
        EXPECT_EQ(Commands(), row.commands);
        EXPECT_EQ(Frames().at(0).target, 1);
    }
}

} // namespace
