// What a site survey gathered: the statistics of its energy scans, the last few hundred scans
// for a waterfall, the link status ticks and the supervision's hops. Both front ends fill one
// (the window from its analyzer and its status timer, the command line from its survey) and
// build the service report from it. Bounded however long it runs.
#pragma once

#include "ScanStatistics.h"

#include <cstdint>
#include <deque>
#include <vector>

// A link status tick as the log keeps it.
struct TLinkSample {
    std::int64_t Ms = 0; // since the start of the log
    bool Connected = false;
    std::int32_t Quality = 0; // above the noise floor; 0 when not connected
    std::int32_t Energy = 0;  // the supervision's LinkEnergy
    std::int32_t Channel = -1;
    bool operator==(const TLinkSample&) const = default;
};

// A time the dongle was away from the tool: unplugged, until it was opened again.
struct TDongleAway {
    std::int64_t FromMs = 0;
    std::int64_t ToMs = -1; // -1: still away at the end
    bool operator==(const TDongleAway&) const = default;
};

// The link quality over every tick of connected time.
struct TLinkSummary {
    std::int64_t Ticks = 0;
    std::int64_t ConnectedTicks = 0;
    std::int32_t QualityMin = 0;
    double QualityMean = 0;
    std::int32_t QualityMax = 0;
};

class TSurveyLog {
public:
    static constexpr std::size_t WaterfallRows = 300;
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

    void AddScan(const TScanValues& values);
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
    // The last scans, oldest first.
    const std::deque<TScanValues>& Waterfall() const { return Rows; }
    const std::vector<TLinkSample>& LinkSamples() const { return Samples; }
    TLinkSummary LinkSummary() const { return Link; }
    const std::vector<THopEvent>& Hops() const { return HopList; }
    std::int64_t HopsDropped() const { return DroppedHops; }
    const std::vector<TDongleAway>& DongleAway() const { return Away; }
    // The pair's channel at the last tick; -1 before any.
    std::int32_t PresentChannel() const { return Present; }

    // The recommendation at `nowMs` (since the start), excluding the channels hopped off in
    // the last LeftForNoiseWindowMs.
    TChannelAdvice Advice(std::int64_t nowMs) const;

private:
    TScanStatistics Scans;
    std::int64_t Failed = 0;
    std::deque<TScanValues> Rows;
    std::vector<TLinkSample> Samples;
    std::int64_t Stride = 1;
    TLinkSummary Link;
    double QualitySum = 0;
    std::vector<THopEvent> HopList;
    std::int64_t DroppedHops = 0;
    std::vector<TDongleAway> Away;
    std::int32_t Present = -1;
};
