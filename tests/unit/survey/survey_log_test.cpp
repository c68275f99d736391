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

TEST(SurveyLog, WaterfallCoversTheWholeRunThinnedToFitAndKeepsEveryBurst) {
    TSurveyLog log(22);
    const std::int64_t total = 3 * static_cast<std::int64_t>(TSurveyLog::WaterfallRowsMax) + 5;
    const std::int64_t burst = 777; // the only scan with channel 3 loud
    const std::uint64_t revision = log.WaterfallRevision();
    for (std::int64_t i = 0; i < total; ++i) {
        TScanValues values = Flat(1);
        if (i == burst) values[3] = 40;
        log.AddScan(1000 + 10 * i, values);
    }
    log.AddFailedScan();
    EXPECT_EQ(log.Statistics().Scans(), total);
    EXPECT_EQ(log.FailedScans(), 1);
    EXPECT_EQ(log.FirstScanMs(), 1000);
    EXPECT_EQ(log.LastScanMs(), 1000 + 10 * (total - 1));

    const std::vector<TWaterfallRow>& rows = log.Waterfall();
    EXPECT_LE(rows.size(), TSurveyLog::WaterfallRowsMax);
    EXPECT_GT(rows.size(), TSurveyLog::WaterfallRowsMax / 2);
    EXPECT_GT(log.WaterfallRevision(), revision);
    // From the first scan to the last, each scan in one row, rows in order.
    EXPECT_EQ(rows.front().Ms, 1000);
    EXPECT_EQ(rows.back().LastMs, log.LastScanMs());
    std::int64_t scans = 0;
    int loudRows = 0;
    for (std::size_t r = 0; r < rows.size(); ++r) {
        scans += rows[r].Scans;
        if (r > 0) {
            EXPECT_GT(rows[r].Ms, rows[r - 1].LastMs) << r;
        }
        if (rows[r].Values[3] == 40) {
            ++loudRows;
            EXPECT_LE(rows[r].Ms, 1000 + 10 * burst);
            EXPECT_GE(rows[r].LastMs, 1000 + 10 * burst);
        }
        EXPECT_EQ(rows[r].Values[0], 1);
    }
    EXPECT_EQ(scans, total);
    EXPECT_EQ(loudRows, 1) << "a burst is kept, in its own row only";

    log.AddLinkSample({0, true, 40, 2, 5});
    log.ClearScans();
    EXPECT_TRUE(log.Waterfall().empty());
    EXPECT_EQ(log.Statistics().Scans(), 0);
    EXPECT_EQ(log.FailedScans(), 0);
    EXPECT_EQ(log.FirstScanMs(), -1);
    EXPECT_EQ(log.LinkSummary().Ticks, 1); // the link stays
    // A new run fills one row a scan again.
    log.AddScan(5, Flat(2));
    log.AddScan(6, Flat(3));
    EXPECT_EQ(log.Waterfall().size(), 2u);
}

TEST(SurveyLog, TicksAfterAPauseOrWithoutAnAnswerMeasureNothing) {
    TSurveyLog log;
    for (std::int64_t ms = 0; ms <= 1000; ms += 100)
        log.AddLinkSample({ms, true, 40, 2, 5});
    // The status timer was stopped for four seconds; then one tick the dongle did not answer.
    log.AddLinkSample({5000, true, 42, 2, 5});
    log.AddLinkSample({5100, false, 0, 0, 5, false});
    log.AddLinkSample({5200, true, 44, 2, 5});
    const auto& samples = log.LinkSamples();
    ASSERT_EQ(samples.size(), 14u);
    EXPECT_FALSE(samples[10].AfterGap);
    EXPECT_TRUE(samples[11].AfterGap);
    EXPECT_TRUE(LinkJoined(samples[9], samples[10]));
    EXPECT_FALSE(LinkJoined(samples[10], samples[11]));
    EXPECT_FALSE(LinkJoined(samples[11], samples[12]));
    EXPECT_FALSE(LinkJoined(samples[12], samples[13]));
    const TLinkSummary link = log.LinkSummary();
    EXPECT_EQ(link.Ticks, 14);
    EXPECT_EQ(link.ConnectedTicks, 13);
    EXPECT_EQ(link.UnansweredTicks, 1);
    EXPECT_EQ(link.QualityMax, 44);
    EXPECT_EQ(link.FirstMs, 0);
    EXPECT_EQ(link.LastMs, 5200);
    EXPECT_EQ(link.MeasuredMs, 1000 + 200);
}

TEST(SurveyLog, AGapStaysMarkedWhenTheTickAfterItIsThinnedAway) {
    TSurveyLog log;
    const std::int64_t ticks = 3 * static_cast<std::int64_t>(TSurveyLog::LinkSamplesMax);
    // The pause falls before an odd tick, which the first halving drops.
    const std::int64_t afterPause = 2 * static_cast<std::int64_t>(TSurveyLog::LinkSamplesMax) + 3;
    std::int64_t ms = 0;
    for (std::int64_t i = 0; i < ticks; ++i) {
        ms += i == afterPause ? 60'000 : 100;
        log.AddLinkSample({ms, true, 40, 2, 5});
    }
    int gaps = 0;
    const auto& samples = log.LinkSamples();
    for (std::size_t i = 1; i < samples.size(); ++i)
        if (!LinkJoined(samples[i - 1], samples[i])) {
            ++gaps;
            EXPECT_GT(samples[i].Ms - samples[i - 1].Ms, 60'000) << i;
        }
    EXPECT_EQ(gaps, 1);
    EXPECT_EQ(log.LinkSummary().MeasuredMs, (ticks - 2) * 100);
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
    log.AddScan(0, scan);
    EXPECT_EQ(log.Advice(0).Recommended, 0);
    log.AddLinkSample({100, true, 40, 30, 0});
    log.AddHop({100, 1, 0, 3, 30, 2, 40});
    log.AddLinkSample({200, true, 40, 2, 3});
    const TChannelAdvice advice = log.Advice(200);
    EXPECT_EQ(advice.Present, 3);
    EXPECT_TRUE(advice.Excluded[0]);
    EXPECT_EQ(advice.Best, (std::vector<std::int32_t>{3, 1, 2}));
    // Minutes later channel 0 is welcome again.
    EXPECT_EQ(log.Advice(100 + LeftForNoiseWindowMs + 1).Best,
              (std::vector<std::int32_t>{3, 0, 1}));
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
