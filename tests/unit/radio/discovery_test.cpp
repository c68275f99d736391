// Discovery: calling order, stop rules, probe reply decoding and the duplicate rule.
#include "ScriptedDongle.h"

#include <cstring>
#include <map>

namespace {

using namespace qortest;

// Builds a probe reply payload in this order: address low byte first, the connected byte, partner
// low byte first, the name, a zero, the pin byte, then the trailing bytes. For example, address
// 0x0101, connected 0, partner 0, name "ONE", pin 0 gives 01 01 00 00 00 'O' 'N' 'E' 00 00 01 02
// 03 04.
Bytes ProbeReply(std::uint16_t address, std::uint8_t connected, std::uint16_t partner,
                 const Bytes& name, std::uint8_t pin, Bytes trailing = {1, 2, 3, 4}) {
    Bytes b{static_cast<std::uint8_t>(address & 0xFF), static_cast<std::uint8_t>(address >> 8),
            connected, static_cast<std::uint8_t>(partner & 0xFF),
            static_cast<std::uint8_t>(partner >> 8)};
    b.insert(b.end(), name.begin(), name.end());
    b.push_back(0);
    b.push_back(pin);
    b.insert(b.end(), trailing.begin(), trailing.end());
    return b;
}

// Gives the name bytes without a terminating zero, since ProbeReply appends that zero itself.
Bytes Text(const char* s) {
    return Bytes(s, s + std::strlen(s));
}

// Reads at most ten bytes of Name and stops at the first zero, so it stays within Name even when
// no terminator is present.
std::string NameOf(const TRemoteDevice& d) {
    return std::string(d.Name, strnlen(d.Name, 10));
}

// A dongle on some channel and remote units that answer probes on theirs; successive probes
// on a channel are answered by its units in turn, one reply per probe.
class Discovery : public ScriptedDongle {
protected:
    // Guards log, which both the dongle handler and the progress callbacks append to.
    std::mutex logMutex;
    std::vector<std::string> log;
    // The dongle's channel as the script sees it. Command 3 sets it and command 12 reports it, and
    // the tests expect it back at 9 once a scan ends.
    std::uint8_t channel = 9;
    std::multimap<int, Bytes> units; // channel -> probe reply
    // The number of probes answered so far on each channel. Taken modulo the number of units on
    // that channel, it picks which unit replies next.
    std::map<int, int> turn;
    int probesLeft = -1;    // >= 0: the line goes silent after that many probes
    int unplugAtProbe = -1; // the dongle is pulled out on this probe (counted from 1)
    // Counts every probe, answered or not, so that unplugAtProbe can match it.
    int probesSeen = 0;

    void Log(std::string s) {
        std::lock_guard<std::mutex> lock(logMutex);
        log.push_back(std::move(s));
    }
    std::vector<std::string> Logged() {
        std::lock_guard<std::mutex> lock(logMutex);
        return log;
    }

    // Only two kinds of command get an answer: set and read channel on target 0, and probes on
    // target 1. Every other command gets silence.
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(Start([this](const Frame& f) -> std::optional<Bytes> {
            if (f.target == 0 && f.command == 3) {
                // Remembers the channel the scan moved to, so that later probes are answered by
                // that channel's units.
                channel = f.data.at(0);
                Log("set " + std::to_string(channel));
                return Bytes{};
            }
            if (f.target == 0 && f.command == 12) return Bytes{channel};
            if (f.target == 1 && f.command == 6) {
                Log("probe");
                // The unplug check runs before probesLeft, so the unplugging probe is counted as
                // seen but never answered.
                if (++probesSeen == unplugAtProbe) {
                    pty.unplug();
                    return std::nullopt;
                }
                // At zero, probesLeft silences every later probe; at -1 it never does.
                if (probesLeft == 0) return std::nullopt;
                if (probesLeft > 0) --probesLeft;
                const auto [first, last] = units.equal_range(channel);
                const auto n = std::distance(first, last);
                // A channel with no units stays silent.
                if (n == 0) return std::nullopt;
                auto it = first;
                // With two units on one channel, the first probe gets the first unit, the second
                // probe the other, and the third the first again.
                std::advance(it, turn[channel]++ % n);
                return it->second;
            }
            return std::nullopt;
        }));
        // Two probes per channel unless a test sets another count. Both callbacks log their
        // arguments and return false, so neither stops the scan.
        kiv->ProbeCount = 2;
        kiv->OnProbeProgress = [this](int probes, int index) {
            Log("P " + std::to_string(probes) + " " + std::to_string(index));
            return false;
        };
        kiv->OnChannelProgress = [this](int probes, int position, int found) {
            Log("C " + std::to_string(probes) + " " + std::to_string(position) + " " +
                std::to_string(found));
            return false;
        };
    }
};

