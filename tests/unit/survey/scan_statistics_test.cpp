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

void PrintTo(const TStatsCase& c, std::ostream* out) {
    *out << c.Name;
}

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

// `count` scans at `base` with the listed channels at their own values, and `loud` of them (the
// first ones) with `burstChannel` at `burst` as well.
std::vector<TScanValues> Scans(std::size_t count, std::uint8_t base,
                               std::initializer_list<std::pair<int, std::uint8_t>> steady,
                               int burstChannel = -1, std::uint8_t burst = 0,
                               std::size_t loud = 0) {
    std::vector<TScanValues> scans(count, Scan(base, steady));
    for (std::size_t i = 0; i < loud && i < count && burstChannel >= 0; ++i)
        scans[i][static_cast<std::size_t>(burstChannel)] = burst;
    return scans;
}

// Jitter of the noise floor: values 0 to 2 about 1, a few thousandths apart in the mean.
std::vector<TScanValues> Jittery() {
    std::vector<TScanValues> scans(500, Scan(1));
    for (std::size_t i = 0; i < 3; ++i)
        scans[i * 100][11] = 0; // channel 11: 0.994
    scans[7][14] = 0;           // channel 14: 0.998
    return scans;
}

struct TAdviceCase {
    std::string Name;
    std::vector<TScanValues> Scans;
    std::int32_t Present;
    std::vector<std::int32_t> Left;
    std::int32_t Recommended;
    bool Keep;
    TNoAdvice Why;
    std::vector<std::int32_t> Best;
    std::map<int, double> Loads; // some loads, by hand
};

void PrintTo(const TAdviceCase& c, std::ostream* out) {
    *out << c.Name;
}

class AdviceCases : public testing::TestWithParam<TAdviceCase> {};

TEST_P(AdviceCases, FollowTheStatedRule) {
    const TAdviceCase& c = GetParam();
    TScanStatistics statistics(22);
    for (const TScanValues& scan : c.Scans)
        statistics.Add(scan);
    const TChannelAdvice advice =
        RecommendChannel(statistics.Channels(), statistics.Scans(), c.Present, c.Left);
    EXPECT_EQ(advice.Recommended, c.Recommended);
    EXPECT_EQ(advice.Keep, c.Keep);
    EXPECT_EQ(advice.Why, c.Why);
    EXPECT_EQ(advice.Best, c.Best);
    for (const auto& [channel, load] : c.Loads)
        EXPECT_DOUBLE_EQ(advice.Load[static_cast<std::size_t>(channel)], load) << channel;
    for (int i = 0; i < ChannelCount; ++i) {
        const bool left = std::find(c.Left.begin(), c.Left.end(), i) != c.Left.end();
        EXPECT_EQ(advice.Excluded[static_cast<std::size_t>(i)], left) << i;
    }
}

constexpr auto None = TNoAdvice::None;

