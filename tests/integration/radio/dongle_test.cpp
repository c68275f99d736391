// Opening the dongle and changing the devices' settings against the simulator, through the
// real driver library and transport.
#include "PtyPeer.h"
#include "QorKiv.h"
#include "World.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

namespace {

// Returns the device name held in the fixed-size name field as a string through DeviceNameText;
// the array reference only accepts fields of exactly DeviceNameField characters.
std::string NameOf(const char (&name)[DeviceNameField]) {
    return DeviceNameText(name);
}

// Each test gets its own temporary registry and a started simulator, plus a driver that is not yet
// open, so every test opens the dongle itself. TearDown drops the driver before stopping the
// world, so the driver is gone before the simulator it talks to stops.
class DongleWorld : public ::testing::Test {
protected:
    qortest::TempRegistry registry;
    qorsim::World world;
    std::uint32_t status = 0;
    std::unique_ptr<TQorKiv> kiv;

    // A failed start stops the test here. The driver reports its status into `status`, which the
    // tests compare after each open.
    void SetUp() override {
        world.setRovingInterferer(false);
        ASSERT_TRUE(world.start(registry.dir()));
        kiv = std::make_unique<TQorKiv>(&status);
    }
    void TearDown() override {
        kiv.reset();
        world.stop();
    }