TEST_F(Discovery, RangeSetsEachChannelProbesReportsAndRestores) {
    units.insert({3, ProbeReply(0x0101, 0, 0, Text("ONE"), 0)});
    Connect(9);
    const TRemoteDevice* old = kiv->Current;
    ASSERT_NE(old, nullptr);
    EXPECT_EQ(kiv->DiscoverDevices(3, 4), 1);
    EXPECT_EQ(kiv->Current, nullptr); // the old list is gone, connected or not
    // Each channel gets a set, then each probe followed by P with the probe count and the probe
    // index. Then comes C with the probe count, the position within the range and the number of
    // new devices. The dongle goes back to 9 at the end.
    const std::vector<std::string> expected = {
        "set 3", "probe", "P 2 0", "probe", "P 2 1", "C 2 0 1", //
        "set 4", "probe", "P 2 0", "probe", "P 2 1", "C 2 1 0", //
        "set 9"};
    EXPECT_EQ(Logged(), expected);
    ASSERT_EQ(kiv->Devices.size(), 1u);
    EXPECT_EQ(kiv->Devices[0]->Channel, 3u);
    EXPECT_EQ(channel, 9);
}

// A negative first channel and a range that ends before it start both behave the same way: no
// channel change and no channel callback. All three probes go where the dongle already is, and
// only command 6 reaches the line.
TEST_F(Discovery, EmptyOrNegativeRangeProbesOnlyThePresentChannel) {
    units.insert({9, ProbeReply(0x0101, 0, 0, Text("ONE"), 0)});
    kiv->ProbeCount = 3;
    for (auto [first, last] : {std::pair{-1, 15}, std::pair{5, 4}}) {
        SCOPED_TRACE(first);
        {
            std::lock_guard<std::mutex> lock(logMutex);
            log.clear();
        }
        ForgetFrames();
        EXPECT_EQ(kiv->DiscoverDevices(first, last), 1);
        EXPECT_EQ(Logged(),
                  (std::vector<std::string>{"probe", "P 3 0", "probe", "P 3 1", "probe", "P 3 2"}));
        for (const auto& f : Frames())
            EXPECT_EQ(f.command, 6);
    }
}

// The same unit on channels 7 and 8 is listed once, with channel 7 and the pin flag of its first
// reply; LATE, heard only on 8, is still added.
TEST_F(Discovery, DeviceHeardOnTwoChannelsIsListedOnceWithTheFirst) {
    units.insert({7, ProbeReply(0x0A0B, 0, 0, Text("TWICE"), 0)});
    units.insert({8, ProbeReply(0x0A0B, 0, 0, Text("TWICE"), 1)});
    units.insert({8, ProbeReply(0x0C0D, 0, 0, Text("LATE"), 0)});
    // With five probes on channel 8, the two units there answer alternately, so both are heard.
    kiv->ProbeCount = 5;
    EXPECT_EQ(kiv->DiscoverDevices(7, 8), 2);
    ASSERT_EQ(kiv->Devices.size(), 2u);
    EXPECT_EQ(NameOf(*kiv->Devices[0]), "TWICE");
    EXPECT_EQ(kiv->Devices[0]->Channel, 7u);
    EXPECT_EQ(kiv->Devices[0]->PinFlag, 0); // from the first reply
    EXPECT_EQ(NameOf(*kiv->Devices[1]), "LATE");
    EXPECT_EQ(kiv->Devices[1]->Channel, 8u);
    const auto l = Logged();
    // "C 5 1 1" means five probes, the second position in the range, and one new device, because
    // TWICE was already listed.
    EXPECT_NE(std::find(l.begin(), l.end(), "C 5 1 1"), l.end()); // one new on channel 8
}

