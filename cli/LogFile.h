// A log of JSON lines, appended to: a line when a run starts, then one per link tick, per hop, per
// change of the link and (for a survey) per scan, each written out at once so that a night's log
// survives whatever ends the program. Only a regular file is written; the first write that fails
// ends the log, and the file keeps only whole lines.
#pragma once

#include "ChannelSurvey.h"
#include "LinkTick.h"
#include "Output.h"
#include "OutputFile.h"

#include <string>

#include <cstdint>

namespace cli {

class TLogFile {
public:
    // An empty path logs nothing. Nothing is opened yet.
    explicit TLogFile(std::string path);

    // Whether the file may be written, before the dongle is touched; Error() says why not.
    bool Check();
    // Opens the file for appending once the run can start, and writes the line that starts the
    // run of `command`.
    bool Open(const std::string& command);
    // Every line so far was written whole.
    bool Ok() const { return Path.empty() || static_cast<bool>(File.Failure()); }
    std::string Error() const;
    // Flushes the log to the disk; false when that, or an earlier write, failed.
    bool Close();

    // `ms` since the start of the run; each line also has the wall-clock time. Nothing more is
    // written after a failure.
    void Tick(std::int64_t ms, const TLinkTick& tick);
    void Scan(std::int64_t ms, const TEnergyScan& scan);
    // The dongle went away or came back: `event` holds its "ms" and what happened.
    void Dongle(const TJson& event);

private:
    void Write(std::int64_t ms, TJson line);
    std::string Path;
    qorline::TAppendFile File;
    qorline::TOutputCheck Checked;
};

} // namespace cli
