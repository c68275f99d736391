// The device panels' sequences: which device each one changed, the state it left the pair in
// and its message.
#include "PanelOps.h"
#include "ScriptedDongle.h"

#include <functional>

namespace {

using namespace qortest;

// A dongle and one remote unit on channel 4; the remote unit may be silent.
class PanelOps : public ScriptedDongle {
protected:
    PairModel model;

    void SetUp() override {
        model.dongleChannel = model.remoteChannel = 4;
        ASSERT_NO_FATAL_FAILURE(Start(model.handler()));
        Connect(4);
    }
};

TEST_F(PanelOps, SettingsSayWhichDeviceTookThem) {
    const TOutcome local = ChangeName(*kiv, TQorKiv::TargetDongle, "Desk", {});
    EXPECT_FALSE(local.Message);
    EXPECT_EQ(local.Changed, TDevices::Dongle);
    EXPECT_EQ(local.Pair, TPairState::Together);

    const TOutcome remote = ChangePower(*kiv, TQorKiv::TargetRemote, TPowerChoice::Max, {});
    EXPECT_FALSE(remote.Message);
    EXPECT_EQ(remote.Changed, TDevices::Remote);

    model.remoteOn = false;
    const TOutcome refused = ChangeName(*kiv, TQorKiv::TargetRemote, "Roof", {});
    EXPECT_EQ(refused.Message, TMessage::Failure(TText::RemoteNameFailed));
    EXPECT_EQ(refused.Changed, TDevices::None);
}

TEST_F(PanelOps, ChannelChangeMovesBothOrSaysWhereThePairIs) {
    const TOutcome moved = ChangeChannel(*kiv, 9, {});
    EXPECT_FALSE(moved.Message);
    EXPECT_EQ(moved.Changed, TDevices::Both);
    EXPECT_EQ(moved.Pair, TPairState::Together);
    EXPECT_EQ(model.dongleChannel, 9);
    EXPECT_EQ(model.remoteChannel, 9);

    // Outside the band nothing is sent: the pair is where it was.
    ForgetFrames();
    const TOutcome refused = ChangeChannel(*kiv, ChannelLast + 1, {});
    EXPECT_EQ(refused.Message, TMessage::Failure(TText::ChannelFailed));
    EXPECT_EQ(refused.Pair, TPairState::Together);
    EXPECT_TRUE(Frames().empty());

    // The remote unit has gone quiet: the dongle looks for it on the new channel and on the
    // old one, hears it on neither, and the record says it is lost.
    model.remoteOn = false;
    const TOutcome lost = ChangeChannel(*kiv, 2, {});
    EXPECT_EQ(lost.Message, TMessage::Failure(TText::ChannelLost));
    EXPECT_EQ(lost.Pair, TPairState::Split);
    EXPECT_EQ(kiv->Current->Connected, 0);
}

TEST_F(PanelOps, WithoutARemoteDeviceTheChannelStays) {
    kiv->Current = nullptr;
    const TOutcome outcome = ChangeChannel(*kiv, 9, {});
    EXPECT_EQ(outcome.Message, TMessage::Failure(TText::ChannelFailed));
    EXPECT_EQ(outcome.Pair, TPairState::NoRemote);
    EXPECT_TRUE(Frames().empty());
}

// What the devices would refuse, or what would leave one nameless, is refused before anything is
// sent, with the rule it breaks.
TEST_F(PanelOps, NamesAndAddressesOutsideTheRulesAreRefusedWithTheRule) {
    struct TCase {
        const char* What;
        std::function<TOutcome()> Change;
        TText Expected;
    };
    const TCase cases[] = {
        {"empty name", [&] { return ChangeName(*kiv, TQorKiv::TargetDongle, "", {}); },
         TText::NameBlank},
        {"blank name", [&] { return ChangeName(*kiv, TQorKiv::TargetRemote, "   ", {}); },
         TText::NameBlank},
        {"address 0", [&] { return ChangeAddress(*kiv, TQorKiv::TargetDongle, 0, {}); },
         TText::AddressRange},
        {"address 0xFFFF", [&] { return ChangeAddress(*kiv, TQorKiv::TargetRemote, 0xFFFF, {}); },
         TText::AddressRange},
        {"address past 16 bits",
         [&] { return ChangeAddress(*kiv, TQorKiv::TargetDongle, 0x10001, {}); },
         TText::AddressRange},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        ForgetFrames();
        const TOutcome outcome = c.Change();
        EXPECT_EQ(outcome.Message, TMessage::Failure(c.Expected));
        EXPECT_EQ(outcome.Changed, TDevices::None);
        EXPECT_TRUE(Frames().empty());
    }
    // The edges the devices take pass the rules.
    EXPECT_NE(ChangeName(*kiv, TQorKiv::TargetDongle, " a ", {}).Message.Entry, TText::NameBlank);
    for (const std::int64_t address : {1, 0xFFFE})
        EXPECT_NE(ChangeAddress(*kiv, TQorKiv::TargetDongle, address, {}).Message.Entry,
                  TText::AddressRange)
            << address;
}

TEST_F(PanelOps, PowerChoicesByIndexAndWord) {
    struct TCase {
        TPowerChoice Choice;
        std::int32_t Index;
        const char* Name;
    };
    for (const TCase& c :
         {TCase{TPowerChoice::Min, 7, "min"}, TCase{TPowerChoice::Default, 14, "default"},
          TCase{TPowerChoice::Max, 21, "max"}}) {
        EXPECT_EQ(PowerIndexOfChoice(c.Choice), c.Index);
        EXPECT_EQ(PowerChoiceOfIndex(static_cast<std::uint8_t>(c.Index)), c.Choice);
        EXPECT_EQ(PowerChoiceOfName(c.Name), c.Choice);
        EXPECT_STREQ(PowerChoiceName(c.Choice), c.Name);
    }
    EXPECT_EQ(PowerChoiceOfName("Max"), std::nullopt);
    EXPECT_EQ(PowerChoiceOfName(""), std::nullopt);
}

} // namespace