// Each row pairs a reply with the record it must produce. Any nonzero connected byte becomes 1.
// The partner is kept only when connected, otherwise it is 0xFFFF. The name ends at a control byte
// or after nine bytes. A reply cut short leaves the missing fields zero.
TEST_F(Discovery, ProbeReplyFields) {
    struct Row {
        const char* name;
        Bytes reply;
        std::uint32_t address;
        std::uint8_t connected;
        std::int32_t partner;
        std::string text;
        std::uint8_t pin;
        Bytes trailing;
    };
    const std::vector<Row> rows = {
        {"connected",
         ProbeReply(0x4321, 1, 0x1234, Text("AB"), 1),
         0x4321,
         1,
         0x1234,
         "AB",
         1,
         {1, 2, 3, 4}},
        {"connected, any nonzero",
         ProbeReply(7, 0x80, 0x0005, Text("X"), 0),
         7,
         1,
         5,
         "X",
         0,
         {1, 2, 3, 4}},
        {"not connected",
         ProbeReply(0x0001, 0, 0x1234, Text("AB"), 2),
         1,
         0,
         0xFFFF,
         "AB",
         0,
         {1, 2, 3, 4}},
        {"control byte ends the name",
         ProbeReply(2, 0, 0,
                    Text("AB\x07"
                         "CD"),
                    1),
         2,
         0,
         0xFFFF,
         "AB",
         1,
         {1, 2, 3, 4}},
        {"long name keeps nine",
         ProbeReply(3, 0, 0, Text("ABCDEFGHIJKL"), 1, {9, 8, 7, 6}),
         3,
         0,
         0xFFFF,
         "ABCDEFGHI",
         1,
         {9, 8, 7, 6}},
        {"no name", ProbeReply(4, 0, 0, {}, 1), 4, 0, 0xFFFF, "", 1, {1, 2, 3, 4}},
        {"cut inside the name", {5, 0, 0, 0, 0, 'N', 'A'}, 5, 0, 0xFFFF, "NA", 0, {0, 0, 0, 0}},
        {"cut inside the trailing bytes",
         {5, 0, 0, 0, 0, 'N', 0, 1, 7},
         5,
         0,
         0xFFFF,
         "N",
         1,
         {7, 0, 0, 0}},
    };
    kiv->ProbeCount = 1;
    kiv->Local.Channel = 9;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        units.clear();
        units.insert({9, row.reply});
        // (-1, -1) probes only the dongle's present channel, so each row yields exactly one
        // record.
        ASSERT_EQ(kiv->DiscoverDevices(-1, -1), 1);
        const TRemoteDevice& d = *kiv->Devices.at(0);
        EXPECT_EQ(d.Address, row.address);
        EXPECT_EQ(d.Connected, row.connected);
        EXPECT_EQ(d.PartnerAddress, row.partner);
        EXPECT_EQ(NameOf(d), row.text);
        // Index 9 holds a zero even when more than nine name bytes arrived.
        EXPECT_EQ(d.Name[9], 0);
        EXPECT_EQ(d.PinFlag, row.pin);
        EXPECT_EQ(Bytes(d.TrailingBytes, d.TrailingBytes + 4), row.trailing);
        EXPECT_EQ(d.Channel, 9u);
        // Fields a probe reply does not carry stay zero.
        EXPECT_EQ(d.VersionH, 0);
        EXPECT_EQ(d.BaudRate, 0);
    }
}