INSTANTIATE_TEST_SUITE_P(
    Table, AdviceCases,
    testing::Values(
        TAdviceCase{"NoScansNoAdvice", {}, 5, {}, -1, false, TNoAdvice::NoScans, {}, {}},
        // Equal channels: the pair stays where it is; without a pair, the lowest channels.
        TAdviceCase{"EqualChannelsKeepThePresentOne",
                    {Scan(1)},
                    5,
                    {},
                    5,
                    true,
                    None,
                    {5, 0, 1},
                    {{0, 1}, {15, 1}}},
        TAdviceCase{
            "EqualChannelsWithoutAPairTheLowest", {Scan(1)}, -1, {}, 0, false, None, {0, 1, 2}, {}},
        // The floor's jitter makes no channel better than another.
        TAdviceCase{
            "JitterKeepsThePresentChannel", Jittery(), 14, {}, 14, true, None, {14, 0, 1}, {}},
        TAdviceCase{
            "JitterWithoutAPairTheLowest", Jittery(), -1, {}, 0, false, None, {0, 1, 2}, {}},
        // Quiet on average, but at -50 dBm in 10 % of the scans: the supervision would hop off
        // within a second. Its neighbours carry a quarter of its low mean.
        TAdviceCase{"BurstyChannelIsNeverUsable",
                    Scans(20, 10, {{3, 1}}, 3, 45, 2),
                    5,
                    {},
                    5,
                    true,
                    None,
                    {5, 2, 4},
                    {{3, (2 * 5.4 + 20) / 4}, {2, (20 + 10 + 5.4) / 4}}},
        TAdviceCase{"BurstyChannelWithoutAPair",
                    Scans(20, 10, {{3, 1}}, 3, 45, 2),
                    -1,
                    {},
                    2,
                    false,
                    None,
                    {2, 4, 0},
                    {}},
        // A busy share of 0.5 % (usable) loses to none, however low its load.
        TAdviceCase{"ALowerShareBeatsALowerLoad",
                    Scans(1000, 10, {{8, 1}, {12, 6}, {13, 6}, {14, 6}}, 8, 40, 5),
                    8,
                    {},
                    13,
                    false,
                    None,
                    {13, 12, 14},
                    {{13, 6}, {12, 7}}},
        // More than the margin quieter: move. Within it: stay.
        TAdviceCase{"ALowerLoadBeyondTheMarginMoves",
                    {Scan(20, {{10, 1}, {11, 1}, {12, 1}})},
                    5,
                    {},
                    11,
                    false,
                    None,
                    {11, 10, 12},
                    {{11, 1}, {10, 5.75}}},
        TAdviceCase{"ALowerLoadWithinTheMarginKeeps",
                    {Scan(10, {{11, 8}})},
                    5,
                    {},
                    5,
                    true,
                    None,
                    {5, 11, 0},
                    {{11, 9}, {10, 9.5}, {5, 10}}},
        // Channel 3 at mean 20 (busy half the time): (2*20+1+1)/4 on it, (2*1+20+1)/4 beside it.
        TAdviceCase{"NeighboursOfANoisyChannelCarryAQuarter",
                    {Scan(1, {{3, 10}}), Scan(1, {{3, 30}})},
                    -1,
                    {},
                    0,
                    false,
                    None,
                    {0, 1, 5},
                    {{3, 10.5}, {2, 5.75}, {4, 5.75}, {5, 1}}},
        // Channel 7 is the quietest alone (4) but sits between 20s: (8+20+20)/4 = 12; channel 12
        // at 6 among 6s: 6; the rest at 30 is above the hop level in every scan.
        TAdviceCase{"NeighboursDecide",
                    {Scan(30, {{6, 20}, {7, 4}, {8, 20}, {11, 6}, {12, 6}, {13, 6}})},
                    7,
                    {},
                    12,
                    false,
                    None,
                    {12, 7, 11},
                    {{7, 12}, {12, 6}, {11, 12}, {13, 12}}},
        // An end channel counts itself for the missing neighbour: (2*3+3+10)/4 and (2*2+10+2)/4.
        TAdviceCase{"EndChannels",
                    {Scan(10, {{0, 3}, {15, 2}})},
                    -1,
                    {},
                    15,
                    false,
                    None,
                    {15, 0, 1},
                    {{0, 4.75}, {15, 4}, {1, 8.25}}},
        // 1 % of the scans at the hop level is still usable; 2 % is not.
        TAdviceCase{"OneScanInAHundredIsUsable",
                    Scans(100, 35, {{3, 1}}, 3, 23, 1),
                    5,
                    {},
                    3,
                    false,
                    None,
                    {3},
                    {}},
        TAdviceCase{"TwoScansInAHundredAreNot",
                    Scans(100, 35, {{3, 1}}, 3, 23, 2),
                    5,
                    {},
                    -1,
                    false,
                    TNoAdvice::AllBusy,
                    {},
                    {}},
        TAdviceCase{
            "EveryChannelBusy", {Scan(35)}, 5, {}, -1, false, TNoAdvice::AllBusy, {}, {{5, 35}}},
        // Left for noise: never recommended, even when it is the quietest or the present one.
        TAdviceCase{"LeftChannelIsSkipped", {Scan(1)}, 1, {0}, 1, true, None, {1, 2, 3}, {}},
        TAdviceCase{
            "PresentChannelLeftIsNotKept", {Scan(1)}, 4, {4}, 0, false, None, {0, 1, 2}, {}},
        TAdviceCase{"LeftChannelsAndOutOfRangeOnes",
                    {Scan(10, {{4, 1}, {5, 1}, {6, 1}})},
                    -1,
                    {5, 17, -1},
                    4,
                    false,
                    None,
                    {4, 6, 3},
                    {}},
        TAdviceCase{"EveryChannelLeft",
                    {Scan(1)},
                    0,
                    {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15},
                    -1,
                    false,
                    TNoAdvice::AllLeftForNoise,
                    {},
                    {}},
        // The quiet channels were left, the others are busy: nothing is usable for the first.
        TAdviceCase{"QuietOnesLeftTheRestBusy",
                    {Scan(35, {{2, 1}, {3, 1}})},
                    5,
                    {2, 3},
                    -1,
                    false,
                    TNoAdvice::AllLeftForNoise,
                    {},
                    {}}),
    [](const auto& info) { return info.param.Name; });

TEST(ScanStatistics, PresentChannelIsMarkedWhenItIsAChannel) {
    const TChannelTable table = ScanStatisticsOf({Scan(1)}, 22);
    EXPECT_EQ(RecommendChannel(table, 1, 5, {}).Present, 5);
    EXPECT_EQ(RecommendChannel(table, 1, -1, {}).Present, -1);
    EXPECT_EQ(RecommendChannel(table, 1, 16, {}).Present, -1);
    EXPECT_TRUE(RecommendChannel(table, 1, 0, {}).Keep);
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
