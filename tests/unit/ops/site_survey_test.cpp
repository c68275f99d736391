// What a survey log keeps of the link status ticks: every move of the pair as a hop of its own,
// and ticks the dongle did not answer as measuring nothing.
#include "ScriptedDongle.h"
#include "SiteSurvey.h"

namespace {

using namespace qortest;

class SiteSurveyLog : public ScriptedDongle {
protected:
    PairModel model;

    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(Start(model.handler()));
        Connect(0);
    }
};

TEST_F(SiteSurveyLog, EveryMoveOfOneTickIsAHopOfItsOwnAndEachChannelLeftIsLeftForNoise) {
    // Loud on 0 and on 3, where the first scan sends the pair; the second scan sends it to 6.
    model.energy = [this] { return model.dongleChannel == 6 ? -90 : -60; };
    model.onFrame = [this](const Frame& f) {
        if (f.command != 41) return;
        Bytes quiet(16, 10);
        quiet[model.dongleChannel == 0 ? 3 : 6] = 60;
        model.scan = quiet;
    };
    TSurveyLog log;
    std::int32_t lastHopCount = kiv->GetHopCount();
    const TLinkTick tick = RunLinkTick(*kiv, lastHopCount, {});
    RecordLinkTick(log, tick, 500);

    ASSERT_EQ(log.Hops().size(), 2u);
    const THopEvent& first = log.Hops()[0];
    const THopEvent& second = log.Hops()[1];
    EXPECT_EQ(std::pair(first.From, first.To), std::pair(0, 3));
    EXPECT_EQ(std::pair(second.From, second.To), std::pair(3, 6));
    EXPECT_EQ(first.HopCount + 1, second.HopCount);
    EXPECT_EQ(second.HopCount, tick.HopCount);
    EXPECT_EQ(first.EnergyBefore, 34);
    EXPECT_EQ(second.EnergyAfter, 4);
    EXPECT_EQ(ChannelsLeftForNoise(log.Hops(), 500), (std::vector<std::int32_t>{0, 3}));
    EXPECT_EQ(log.PresentChannel(), 6);
}

TEST_F(SiteSurveyLog, ATickTheDongleDidNotAnswerIsNoConnectedTick) {
    TSurveyLog log;
    TLinkTick tick;
    tick.Open = true;
    tick.Connected = true; // what the record still says
    tick.Answered = false;
    tick.Quality = 0;
    tick.ChannelAfter = 4;
    RecordLinkTick(log, tick, 100);
    tick.Answered = true;
    tick.Quality = 41;
    RecordLinkTick(log, tick, 200);

    ASSERT_EQ(log.LinkSamples().size(), 2u);
    EXPECT_FALSE(log.LinkSamples()[0].Connected);
    EXPECT_FALSE(log.LinkSamples()[0].Answered);
    EXPECT_TRUE(log.LinkSamples()[1].Connected);
    const TLinkSummary link = log.LinkSummary();
    EXPECT_EQ(link.UnansweredTicks, 1);
    EXPECT_EQ(link.ConnectedTicks, 1);
    EXPECT_EQ(link.QualityMin, 41);
    // A closed dongle's tick is no tick of the link at all.
    tick.Open = false;
    RecordLinkTick(log, tick, 300);
    EXPECT_EQ(log.LinkSummary().Ticks, 2);
}

} // namespace
