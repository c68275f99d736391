// The dongle coming and going during monitor, survey and report: the watch over the session's
// dongle (ops/DongleWatch.h), with one line said for each change and its event for JSON and logs.
#pragma once

#include "DongleWatch.h"
#include "Session.h"

#include <cstdint>
#include <optional>

namespace cli {

class TReplug {
public:
    TReplug(TDongleSession& session, TOutput& out);

    // Serves the watch (arrivals, a due open) and, after the exchanges of a step, looks whether
    // the line has gone. A change is printed once, at `ms` since the start of the run, and
    // returned as an event ("dongle": "unplugged", "opened" or "not opened", with the reason).
    std::optional<TJson> Service(std::int64_t ms);
    std::optional<TJson> LineChecked(std::int64_t ms);

    bool Open() const { return Watch.State() == TDongleState::Open; }
    // Reports, as a failure, that the dongle is away at the end of the run.
    void ReportAway();

private:
    std::optional<TJson> Said(TDongleWatch::TChange change, std::int64_t ms);

    TDongleSession& Session;
    TOutput& Out;
    TDongleWatch Watch;
};

} // namespace cli
