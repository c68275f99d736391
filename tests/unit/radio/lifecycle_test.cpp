// Opening the dongle as a whole, closing it, the serial rates and the remote option.
#include "ScriptedDongle.h"

#include <atomic>

using namespace qortest;

// Fixture for tests that need no dongle model, only ScriptedDongle's connected record.
class Lifecycle : public ScriptedDongle {};
using qortest::hex;

namespace {

// A dongle that answers at one line rate only, bound to a remote device that may be there.
struct DongleState {
    // The only line rate at which the dongle answers; 0 makes it answer at none.
    std::atomic<int> rate{115200};
    // Reported by command 12, set by command 3.
    std::atomic<int> channel{4};
    // Address the dongle is bound to, reported by command 9 and in the remote identity, low byte
    // first.
    std::atomic<int> bound{0x0203};
    std::atomic<bool> remotePresent{true};
    // Set by command 8. Remote commands other than 8 are answered only while this and
    // remotePresent both hold.
    std::atomic<bool> linked{false};
};

// Simulates the dongle and its remote. Every command from 0 to 63 gets a handler that stays silent
// at any rate but dongle.rate and is otherwise answered by Respond.
class Dongle : public ScriptedDongle {
protected:
    DongleState dongle;

    void SetUp() override {
        ScriptedDongle::SetUp();
        for (int c = 0; c < 64; ++c) {
            const auto command = static_cast<std::uint8_t>(c);
            Handle(command, [this, command](const Frame& f) -> std::optional<Bytes> {
                if (f.rate != dongle.rate) return std::nullopt;
                return Respond(command, f);
            });
        }
    }

    std::optional<Bytes> Respond(std::uint8_t command, const Frame& f) {
        const bool remote = f.target == 1;
        // Command 8 is what brings the link up; everything else relayed needs it.
        if (remote && command != 8 && !(dongle.remotePresent && dongle.linked)) return std::nullopt;
        switch (command) {
        case 1:
            // Target 1 reads the remote identity, which carries the bound address and the name
            // Far; the dongle's own identity names it Near.
            if (remote)
                return Reply({4, 5, 6, 0, 1, 0, 0, 0, 0, 0, 0x34, 0x12,
                              static_cast<std::uint8_t>(dongle.bound & 0xFF),
                              static_cast<std::uint8_t>(dongle.bound >> 8), 'F', 'a', 'r', 0, 0});
            return Reply({1, 2, 3, 0, 1, 0, 0, 0, 0, 0, 0x34, 0x12, 'N', 'e', 'a', 'r', 0, 0});
        case 3:
            dongle.channel = f.data.at(0);
            return Reply({});
        case 5:
            // 19200 bit/s and power code 0x4C
            return Reply({1, 0, 0, 0, 0, 0x80, 0x25, 0x4C, 0});
        // Links only when the data is the bound address, low byte first, and IsValidAddress
        // accepts it.
        case 8:
            if (!dongle.remotePresent) return std::nullopt;
            dongle.linked = TQorKiv::IsValidAddress(dongle.bound) &&
                            f.data == Bytes{static_cast<std::uint8_t>(dongle.bound & 0xFF),
                                            static_cast<std::uint8_t>(dongle.bound >> 8)};
            return Reply({});
        // Bound address, then the link flag.
        case 9:
            return Reply({static_cast<std::uint8_t>(dongle.bound & 0xFF),
                          static_cast<std::uint8_t>(dongle.bound >> 8),
                          static_cast<std::uint8_t>(dongle.linked ? 1 : 0)});
        case 12:
            return Reply({static_cast<std::uint8_t>(dongle.channel)});
        case 2:
        case 14:
        case 31:
        case 34:
            return Reply({});
        // Any other command stays silent, as at a wrong rate.
        default:
            return std::nullopt;
        }
    }