// Tries every prefix of a reply, from empty to the full 108 bytes. Fewer than five bytes lists
// nothing; five or more list one record, with the address and a name of at most nine bytes.
TEST_F(Discovery, ProbeRepliesOfEveryLengthAddOneRecordEach) {
    const Bytes full = ProbeReply(0xBEEF, 1, 0xCAFE, Text("LONGNAME12345"), 1, {5, 6, 7, 8});
    Bytes longest = full;
    longest.resize(108, 'Z'); // the largest payload a reply can carry
    kiv->ProbeCount = 1;
    for (std::size_t n = 0; n <= longest.size(); ++n) {
        SCOPED_TRACE(n);
        units.clear();
        units.insert({9, Bytes(longest.begin(), longest.begin() + n)});
        // Without its address, state and partner a reply lists nothing: zeros are no device.
        if (n < 5) {
            EXPECT_EQ(kiv->DiscoverDevices(-1, -1), 0);
            EXPECT_TRUE(kiv->Devices.empty());
            continue;
        }
        ASSERT_EQ(kiv->DiscoverDevices(-1, -1), 1);
        const TRemoteDevice& d = *kiv->Devices.at(0);
        EXPECT_EQ(d.Address, 0xBEEFu);
        EXPECT_LE(NameOf(d).size(), 9u);
        EXPECT_EQ(d.Name[9], 0);
    }
}

// A device counts as known only if its address matches and its Name bytes match, case-sensitive,
// up to the first zero. A prefix or extension of the listed name counts as different.
TEST_F(Discovery, SameDeviceMeansSameAddressAndSameNameUpToItsEnd) {
    using namespace std::string_literals;
    struct Row {
        std::uint32_t address;
        std::string name; // the Name bytes, a zero inside included
        bool known;
    };
    const std::vector<Row> rows = {
        {0x10, "ALPHA", true},   {0x11, "ALPHA", false},
        {0x10, "ALPHB", false},  {0x10, "ALPH", false},
        {0x10, "ALPHAB", false}, {0x10, "ALPHA\0ZZ"s, true}, // bytes after the end do not count
        {0x10, "alpha", false},                              // case matters
    };
    auto listed = std::make_unique<TRemoteDevice>();
    listed->Address = 0x10;
    // The listed name has bytes after its zero, which the comparison must ignore.
    std::memcpy(listed->Name, "ALPHA\0XY", 8);
    kiv->AddDevice(std::move(listed));
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        TRemoteDevice probe;
        probe.Address = row.address;
        // Copies the row's bytes including any zero inside them, which a C string copy would cut
        // short.
        std::memcpy(probe.Name, row.name.data(), row.name.size());
        EXPECT_EQ(kiv->IsKnownDevice(probe), row.known);
    }
}

// A probe callback returning true ends the current channel after its first probe. The scan still
// moves on to the next channel, and C is still reported for each channel.
TEST_F(Discovery, ProbeStopEndsTheChannelButNotTheRange) {
    kiv->OnProbeProgress = [this](int probes, int index) {
        Log("P " + std::to_string(probes) + " " + std::to_string(index));
        return true;
    };
    kiv->ProbeCount = 5;
    kiv->DiscoverDevices(0, 2);
    const std::vector<std::string> expected = {"set 0", "probe",   "P 5 0",   "C 5 0 0", "set 1",
                                               "probe", "P 5 0",   "C 5 1 0", "set 2",   "probe",
                                               "P 5 0", "C 5 2 0", "set 9"};
    EXPECT_EQ(Logged(), expected);
}

// A channel callback returning true ends the whole range after channel 0, and the dongle is still
// set back to 9.
TEST_F(Discovery, ChannelStopEndsTheRangeAndRestoresTheChannel) {
    kiv->OnChannelProgress = [this](int, int position, int) {
        Log("C " + std::to_string(position));
        return true;
    };
    kiv->DiscoverDevices(0, 15);
    const std::vector<std::string> expected = {"set 0", "probe", "P 2 0", "probe",
                                               "P 2 1", "C 0",   "set 9"};
    EXPECT_EQ(Logged(), expected);
    EXPECT_EQ(channel, 9);
}

