// Reading and changing the devices' parameters, and the device list.
#include "ScriptedDongle.h"

#include <cstring>

using namespace qortest;
using qortest::hex;

namespace {

// Identity of the dongle: versions 1.2.3, M 0x0405, info 0A..0E, address 0x1234, then the name.
Bytes LocalIdentity(const Bytes& nameAndAfter) {
    // Twelve fixed bytes come before the name. Versions sit at 0–2 and the M value is
    // little-endian at 3–4, so 05 04 gives 0x0405. Five info bytes follow at 5–9, then the address
    // little-endian at 10–11, so 34 12 gives 0x1234. Tests that need another address overwrite
    // indices 10 and 11.
    Bytes p{1, 2, 3, 0x05, 0x04, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x34, 0x12};
    p.insert(p.end(), nameAndAfter.begin(), nameAndAfter.end());
    return p;
}

Bytes Text(const char* s) {
    // The terminating zero is not copied, so each case below appends its own 0 byte where the name
    // should end.
    return Bytes(s, s + std::strlen(s));
}

Bytes Cat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

class Parameters : public ScriptedDongle {
protected:
    // A dongle bound to 0x0203 with the link up, on channel 4, at 9600 bit/s, power 0x4C.
    void AnswerLocalInfo(const Bytes& identity) {
        // Replies are keyed by command: 1 is the identity, 9 the link status, 12 the channel and 5
        // the radio settings. The link reply is the bound address little-endian (03 02 gives
        // 0x0203), then the link flag.
        Answer(1, identity);
        Answer(9, {0x03, 0x02, 0x01});
        Answer(12, {4});
        // The eighth byte, 0x4C, is the power code, which the power table maps to index 7.
        Answer(5, {0x02, 0x11, 0x0C, 0x05, 0x01, 0xC0, 0x12, 0x4C, 0x99});
    }
};

TEST_F(Parameters, ReadLocalInfoFillsTheDongleRecord) {
    AnswerLocalInfo(LocalIdentity(Cat(Text("Kiv One"), {0, 1, 0xA1, 0xA2, 0xA3, 0xA4, 0xFF})));
    OpenLine();
    ASSERT_TRUE(kiv->ReadLocalInfo());
    const TLocalDevice& l = kiv->Local;
    EXPECT_EQ(l.VersionH, 1);
    EXPECT_EQ(l.VersionF, 2);
    EXPECT_EQ(l.VersionP, 3);
    EXPECT_EQ(l.VersionM, 0x0405);
    EXPECT_EQ(l.InfoBytes[0], 0x0A);
    EXPECT_EQ(l.InfoBytes[4], 0x0E);
    EXPECT_EQ(l.Address, 0x1234);
    EXPECT_STREQ(l.Name, "Kiv One");
    EXPECT_EQ(l.PinFlag, 1);
    EXPECT_EQ(l.TrailingBytes[0], 0xA1);
    EXPECT_EQ(l.TrailingBytes[3], 0xA4);
    EXPECT_EQ(l.BoundAddress, 0x0203u);
    EXPECT_EQ(l.Linked, 1);
    EXPECT_EQ(l.Channel, 4u);
    EXPECT_EQ(l.RadioFlag, 1);
    EXPECT_EQ(l.RadioParam1, 0x11);
    EXPECT_FLOAT_EQ(l.RadioStep, 0.5f);
    EXPECT_FLOAT_EQ(l.RadioProduct, 6.0f);
    EXPECT_EQ(l.BaudRate, 9600);
    EXPECT_EQ(l.PowerIndex, 7);
    // No request carries data. Each is F0, then 03 (three plus the data length, as the setter
    // frames show), then the command, then target 00 for the dongle.
    EXPECT_EQ(Commands(), (std::vector<int>{1, 9, 12, 5}));
    EXPECT_EQ(hex(Sent()), "F0 03 01 00 F0 03 09 00 F0 03 0C 00 F0 03 05 00");
}

TEST_F(Parameters, ReadLocalInfoStopsAtTheFirstFailure) {
    Answer(1, LocalIdentity(Cat(Text("A"), {0})));
    Answer(9, {0x03, 0x02, 0x01});
    OpenLine();
    EXPECT_FALSE(kiv->ReadLocalInfo());
    // Command 12 has no answer, so the read stops there and command 5 is never sent.
    EXPECT_EQ(Commands(), (std::vector<int>{1, 9, 12}));
    // What arrived before the failure stays.
    EXPECT_STREQ(kiv->Local.Name, "A");
    EXPECT_EQ(kiv->Local.BoundAddress, 0x0203u);
}

struct NameCase {
    const char* name;
    Bytes afterAddress; // reply bytes from the name onward
    const char* expected;
    std::uint8_t pinFlag;
    Bytes trailing;
};
void PrintTo(const NameCase& c, std::ostream* os) {
    *os << c.name;
}

class NameRule : public Parameters, public ::testing::WithParamInterface<NameCase> {};

TEST_P(NameRule, KeepsTheNameInItsField) {
    const NameCase& c = GetParam();
    AnswerLocalInfo(LocalIdentity(c.afterAddress));
    OpenLine();
    ASSERT_TRUE(kiv->ReadLocalInfo());
    // At most ten characters are read, so an unterminated field cannot run past Name; the next
    // check requires the tenth slot to stay zero.
    EXPECT_EQ(std::string(kiv->Local.Name, strnlen(kiv->Local.Name, 10)), c.expected);
    EXPECT_EQ(kiv->Local.Name[9], 0);
    EXPECT_EQ(kiv->Local.PinFlag, c.pinFlag);
    // Four trailing bytes are kept. Where the reply ends earlier, the rest stay zero, as the rows
    // expecting 0 0 0 0 show.
    EXPECT_EQ(hex(Bytes(kiv->Local.TrailingBytes, kiv->Local.TrailingBytes + 4)), hex(c.trailing));
}

// A control byte cuts the name, but the pin flag is still taken after the zero that follows it. A
// name longer than nine is cut to nine, and the pin flag is found after its real end. A high byte
// is stored as zero, so "\xE9t\xE9" reads as empty.
INSTANTIATE_TEST_SUITE_P(
    Cases, NameRule,
    ::testing::Values(
        NameCase{"Plain", Cat(Text("Node"), {0, 0, 1, 2, 3, 4}), "Node", 0, {1, 2, 3, 4}},
        NameCase{"ControlByteEndsIt",
                 Cat(Text("AB\x07"
                          "CD"),
                     {0, 1}),
                 "AB",
                 1,
                 {0, 0, 0, 0}},
        NameCase{"NineKept", Cat(Text("ABCDEFGHI"), {0, 1, 5}), "ABCDEFGHI", 1, {5, 0, 0, 0}},
        NameCase{"LongerKeepsNineAndFindsThePinFlag",
                 Cat(Text("ABCDEFGHIJKLMNOPQRSTUVWXYZ"), {0, 1, 9, 8, 7, 6}),
                 "ABCDEFGHI",
                 1,
                 {9, 8, 7, 6}},
        NameCase{"NoTerminatorUntilTheEnd", Text("XYZ"), "XYZ", 0, {0, 0, 0, 0}},
        NameCase{"Empty", {0, 1, 0xFE}, "", 1, {0xFE, 0, 0, 0}},
        NameCase{"HighBytesLeaveHoles", Cat(Text("\xE9t\xE9"), {0}), "", 0, {0, 0, 0, 0}}),
    [](const auto& info) { return info.param.name; });

TEST_F(Parameters, ANameRunningToTheLongestReplyStaysInside) {
    Bytes name(96, 'N'); // fills the longest reply (108 payload bytes) with no terminating zero
    AnswerLocalInfo(LocalIdentity(name));
    OpenLine();
    ASSERT_TRUE(kiv->ReadLocalInfo());
    // Only nine N's are kept. The pin flag stays 0 because the reply ends without a terminating
    // zero.
    EXPECT_STREQ(kiv->Local.Name, "NNNNNNNNN");
    EXPECT_EQ(kiv->Local.PinFlag, 0);
}

TEST_F(Parameters, ShortRepliesFailInsteadOfReadingZeros) {
    AnswerLocalInfo({7, 8});
    Answer(5, {0x01, 0x22});
    OpenLine();
    // Versions and address are fixed fields: a reply without them is no answer.
    EXPECT_FALSE(kiv->ReadLocalInfo());
    // The status word is a set of bits, so only the bad-length bit is checked.
    EXPECT_NE(status & StatusBadLength, 0u);
    // Nothing from the short reply reaches the record. This differs from the failed read above,
    // which kept the replies that did arrive.
    EXPECT_NE(kiv->Local.VersionH, 7);
    // The radio settings' reply is cut before the power code.
    EXPECT_FALSE(kiv->ReadRadioSettings(TQorKiv::TargetDongle));
    EXPECT_NE(kiv->Local.RadioParam1, 0x22);
}

TEST_F(Parameters, RemoteInfoFillsTheCurrentRecord) {
    // The remote identity has one more field than the dongle's. After the address (34 12, here
    // PartnerAddress 0x1234) come 03 02, which become the record's own Address 0x0203, and only
    // then the name.
    Answer(1, Cat({9, 8, 7, 0x01, 0x02, 1, 2, 3, 4, 5, 0x34, 0x12, 0x03, 0x02},
                  Cat(Text("Far"), {0, 1, 0xB1, 0xB2, 0xB3, 0xB4})));
    Answer(5, {0x01, 0x33, 0x02, 0x0A, 0x07, 0x00, 0xE1, 0xFF, 0x5E});
    OpenLine();
    TRemoteDevice& r = ConnectedRecord();
    // ReadRemoteInfo requires the dongle's link flag. The record's Channel is copied from
    // Local.Channel, not taken from the reply.
    kiv->Local.Linked = 1;
    kiv->Local.Channel = 9;
    ASSERT_TRUE(kiv->ReadRemoteInfo());
    EXPECT_EQ(r.VersionH, 9);
    EXPECT_EQ(r.VersionM, 0x0201);
    EXPECT_EQ(r.PartnerAddress, 0x1234);
    EXPECT_EQ(r.Address, 0x0203u);
    EXPECT_STREQ(r.Name, "Far");
    EXPECT_EQ(r.PinFlag, 1);
    EXPECT_EQ(r.TrailingBytes[3], 0xB4);
    EXPECT_EQ(r.RadioParam1, 0x33);
    EXPECT_FLOAT_EQ(r.RadioStep, 1.0f);
    EXPECT_FLOAT_EQ(r.RadioProduct, 2.0f);
    EXPECT_EQ(r.RadioFlag, 1);
    EXPECT_EQ(r.BaudRate, 115200);
    EXPECT_EQ(r.PowerIndex, 21);
    EXPECT_EQ(r.RadioParam8, 0x5Eu);
    EXPECT_EQ(r.Channel, 9u);
    // Both requests use target 01, the remote unit.
    EXPECT_EQ(hex(Sent()), "F0 03 01 01 F0 03 05 01");
}

TEST_F(Parameters, RemoteInfoNeedsTheLink) {
    OpenLine();
    ConnectedRecord();
    kiv->Local.Linked = 0;
    EXPECT_FALSE(kiv->ReadRemoteInfo());
    kiv->Local.Linked = 1;
    kiv->Current = nullptr;
    EXPECT_FALSE(kiv->ReadRemoteInfo());
    // Neither refusal sends a frame, so both checks happen before anything reaches the line.
    EXPECT_TRUE(Sent().empty());
}

TEST_F(Parameters, RemoteSettingsWithoutRecordAreStillASuccess) {
    Answer(5, {0, 0, 0, 0, 0, 0x80, 0x25, 0x4C, 0});
    OpenLine();
    EXPECT_TRUE(kiv->ReadRadioSettings(2)); // target 2 skips the connection check
    // With target 2 the reply is stored in no record, so Local keeps its zero baud rate.
    EXPECT_EQ(kiv->Local.BaudRate, 0);
}

TEST(PowerTable, IndexOfCode) {
    // The table holds 22 codes, indexes 0 to 21, running from 0x00 to 0xFF. A code not in it gives
    // -1. So does a value above a byte such as 0x14C, which is not reduced to its low byte.
    EXPECT_EQ(TQorKiv::PowerIndexOf(0x00), 0);
    EXPECT_EQ(TQorKiv::PowerIndexOf(0x4C), 7);
    EXPECT_EQ(TQorKiv::PowerIndexOf(0xBC), 14);
    EXPECT_EQ(TQorKiv::PowerIndexOf(0xFF), 21);
    EXPECT_EQ(TQorKiv::PowerIndexOf(0x4D), -1);
    EXPECT_EQ(TQorKiv::PowerIndexOf(0x14C), -1);
}

TEST_F(Parameters, UnknownPowerCodeIsStoredAs255) {
    Answer(5, {0, 0, 0, 0, 0, 0, 0, 0x4D});
    OpenLine();
    ASSERT_TRUE(kiv->ReadRadioSettings(0));
    // An unknown code is kept as 255, and the read still succeeds.
    EXPECT_EQ(kiv->Local.PowerIndex, 255);
}

TEST_F(Parameters, RefusedArgumentsSendNothing) {
    OpenLine();
    // Power indexes outside 0..21 are refused, matching the table's range.
    EXPECT_FALSE(kiv->SetPower(22, 0));
    EXPECT_FALSE(kiv->SetPower(-1, 0));
    EXPECT_FALSE(kiv->SetLocalAddress(0));
    EXPECT_FALSE(kiv->SetLocalAddress(0xFFFF));
    // Channels 0..15 are accepted. For any other value status is overwritten with
    // StatusBadChannel, even when it held another value such as the 0x21 set below.
    EXPECT_FALSE(kiv->SetChannel(-1));
    EXPECT_EQ(status, StatusBadChannel);
    status = 0x21;
    EXPECT_FALSE(kiv->SetChannel(16));
    EXPECT_EQ(status, StatusBadChannel);
    EXPECT_TRUE(Sent().empty());
}

TEST(Addresses, Validity) {
    EXPECT_FALSE(TQorKiv::IsValidAddress(0));
    EXPECT_TRUE(TQorKiv::IsValidAddress(1));
    EXPECT_TRUE(TQorKiv::IsValidAddress(0xFFFE));
    // Zero and 0xFFFF are refused, which leaves 1..0xFFFE; -1 is refused too.
    EXPECT_FALSE(TQorKiv::IsValidAddress(0xFFFF));
    EXPECT_FALSE(TQorKiv::IsValidAddress(-1));
}

struct SetCase {
    const char* name;
    std::function<bool(TQorKiv&)> call;
    const char* frame;
};
void PrintTo(const SetCase& c, std::ostream* os) {
    *os << c.name;
}

class Setters : public Parameters, public ::testing::WithParamInterface<SetCase> {};

TEST_P(Setters, SendTheirFrame) {
    // Each command a setter may use answers {4}. Command 12 is the channel read-back, so
    // SetChannel(4) sees its own channel confirmed.
    for (std::uint8_t c : {3, 12, 15, 19})
        Answer(c, {4});
    OpenLine();
    ConnectedRecord();
    EXPECT_TRUE(GetParam().call(*kiv));
    EXPECT_EQ(hex(Sent()), GetParam().frame);
}

// The length byte is three plus the data bytes: a power code gives 04, and a name gives 0D for ten
// data bytes. Names are cut to nine bytes and zero-padded to ten. UTF-8 input becomes single
// bytes: é becomes E9, and €, which has no single byte, becomes '?'.
INSTANTIATE_TEST_SUITE_P(
    Cases, Setters,
    ::testing::Values(
        SetCase{"PowerToDongle", [](TQorKiv& k) { return k.SetPower(7, 0); }, "F0 04 13 00 4C"},
        SetCase{"PowerToRemote", [](TQorKiv& k) { return k.SetPower(21, 1); }, "F0 04 13 01 FF"},
        SetCase{"NameOfTwelveLetters",
                [](TQorKiv& k) { return k.SetDeviceName("ABCDEFGHIJKL", 1); },
                "F0 0D 0F 01 41 42 43 44 45 46 47 48 49 00"},
        SetCase{"EmptyName", [](TQorKiv& k) { return k.SetDeviceName("", 0); },
                "F0 0D 0F 00 00 00 00 00 00 00 00 00 00 00"},
        SetCase{"NameInLatin1",
                [](TQorKiv& k) { return k.SetDeviceName("Caf\xC3\xA9 \xE2\x82\xAC", 0); },
                "F0 0D 0F 00 43 61 66 E9 20 3F 00 00 00 00"},
        SetCase{"ChannelConfirmed", [](TQorKiv& k) { return k.SetChannel(4); },
                "F0 04 03 00 04 F0 03 0C 00"}),
    [](const auto& info) { return info.param.name; });

TEST_F(Parameters, ChannelNotConfirmedFails) {
    // The set gets an empty reply, but the read-back gives 5 instead of the 4 asked for.
    // SetChannel therefore fails, and Local keeps the channel that was read back.
    Answer(3, {});
    Answer(12, {5});
    OpenLine();
    EXPECT_FALSE(kiv->SetChannel(4));
    EXPECT_EQ(kiv->GetChannel(), 5);
    EXPECT_EQ(kiv->Local.Channel, 5u);
}

TEST_F(Parameters, SetLocalAddressSetsSavesAndRereads) {
    Answer(22, {});
    Answer(14, {});
    Bytes identity = LocalIdentity(Cat(Text("K"), {0}));
    identity[10] = 0xEF; // the address read back is the one set
    identity[11] = 0xF0;
    AnswerLocalInfo(identity);
    OpenLine();
    ASSERT_TRUE(kiv->SetLocalAddress(0xF0EF));
    // A save (14) follows the set (22), then a full reread of local info. Local.Address thus comes
    // from the reply, which is why the identity above returns the new address.
    EXPECT_EQ(Commands(), (std::vector<int>{22, 14, 1, 9, 12, 5}));
    // The guard byte goes in front; the address bytes are escaped like all data.
    const Bytes sent = Sent();
    ASSERT_GE(sent.size(), 9u);
    // 16 00 is command 22 to the dongle and 5A is the guard. Then 0xF0EF goes out little-endian,
    // with EF escaped as EF 00 and F0 as EF 01. The length byte 06 counts the three data bytes
    // before escaping.
    EXPECT_EQ(hex(Bytes(sent.begin(), sent.begin() + 9)), "F0 06 16 00 5A EF 00 EF 01");
}

TEST_F(Parameters, SetRemoteAddressRebindsAndSavesBoth) {
    Answer(22, {});
    Answer(10, {});
    Answer(9, {0x00, 0x05, 0x01});
    Answer(31, {});
    Answer(14, {});
    OpenLine();
    TRemoteDevice& r = ConnectedRecord(0x0203);
    kiv->Local.BoundAddress = 0x0203;
    // The unit is set, the dongle rebound (10) and its link read (9), then command 31 goes to the
    // unit, and the unit saves before the dongle.
    ASSERT_TRUE(kiv->SetRemoteAddress(0x0500));
    EXPECT_EQ(r.Address, 0x0500u);
    EXPECT_EQ(kiv->Local.BoundAddress, 0x0500u);
    // The unit must answer through the new binding before both save, the unit first.
    EXPECT_EQ(CommandTargets(), (std::vector<std::pair<int, int>>{
                                    {22, 1}, {10, 0}, {9, 0}, {31, 1}, {14, 1}, {14, 0}}));
    const std::vector<Frame> f = Frames();
    // The unit's frame carries the guard before 0x0500 little-endian. The dongle's rebind frame
    // carries only the address.
    EXPECT_EQ(hex(f.at(0).data), "5A 00 05");
    EXPECT_EQ(hex(f.at(1).data), "00 05");
}

TEST_F(Parameters, SetRemoteAddressUnsavedGoesBackToTheOldAddress) {
    // The unit takes addresses but cannot save; the dongle links when bound to the unit's
    // present address.
    std::uint16_t unit = 0x0203, bound = 0x0203;
    Handle(22, [&unit](const Frame& f) {
        // Data byte 0 is the guard, so the address is read little-endian from bytes 1 and 2.
        unit = static_cast<std::uint16_t>(f.data.at(1) | f.data.at(2) << 8);
        return std::optional<Bytes>(Reply({}));
    });
    Handle(10, [&bound](const Frame& f) {
        // The rebind frame has no guard, so its address starts at byte 0.
        bound = static_cast<std::uint16_t>(f.data.at(0) | f.data.at(1) << 8);
        return std::optional<Bytes>(Reply({}));
    });
    Handle(9, [&](const Frame&) {
        return std::optional<Bytes>(
            Reply({static_cast<std::uint8_t>(bound & 0xFF), static_cast<std::uint8_t>(bound >> 8),
                   static_cast<std::uint8_t>(bound == unit)}));
    });
    Handle(14, [](const Frame& f) {
        return f.target == 1 ? std::nullopt : std::optional<Bytes>(Reply({}));
    });
    Handle(31, [&](const Frame&) {
        // Command 31 is answered only while the dongle's binding matches the unit's address.
        return bound == unit ? std::optional<Bytes>(Reply({})) : std::nullopt;
    });
    OpenLine();
    TRemoteDevice& r = ConnectedRecord(0x0203);
    kiv->Local.BoundAddress = 0x0203;
    EXPECT_FALSE(kiv->SetRemoteAddress(0x0500));
    // The unit got its old address back and the dongle is bound to it again.
    EXPECT_EQ(unit, 0x0203);
    EXPECT_EQ(bound, 0x0203);
    EXPECT_EQ(r.Address, 0x0203u);
    EXPECT_EQ(r.Connected, 1);
    const std::vector<Frame> frames = Frames();
    // Skipping the first frame, which set 0x0500, finds the second address change; 5A 03 02 puts
    // 0x0203 back on the unit.
    const auto back = std::find_if(frames.begin() + 1, frames.end(),
                                   [](const Frame& f) { return f.command == 22; });
    ASSERT_NE(back, frames.end());
    EXPECT_EQ(hex(back->data), "5A 03 02");
}

TEST_F(Parameters, SetRemoteAddressRefusals) {
    OpenLine();
    EXPECT_FALSE(kiv->SetRemoteAddress(5)); // no record
    TRemoteDevice& r = ConnectedRecord();
    kiv->Local.BoundAddress = 0xFFFF;
    // A bound address of 0xFFFF, a new address of 0 and a record that is not connected are each
    // refused before any frame is sent.
    EXPECT_FALSE(kiv->SetRemoteAddress(5));
    kiv->Local.BoundAddress = 0x0203;
    EXPECT_FALSE(kiv->SetRemoteAddress(0));
    r.Connected = 0;
    EXPECT_FALSE(kiv->SetRemoteAddress(5));
    EXPECT_TRUE(Sent().empty());
}

TEST_F(Parameters, LinkFlagOtherThanOneIsDown) {
    Handle(9, [n = 0](const Frame&) mutable {
        // n counts calls, so the first reply carries flag 1 and the second flag 2, which must read
        // as not linked.
        return std::optional<Bytes>(Reply({0x34, 0x12, static_cast<std::uint8_t>(++n)}));
    });
    OpenLine();
    ASSERT_TRUE(kiv->ReadLinkStatus());
    EXPECT_EQ(kiv->Local.Linked, 1);
    EXPECT_EQ(kiv->Local.BoundAddress, 0x1234u);
    ASSERT_TRUE(kiv->ReadLinkStatus());
    EXPECT_EQ(kiv->Local.Linked, 0);
}

TEST_F(Parameters, SaveRemoteSettingsTriesThreeTimes) {
    OpenLine();
    ConnectedRecord();
    // Command 14 is never answered here, so the save is sent three times before it fails.
    EXPECT_FALSE(kiv->SaveRemoteSettings());
    EXPECT_EQ(Commands(), (std::vector<int>{14, 14, 14}));
}

TEST_F(Parameters, SaveRemoteSettingsWithoutConnectionSendsNothing) {
    OpenLine();
    EXPECT_FALSE(kiv->SaveRemoteSettings());
    EXPECT_TRUE(Sent().empty());
}

// The device list needs no line.
class DeviceList : public ::testing::Test {
protected:
    std::uint32_t word = 0;
    TQorKiv kiv{&word};

