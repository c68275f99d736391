// The service report a technician leaves behind or mails: one self-contained HTML page (the
// pictures drawn here as SVG and embedded) and the same content as JSON. Both front ends fill a
// TServiceReport from their dongle and their survey log and write it with these functions.
#pragma once

#include "QorKiv.h"
#include "SurveyLog.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <optional>

struct TServiceReport {
    QString Tool;    // the program that wrote it
    QString Version; // its version
    QDateTime Created;
    QStringList Ports; // what the device layer lists, one line each
    // The devices as last read; no PIN is ever part of a record.
    std::optional<TLocalDevice> Local;
    std::optional<TRemoteDevice> Remote;
    std::int64_t DurationMs = 0; // how long the survey ran
    bool Interrupted = false;    // stopped before its time
    TSurveyLog Log;
};

// The tool's version as the build sets it.
QString ToolVersion();
// Ports and devices as `dongle` shows them now (no exchange), the log, the time.
TServiceReport CollectServiceReport(const QString& tool, TQorKiv& dongle, const TSurveyLog& log,
                                    std::int64_t durationMs);

QString ServiceReportHtml(const TServiceReport& report);
QJsonObject ServiceReportJson(const TServiceReport& report);
// Writes the page; false with the reason when it cannot.
bool SaveServiceReport(const TServiceReport& report, const QString& path, QString* error);

// The table of the statistics with the recommendation: scans, hop value, per channel min, mean,
// max, busy share, load and whether it is left out; the present and recommended channels.
QJsonObject StatisticsJson(const TScanStatistics& statistics, const TChannelAdvice& advice);
// The hop log, each with the reason "noise" (the supervision moves the pair for nothing else).
QJsonArray HopsJson(const std::vector<THopEvent>& hops);
QJsonObject LinkSummaryJson(const TLinkSummary& link);
// "present", "recommended", "left for noise", as they apply to a channel, joined by commas.
QString ChannelNote(const TChannelAdvice& advice, int channel);

// The pictures, as SVG documents.
QString StatisticsSvg(const TScanStatistics& statistics, const TChannelAdvice& advice);
QString WaterfallSvg(const std::deque<TScanValues>& rows);
QString LinkQualitySvg(const std::vector<TLinkSample>& samples, const std::vector<THopEvent>& hops,
                       std::int64_t durationMs);