    // Gives the command codes the simulator recorded, in the order it lists them, so a test can
    // compare the whole exchange at once.
    std::vector<int> CommandCodes() {
        std::vector<int> codes;
        for (const qorsim::Command& c : world.commands())
            codes.push_back(c.command);
        return codes;
    }
    // Qualified with TQorFtdi so the base class's index is read. In these tests index 9 goes with
    // 115200 and index 7 with 38400.
    int LinkIndex() { return kiv->TQorFtdi::GetBaudIndex(); }
};

// With the default world, the open succeeds without extra status bits, reads the dongle's identity
// and reconnects its bound unit 0x2001. The unit's partner address is the dongle's own address,
// 0x1001.
TEST_F(DongleWorld, OpensAndReconnectsTheBoundUnitWithNothingExtra) {
    ASSERT_TRUE(kiv->Open());
    EXPECT_EQ(status, 0u);
    EXPECT_EQ(LinkIndex(), 9);
    EXPECT_EQ(NameOf(kiv->Local.Name), "Gateway");
    EXPECT_EQ(kiv->Local.Address, 0x1001);
    EXPECT_EQ(kiv->Local.BoundAddress, 0x2001u);
    EXPECT_EQ(kiv->Local.Channel, 5u);
    EXPECT_EQ(kiv->Local.Linked, 1);
    EXPECT_EQ(kiv->Local.BaudRate, 115200);
    ASSERT_EQ(kiv->Devices.size(), 1u);
    ASSERT_NE(kiv->Current, nullptr);
    EXPECT_EQ(kiv->Current->Connected, 1);
    EXPECT_EQ(kiv->Current->Address, 0x2001u);
    EXPECT_EQ(kiv->Current->PartnerAddress, 0x1001);
    EXPECT_EQ(NameOf(kiv->Current->Name), "Station-A");
    EXPECT_EQ(kiv->Current->Channel, 5u);
    EXPECT_EQ(kiv->Current->PowerIndex,
              TQorKiv::PowerIndexOf(world.device("unit1")->live.powerCode));
    // An exact list, so any added, dropped or reordered command fails this test.
    EXPECT_EQ(CommandCodes(), (std::vector<int>{31, 1, 9, 12, 5, 12, 8, 9, 2, 34, 1, 5}));
    EXPECT_FALSE(world.device("unit1")->live.disabled);
}

// After a successful open at 38400, the next open's first ping is answered and no second ping is
// sent, so the remembered rate was used straight away.
TEST_F(DongleWorld, DongleAt38400IsProbedAndTriedFirstNextTime) {
    ASSERT_TRUE(world.setBaudRate(qorsim::DongleId, 38400));
    ASSERT_TRUE(kiv->Open());
    EXPECT_EQ(LinkIndex(), 7);
    EXPECT_EQ(kiv->Current->Connected, 1);
    kiv->Close();
    world.clearRecords();
    ASSERT_TRUE(kiv->Open());
    EXPECT_EQ(LinkIndex(), 7);
    // One ping, answered at once: no rate was tried before 38400.
    const std::vector<qorsim::Command> commands = world.commands();
    ASSERT_FALSE(commands.empty());
    EXPECT_EQ(commands.front().command, 31);
    EXPECT_TRUE(commands.front().answered);
    EXPECT_EQ(std::count_if(commands.begin(), commands.end(),
                            [](const qorsim::Command& c) { return c.command == 31; }),
              1);
}

// The dongle never answers. The open fails with only StatusNoIdentity, the port is closed, the
// index stays at 9 and no devices are listed.
TEST_F(DongleWorld, SilentDongleIsClosedWithNoIdentityOnly) {
    ASSERT_TRUE(world.injectFault(qorsim::DongleId, {qorsim::Fault::Silence, 0, -1}));
    EXPECT_FALSE(kiv->Open());
    EXPECT_EQ(status, StatusNoIdentity);
    EXPECT_FALSE(kiv->IsOpen());
    EXPECT_EQ(LinkIndex(), 9);
    EXPECT_TRUE(kiv->Devices.empty());
}

// No port at all gives StatusPortError rather than the no-identity status.
TEST_F(DongleWorld, AbsentDongleIsAPortError) {
    ASSERT_TRUE(world.unplug(qorsim::DongleId));
    EXPECT_FALSE(kiv->Open());
    EXPECT_EQ(status, StatusPortError);
    EXPECT_FALSE(kiv->IsOpen());
}

// Runs once with bound address 0 and once with 0xFFFF. Both open, but with no reconnection and a
// current entry whose address is 0.
class Unbound : public DongleWorld, public ::testing::WithParamInterface<int> {};

TEST_P(Unbound, OpensWithoutReconnection) {
    ASSERT_TRUE(world.setBoundAddress(static_cast<std::uint16_t>(GetParam())));
    ASSERT_TRUE(kiv->Open());
    EXPECT_TRUE(kiv->IsOpen());
    EXPECT_EQ(status, StatusNoReconnect);
    ASSERT_NE(kiv->Current, nullptr);
    EXPECT_EQ(kiv->Current->Address, 0u);
    EXPECT_EQ(kiv->Current->Connected, 0);
}

INSTANTIATE_TEST_SUITE_P(Addresses, Unbound, ::testing::Values(0, 0xFFFF));

// Unlike the unbound cases, the current entry keeps the bound address 0x2001 and is only marked
// not connected.
TEST_F(DongleWorld, BoundUnitOutOfReachOpensWithoutReconnection) {
    ASSERT_TRUE(world.setPowered("unit1", false));
    ASSERT_TRUE(kiv->Open());
    EXPECT_EQ(status, StatusNoReconnect);
    EXPECT_EQ(kiv->Current->Address, 0x2001u);
    EXPECT_EQ(kiv->Current->Connected, 0);
}

// A change made through the dongle: what it does to the device's settings, how it is saved,
// and how the tool sees it after the device restarted.
struct ChangeCase {
    const char* name;
    const char* device;
    std::function<bool(TQorKiv&)> change;
    // When save is empty, the test skips the unsaved phase and expects the change to be in the
    // saved settings at once.
    std::function<bool(TQorKiv&)> save; // empty: the change saves itself
    // Checks the simulator's copy of the settings, live or saved. `seen` checks what the driver
    // read back after it reopened.
    std::function<bool(const qorsim::Settings&)> applied;
    std::function<bool(TQorKiv&)> seen;
};

// Lets gtest print a parameter by its name in failure messages.
void PrintTo(const ChangeCase& c, std::ostream* os) {
    *os << c.name;
}

class Change : public DongleWorld, public ::testing::WithParamInterface<ChangeCase> {
protected:
    // False also when the world has no device with the case's id.
    bool Applied(bool saved) {
        const auto state = world.device(GetParam().device);
        return state && GetParam().applied(saved ? state->saved : state->live);
    }
};

// With a save step, the change shows live but not saved and is gone after a power cycle. It is
// then made again and saved. From then on it must be in the saved settings, survive another power
// cycle and be read back by a fresh open.
TEST_P(Change, SurvivesAPowerCycleOnlyAfterItsSave) {
    const ChangeCase& c = GetParam();
    ASSERT_TRUE(kiv->Open());
    ASSERT_EQ(kiv->Current->Connected, 1);
    ASSERT_TRUE(c.change(*kiv));
    EXPECT_TRUE(Applied(false));
    if (c.save) {
        EXPECT_FALSE(Applied(true));
        ASSERT_TRUE(world.powerCycle(c.device));
        EXPECT_FALSE(Applied(false));
        ASSERT_TRUE(kiv->Open());
        ASSERT_EQ(kiv->Current->Connected, 1);
        ASSERT_TRUE(c.change(*kiv));
        ASSERT_TRUE(c.save(*kiv));
    }
    EXPECT_TRUE(Applied(true));
    ASSERT_TRUE(world.powerCycle(c.device));
    EXPECT_TRUE(Applied(false));
    ASSERT_TRUE(kiv->Open());
    EXPECT_TRUE(c.seen(*kiv));
}

// Plain functions so the save steps fit the case's std::function fields.
bool SaveLocal(TQorKiv& k) {
    return k.SaveLocalSettings();
}
bool SaveRemote(TQorKiv& k) {
    return k.SaveRemoteSettings();
}

// Second argument 0 aims a change at the dongle and 1 at unit1. The 12-character "Renamed-Unit" is
// expected back as its first 9 characters, "Renamed-U". The last lambda names each instance after
// its case.
INSTANTIATE_TEST_SUITE_P(
    Settings, Change,
    ::testing::Values(
        ChangeCase{"DongleName", "dongle", [](TQorKiv& k) { return k.SetDeviceName("Hub-7", 0); },
                   SaveLocal, [](const qorsim::Settings& s) { return s.name == "Hub-7"; },
                   [](TQorKiv& k) { return NameOf(k.Local.Name) == "Hub-7"; }},
        ChangeCase{"RemoteName", "unit1",
                   [](TQorKiv& k) { return k.SetDeviceName("Renamed-Unit", 1); }, SaveRemote,
                   [](const qorsim::Settings& s) { return s.name == "Renamed-U"; },
                   [](TQorKiv& k) { return NameOf(k.Current->Name) == "Renamed-U"; }},
        ChangeCase{"DonglePower", "dongle", [](TQorKiv& k) { return k.SetPower(7, 0); }, SaveLocal,
                   [](const qorsim::Settings& s) { return s.powerCode == 0x4C; },
                   [](TQorKiv& k) { return k.Local.PowerIndex == 7; }},
        ChangeCase{"RemotePower", "unit1", [](TQorKiv& k) { return k.SetPower(21, 1); }, SaveRemote,
                   [](const qorsim::Settings& s) { return s.powerCode == 0xFF; },
                   [](TQorKiv& k) { return k.Current->PowerIndex == 21; }},
        ChangeCase{"DongleChannel", "dongle", [](TQorKiv& k) { return k.SetChannel(9); }, SaveLocal,
                   [](const qorsim::Settings& s) { return s.channel == 9; },
                   [](TQorKiv& k) { return k.Local.Channel == 9; }},
        ChangeCase{"DongleAddress", "dongle", [](TQorKiv& k) { return k.SetLocalAddress(0x1234); },
                   nullptr, [](const qorsim::Settings& s) { return s.address == 0x1234; },
                   [](TQorKiv& k) { return k.Local.Address == 0x1234; }},
        ChangeCase{"RemoteAddress", "unit1", [](TQorKiv& k) { return k.SetRemoteAddress(0x2222); },
                   nullptr, [](const qorsim::Settings& s) { return s.address == 0x2222; },
                   [](TQorKiv& k) {
                       // After the unit's address changes, a fresh open must still find it
                       // connected, so the dongle's bound address has to follow it to 0x2222.
                       return k.Current->Connected == 1 && k.Current->Address == 0x2222 &&
                              k.Local.BoundAddress == 0x2222;
                   }}),
    [](const auto& info) { return std::string(info.param.name); });

// The new binding must be in the dongle's saved settings, not just the live ones, and the link
// must stay up.
TEST_F(DongleWorld, RemoteAddressChangeRebindsTheDongleForGood) {
    ASSERT_TRUE(kiv->Open());
    ASSERT_TRUE(kiv->SetRemoteAddress(0x2222));
    EXPECT_EQ(world.dongle().saved.boundAddress, 0x2222);
    EXPECT_EQ(kiv->Local.Linked, 1);
}

// Disconnecting clears both the driver's Connected flag and the simulator's link.
// ConnectRemote(true) brings both back, after which a ping succeeds again.
TEST_F(DongleWorld, DisconnectAndConnectAgain) {
    ASSERT_TRUE(kiv->Open());
    ASSERT_TRUE(kiv->DisconnectRemote());
    EXPECT_EQ(kiv->Current->Connected, 0);
    EXPECT_FALSE(world.dongle().linked);
    EXPECT_FALSE(kiv->Ping(1)); // refused without a frame
    ASSERT_TRUE(kiv->ConnectRemote(true));
    EXPECT_TRUE(world.dongle().linked);
    EXPECT_TRUE(kiv->Ping(1));
}

TEST_F(DongleWorld, RemoteOptionAndRateReachTheUnit) {
    // Built with the other constructor. After the open, the unit is disabled and runs at 57600
    // while the driver's index is 8; Enable clears the flag without setting any status bits.
    kiv = std::make_unique<TQorKiv>(nullptr, 3000, 8, &status, false, 0, 0);
    ASSERT_TRUE(kiv->Open());
    EXPECT_TRUE(world.device("unit1")->live.disabled);
    EXPECT_EQ(world.device("unit1")->live.baudRate, 57600);
    EXPECT_EQ(kiv->GetBaudIndex(), 8);
    kiv->Enable();
    EXPECT_FALSE(world.device("unit1")->live.disabled);
    EXPECT_EQ(status, 0u);
}

} // namespace
