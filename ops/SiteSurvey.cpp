/*
 * Logs link ticks and energy scans into a TSurveyLog. TSiteSurvey::Step interleaves them: a tick
 * once NextTickMs has passed, otherwise one scan while the dongle is open, otherwise only the wait
 * until the next tick. LastHopCount and Search are kept between ticks and passed to RunLinkTick
 * each time.
 */
#include "SiteSurvey.h"

void RecordLinkTick(TSurveyLog& log, const TLinkTick& tick, std::int64_t ms) {
    // The dongle away: a tick nobody answered.
    if (!tick.Open) {
        log.AddLinkSample({ms, false, 0, 0, -1, false});
        return;
    }
    const bool connected = tick.Connected && tick.Answered;
    log.AddLinkSample({ms, connected, connected ? tick.Quality : 0, tick.Energy, tick.ChannelAfter,
                       tick.Answered});
    // The count after the last of them is the tick's.
    auto count = tick.HopCount - static_cast<std::int32_t>(tick.Hops.size());
    // With HopCount 7 and two hops, count starts at 5, and the hops are logged as 6 and 7.
    for (const TQorKiv::THopStep& hop : tick.Hops)
        log.AddHop(
            {ms, ++count, hop.From, hop.To, hop.EnergyBefore, hop.EnergyAfter, tick.Quality});
}

void RecordEnergyScan(TSurveyLog& log, const TEnergyScan& scan, std::int64_t ms) {
    if (scan.Ok)
        log.AddScan(ms, scan.Values);
    else
        log.AddFailedScan();
}

TSiteSurvey::TSiteSurvey(TQorKiv& dongle, TSurveyLog& log, TPanelRefresh refresh)
    : Dongle(dongle), Log(log), Refresh(std::move(refresh)), LastHopCount(dongle.GetHopCount()) {}

TSiteSurvey::TStep TSiteSurvey::Step(std::int64_t nowMs) {
    TStep step;
    if (nowMs >= NextTickMs) {
        step.Ticked = true;
        step.Tick = RunLinkTick(Dongle, LastHopCount, Refresh, &Search);
        RecordLinkTick(Log, step.Tick, nowMs);
        // Timed from this step, not from the last due time, so a late step never brings catch-up
        // ticks. NextTickMs starts at 0, so the first step always ticks.
        NextTickMs = nowMs + LinkTickIntervalMs;
        return step;
    }
    if (!Dongle.IsOpen()) {
        step.WaitMs = NextTickMs - nowMs;
        return step;
    }
    step.Scan = RunEnergyScan(Dongle);
    RecordEnergyScan(Log, step.Scan, nowMs);
    return step;
}
