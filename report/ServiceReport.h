// The service report a technician leaves behind or mails: one self-contained HTML page (the
// pictures drawn here as SVG and embedded) in the language chosen, and the same content as JSON.
// Both front ends fill a TServiceReport from their dongle and their survey log and write it with
// these functions.
#pragma once

#include "QorKiv.h"
#include "SurveyLog.h"

#include "JsonText.h"

#include <optional>
#include <string>
#include <vector>

struct TServiceReport {
    std::string Tool;                // the program that wrote it
    std::string Version;             // its version
    std::int64_t CreatedEpochMs = 0; // shown in the local time of the machine
    int Language = 1;                // of the page (TextTable.h); the JSON's names stay as they are
    std::vector<std::string> Ports;  // what the device layer lists, one line each
    // The devices as last read; no PIN is ever part of a record.
    std::optional<TLocalDevice> Local;
    std::optional<TRemoteDevice> Remote;
    std::int64_t DurationMs = 0; // the log's time when the report was made
    std::int32_t Present = -1;   // the pair's channel; -1 without a connected remote device
    bool Interrupted = false;    // the survey stopped before its time
    TSurveyLog Log;
};

// The tool's version as the build sets it.
std::string ToolVersion();
// Ports and devices as `dongle` shows them now (no exchange), the log, the time.
TServiceReport CollectServiceReport(const std::string& tool, TQorKiv& dongle, const TSurveyLog& log,
                                    std::int64_t durationMs, int language);

std::string ServiceReportHtml(const TServiceReport& report);
// Everything but the devices, which the caller adds in the form its own device views have.
qorfmt::TJson ServiceReportJson(const TServiceReport& report);
// Writes the page to `path` (a file name as the system takes it) whole or not at all, and only
// as a regular file; false with the reason when it cannot.
bool SaveServiceReport(const TServiceReport& report, const std::string& path, std::string* error);

// The table of the statistics with the recommendation: scans, hop value, per channel min, mean,
// max, busy share, load and whether it is left out or too busy; the present and recommended
// channels, whether to keep the present one, why none is recommended, the best three.
qorfmt::TJson StatisticsJson(const TScanStatistics& statistics, const TChannelAdvice& advice);
// The hop log, each with the reason "noise" (the supervision moves the pair for nothing else).
qorfmt::TJson HopsJson(const std::vector<THopEvent>& hops);
qorfmt::TJson LinkSummaryJson(const TLinkSummary& link);
// "present", "recommended", "left for noise", "too busy", as they apply to a channel, joined by
// commas.
std::string ChannelNote(const TChannelAdvice& advice, int channel, int language);
// The recommendation in one sentence: keep, move or use a channel, or why none can be.
std::string AdviceText(const TChannelAdvice& advice, int language);
// How the channel is chosen, in a few sentences.
std::string RuleText(std::int32_t hopThreshold, int language);

// The pictures, as SVG documents. Times are shown as clock times from `startedEpochMs`.
std::string StatisticsSvg(const TScanStatistics& statistics, const TChannelAdvice& advice,
                          int language);
std::string WaterfallSvg(const std::vector<TWaterfallRow>& rows, std::int64_t startedEpochMs,
                         std::int32_t hopThreshold, int language);
std::string LinkQualitySvg(const std::vector<TLinkSample>& samples,
                           const std::vector<THopEvent>& hops, std::int64_t startedEpochMs,
                           int language);
