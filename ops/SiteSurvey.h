// The site survey: the spectrum analyzer's scans and the link status ticks of one run, both kept
// in a TSurveyLog. The window records its analyzer's scans and its status timer's ticks with the
// two Record functions; the command line's survey steps through TSiteSurvey.
#pragma once

#include "ChannelSurvey.h"
#include "LinkTick.h"
#include "SurveyLog.h"

#include <cstdint>

// The tick's sample (a tick the dongle did not answer measured nothing), and a hop event for each
// move of the pair in it.
void RecordLinkTick(TSurveyLog& log, const TLinkTick& tick, std::int64_t ms);
// A successful scan into the statistics and the waterfall; a failed one only counted.
void RecordEnergyScan(TSurveyLog& log, const TEnergyScan& scan, std::int64_t ms);

// Scans as fast as the dongle answers, with a link tick every LinkTickIntervalMs in between, so
// the supervision goes on hopping while the analyzer looks; a remote device the supervision lost
// is looked for as the monitor does.
class TSiteSurvey {
public:
    TSiteSurvey(TQorKiv& dongle, TSurveyLog& log, TPanelRefresh refresh);

    struct TStep {
        bool Ticked = false; // this step was a tick; else a scan, or nothing (WaitMs)
        TLinkTick Tick;
        TEnergyScan Scan;
        // The dongle is closed: no scan, and the next tick is due in this long.
        std::int64_t WaitMs = 0;
    };
    // One step at `nowMs` (since the log's start): the tick when one is due, else one scan while
    // the dongle is open.
    TStep Step(std::int64_t nowMs);

private:
    TQorKiv& Dongle;
    TSurveyLog& Log;
    TPanelRefresh Refresh;
    TLinkSearch Search;
    std::int32_t LastHopCount;
    std::int64_t NextTickMs = 0;
};
