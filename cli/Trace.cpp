#include "Trace.h"

#include "Console.h"
#include "Output.h"
#include "TextFormat.h"

namespace cli {

std::string TraceLine(const TTraceFrame& frame, std::chrono::steady_clock::time_point start) {
    const double seconds = std::chrono::duration<double>(frame.Time - start).count();
    const char* direction = frame.Direction == TTraceDirection::Sent       ? ">"
                            : frame.Direction == TTraceDirection::Received ? "<"
                                                                           : "x";
    std::string bytes;
    bytes.reserve(frame.Bytes.size() * 3);
    for (const std::uint8_t b : frame.Bytes)
        bytes += ' ' + qorfmt::Upper(qorfmt::Padded(b, 2, '0', 16));
    if (frame.Withheld > 0) bytes += qorfmt::Arg(" (%1 more, withheld)", frame.Withheld);
    return qorfmt::Arg("trace %1 %2 %3%4", qorfmt::Fixed(seconds, 4), frame.Line, direction, bytes);
}

TTrace::TTrace() {
    // On a terminal a progress bar may stand on the line: it goes, and comes back at its next
    // step below the trace.
    const std::string clearLine = IsTerminal(2) ? "\r\x1b[K" : "";
    SetFrameObserver(
        [start = std::chrono::steady_clock::now(), clearLine](const TTraceFrame& frame) {
            WriteErr(clearLine + TraceLine(frame, start) + '\n');
        });
}

TTrace::~TTrace() {
    SetFrameObserver({});
}

} // namespace cli
