// The survey log: scans into statistics and a bounded waterfall, ticks into a bounded history
// that keeps its whole span, hops, and the advice that leaves out channels hopped off lately.
#include "SurveyLog.h"

#include <gtest/gtest.h>

namespace {

TScanValues Flat(std::uint8_t value) {
    TScanValues values;
    values.fill(value);
    return values;
}

TEST(SurveyLog, WaterfallKeepsTheLastRowsStatisticsEveryScan) {
    TSurveyLog log(22);
    const std::size_t total = TSurveyLog::WaterfallRows + 20;
    for (std::size_t i = 0; i < total; ++i)
        log.AddScan(Flat(static_cast<std::uint8_t>(i % 200)));
    log.AddFailedScan();
    ASSERT_EQ(log.Waterfall().size(), TSurveyLog::WaterfallRows);
    EXPECT_EQ(log.Waterfall().front()[0], 20); // the first 20 went
    EXPECT_EQ(log.Waterfall().back()[0], (total - 1) % 200);
    EXPECT_EQ(log.Statistics().Scans(), static_cast<std::int64_t>(total));
    EXPECT_EQ(log.Statistics().Channel(0).Max, 199);
    EXPECT_EQ(log.FailedScans(), 1);

    log.AddLinkSample({0, true, 40, 2, 5});
    log.ClearScans();
    EXPECT_TRUE(log.Waterfall().empty());
    EXPECT_EQ(log.Statistics().Scans(), 0);
    EXPECT_EQ(log.FailedScans(), 0);
    EXPECT_EQ(log.LinkSummary().Ticks, 1); // the link stays
}

TEST(SurveyLog, LinkHistoryHalvesItsStepAndKeepsTheWholeSpan) {
    TSurveyLog log;
    const std::int64_t ticks = 3 * static_cast<std::int64_t>(TSurveyLog::LinkSamplesMax);
    for (std::int64_t i = 0; i < ticks; ++i)
        log.AddLinkSample({i * 100, i % 2 == 0, static_cast<std::int32_t>((i / 2) % 2 * 48), 1, 5});
    const auto& samples = log.LinkSamples();
    EXPECT_LE(samples.size(), TSurveyLog::LinkSamplesMax);
    EXPECT_GE(samples.size(), TSurveyLog::LinkSamplesMax / 2);
    EXPECT_EQ(samples.front().Ms, 0);
    EXPECT_GE(samples.back().Ms, (ticks - 4) * 100); // the end is still there
    // Evenly spaced: one step everywhere.
    const std::int64_t step = samples[1].Ms - samples[0].Ms;
    EXPECT_EQ(step, 400);
    for (std::size_t i = 1; i < samples.size(); ++i)
        ASSERT_EQ(samples[i].Ms - samples[i - 1].Ms, step) << i;
    // The summary counts every tick, kept or not: qualities 0 and 48 in turn while connected.
    const TLinkSummary link = log.LinkSummary();
    EXPECT_EQ(link.Ticks, ticks);
    EXPECT_EQ(link.ConnectedTicks, ticks / 2);
    EXPECT_EQ(link.QualityMin, 0);
    EXPECT_EQ(link.QualityMax, 48);
    EXPECT_DOUBLE_EQ(link.QualityMean, 24);
    EXPECT_EQ(log.PresentChannel(), 5);
}

TEST(SurveyLog, AdviceLeavesOutTheChannelHoppedOffAndMarksThePresentOne) {
    TSurveyLog log;
    TScanValues scan = Flat(1);
    scan[9] = 40; // the interferer the pair fled
    log.AddScan(scan);
    EXPECT_EQ(log.Advice(0).Recommended, 0);
    log.AddLinkSample({100, true, 40, 30, 0});
    log.AddHop({100, 1, 0, 3, 30, 2, 40});
    log.AddLinkSample({200, true, 40, 2, 3});
    const TChannelAdvice advice = log.Advice(200);
    EXPECT_EQ(advice.Present, 3);
    EXPECT_TRUE(advice.Excluded[0]);
    EXPECT_EQ(advice.Recommended, 1);
    // Minutes later channel 0 is welcome again.
    EXPECT_EQ(log.Advice(100 + LeftForNoiseWindowMs + 1).Recommended, 0);
    ASSERT_EQ(log.Hops().size(), 1u);
    EXPECT_EQ(log.Hops()[0].EnergyBefore, 30);
}

TEST(SurveyLog, HopsBeyondTheBoundDropTheOldest) {
    TSurveyLog log;
    for (std::size_t i = 0; i < TSurveyLog::HopsMax + 3; ++i)
        log.AddHop(
            {static_cast<std::int64_t>(i), static_cast<std::int32_t>(i + 1), 1, 4, 30, 1, 40});
    EXPECT_EQ(log.Hops().size(), TSurveyLog::HopsMax);
    EXPECT_EQ(log.Hops().front().HopCount, 4);
    EXPECT_EQ(log.HopsDropped(), 3);
}

} // namespace
