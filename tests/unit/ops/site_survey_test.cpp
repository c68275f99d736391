// What a survey log keeps of the link status ticks: every move of the pair as a hop of its own,
// and ticks the dongle did not answer as measuring nothing.
#include "SiteSurvey.h"

#include <gtest/gtest.h>

namespace {

TEST(SiteSurveyLog, EveryMoveOfOneTickIsAHopOfItsOwnAndEachChannelLeftIsLeftForNoise) {
    // A tick whose supervision moved the pair twice: 0 to 3, loud as well, then 3 to 6.
    TLinkTick tick;
    tick.Open = tick.Answered = tick.Connected = tick.Hopped = true;
    tick.HopCount = 7;
    tick.Quality = 40;
    tick.ChannelBefore = 0;
    tick.ChannelAfter = 6;
    tick.Hops = {{0, 3, 34, 34}, {3, 6, 34, 4}};
    TSurveyLog log;
    RecordLinkTick(log, tick, 500);

    ASSERT_EQ(log.Hops().size(), 2u);
    const THopEvent& first = log.Hops()[0];
    const THopEvent& second = log.Hops()[1];
    EXPECT_EQ(std::pair(first.From, first.To), std::pair(0, 3));
    EXPECT_EQ(std::pair(second.From, second.To), std::pair(3, 6));
    EXPECT_EQ(std::pair(first.HopCount, second.HopCount), std::pair(6, 7));
    EXPECT_EQ(std::pair(first.EnergyBefore, second.EnergyAfter), std::pair(34, 4));
    EXPECT_EQ(ChannelsLeftForNoise(log.Hops(), 500), (std::vector<std::int32_t>{0, 3}));
    EXPECT_EQ(log.PresentChannel(), 6);
}

TEST(SiteSurveyLog, ATickTheDongleDidNotAnswerIsNoConnectedTick) {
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
    // A tick while the dongle is away (closed) is one nobody answered.
    tick.Open = false;
    RecordLinkTick(log, tick, 300);
    EXPECT_EQ(log.LinkSummary().Ticks, 3);
    EXPECT_EQ(log.LinkSummary().UnansweredTicks, 2);
    EXPECT_FALSE(log.LinkSamples().back().Answered);
}

} // namespace
