// Link measurements, link supervision and the pair's channel change, against a scripted dongle.
#include "ScriptedDongle.h"

#include <algorithm>
#include <deque>
#include <numeric>

namespace {

using namespace qortest;
using Cmd = std::pair<int, int>;

class LinkMonitor : public ScriptedDongle {
protected:
    PairModel model;

    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(Start(model.handler()));
        Connect(0);
    }
    // Both devices on `channel`, the record connected, nothing sent yet.
    void Reset(std::uint8_t channel) {
        model.dongleChannel = model.remoteChannel = channel;
        model.remoteOn = true;
        model.remoteAcksChannel = true;
        model.remoteMovesSilently = false;
        model.dongleMoves = model.dongleAcksMove = model.dongleAcksSave = true;
        kiv->PairSaveDue = false;
        kiv->Local.Channel = channel;
        kiv->Current->Connected = 1;
        kiv->Current->Channel = channel;
        kiv->HopCount = 0;
        ForgetFrames();
    }
    int CountOf(int command, int target) {
        const auto c = CommandTargets();
        return static_cast<int>(std::count(c.begin(), c.end(), Cmd{command, target}));
    }
    // Loud on `entry`, quiet anywhere else.
    void LoudOn(std::uint8_t entry) {
        model.energy = [this, entry] { return model.dongleChannel == entry ? -60 : -94; };
    }
};

TEST_F(LinkMonitor, LevelRepliesGiveTheValueLessFullScale) {
    struct Row {
        int level;
        Bytes payload;
    };
    const std::vector<Row> rows = {{0, {0xFF, 0xFF}}, {-93, {0xA2, 0xFF}}, {-59, {0xC4, 0xFF}}};
    for (const auto& row : rows) {
        ASSERT_EQ(PairModel::Level(row.level), row.payload);
        model.energy = [&] { return row.level; };
        std::int32_t energy = 1;
        ASSERT_TRUE(kiv->ReadEnergyLevel(energy, 0));
        EXPECT_EQ(energy, row.level);
    }
    EXPECT_EQ(Frames().back().command, 17);
    EXPECT_EQ(Frames().back().target, 0);

    model.quality = -59;
    std::int32_t quality = 1;
    ASSERT_TRUE(kiv->ReadLinkQuality(quality, 1));
    EXPECT_EQ(quality, -59);
    EXPECT_EQ(Frames().back().command, 16);
    EXPECT_EQ(Frames().back().target, 1);

    model.remoteOn = false;
    std::int32_t untouched = 1234;
    EXPECT_FALSE(kiv->ReadLinkQuality(untouched, 1));
    EXPECT_EQ(untouched, 1234);
}

TEST_F(LinkMonitor, ScanEnergyFillsOnlyWhatIsAskedAndWrapsInEightBits) {
    Bytes scan(16, 0);
    std::iota(scan.begin(), scan.end(), 90); // 90..105
    model.scan = scan;
    std::uint8_t out[16];
    std::fill(std::begin(out), std::end(out), 0xAA);
    ASSERT_TRUE(kiv->ScanEnergy(out, 8));
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(out[i], static_cast<std::uint8_t>(95 - (90 + i)));
    for (int i = 8; i < 16; ++i)
        EXPECT_EQ(out[i], 0xAA);
    ASSERT_TRUE(kiv->ScanEnergy(out, 40));
    EXPECT_EQ(out[10], 251); // reply byte 100
    EXPECT_EQ(CommandTargets(), (std::vector<Cmd>{{41, 0}, {41, 0}}));

    model.scan.reset();
    std::fill(std::begin(out), std::end(out), 0xAA);
    EXPECT_FALSE(kiv->ScanEnergy(out, 16));
    EXPECT_EQ(out[0], 0xAA);
}

TEST_F(LinkMonitor, ThresholdDecidesWhetherToLookForAnotherChannel) {
    struct Row {
        std::int32_t threshold;
        int energy;
        std::int32_t linkEnergy;
        bool scans;
    };
    const std::vector<Row> rows = {
        {22, -73, 21, false}, // B6 FF
        {22, -72, 22, true},  // B7 FF
        {22, -94, 0, false},
        {0, -20, -1, false}, // supervision off: not even measured
    };
    model.scan = Bytes(16, 10);
    model.scan->at(6) = 60; // the present channel is the quietest: no hop
    for (const auto& row : rows) {
        SCOPED_TRACE(row.energy);
        Reset(6);
        model.energy = [&] { return row.energy; };
        kiv->HopThreshold = row.threshold;
        kiv->LinkEnergy = -1;
        EXPECT_TRUE(kiv->CheckLinkAndHop());
        EXPECT_EQ(kiv->GetLinkEnergy(), row.linkEnergy);
        EXPECT_EQ(CountOf(41, 0), row.scans ? 1 : 0);
        if (row.threshold <= 0) {
            EXPECT_TRUE(Frames().empty());
        }
        EXPECT_EQ(kiv->GetHopCount(), 0);
    }
}

