// The statistics of a run of scans as the command line shows them: a table and the recommended
// channel in text, the same in JSON, and scans as CSV rows.
#pragma once

#include "ChannelSurvey.h"
#include "Output.h"
#include "ScanStatistics.h"

#include <string>

namespace cli {

std::string CsvHeader();
std::string CsvRow(long index, const TEnergyScan& scan);

// The table and the recommended channel; the JSON form is StatisticsJson (ServiceReport.h).
void PrintStatistics(TOutput& out, const TScanStatistics& statistics, const TChannelAdvice& advice);

} // namespace cli
