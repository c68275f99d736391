// The radio services against the simulated dongle and remote units: link supervision,
// discovery, PIN and the data path, through the real driver library and transport.
#include "NetworkScan.h"
#include "PtyPeer.h"
#include "QorKiv.h"
#include "World.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <map>
#include <thread>

namespace {

using namespace std::chrono_literals;

// Turns the device's stored name into a std::string so it can be compared directly with the name
// the simulator keeps for the same unit.
std::string NameOf(const TRemoteDevice& d) {
    return DeviceNameText(d.Name);
}

// Each test gets a fresh registry directory, a simulated world with no roving interferer and a
// flat noise floor, and a TQorKiv that is already open with a connected current device; TearDown
// destroys the driver before stopping the world, so the driver closes while the simulated devices
// are still there.
class ServicesWorld : public ::testing::Test {
protected:
    qortest::TempRegistry registry;
    qorsim::World world;
    // Handed to TQorKiv by address, so it has to outlive kiv; it does, because TearDown resets kiv
    // first.
    std::uint32_t status = 0;
    std::unique_ptr<TQorKiv> kiv;

    void SetUp() override {
        world.setRovingInterferer(false);
        world.setNoiseFloor(-94, 0); // equal quiet channels: the search order decides
        // A fatal failure in SetUp skips the test body, so every test can assume an open driver
        // whose Current device is connected.
        ASSERT_TRUE(world.start(registry.dir()));
        kiv = std::make_unique<TQorKiv>(&status);
        ASSERT_TRUE(kiv->Open());
        ASSERT_NE(kiv->Current, nullptr);
        ASSERT_EQ(kiv->Current->Connected, 1);
    }
    void TearDown() override {
        kiv.reset();
        world.stop();
    }

