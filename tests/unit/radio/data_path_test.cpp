// The remote data path: numbered blocks, pieces of 100 bytes, the purge flag, supervision.
#include "ScriptedDongle.h"

#include <atomic>
#include <numeric>

namespace {

using namespace qortest;

class DataPath : public ScriptedDongle {
protected:
    PairModel model;
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(Start(model.handler()));
        Connect(0);
    }
    // Blocks await no reply: one exchange afterwards makes sure the peer has seen them all (read
    // back, so that a reply slowed by a loaded machine is waited for and asked again).
    std::vector<Frame> Blocks() {
        EXPECT_GE(kiv->ReadChannelBack(), 0);
        std::vector<Frame> out;
        for (auto& f : Frames())
            if (f.command == 0) out.push_back(f);
        return out;
    }
    static Bytes Payload(std::size_t n) {
        Bytes b(n);
        std::iota(b.begin(), b.end(), 0xE0); // runs through EF and F0, which travel escaped
        return b;
    }
};

TEST_F(DataPath, LongWriteGoesOutInNumberedPiecesOfAHundred) {
    const Bytes data = Payload(250);
    kiv->DataSequence = 5;
    ASSERT_TRUE(kiv->Write(data.data(), data.size(), 0));
    EXPECT_TRUE(kiv->PurgeBeforeWrite);
    const auto blocks = Blocks();
    ASSERT_EQ(blocks.size(), 3u);
    Bytes joined;
    const std::vector<std::pair<int, std::size_t>> expected = {{7, 100}, {8, 100}, {9, 50}};
    for (std::size_t i = 0; i < 3; ++i) {
        ASSERT_FALSE(blocks[i].data.empty());
        EXPECT_EQ(blocks[i].data[0], expected[i].first);
        EXPECT_EQ(blocks[i].data.size() - 1, expected[i].second);
        joined.insert(joined.end(), blocks[i].data.begin() + 1, blocks[i].data.end());
    }
    EXPECT_EQ(joined, data);
    EXPECT_EQ(kiv->DataSequence, 9);
}

TEST_F(DataPath, SequenceNumbersByModeAndLength) {
    struct Row {
        std::uint8_t start;
        int mode;
        std::size_t length;
        std::vector<int> sequences;
    };
    const std::vector<Row> rows = {
        {5, 0, 100, {6}},           // one block of 101 bytes
        {255, 0, 10, {1}},          // never 0
        {254, 0, 201, {1, 2, 3}},   // 255 at the start, then wraps past 0
        {9, 0x8001, 100, {9}},      // supervised, number kept
        {9, 0x0001, 100, {10}},     // supervised, number advanced
        {9, 0x8000, 100, {10}},     // keeping needs supervision
        {9, 0x8001, 150, {10, 11}}, // long writes always advance per piece
        {0, 0, 0, {1}},             // an empty write still sends its number
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.mode);
        SCOPED_TRACE(row.length);
        ForgetFrames();
        kiv->DataSequence = row.start;
        const Bytes data = Payload(row.length);
        ASSERT_TRUE(kiv->Write(data.data(), data.size(), row.mode));
        std::vector<int> got;
        for (const auto& b : Blocks())
            got.push_back(b.data.at(0));
        EXPECT_EQ(got, row.sequences);
        EXPECT_EQ(kiv->DataSequence, row.sequences.back());
        const bool supervised = (row.mode & 0xFF) != 0;
        EXPECT_EQ(!Frames().empty() && Frames().front().command == 17, supervised);
        EXPECT_TRUE(kiv->PurgeBeforeWrite);
    }
}

TEST_F(DataPath, LostRemoteDeviceSendsNothing) {
    const Bytes data = Payload(20);
    kiv->DataSequence = 40;
    kiv->Current->Connected = 0;
    EXPECT_FALSE(kiv->Write(data.data(), data.size(), 0)); // the block itself is refused
    EXPECT_TRUE(Blocks().empty());

    // Supervision that loses the device: nothing sent, the number untouched.
    kiv->Current->Connected = 1;
    model.energy = [] { return -40; };
    model.scan = Bytes(16, 10);
    model.remoteOn = false;
    kiv->DataSequence = 40;
    EXPECT_FALSE(kiv->Write(data.data(), data.size(), 1));
    EXPECT_EQ(kiv->DataSequence, 40);
    EXPECT_EQ(kiv->Current->Connected, 0);
    EXPECT_TRUE(Blocks().empty());

    kiv->Current = nullptr;
    EXPECT_FALSE(kiv->Write(data.data(), data.size(), 0));
    EXPECT_FALSE(kiv->Write(nullptr, 5, 0));
}

TEST_F(DataPath, LineLostMidWriteStopsAndRestoresThePurgeFlag) {
    std::atomic<int> seen = 0; // counted on the peer's thread
    model.onFrame = [&](const Frame& f) {
        if (f.command == 0 && ++seen == 2) pty.unplug(); // the dongle is pulled out
    };
    const Bytes data = Payload(450);
    EXPECT_FALSE(kiv->Write(data.data(), data.size(), 0));
    EXPECT_EQ(seen, 2);
    EXPECT_TRUE(kiv->PurgeBeforeWrite);
}

TEST_F(DataPath, ReadTakesLineBytesAndLeavesTheReplyBufferEmpty) {
    std::int32_t level = 0;
    ASSERT_TRUE(kiv->ReadEnergyLevel(level, 0));
    ASSERT_GT(kiv->RxLength, 0);
    peer->stop(); // from here the test plays the line itself
    pty.send({'w', 'x', 'y', 'z'});
    std::uint8_t buffer[4] = {};
    ASSERT_TRUE(kiv->Read(buffer, 4, 0));
    EXPECT_EQ(Bytes(buffer, buffer + 4), (Bytes{'w', 'x', 'y', 'z'}));
    EXPECT_EQ(kiv->RxLength, 0);
}

// A command nobody answered leaves a quiet wait due (the same command answered next keeps it
// due); the remote unit's data that arrives then is read whole, never taken for a late reply and
// dropped.
TEST_F(DataPath, DataAfterAnUnansweredCommandIsReadWhole) {
    model.remoteOn = false;
    EXPECT_FALSE(kiv->Ping(1));
    WhilePeerIdle([&] { model.remoteOn = true; });
    EXPECT_TRUE(kiv->Ping(1));
    peer->stop();
    const Bytes data = {'d', 0x05, 0x01, 0x02, 0x03, 'r', 'u', 'n'};
    pty.send(data);
    Bytes got(data.size());
    ASSERT_TRUE(kiv->Read(got.data(), static_cast<std::uint32_t>(got.size()), 0));
    EXPECT_EQ(got, data);
}

} // namespace
