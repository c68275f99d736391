// A profile's pure parts: what it changes on a pair, the numbering plan, firmware order.
#include "Profile.h"

#include <gtest/gtest.h>

namespace {

// Baseline pair that every case copies and edits: read, with a remote, on channel 5, both units at
// the default power index. The dongle firmware is {2, 1, 4, 1} and the remote firmware is {3, 0,
// 7, 2}, so each case only has to state the one thing that differs.
TPairSettings Pair() {
    TPairSettings pair;
    pair.Read = pair.HasRemote = true;
    pair.Channel = 5;
    pair.Dongle = {"Gateway",
                   0x1001,
                   static_cast<std::uint8_t>(PowerIndexOfChoice(TPowerChoice::Default)),
                   false,
                   {2, 1, 4, 1}};
    pair.Remote = {"Unit-1",
                   0x2001,
                   static_cast<std::uint8_t>(PowerIndexOfChoice(TPowerChoice::Default)),
                   false,
                   {3, 0, 7, 2}};
    return pair;
}

TEST(Profile, ChangesOnlyWhatDiffersInItsOrder) {
    const TPairSettings pair = Pair();
    // A profile taken straight from the pair, planned with no numbering and no PIN given, must
    // produce no step. This is the control that shows each case below is caused by its own change
    // alone.
    TProfile same = ProfileOfPair(pair);
    EXPECT_TRUE(PlanProfile(same, pair, {}, false).empty());

    using S = TProfileStep;
    // Change may edit the profile, the target pair or the planned name and address. Steps is the
    // exact expected list, compared in order.
    struct TCase {
        const char* What;
        std::function<void(TProfile&, TPairSettings&, TPlanned&)> Change;
        bool PinGiven;
        std::vector<S> Steps;
    };
    const std::vector<TCase> cases = {
        {"channel and powers",
         [](TProfile& p, TPairSettings&, TPlanned&) {
             // Three differences give three steps, and the order is fixed as channel, then remote
             // power, then dongle power.
             p.Channel = 9;
             p.Remote.Power = TPowerChoice::Max;
             p.Dongle.Power = TPowerChoice::Min;
         },
         false,
         {S::Channel, S::RemotePower, S::DonglePower}},
        {"newer firmware without a file is only checked",
         [](TProfile& p, TPairSettings&, TPlanned&) { p.Remote.Firmware->P = 8; },
         false,
         {}},
        {"newer firmware with files, remote first",
         [](TProfile& p, TPairSettings&, TPlanned&) {
             // Remote P goes from 7 to 8 and dongle F goes from 1 to 2, so both profile versions
             // are newer. With a file for each, the remote is programmed before the dongle.
             p.Remote.Firmware->P = 8;
             p.Remote.FirmwareFile = "unit.ecu";
             p.Dongle.Firmware->F = 2;
             p.Dongle.FirmwareFile = "dongle.ecu";
         },
         false,
         {S::RemoteFirmware, S::DongleFirmware}},
        {"an older profile never programs a newer unit",
         [](TProfile& p, TPairSettings&, TPlanned&) {
             // An H of 2 against the pair's 3 makes the profile older, so no firmware step is
             // planned even though a file is given.
             p.Remote.Firmware->H = 2;
             p.Remote.FirmwareFile = "unit.ecu";
         },
         false,
         {}},
        {"a plan names and addresses the remote unit",
         [](TProfile&, TPairSettings&, TPlanned& planned) {
             // Only the name differs, so only RemoteName is planned. An address equal to the
             // pair's gives no address step.
             planned.Name = "PUMP-1";
             planned.Address = 0x2001; // as it is already
         },
         false,
         {S::RemoteName}},
        {"a PIN given is set",
         [](TProfile& p, TPairSettings&, TPlanned&) { p.Pin = true; },
         true,
         {S::PinChange}},
        {"a PIN on the pair that the profile lacks is removed",
         [](TProfile&, TPairSettings& pair, TPlanned&) { pair.Remote.Pin = true; },
         false,
         {S::PinRemoval}},
    };
    // Each case works on fresh copies, so one case's edits cannot leak into the next.
    for (const TCase& c : cases) {
        TProfile profile = same;
        TPairSettings target = pair;
        TPlanned planned;
        c.Change(profile, target, planned);
        EXPECT_EQ(PlanProfile(profile, target, planned, c.PinGiven), c.Steps) << c.What;
    }
    // Without a remote, even a default-constructed profile yields no step at all.
    TPairSettings alone = pair;
    alone.HasRemote = false;
    EXPECT_TRUE(PlanProfile(TProfile{}, alone, {}, false).empty());
}

TEST(Profile, PlanNumbersNamesAndAddresses) {
    // The plan has the pattern "PUMP-{n}{n}", first address 0x2100 and first number 7. Number 7
    // puts 7 at each {n} to give "PUMP-77", at address 0x2100 + (7 - 7). Number 9 gives 0x2102.
    const TNumberingPlan plan{"PUMP-{n}{n}", 0x2100, 7};
    const TPlanned seventh = PlanFor(plan, 7);
    EXPECT_EQ(seventh.Name, "PUMP-77");
    EXPECT_EQ(seventh.Address, 0x2100);
    EXPECT_EQ(PlanFor(plan, 9).Address, 0x2102);
    // Numbering up to 99 fits, since "PUMP-9999" is nine characters. At 100 the name "PUMP-100100"
    // is eleven characters.
    EXPECT_FALSE(CheckPlan(plan, 99));
    // Past nine characters, or past the addresses the devices take, is refused.
    EXPECT_EQ(CheckPlan(plan, 100), TMessage::Failure(TText::ProfilePlanName));
    // From 0xFFFD, two units take 0xFFFD and 0xFFFE and pass. A third would take 0xFFFF, which is
    // refused.
    EXPECT_EQ(CheckPlan({"", 0xFFFD, 1}, 2), TMessage{});
    EXPECT_EQ(CheckPlan({"", 0xFFFD, 1}, 3), TMessage::Failure(TText::AddressRange));
    EXPECT_EQ(CheckPlan({"No.{n}", std::nullopt, 1}, 1), TMessage::Failure(TText::ProfilePlanName));
    EXPECT_EQ(CheckPlan({"   ", std::nullopt, 1}, 1), TMessage::Failure(TText::ProfilePlanName));
    // A default plan sets neither a name nor an address.
    const TPlanned none = PlanFor({}, 3);
    EXPECT_FALSE(none.Name || none.Address);
}

TEST(Profile, FirmwareOrderAndStepValues) {
    // IsOlder ranks the first field above all others, then the second, then the fourth before the
    // third. So {3, 0, 9, 2} is older than {3, 0, 0, 3}, and equal versions are never older.
    EXPECT_TRUE(IsOlder({3, 0, 7, 2}, {3, 0, 8, 2}));
    EXPECT_TRUE(IsOlder({3, 0, 9, 2}, {3, 0, 0, 3})); // M before P
    EXPECT_TRUE(IsOlder({2, 9, 9, 9}, {3, 0, 0, 0}));
    EXPECT_FALSE(IsOlder({3, 0, 7, 2}, {3, 0, 7, 2}));

    const TPairSettings pair = Pair();
    // ProfileStepValue renders the pair's current value: the channel in decimal, the address in
    // hex with 0x, the power as its choice name, and an absent PIN as "none".
    EXPECT_EQ(ProfileStepValue(TProfileStep::Channel, pair), "5");
    EXPECT_EQ(ProfileStepValue(TProfileStep::RemoteAddress, pair), "0x2001");
    EXPECT_EQ(ProfileStepValue(TProfileStep::RemotePower, pair), "default");
    EXPECT_EQ(ProfileStepValue(TProfileStep::PinChange, pair), "none");
    TPlanned planned;
    planned.Address = 0x2100;
    // ProfileStepTarget renders what the step will set. An address comes from the plan, and a PIN
    // change reads "set".
    EXPECT_EQ(ProfileStepTarget(TProfileStep::RemoteAddress, TProfile{}, planned), "0x2100");
    EXPECT_EQ(ProfileStepTarget(TProfileStep::PinChange, TProfile{}, planned), "set");
}

} // namespace