    // Finds the remote unit whose live address equals the dongle's bound address; returns an empty
    // string when no unit matches.
    std::string BoundId() {
        for (const auto& id : world.remoteIds())
            if (world.device(id)->live.address == world.dongle().live.boundAddress) return id;
        return {};
    }
    // Reads the simulator's live state, which can differ from the saved state checked in the
    // persistence tests.
    int DongleChannel() { return world.dongle().live.channel; }
    int ChannelOf(const std::string& id) { return world.device(id)->live.channel; }
};

// Example: with present = 10, the weak interferers sit on 13, 14, 15, 0, 1 and 2, so the hop is
// expected to land on 3.
TEST_F(ServicesWorld, InterfererOnThePresentChannelMovesThePairToTheQuietest) {
    const int present = DongleChannel();
    // The first six channels of the search carry some energy, below the hop threshold; the
    // seventh is the first quiet one.
    for (int k = 3; k <= 8; ++k)
        world.addInterferer((present + k) % 16, -85, 0ms);
    // The strong interferer on the present channel is what makes the link check hop away.
    world.addInterferer(present, -60, 0ms);
    const int expected = (present + 9) % 16;

    // After a single hop, the dongle, the bound remote unit and the driver's Current record must
    // all agree on the new channel, the link must still be up, and the measured energy must be
    // below the threshold.
    EXPECT_TRUE(kiv->CheckLinkAndHop());
    EXPECT_EQ(kiv->GetHopCount(), 1);
    EXPECT_EQ(DongleChannel(), expected);
    EXPECT_EQ(ChannelOf(BoundId()), expected);
    EXPECT_EQ(kiv->Current->Channel, static_cast<std::uint32_t>(expected));
    EXPECT_EQ(kiv->Current->Connected, 1);
    EXPECT_LT(kiv->GetLinkEnergy(), kiv->HopThreshold);

    // Quiet there: the next pass stays.
    EXPECT_TRUE(kiv->CheckLinkAndHop());
    EXPECT_EQ(kiv->GetHopCount(), 1);

    // Noise follows the pair: it moves again, and the count grows.
    world.addInterferer(expected, -60, 0ms);
    EXPECT_TRUE(kiv->CheckLinkAndHop());
    EXPECT_EQ(kiv->GetHopCount(), 2);
    EXPECT_NE(DongleChannel(), expected);
    EXPECT_EQ(ChannelOf(BoundId()), DongleChannel());
}

TEST_F(ServicesWorld, RemoteUnitSwitchedOffIsMarkedNotConnected) {
    const int present = DongleChannel();
    // The unit is powered off before the interference is added, so the hop attempt finds no
    // partner to move with.
    ASSERT_TRUE(world.setPowered(BoundId(), false));
    world.addInterferer(present, -60, 0ms);
    EXPECT_FALSE(kiv->CheckLinkAndHop());
    EXPECT_EQ(kiv->Current->Connected, 0);
    EXPECT_EQ(kiv->GetHopCount(), 0);
    // A failed hop must leave the hop count at 0 and bring the dongle back to its starting
    // channel.
    EXPECT_EQ(DongleChannel(), present); // back where it started
    std::int32_t quality = 0;
    EXPECT_FALSE(kiv->ReadLinkQuality(quality, 1)); // no remote commands any more
}

TEST_F(ServicesWorld, DongleVanishingMidHopEndsTheCall) {
    const int present = DongleChannel();
    const std::string bound = BoundId();
    world.addInterferer(present, -60, 0ms);
    // Pulled out right after the remote unit took the new channel, before the dongle follows.
    std::atomic<bool> pulled{false};
    // The sink is called for each simulator event. The dongle is unplugged only after the bound
    // unit has left the present channel, and exchange makes sure that happens just once.
    world.setEventSink([&](const std::string&) {
        if (ChannelOf(bound) != present && !pulled.exchange(true)) world.unplug(qorsim::DongleId);
    });
    EXPECT_FALSE(kiv->CheckLinkAndHop());
    // Cleared before the lambda's captured locals go out of scope, so the world never calls back
    // into a dead frame.
    world.setEventSink(nullptr);
    EXPECT_TRUE(pulled);
    // Whether the acknowledgement got out before the line went is up to the timing; either
    // way nothing more can be sent.
    EXPECT_FALSE(kiv->CheckLinkAndHop());
}

TEST_F(ServicesWorld, ChangePairChannelMovesAndSavesBoth) {
    // Example: with the dongle on 12, the target is (12 + 5) % 16 = 1; the saved channel of each
    // device is checked, not just its live one.
    const int target = (DongleChannel() + 5) % 16;
    ASSERT_TRUE(kiv->ChangePairChannel(target));
    EXPECT_EQ(world.dongle().saved.channel, target);
    EXPECT_EQ(world.device(BoundId())->saved.channel, target);
    EXPECT_EQ(kiv->Current->Channel, static_cast<std::uint32_t>(target));
}

TEST_F(ServicesWorld, RangeScanFindsEveryUnitOnceAndReconnectsThePrevious) {
    const std::string bound = BoundId();
    const int present = DongleChannel();
    std::map<int, int> foundPerPosition;
    const TNetworkScanResult r =
        RunNetworkScan(*kiv, 0, 15, nullptr, [&](int, int position, int found) {
            foundPerPosition[position] = found;
            return false;
        });
    const auto ids = world.remoteIds();
    // Added must equal the number of remote units, and the inner loop requires exactly one list
    // entry per address, so no unit may be missed or counted twice.
    EXPECT_EQ(r.Added, static_cast<std::int32_t>(ids.size()));
    EXPECT_EQ(foundPerPosition.size(), 16u);
    EXPECT_EQ(DongleChannel(), present);
    for (const auto& id : ids) {
        SCOPED_TRACE(id);
        const auto state = *world.device(id);
        int listed = 0;
        for (const auto& d : kiv->Devices) {
            if (d->Address != state.live.address) continue;
            ++listed;
            EXPECT_EQ(NameOf(*d), state.live.name);
            EXPECT_EQ(d->Channel, state.live.channel);
            EXPECT_EQ(d->PinFlag, state.live.pin != qorsim::NoPin ? 1 : 0);
            if (id == bound) {
                // Heard while connected to this dongle; now reconnected as the current one.
                EXPECT_EQ(d.get(), kiv->Current);
                EXPECT_EQ(d->Connected, 1);
                EXPECT_EQ(d->PartnerAddress, world.dongle().live.address);
            } else if (state.foreignPartner != 0xFFFF) {
                EXPECT_EQ(d->Connected, 1);
                EXPECT_EQ(d->PartnerAddress, state.foreignPartner);
            } else {
                EXPECT_EQ(d->Connected, 0);
                EXPECT_EQ(d->PartnerAddress, 0xFFFF);
            }
        }
        EXPECT_EQ(listed, 1);
    }
    EXPECT_TRUE(r.HadPrevious);
    EXPECT_TRUE(r.PreviousFound);
    EXPECT_TRUE(r.PreviousReconnected);
}

TEST_F(ServicesWorld, StopFromACallbackEndsTheScanWithTheChannelRestored) {
    const int present = DongleChannel();
    int channels = 0;
    // With two probes per channel, the callback returns true on its second call, so the scan stops
    // after channels 0 and 1; devices may only come from those channels, and the dongle must be
    // back on its original channel.
    kiv->ProbeCount = 2;
    kiv->OnChannelProgress = [&](int, int, int) { return ++channels == 2; };
    kiv->DiscoverDevices(0, 15);
    EXPECT_EQ(channels, 2);
    EXPECT_EQ(DongleChannel(), present);
    for (const auto& d : kiv->Devices)
        EXPECT_LE(d->Channel, 1u);
}

TEST_F(ServicesWorld, DevicesVanishingMidScanEndTheScan) {
    kiv->ProbeCount = 2;
    kiv->SetTimeout(30);
    int probes = 0;
    // The remote units go off at the third probe and the dongle is unplugged at the ninth.
    kiv->OnProbeProgress = [&](int, int) {
        if (++probes == 3) {
            for (const auto& id : world.remoteIds())
                world.setPowered(id, false);
        }
        if (probes == 9) world.unplug(qorsim::DongleId);
        return false;
    };
    const std::int32_t found = kiv->DiscoverDevices(0, 15);
    // 32 is 16 channels times ProbeCount 2, so the progress callback is still reached for every
    // probe after the hardware has gone; the returned count must match the device list.
    EXPECT_EQ(probes, 32);
    EXPECT_EQ(found, static_cast<std::int32_t>(kiv->Devices.size()));
}

TEST_F(ServicesWorld, PinChangeAndRemovalReachBothDevices) {
    const std::string bound = BoundId();
    const std::string before = world.dongle().live.pin;
    ASSERT_EQ(world.device(bound)->live.pin, before);

    // When the dongle has no PIN, an empty string is passed as the old PIN; ChangePin returns 0 on
    // success and 1 when the change is refused.
    EXPECT_EQ(kiv->ChangePin(before == qorsim::NoPin ? "" : before, "4321"), 0);
    EXPECT_EQ(world.dongle().saved.pin, "4321");
    EXPECT_EQ(world.device(bound)->saved.pin, "4321");
    std::string pin;
    ASSERT_TRUE(kiv->ReadPin(pin, 0));
    EXPECT_EQ(pin, "4321");

    // A wrong old PIN is refused by the remote unit first.
    EXPECT_EQ(kiv->ChangePin("9999", "1111"), 1);
    EXPECT_EQ(world.dongle().saved.pin, "4321");
    EXPECT_EQ(world.device(bound)->saved.pin, "4321");

    EXPECT_EQ(kiv->RemovePin("4321"), 0);
    EXPECT_EQ(world.dongle().saved.pin, qorsim::NoPin);
    EXPECT_EQ(world.device(bound)->saved.pin, qorsim::NoPin);
    ASSERT_TRUE(kiv->ReadPin(pin, 1));
    // Once the PIN is removed, the read value is four spaces.
    EXPECT_EQ(pin, "    ");
}

TEST_F(ServicesWorld, LongWriteArrivesWholeAtTheWiredPort) {
    const std::string bound = BoundId();
    std::vector<std::uint8_t> data(250);
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<std::uint8_t>(i * 7 + 0xE9);
    kiv->DataSequence = 5;
    ASSERT_TRUE(kiv->Write(data.data(), static_cast<std::uint32_t>(data.size()), 0));
    // Waits up to five seconds for three blocks to arrive, then requires exactly three, carrying
    // sequences 7, 8 and 9 after DataSequence was set to 5, and requires the wired side to receive
    // all 250 bytes unchanged.
    ASSERT_TRUE(world.waitUntil([&] { return world.dataBlocks(bound).size() >= 3; }, 5s));
    const auto blocks = world.dataBlocks(bound);
    ASSERT_EQ(blocks.size(), 3u);
    EXPECT_EQ(blocks[0].sequence, 7);
    EXPECT_EQ(blocks[1].sequence, 8);
    EXPECT_EQ(blocks[2].sequence, 9);
    EXPECT_EQ(world.wiredData(bound), data);
}

} // namespace