    // Rate index of the line itself, from the TQorFtdi base; TQorKiv::GetBaudIndex follows the
    // connected remote instead.
    int LinkIndex() { return kiv->TQorFtdi::GetBaudIndex(); }
};

// The constructor clears the status word, whatever it held. The third argument shows as
// RemoteBaudIndex, which GetBaudIndex reports with no current record, while the line starts at
// index 9.
TEST(KivConstruction, Defaults) {
    std::uint32_t word = 0x55;
    TQorKiv kiv(nullptr, 17, 3, &word, false, 0, 0);
    EXPECT_EQ(word, 0u);
    EXPECT_FALSE(kiv.IsOpen());
    EXPECT_EQ(kiv.GetPort(), 3000);
    EXPECT_EQ(kiv.TQorFtdi::GetBaudIndex(), 9);
    EXPECT_EQ(kiv.RemoteBaudIndex, 3);
    EXPECT_EQ(kiv.GetBaudIndex(), 3);
    EXPECT_EQ(kiv.RemoteEnabled, 0);
    EXPECT_TRUE(kiv.IsEnabled());
    EXPECT_EQ(kiv.GetTimeout(), 100);
    EXPECT_EQ(kiv.ProbeCount, 10);
    EXPECT_EQ(kiv.HopThreshold, 22);
    EXPECT_EQ(kiv.Current, nullptr);
    EXPECT_TRUE(kiv.Devices.empty());
}

// With a bound, present remote, Open links it within its own sequence. The remote's settings
// report 19200, sent halved as 80 25, so GetBaudIndex gives 6.
TEST_F(Dongle, OpensBoundRemoteWithNoExtraExchange) {
    StartPeer();
    ASSERT_TRUE(kiv->Open());
    EXPECT_TRUE(kiv->IsOpen());
    EXPECT_EQ(status, 0u);
    ASSERT_EQ(kiv->Devices.size(), 1u);
    ASSERT_NE(kiv->Current, nullptr);
    EXPECT_EQ(kiv->Current->Connected, 1);
    EXPECT_EQ(kiv->Current->Address, 0x0203u);
    EXPECT_EQ(kiv->Current->Channel, 4u);
    EXPECT_STREQ(kiv->Current->Name, "Far");
    EXPECT_STREQ(kiv->Local.Name, "Near");
    EXPECT_EQ(kiv->GetBaudIndex(), 6);
    // Ping, identity, link, channel, settings; connect; the remote's rate and option; its
    // identity and settings.
    EXPECT_EQ(Commands(), (std::vector<int>{31, 1, 9, 12, 5, 12, 8, 9, 2, 34, 1, 5}));
    const std::vector<Frame> f = Frames();
    EXPECT_EQ(hex(f.at(8).data), "C0 12"); // 9600 / 2 to the remote device
    EXPECT_EQ(f.at(8).target, 1);
    EXPECT_EQ(hex(f.at(9).data), "00"); // enabled
    for (std::int32_t e : kiv->EnergyHistory[15])
        EXPECT_EQ(e, -94);
}

// Built with the fifth argument false, Open sends option byte 01 to the remote and RemoteEnabled
// stays 0; the default fixture sends 00.
TEST_F(Dongle, OpenWithTheOptionOffDisablesTheRemote) {
    kiv = std::make_unique<TScriptedKiv>(nullptr, 3000, 5, &status, false, 0, 0);
    StartPeer();
    ASSERT_TRUE(kiv->Open());
    EXPECT_EQ(hex(Frames().at(9).data), "01");
    EXPECT_EQ(kiv->RemoteEnabled, 0);
}

struct BoundCase {
    const char* name;
    int bound;
    bool remotePresent;
};
void PrintTo(const BoundCase& c, std::ostream* os) {
    *os << c.name;
}

class Unbound : public Dongle, public ::testing::WithParamInterface<BoundCase> {};

// Open still succeeds when the remote cannot be linked, leaving StatusNoReconnect and an
// unconnected record. An address that IsValidAddress rejects is recorded as 0.
TEST_P(Unbound, OpensWithoutReconnecting) {
    dongle.bound = GetParam().bound;
    dongle.remotePresent = GetParam().remotePresent;
    StartPeer();
    ASSERT_TRUE(kiv->Open());
    EXPECT_TRUE(kiv->IsOpen());
    EXPECT_EQ(status, StatusNoReconnect);
    ASSERT_NE(kiv->Current, nullptr);
    EXPECT_EQ(kiv->Current->Connected, 0);
    EXPECT_EQ(kiv->Current->Address,
              TQorKiv::IsValidAddress(GetParam().bound) ? GetParam().bound : 0u);
}

INSTANTIATE_TEST_SUITE_P(Cases, Unbound,
                         ::testing::Values(BoundCase{"BoundToZero", 0, true},
                                           BoundCase{"BoundToFFFF", 0xFFFF, true},
                                           BoundCase{"RemoteAbsent", 0x0203, false}),
                         [](const auto& info) { return info.param.name; });

// At 38400 only the fourth ping is answered, after 115200, 9600 and 19200, so the line index
// becomes 7. Local.BaudRate is what command 5 reports, 19200, not the line rate. The next Open
// starts pinging at the rate that worked.
TEST_F(Dongle, ProbesTheRateAndStartsThereNextTime) {
    dongle.rate = 38400;
    StartPeer();
    ASSERT_TRUE(kiv->Open());
    EXPECT_EQ(LinkIndex(), 7);
    EXPECT_EQ(pty.baudRate(), 38400);
    std::vector<int> pingRates;
    for (const Frame& f : Frames())
        if (f.command == 31) pingRates.push_back(f.rate);
    EXPECT_EQ(pingRates, (std::vector<int>{115200, 9600, 19200, 38400}));
    EXPECT_EQ(kiv->Local.BaudRate, 19200); // command 5 has the last word

    ForgetFrames();
    ASSERT_TRUE(kiv->Open());
    ASSERT_FALSE(Frames().empty());
    EXPECT_EQ(Frames().front().rate, 38400);
    EXPECT_EQ(Frames().front().command, 31);
}

// None of the five probed rates is 1200, so every ping goes unanswered. Open fails with only
// StatusNoIdentity, and the line falls back to index 9.
TEST_F(Dongle, SilentDongleLeavesOnlyNoIdentity) {
    dongle.rate = 1200;
    StartPeer();
    EXPECT_FALSE(kiv->Open());
    EXPECT_EQ(status, StatusNoIdentity);
    EXPECT_FALSE(kiv->IsOpen());
    EXPECT_EQ(LinkIndex(), 9);
    EXPECT_TRUE(kiv->Devices.empty());
    EXPECT_EQ(kiv->Current, nullptr);
    EXPECT_EQ(Commands(), (std::vector<int>{31, 31, 31, 31, 31}));
}

// Ping and identity are answered but command 12 is not, and that alone fails Open with
// StatusNoIdentity.
TEST_F(Dongle, UnreadableIdentityLeavesOnlyNoIdentity) {
    Handle(12, [](const Frame&) { return std::nullopt; });
    StartPeer();
    EXPECT_FALSE(kiv->Open());
    EXPECT_EQ(status, StatusNoIdentity);
    EXPECT_FALSE(kiv->IsOpen());
}

// With only a port of another description registered, Open fails with the StatusPortError bit set.
TEST_F(Dongle, NoWirelessPortMeansPortError) {
    registry.remove("dongle");
    registry.add("other", pty.slavePath(), "USB Serial Port");
    StartPeer();
    EXPECT_FALSE(kiv->Open());
    EXPECT_NE(status & StatusPortError, 0u);
    EXPECT_FALSE(kiv->IsOpen());
}

// Close drops every record and the current pointer, and a second Close on a closed line must not
// fail.
TEST_F(Dongle, CloseEmptiesTheDeviceList) {
    StartPeer();
    ASSERT_TRUE(kiv->Open());
    kiv->Close();
    EXPECT_FALSE(kiv->IsOpen());
    EXPECT_TRUE(kiv->Devices.empty());
    EXPECT_EQ(kiv->Current, nullptr);
    kiv->Close(); // harmless twice
}

// A record added between two Opens is gone after the second, which rebuilds the list with one
// record and makes it current.
TEST_F(Dongle, ReopeningStartsAFreshList) {
    StartPeer();
    ASSERT_TRUE(kiv->Open());
    kiv->AddDevice(std::make_unique<TRemoteDevice>());
    ASSERT_TRUE(kiv->Open());
    EXPECT_EQ(kiv->Devices.size(), 1u);
    EXPECT_EQ(kiv->Current, kiv->Devices.front().get());
}

struct RateCase {
    std::int32_t reported;
    int index;
};

// Reported rates map to indexes 0 to 9. An unlisted rate such as 12345, and 0, give 5, the 9600
// index, and so does a record that is not connected.
TEST_F(Lifecycle, GetBaudIndexFollowsTheConnectedRemote) {
    for (RateCase c : {RateCase{9600, 5}, RateCase{12345, 5}, RateCase{57600, 8}, RateCase{110, 0},
                       RateCase{115200, 9}, RateCase{0, 5}}) {
        ConnectedRecord().BaudRate = c.reported;
        EXPECT_EQ(kiv->GetBaudIndex(), c.index) << c.reported;
    }
    kiv->Current->Connected = 0;
    EXPECT_EQ(kiv->GetBaudIndex(), 5);
}

// Rates above 115200 or below 0, and indexes outside 0 to 9, are refused before anything is sent.
// The accepted 115200 goes to target 1 with command 2 as 00 E1, that is 57600 low byte first.
TEST_F(Dongle, SetBaudRateRefusesRatesOutOfRange) {
    OpenLine();
    ConnectedRecord();
    dongle.linked = true;
    EXPECT_FALSE(kiv->SetBaudRate(115201, 1));
    EXPECT_FALSE(kiv->SetBaudRate(-1, 1));
    EXPECT_EQ(kiv->SetBaudIndex(10), -1);
    EXPECT_EQ(kiv->SetBaudIndex(-1), -1);
    EXPECT_TRUE(Sent().empty());
    EXPECT_TRUE(kiv->SetBaudRate(115200, 1));
    EXPECT_EQ(hex(Sent()), "F0 05 02 01 00 E1");
}

// An unanswered remote rate change fails and keeps RemoteBaudIndex. Once the remote answers, index
// 6 is stored and sent as 80 25, which is 19200 halved.
TEST_F(Dongle, RemoteRateUnansweredIsAFailure) {
    OpenLine();
    ConnectedRecord();
    dongle.remotePresent = false;
    kiv->RemoteBaudIndex = 5;
    EXPECT_FALSE(kiv->SetRemoteBaudRate(19200));
    EXPECT_EQ(kiv->SetBaudIndex(6), -1);
    EXPECT_EQ(kiv->RemoteBaudIndex, 5);
    dongle.remotePresent = true;
    dongle.linked = true;
    EXPECT_EQ(kiv->SetBaudIndex(6), 6);
    EXPECT_EQ(kiv->RemoteBaudIndex, 6);
    EXPECT_EQ(hex(Frames().back().data), "80 25");
}

// For the dongle itself (target 0) the line moves to the new rate even though no answer comes. The
// frame carried 00 4B, which is 38400 halved.
TEST_F(Dongle, DongleRateFollowsEvenUnanswered) {
    OpenLine();
    dongle.rate = 0; // the dongle is already deaf at the old rate
    EXPECT_TRUE(kiv->SetBaudRate(38400, 0));
    EXPECT_EQ(LinkIndex(), 7);
    EXPECT_EQ(pty.baudRate(), 38400);
    EXPECT_EQ(hex(Frames().back().data), "00 4B");
}

// Disable with no connected record only clears RemoteEnabled: nothing is sent and the word keeps
// 0x1000. Enable on a linked remote sends option 00 and clears the word. An unanswered Disable
// still clears RemoteEnabled but sets StatusPortError. IsEnabled stays true throughout.
TEST_F(Dongle, OptionCommandGoesToTheConnectedRemoteOnly) {
    OpenLine();
    status = 0x1000;
    kiv->Disable();
    EXPECT_EQ(kiv->RemoteEnabled, 0);
    EXPECT_EQ(status, 0x1000u);
    EXPECT_TRUE(kiv->IsEnabled());
    EXPECT_TRUE(Sent().empty());

    ConnectedRecord();
    dongle.linked = true;
    kiv->Enable();
    EXPECT_EQ(kiv->RemoteEnabled, 1);
    EXPECT_EQ(status, 0u);
    dongle.remotePresent = false;
    kiv->Disable();
    EXPECT_EQ(kiv->RemoteEnabled, 0);
    EXPECT_EQ(status & StatusPortError, StatusPortError);
    EXPECT_TRUE(kiv->IsEnabled());
    EXPECT_EQ(hex(Sent()), "F0 04 22 01 00 F0 04 22 01 01");
}

// Target 0 pings the dongle; target 1 needs a connected record and a linked remote.
TEST_F(Dongle, PingBothWays) {
    OpenLine();
    EXPECT_TRUE(kiv->Ping(0));
    EXPECT_FALSE(kiv->Ping(1)); // no connected record: nothing sent
    ConnectedRecord();
    dongle.linked = true;
    EXPECT_TRUE(kiv->Ping(1));
    EXPECT_EQ(hex(Sent()), "F0 03 1F 00 F0 03 1F 01");
}

} // namespace
