// Scan statistics and the recommended channel against scan sets computed by hand.
#include "ScanStatistics.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <map>
#include <string>

namespace {

// A scan with every channel at `base` and the listed channels at their own values.
TScanValues Scan(std::uint8_t base, std::initializer_list<std::pair<int, std::uint8_t>> loud = {}) {
    TScanValues values;
    values.fill(base);
    for (const auto& [channel, value] : loud)
        values[static_cast<std::size_t>(channel)] = value;
    return values;
}

TEST(ScanStatistics, HopValueIsTheScanValueOfTheHopThreshold) {
    // 22 above the noise floor is -72 dBm, which a scan reports as 95 - 72.
    EXPECT_EQ(ScanHopValue(22), 23);
    EXPECT_EQ(ScanHopValue(HopThresholdDefault), 23);
    EXPECT_EQ(ScanHopValue(1), 2);
}

struct TStatsCase {
    std::string Name;
    std::vector<TScanValues> Scans;
    std::int32_t Threshold;
    // Expected per listed channel; every other channel is given by `Rest`.
    std::map<int, TChannelStats> Channels;
    TChannelStats Rest;
};

class StatisticsCases : public testing::TestWithParam<TStatsCase> {};

TEST_P(StatisticsCases, MatchTheHandComputedTable) {
    const TStatsCase& c = GetParam();
    const TChannelTable table = ScanStatisticsOf(c.Scans, c.Threshold);
    for (int i = 0; i < ChannelCount; ++i) {
        SCOPED_TRACE("channel " + std::to_string(i));
        const auto listed = c.Channels.find(i);
        const TChannelStats& want = listed == c.Channels.end() ? c.Rest : listed->second;
        const TChannelStats& got = table[static_cast<std::size_t>(i)];
        EXPECT_EQ(got.Min, want.Min);
        EXPECT_DOUBLE_EQ(got.Mean, want.Mean);
        EXPECT_EQ(got.Max, want.Max);
        EXPECT_DOUBLE_EQ(got.BusyShare, want.BusyShare);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, StatisticsCases,
    testing::Values(
        TStatsCase{"NoScansAllZero", {}, 22, {}, {0, 0, 0, 0}},
        TStatsCase{"OneQuietScan", {Scan(1)}, 22, {}, {1, 1, 1, 0}},
        // Channel 3: 10 then 30; 30 is at or above 23, 10 is not.
        TStatsCase{"TwoScansOneLoudChannel",
                   {Scan(1, {{3, 10}}), Scan(1, {{3, 30}})},
                   22,
                   {{3, {10, 20, 30, 0.5}}},
                   {1, 1, 1, 0}},
        // The hop value itself counts as busy, one below does not.
        TStatsCase{
            "AtTheHopValue",
            {Scan(22, {{0, 23}}), Scan(22, {{0, 22}}), Scan(22, {{0, 23}}), Scan(22, {{0, 40}})},
            22,
            {{0, {22, 27, 40, 0.75}}},
            {22, 22, 22, 0}},
        // No supervision: nothing is busy however loud.
        TStatsCase{"ThresholdOff", {Scan(90), Scan(95)}, 0, {}, {90, 92.5, 95, 0}},
        // A reply byte above 95 wraps to a large value; it is taken as the analyzer shows it.
        TStatsCase{"WrappedValue",
                   {Scan(1, {{15, 251}}), Scan(1, {{15, 1}})},
                   22,
                   {{15, {1, 126, 251, 0.5}}},
                   {1, 1, 1, 0}}),
    [](const auto& info) { return info.param.Name; });

TEST(ScanStatistics, AddingOneByOneEqualsTheWholeSetAndClearStartsAgain) {
    TScanStatistics statistics(22);
    statistics.Add(Scan(5, {{2, 40}}));
    statistics.Add(Scan(7));
    EXPECT_EQ(statistics.Scans(), 2);
    EXPECT_EQ(statistics.Channel(2), (TChannelStats{7, 23.5, 40, 0.5}));
    EXPECT_EQ(statistics.Channel(0), (TChannelStats{5, 6, 7, 0}));
    EXPECT_EQ(statistics.Channel(16), TChannelStats{}); // no such channel
    statistics.Clear();
    EXPECT_EQ(statistics.Scans(), 0);
    EXPECT_EQ(statistics.HopThreshold(), 22);
    statistics.Add(Scan(3));
    EXPECT_EQ(statistics.Channel(2), (TChannelStats{3, 3, 3, 0}));
}

struct TAdviceCase {
    std::string Name;
    std::vector<TScanValues> Scans;
    std::int32_t Present;
    std::vector<std::int32_t> Left;
    std::int32_t Recommended;
    std::map<int, double> Loads; // some loads, by hand
};

class AdviceCases : public testing::TestWithParam<TAdviceCase> {};

TEST_P(AdviceCases, FollowTheStatedRule) {
    const TAdviceCase& c = GetParam();
    TScanStatistics statistics(22);
    for (const TScanValues& scan : c.Scans)
        statistics.Add(scan);
    const TChannelAdvice advice =
        RecommendChannel(statistics.Channels(), statistics.Scans(), c.Present, c.Left);
    EXPECT_EQ(advice.Recommended, c.Recommended);
    for (const auto& [channel, load] : c.Loads)
        EXPECT_DOUBLE_EQ(advice.Load[static_cast<std::size_t>(channel)], load) << channel;
    for (int i = 0; i < ChannelCount; ++i) {
        const bool left = std::find(c.Left.begin(), c.Left.end(), i) != c.Left.end();
        EXPECT_EQ(advice.Excluded[static_cast<std::size_t>(i)], left) << i;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, AdviceCases,
    testing::Values(
        TAdviceCase{"NoScansNoAdvice", {}, 5, {}, -1, {}},
        // All equal: the lowest channel.
        TAdviceCase{"AllQuietLowestChannel", {Scan(1)}, 5, {}, 0, {{0, 1}, {15, 1}}},
        // Channel 3 at mean 20: (2*20+1+1)/4 on it, (2*1+20+1)/4 beside it.
        TAdviceCase{"NeighboursOfANoisyChannelCarryAQuarter",
                    {Scan(1, {{3, 10}}), Scan(1, {{3, 30}})},
                    -1,
                    {},
                    0,
                    {{3, 10.5}, {2, 5.75}, {4, 5.75}, {5, 1}}},
        // Channel 7 is the quietest alone (4) but sits between 20s: (8+20+20)/4 = 12; channel 12
        // at 6 among 6s: 6; the rest at 30.
        TAdviceCase{"NeighboursDecide",
                    {Scan(30, {{6, 20}, {7, 4}, {8, 20}, {11, 6}, {12, 6}, {13, 6}})},
                    7,
                    {},
                    12,
                    {{7, 12}, {12, 6}, {11, 12}, {13, 12}}},
        // An end channel counts itself for the missing neighbour: (2*3+3+10)/4 and (2*2+10+2)/4.
        TAdviceCase{"EndChannels",
                    {Scan(10, {{0, 3}, {15, 2}})},
                    -1,
                    {},
                    15,
                    {{0, 4.75}, {15, 4}, {1, 8.25}}},
        // Left for noise: never recommended, even when it is the quietest.
        TAdviceCase{"LeftChannelIsSkipped", {Scan(1)}, 1, {0}, 1, {}},
        TAdviceCase{"LeftChannelsAndOutOfRangeOnes",
                    {Scan(10, {{4, 1}, {5, 1}, {6, 1}})},
                    5,
                    {5, 17, -1},
                    4,
                    {}},
        TAdviceCase{"EveryChannelLeft",
                    {Scan(1)},
                    0,
                    {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15},
                    -1,
                    {}},
        // Equal loads of 20 everywhere: channels 0 and 1 were at or above the hop value half the
        // time, so their neighbourhood is busier; channel 3 is the first with none nearby.
        TAdviceCase{"EqualLoadsLowerBusyShareWins",
                    {Scan(20, {{0, 10}, {1, 10}}), Scan(20, {{0, 30}, {1, 30}})},
                    -1,
                    {},
                    3,
                    {{0, 20}, {1, 20}, {3, 20}}},
        // Equal loads and no busy scan: the lower peak wins.
        TAdviceCase{"EqualLoadsLowerPeakWins",
                    {Scan(20, {{0, 18}, {1, 18}, {2, 18}}), Scan(20, {{0, 22}, {1, 22}, {2, 22}})},
                    -1,
                    {},
                    3,
                    {}}),
    [](const auto& info) { return info.param.Name; });

TEST(ScanStatistics, PresentChannelIsMarkedWhenItIsAChannel) {
    const TChannelTable table = ScanStatisticsOf({Scan(1)}, 22);
    EXPECT_EQ(RecommendChannel(table, 1, 5, {}).Present, 5);
    EXPECT_EQ(RecommendChannel(table, 1, -1, {}).Present, -1);
    EXPECT_EQ(RecommendChannel(table, 1, 16, {}).Present, -1);
    // The present channel may well be the one to keep.
    EXPECT_EQ(RecommendChannel(table, 1, 0, {}).Recommended, 0);
}

TEST(ScanStatistics, ChannelsLeftForNoiseWithinTheWindow) {
    const std::vector<THopEvent> hops = {
        {1'000, 1, 5, 8, 30, 2, 40},    // too old at 400 s
        {200'000, 2, 8, 11, 31, 2, 40}, // 200 s before
        {399'000, 3, 11, 8, 30, 2, 40}, // just before
        {400'000, 4, 8, 14, 30, 2, 40}, // at the moment: counts, 8 only once
        {500'000, 5, 14, 2, 30, 2, 40}, // after the moment asked about
    };
    EXPECT_EQ(ChannelsLeftForNoise(hops, 400'000), (std::vector<std::int32_t>{8, 11}));
    EXPECT_EQ(ChannelsLeftForNoise(hops, 400'000, 1'000), (std::vector<std::int32_t>{11, 8}));
    EXPECT_TRUE(ChannelsLeftForNoise({}, 400'000).empty());
    EXPECT_EQ(LeftForNoiseWindowMs, 300'000);
}

} // namespace
