#include "SiteSurvey.h"

void RecordLinkTick(TSurveyLog& log, const TLinkTick& tick, std::int64_t ms) {
    // The dongle away: a tick nobody answered.
    if (!tick.Open) {
        log.AddLinkSample({ms, false, 0, 0, -1});
        return;
    }
    log.AddLinkSample({ms, tick.Connected, tick.Quality, tick.Energy, tick.ChannelAfter});
    if (tick.Hopped)
        log.AddHop({ms, tick.HopCount, tick.ChannelBefore, tick.ChannelAfter, tick.EnergyBefore,
                    tick.Energy, tick.Quality});
}

void RecordEnergyScan(TSurveyLog& log, const TEnergyScan& scan) {
    if (scan.Ok)
        log.AddScan(scan.Values);
    else
        log.AddFailedScan();
}

TSiteSurvey::TSiteSurvey(TQorKiv& dongle, TSurveyLog& log, TPanelRefresh refresh)
    : Dongle(dongle), Log(log), Refresh(std::move(refresh)), LastHopCount(dongle.GetHopCount()) {}

TSiteSurvey::TStep TSiteSurvey::Step(std::int64_t nowMs) {
    TStep step;
    if (nowMs >= NextTickMs) {
        step.Ticked = true;
        step.Tick = RunLinkTick(Dongle, LastHopCount, Refresh);
        RecordLinkTick(Log, step.Tick, nowMs);
        NextTickMs = nowMs + LinkTickIntervalMs;
        return step;
    }
    if (!Dongle.IsOpen()) {
        step.WaitMs = NextTickMs - nowMs;
        return step;
    }
    step.Scan = RunEnergyScan(Dongle);
    RecordEnergyScan(Log, step.Scan);
    return step;
}