TEST_F(LinkMonitor, QuietPassCostsAnEnergySampleAndAChannelQuery) {
    Reset(4);
    EXPECT_TRUE(kiv->CheckLinkAndHop());
    EXPECT_EQ(CommandTargets(), (std::vector<Cmd>{{17, 0}, {12, 0}}));
}

TEST_F(LinkMonitor, NoRecordMeansNoLink) {
    Reset(4);
    kiv->Current = nullptr;
    EXPECT_FALSE(kiv->CheckLinkAndHop());
    EXPECT_EQ(CommandTargets(), (std::vector<Cmd>{{17, 0}}));
}

TEST_F(LinkMonitor, TargetChannelFollowsTheSearchOrderAndTies) {
    struct Row {
        std::uint8_t entry;
        std::optional<Bytes> scanReply; // raw command 41 payload
        int expected;                   // -1: no hop
    };
    auto quietOn = [](std::initializer_list<int> channels) {
        Bytes b(16, 10);
        for (int c : channels)
            b[c] = 60;
        return b;
    };
    const std::vector<Row> rows = {
        {14, Bytes(16, 10), 1},  // all equal: entry + 3, wrapped
        {5, quietOn({2, 9}), 9}, // 9 comes before 2 in the order 8..15, 0..7
        {5, quietOn({5}), -1},   // the present channel is the quietest
        {12, std::nullopt, 15},  // failed scan: entry + 3
        {0, quietOn({1, 2}), 1}, // the channels just above the entry come last but count
        {3, Bytes(16, 0), 6},    // 95 everywhere: the starting choice stands
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(static_cast<int>(row.entry));
        Reset(row.entry);
        model.scan = row.scanReply;
        LoudOn(row.entry);
        EXPECT_TRUE(kiv->CheckLinkAndHop());
        if (row.expected < 0) {
            EXPECT_EQ(CountOf(3, 1), 0);
            EXPECT_EQ(kiv->GetHopCount(), 0);
            EXPECT_EQ(model.dongleChannel, row.entry);
            continue;
        }
        const auto sent = Frames();
        auto it = std::find_if(sent.begin(), sent.end(),
                               [](const Frame& f) { return f.command == 3 && f.target == 1; });
        ASSERT_NE(it, sent.end());
        EXPECT_EQ(it->data, Bytes{static_cast<std::uint8_t>(row.expected)});
        EXPECT_EQ(model.dongleChannel, row.expected);
        EXPECT_EQ(model.remoteChannel, row.expected);
        EXPECT_EQ(kiv->GetHopCount(), 1);
        // The record learns the new channel from the remote identity read afterwards.
        EXPECT_EQ(kiv->Current->Channel, static_cast<std::uint32_t>(row.expected));
        EXPECT_EQ(CountOf(1, 1), 1);
    }
}

TEST_F(LinkMonitor, EachHopKeepsThreeSamplesOfItsChannel) {
    // One loud sample starts each call; the three after the hop are quiet enough to stop.
    std::deque<int> samples = {-50, -80, -80, -81, -50, -85, -86, -87, -50, -89, -90, -91};
    model.energy = [&] {
        const int v = samples.empty() ? -94 : samples.front();
        if (!samples.empty()) samples.pop_front();
        return v;
    };
    model.scan = Bytes(16, 10); // all equal: each hop goes three channels up
    Reset(0);
    ASSERT_TRUE(kiv->CheckLinkAndHop());
    EXPECT_EQ(kiv->GetLinkEnergy(), 14); // -241 / 3 truncates toward zero: -80
    ASSERT_TRUE(kiv->CheckLinkAndHop());
    ASSERT_TRUE(kiv->CheckLinkAndHop());
    EXPECT_EQ(kiv->GetHopCount(), 3);
    EXPECT_EQ(kiv->SampleIndex, 0);
    EXPECT_EQ(model.dongleChannel, 9);
    const auto& h = kiv->EnergyHistory;
    EXPECT_EQ(std::vector<int>(h[3], h[3] + 3), (std::vector<int>{-80, -80, -81}));
    EXPECT_EQ(std::vector<int>(h[6], h[6] + 3), (std::vector<int>{-85, -86, -87}));
    EXPECT_EQ(std::vector<int>(h[9], h[9] + 3), (std::vector<int>{-89, -90, -91}));
    EXPECT_EQ(kiv->GetLinkEnergy(), 4);
}

