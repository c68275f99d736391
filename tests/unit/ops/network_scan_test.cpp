// The dongle side of the network tab's scan: settings for the scan, callbacks, and the
// reconnection of the device that was connected before.
#include "NetworkScan.h"
#include "ScriptedDongle.h"

#include <atomic>
#include <cstring>

namespace {

using namespace qortest;
using Cmd = std::pair<int, int>;

// PREV (0x0203) answers probes on channel 2 while `heard`; the dongle reports its binding to
// it once command 8 has been received.
class NetworkScan : public ScriptedDongle {
protected:
    std::uint8_t channel = 2;
    std::atomic<bool> heard{true};
    bool linked = false;

    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(Start([this](const Frame& f) -> std::optional<Bytes> {
            if (f.target == 0 && f.command == 3) channel = f.data.at(0);
            if (f.target == 0 && f.command == 12) return Bytes{channel};
            if (f.target == 0 && f.command == 9)
                return Bytes{0x03, 0x02, static_cast<std::uint8_t>(linked ? 1 : 0)};
            if (f.target == 1 && f.command == 8) linked = true;
            if (f.target == 1 && f.command == 6) {
                if (!heard || channel != 2) return std::nullopt;
                return Bytes{0x03, 0x02, 1, 0x11, 0x00, 'P', 'R', 'E', 'V', 0, 0, 0, 0, 0, 0};
            }
            return Bytes{};
        }));
        kiv->SetTimeout(250);
        TRemoteDevice& previous = Connect(2);
        previous.Address = 0x0203;
        std::memcpy(previous.Name, "PREV", 4);
    }
};

TEST_F(NetworkScan, FindsAndReconnectsThePreviousDeviceWithoutRebinding) {
    int probeTimeout = 0, probes = 0;
    const TNetworkScanResult r = RunNetworkScan(
        *kiv, 2, 2,
        [&](int count, int) {
            probeTimeout = kiv->GetTimeout();
            probes = count;
            return false;
        },
        nullptr);
    EXPECT_EQ(r.Added, 1);
    EXPECT_TRUE(r.HadPrevious);
    EXPECT_TRUE(r.PreviousFound);
    EXPECT_TRUE(r.PreviousReconnected);
    EXPECT_EQ(probeTimeout, 100);
    EXPECT_EQ(probes, 5);
    EXPECT_EQ(kiv->ProbeCount, 5);
    EXPECT_EQ(kiv->GetTimeout(), 250);
    EXPECT_FALSE(kiv->OnProbeProgress);
    EXPECT_FALSE(kiv->OnChannelProgress);
    ASSERT_NE(kiv->Current, nullptr);
    EXPECT_EQ(kiv->Current, kiv->Devices.at(0).get());
    EXPECT_EQ(kiv->Current->Connected, 1);
    const auto c = CommandTargets();
    EXPECT_EQ(std::count(c.begin(), c.end(), Cmd{10, 0}), 0); // no rebinding
    EXPECT_EQ(std::count(c.begin(), c.end(), Cmd{8, 1}), 1);
    // The listed device is counted in the message; the pair is together again.
    EXPECT_EQ(r.Listed, 1);
    EXPECT_EQ(r.Message, DevicesFoundMessage(1));
    EXPECT_EQ(r.Pair, TPairState::Together);
}

TEST_F(NetworkScan, PreviousDeviceNotHeardIsNotReconnected) {
    heard = false;
    const TNetworkScanResult r = RunNetworkScan(*kiv, 2, 2, nullptr, nullptr);
    EXPECT_EQ(r.Added, 0);
    EXPECT_TRUE(r.HadPrevious);
    EXPECT_FALSE(r.PreviousFound);
    EXPECT_FALSE(r.PreviousReconnected);
    EXPECT_EQ(kiv->Current, nullptr);
    const auto c = CommandTargets();
    EXPECT_EQ(std::count(c.begin(), c.end(), Cmd{8, 1}), 0);
    EXPECT_EQ(kiv->GetTimeout(), 250);
    // The device connected before is somewhere the dongle no longer is.
    EXPECT_EQ(r.Message, TMessage::Success(TText::ScanNoneFound));
    EXPECT_EQ(r.Pair, TPairState::Split);
}

TEST_F(NetworkScan, NothingToReconnectUnlessConnectedAndLinked) {
    kiv->Local.Linked = 0;
    const TNetworkScanResult r = RunNetworkScan(*kiv, 2, 2, nullptr, nullptr);
    EXPECT_EQ(r.Added, 1);
    EXPECT_FALSE(r.HadPrevious);
    EXPECT_EQ(kiv->Current, nullptr);
}

TEST_F(NetworkScan, StopFromACallbackStillRestoresEverything) {
    const TNetworkScanResult r =
        RunNetworkScan(*kiv, 0, 15, nullptr, [](int, int, int) { return true; });
    EXPECT_EQ(r.Added, 0); // channel 0 only: PREV is on 2
    EXPECT_EQ(channel, 2);
    EXPECT_FALSE(r.PreviousFound);
    EXPECT_EQ(kiv->GetTimeout(), 250);
    EXPECT_FALSE(kiv->OnChannelProgress);
}

} // namespace
