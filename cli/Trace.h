// --trace: every frame the tool sends and receives, on standard error, as it happens.
#pragma once

#include "FrameTrace.h"

#include <chrono>
#include <string>

namespace cli {

// One line of the trace: "trace", the seconds since `start`, the line, ">" sent, "<" received
// or "x" dropped, the bytes in hexadecimal, and how many more a secret withheld.
std::string TraceLine(const TTraceFrame& frame, std::chrono::steady_clock::time_point start);

// Writes the trace for its lifetime.
class TTrace {
public:
    TTrace();
    ~TTrace();
    TTrace(const TTrace&) = delete;
    TTrace& operator=(const TTrace&) = delete;
};

} // namespace cli
