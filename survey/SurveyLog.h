// What a site survey gathered: the statistics of its energy scans, a waterfall of the whole run,
// the link status ticks and the supervision's hops. Both front ends fill one (the window from its
// analyzer and its status timer, the command line from its survey) and build the service report
// from it. Bounded however long it runs.
#pragma once

#include "ScanStatistics.h"

#include <cstdint>
#include <vector>

// A link status tick as the log keeps it.
struct TLinkSample {
    std::int64_t Ms = 0; // since the start of the log
    bool Connected = false;
    std::int32_t Quality = 0; // above the noise floor; 0 when not connected
    std::int32_t Energy = 0;  // the supervision's LinkEnergy
    std::int32_t Channel = -1;
    bool Answered = true;  // false: the dongle did not answer, nothing was measured
    bool AfterGap = false; // set by the log: nothing was measured between the last tick and this
    bool operator==(const TLinkSample&) const = default;
};

// A time the dongle was away from the tool: unplugged, until it was opened again.
struct TDongleAway {
    std::int64_t FromMs = 0;
    std::int64_t ToMs = -1; // -1: still away at the end
    bool operator==(const TDongleAway&) const = default;
};

// A tick this long after the one before starts a new stretch: the status timer was stopped (an
// analyzer run, a dialog) and nothing was measured in between.
inline constexpr std::int64_t LinkGapMs = 1000;

// Whether a line may join two kept samples: both measured, with no gap between them. Quality
// joins only where the remote device was connected at both.
inline bool LinkJoined(const TLinkSample& before, const TLinkSample& after) {
    return !after.AfterGap && before.Answered && after.Answered;
}
inline bool QualityJoined(const TLinkSample& before, const TLinkSample& after) {
    return LinkJoined(before, after) && before.Connected && after.Connected;
}

// The link over every tick.
struct TLinkSummary {
    std::int64_t Ticks = 0;
    std::int64_t ConnectedTicks = 0;  // answered, with the remote device connected
    std::int64_t UnansweredTicks = 0; // the dongle said nothing
    std::int32_t QualityMin = 0;      // over the connected ticks
    double QualityMean = 0;
    std::int32_t QualityMax = 0;
    std::int64_t FirstMs = 0; // the first and the last tick
    std::int64_t LastMs = 0;
    std::int64_t MeasuredMs = 0; // the time between ticks, gaps left out
};

// One row of the waterfall: the highest value of each channel over the scans it stands for, so
// that a burst stays in sight however far the run is thinned.
struct TWaterfallRow {
    std::int64_t Ms = 0;     // the first scan's time
    std::int64_t LastMs = 0; // the last one's
    std::int32_t Scans = 0;
    TScanValues Values{};
    bool operator==(const TWaterfallRow&) const = default;
};

class TSurveyLog {
public:
    // Past this many rows the waterfall merges each two neighbours into one, and each row takes
    // twice as many scans from then on: the whole run stays in sight at a coarser step.
    static constexpr std::size_t WaterfallRowsMax = 512;
    // Past this many samples every other one goes and only every other tick is kept from then
    // on: a night's log keeps its whole span at a coarser step.
    static constexpr std::size_t LinkSamplesMax = 4096;
    // The oldest hops go past this many.
    static constexpr std::size_t HopsMax = 10000;
    // The oldest times away go past this many.
    static constexpr std::size_t AwayMax = 1000;

    explicit TSurveyLog(std::int32_t hopThreshold = HopThresholdDefault);

    // Wall-clock time of the start, milliseconds since 1970; the caller's to set.
    std::int64_t StartedEpochMs = 0;

    // `ms` since the start of the log, as for every entry.
    void AddScan(std::int64_t ms, const TScanValues& values);
    void AddFailedScan() { ++Failed; }
    // Forgets the scans (a new analyzer run), not the link.
    void ClearScans();
    void AddLinkSample(const TLinkSample& sample);
    void AddHop(const THopEvent& hop);
    // The dongle went away, and came back.
    void DongleGone(std::int64_t ms);
    void DongleBack(std::int64_t ms);

    const TScanStatistics& Statistics() const { return Scans; }
    std::int64_t FailedScans() const { return Failed; }
    // The first and the last successful scan; both -1 before any.
    std::int64_t FirstScanMs() const { return FirstScan; }
    std::int64_t LastScanMs() const { return LastScan; }
    // The whole run, oldest first.
    const std::vector<TWaterfallRow>& Waterfall() const { return Rows; }
    // Grows each time the rows are merged, and at ClearScans: rows already seen have changed.
    std::uint64_t WaterfallRevision() const { return Revision; }
    const std::vector<TLinkSample>& LinkSamples() const { return Samples; }
    TLinkSummary LinkSummary() const { return Link; }
    const std::vector<THopEvent>& Hops() const { return HopList; }
    std::int64_t HopsDropped() const { return DroppedHops; }
    const std::vector<TDongleAway>& DongleAway() const { return Away; }
    // The pair's channel at the last tick; -1 before any.
    std::int32_t PresentChannel() const { return Present; }

    // The recommendation at `nowMs` (since the start), excluding the channels hopped off in
    // the last LeftForNoiseWindowMs; for the pair on `present`, or where the last tick saw it.
    TChannelAdvice Advice(std::int64_t nowMs, std::int32_t present) const;
    TChannelAdvice Advice(std::int64_t nowMs) const { return Advice(nowMs, Present); }

private:
    TScanStatistics Scans;
    std::int64_t Failed = 0;
    std::int64_t FirstScan = -1;
    std::int64_t LastScan = -1;
    std::vector<TWaterfallRow> Rows;
    std::int32_t RowScans = 1; // scans a row takes
    std::uint64_t Revision = 0;
    std::vector<TLinkSample> Samples;
    std::int64_t Stride = 1;
    bool GapPending = false; // a tick left out of the history came after a gap
    TLinkSummary Link;
    double QualitySum = 0;
    std::vector<THopEvent> HopList;
    std::int64_t DroppedHops = 0;
    std::vector<TDongleAway> Away;
    std::int32_t Present = -1;
};