// No set is sent for 16 and 17; they are probed wherever the dongle was left, here 15. TOP answers
// again there but is already listed, so it counts as no new device.
TEST_F(Discovery, ChannelsAboveTheBandProbeWhereTheDongleIs) {
    units.insert({15, ProbeReply(0x0F0F, 0, 0, Text("TOP"), 0)});
    kiv->ProbeCount = 1;
    EXPECT_EQ(kiv->DiscoverDevices(14, 17), 1);
    const std::vector<std::string> expected = {"set 14",  "probe", "P 1 0",   "C 1 0 0", "set 15",
                                               "probe",   "P 1 0", "C 1 1 1", "probe",   "P 1 0",
                                               "C 1 2 0", "probe", "P 1 0",   "C 1 3 0", "set 9"};
    EXPECT_EQ(Logged(), expected);
}

// Null callbacks are skipped, and with nothing to stop the scan each channel gets all three
// probes.
TEST_F(Discovery, EmptyCallbacksAreNotCalledAndNeverStop) {
    kiv->OnProbeProgress = nullptr;
    kiv->OnChannelProgress = nullptr;
    kiv->ProbeCount = 3;
    kiv->DiscoverDevices(0, 1);
    EXPECT_EQ(Logged(), (std::vector<std::string>{"set 0", "probe", "probe", "probe", "set 1",
                                                  "probe", "probe", "probe", "set 9"}));
}

// A callback that clears itself during its own call must not disturb the scan: both channels still
// get two probes each.
TEST_F(Discovery, CallbackMayEmptyItselfWhileRunning) {
    kiv->OnProbeProgress = [this](int, int) {
        kiv->OnProbeProgress = nullptr;
        return false;
    };
    kiv->OnChannelProgress = [this](int, int, int) {
        kiv->OnChannelProgress = nullptr;
        return false;
    };
    kiv->DiscoverDevices(0, 1);
    EXPECT_EQ(Logged(), (std::vector<std::string>{"set 0", "probe", "probe", "set 1", "probe",
                                                  "probe", "set 9"}));
}

// Two probes per channel, so A answers twice on channel 0 and B once on channel 1. After that all
// is silent, yet the scan ends with two devices and restores channel 9.
TEST_F(Discovery, DevicesFallingSilentMidScanEndTheScanNormally) {
    units.insert({0, ProbeReply(0x0001, 0, 0, Text("A"), 0)});
    units.insert({1, ProbeReply(0x0002, 0, 0, Text("B"), 0)});
    units.insert({2, ProbeReply(0x0003, 0, 0, Text("C"), 0)});
    probesLeft = 3; // A, A, B: then nothing answers any more
    kiv->OnProbeProgress = nullptr;
    kiv->OnChannelProgress = nullptr;
    EXPECT_EQ(kiv->DiscoverDevices(0, 2), 2);
    EXPECT_EQ(channel, 9);
}

// The dongle is unplugged at the second probe, so only A is listed. The probe callback still runs
// 48 times, three probes on each of the sixteen channels, and the scan runs through to its end.
TEST_F(Discovery, DongleUnpluggedMidScanEndsTheScan) {
    units.insert({0, ProbeReply(0x0001, 0, 0, Text("A"), 0)});
    unplugAtProbe = 2;
    int calls = 0;
    kiv->OnProbeProgress = [&](int, int) {
        ++calls;
        return false;
    };
    kiv->OnChannelProgress = nullptr;
    kiv->ProbeCount = 3;
    EXPECT_EQ(kiv->DiscoverDevices(0, 15), 1);
    EXPECT_EQ(calls, 3 * 16);
}

} // namespace