TEST_F(LinkMonitor, EveryHopOfOneCallIsAStepOfItsOwn) {
    // Loud on 0 and on 3, where the first scan sends the pair; the second scan sends it to 6.
    model.energy = [this] { return model.dongleChannel == 6 ? -90 : -60; };
    model.onFrame = [this](const Frame& f) {
        if (f.command != 41) return;
        Bytes quiet(16, 10);
        quiet[model.dongleChannel == 0 ? 3 : 6] = 60;
        model.scan = quiet;
    };
    Reset(0);
    EXPECT_TRUE(kiv->CheckLinkAndHop());
    EXPECT_EQ(kiv->GetHopCount(), 2);
    using Step = TQorKiv::THopStep;
    EXPECT_EQ(kiv->HopSteps, (std::vector<Step>{{0, 3, 34, 34}, {3, 6, 34, 4}}));
    // A quiet call moves nothing and forgets the last call's steps.
    EXPECT_TRUE(kiv->CheckLinkAndHop());
    EXPECT_TRUE(kiv->HopSteps.empty());
}

TEST_F(LinkMonitor, RemoteGoneEverywhereIsMarkedNotConnected) {
    Reset(2);
    model.scan = Bytes(16, 10);
    LoudOn(2);
    model.remoteOn = false;
    EXPECT_FALSE(kiv->CheckLinkAndHop());
    EXPECT_EQ(kiv->Current->Connected, 0);
    EXPECT_EQ(kiv->GetHopCount(), 0);
    std::vector<Cmd> expected = {{17, 0}, {41, 0}};
    for (int i = 0; i < 5; ++i)
        expected.push_back({3, 1});                     // the change, five times
    expected.push_back({31, 1});                        // still on the entry channel?
    expected.insert(expected.end(), {{3, 0}, {12, 0}}); // follow it to the target
    for (int i = 0; i < 5; ++i)
        expected.push_back({31, 1});
    expected.insert(expected.end(), {{3, 0}, {12, 0}}); // back to the entry channel
    for (int i = 0; i < 5; ++i)
        expected.push_back({31, 1});
    EXPECT_EQ(CommandTargets(), expected);
    EXPECT_EQ(model.dongleChannel, 2);
    // From now on remote commands fail without a frame.
    ForgetFrames();
    EXPECT_FALSE(kiv->Ping(1));
    EXPECT_TRUE(Frames().empty());
}

TEST_F(LinkMonitor, AnswerLostButChannelTakenStillCountsAsAHop) {
    Reset(2);
    model.scan = Bytes(16, 10);
    LoudOn(2);
    model.remoteAcksChannel = false;
    model.remoteMovesSilently = true;
    EXPECT_TRUE(kiv->CheckLinkAndHop());
    EXPECT_EQ(kiv->GetHopCount(), 1);
    EXPECT_EQ(model.dongleChannel, 5);
    EXPECT_EQ(kiv->Current->Connected, 1);
}

TEST_F(LinkMonitor, RemoteThatNeverTakesTheChannelEndsTheCallAfterFivePasses) {
    Reset(2);
    model.scan = Bytes(16, 10);
    LoudOn(2);
    model.remoteAcksChannel = false; // answers pings on the entry channel forever
    EXPECT_FALSE(kiv->CheckLinkAndHop());
    EXPECT_EQ(CountOf(41, 0), 5);
    EXPECT_EQ(CountOf(3, 1), 25);
    EXPECT_EQ(kiv->Current->Connected, 1);
    EXPECT_EQ(kiv->GetHopCount(), 0);
    EXPECT_EQ(model.dongleChannel, 2);
    // The next call starts afresh, with the same bound.
    ForgetFrames();
    EXPECT_FALSE(kiv->CheckLinkAndHop());
    EXPECT_EQ(CountOf(41, 0), 5);
}