    // A raw pointer is taken before ownership moves into the list, so tests can compare it with
    // Current. At most nine characters of the name are copied.
    TRemoteDevice* Add(const char* name, std::uint32_t address) {
        auto r = std::make_unique<TRemoteDevice>();
        std::strncpy(r->Name, name, 9);
        r->Address = address;
        TRemoteDevice* p = r.get();
        kiv.AddDevice(std::move(r));
        return p;
    }
};

TEST_F(DeviceList, SelectAndFind) {
    TRemoteDevice* a = Add("Alpha", 1);
    TRemoteDevice* b = Add("Beta", 2);
    TRemoteDevice* b2 = Add("Beta", 2);
    // Duplicates are kept as separate entries, and AddDevice refuses null with -1.
    EXPECT_NE(b, b2);
    EXPECT_EQ(kiv.AddDevice(nullptr), -1);
    kiv.SelectDevice(1);
    EXPECT_EQ(kiv.Current, b);
    // Index 3 is past the three entries, so Current becomes null instead of staying on b.
    kiv.SelectDevice(3);
    EXPECT_EQ(kiv.Current, nullptr);
    // With two matching entries the first one added is selected. Case, whole name and address must
    // all agree. A failed search clears Current.
    kiv.FindDevice("Beta", 2);
    EXPECT_EQ(kiv.Current, b);
    kiv.FindDevice("Alpha", 1);
    EXPECT_EQ(kiv.Current, a);
    kiv.FindDevice("alpha", 1);
    EXPECT_EQ(kiv.Current, nullptr);
    kiv.FindDevice("Alpha", 3);
    EXPECT_EQ(kiv.Current, nullptr);
    kiv.FindDevice("Alph", 1);
    EXPECT_EQ(kiv.Current, nullptr);
    kiv.ClearDevices();
    // Clearing also resets Current to null along with the list.
    EXPECT_TRUE(kiv.Devices.empty());
    EXPECT_EQ(kiv.Current, nullptr);
}

TEST_F(DeviceList, FindConvertsTheName) {
    TRemoteDevice* e = Add("Caf\xE9", 7);
    // The stored name holds the single byte E9 while the search string is UTF-8. The match shows
    // that FindDevice converts the search name before comparing.
    kiv.FindDevice("Caf\xC3\xA9", 7);
    EXPECT_EQ(kiv.Current, e);
}

} // namespace