TEST_F(LinkMonitor, ChangePairChannelOutcomes) {
    struct Row {
        const char* name;
        bool acks, movesSilently, on;
        bool result;
        std::uint8_t dongleAfter;
    };
    const std::vector<Row> rows = {
        {"acknowledged", true, false, true, true, 11},
        {"refused but still heard", false, false, true, false, 4},
        {"taken, answer lost", false, true, true, true, 11},
        // Heard neither on the new channel nor back on the old one: lost, and the dongle is
        // where the pair was.
        {"gone", false, false, false, false, 4},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Reset(4);
        model.remoteAcksChannel = row.acks;
        model.remoteMovesSilently = row.movesSilently;
        model.remoteOn = row.on;
        kiv->LinkEnergy = 30;
        EXPECT_EQ(kiv->ChangePairChannel(11), row.result);
        EXPECT_EQ(model.dongleChannel, row.dongleAfter);
        if (row.result) {
            EXPECT_EQ(kiv->GetLinkEnergy(), 0);
            EXPECT_EQ(CommandTargets().back(), Cmd(14, 0));
            EXPECT_EQ(CountOf(14, 1), 1);
            EXPECT_EQ(kiv->Current->Channel, 11u);
        } else {
            EXPECT_EQ(CountOf(14, 0), 0);
        }
        if (!row.acks && row.on && !row.movesSilently) {
            EXPECT_EQ(CountOf(3, 0), 0); // the dongle was never moved
        }
        EXPECT_EQ(kiv->Current->Connected, row.on ? 1 : 0);
    }
}

// The remote unit moves first; the dongle follows it and is never moved back without it. Its
// move is judged by the channel read back when the answer is missing.
TEST_F(LinkMonitor, TheDongleFollowsTheRemoteUnitAndNeverLeavesItAlone) {
    struct Row {
        const char* name;
        bool dongleMoves, dongleAcks;
        bool result;
        std::uint8_t dongleAfter;
        TPairMove move;
    };
    const std::vector<Row> rows = {
        {"answer lost, move made", true, false, true, 11, {11, 11, true, true}},
        // The unit acknowledged: the dongle tries again and again, then stays where it must
        // be reported, the unit not followed.
        {"dongle refuses every move", false, false, false, 4, {4, 11, false, false}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Reset(4);
        model.dongleMoves = row.dongleMoves;
        model.dongleAcksMove = row.dongleAcks;
        TPairChange change;
        EXPECT_EQ(kiv->ChangePairChannel(11, &change), row.result);
        EXPECT_EQ(model.dongleChannel, row.dongleAfter);
        EXPECT_EQ(model.remoteChannel, 11);
        EXPECT_EQ(change.Move.Dongle, row.move.Dongle);
        EXPECT_EQ(change.Move.Remote, row.move.Remote);
        EXPECT_EQ(change.Move.Heard, row.move.Heard);
        EXPECT_EQ(kiv->Current->Connected, row.result ? 1 : 0);
        EXPECT_EQ(change.Save.Both(), row.result);
        // Every move of the dongle went towards the unit.
        for (const auto& f : Frames()) {
            if (f.command == 3 && f.target == 0) {
                EXPECT_EQ(f.data, Bytes{11});
            }
        }
    }
}

// A hop is saved on both devices, the remote unit first; a save the dongle does not answer stays
// due and is made on the next call, even a quiet one.
TEST_F(LinkMonitor, AHopIsSavedOnBothDevices) {
    Reset(2);
    model.scan = Bytes(16, 10);
    LoudOn(2);
    EXPECT_TRUE(kiv->CheckLinkAndHop());
    EXPECT_EQ(kiv->GetHopCount(), 1);
    auto sent = CommandTargets();
    ASSERT_GE(sent.size(), 2u);
    EXPECT_EQ(std::vector<Cmd>(sent.end() - 2, sent.end()), (std::vector<Cmd>{{14, 1}, {14, 0}}));
    EXPECT_FALSE(kiv->PairSaveDue);

    Reset(2);
    LoudOn(2);
    model.dongleAcksSave = false;
    kiv->CheckLinkAndHop();
    EXPECT_TRUE(kiv->PairSaveDue);
    EXPECT_TRUE(kiv->LastSave.Remote);
    EXPECT_FALSE(kiv->LastSave.Dongle);
    WhilePeerIdle([&] {
        model.dongleAcksSave = true;
        model.energy = [] { return NoiseFloor; };
    });
    ForgetFrames();
    EXPECT_TRUE(kiv->CheckLinkAndHop());
    EXPECT_FALSE(kiv->PairSaveDue);
    EXPECT_EQ(CountOf(14, 1), 1);
    EXPECT_EQ(CountOf(14, 0), 1);
}

TEST_F(LinkMonitor, ChangePairChannelRefusesChannelsOutsideTheBand) {
    for (int channel : {-1, 16, 255}) {
        Reset(4);
        EXPECT_FALSE(kiv->ChangePairChannel(channel));
        EXPECT_TRUE(Frames().empty());
        EXPECT_EQ(kiv->Status(), StatusBadChannel);
        EXPECT_EQ(model.remoteChannel, 4);
    }
}

} // namespace
