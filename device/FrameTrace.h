// The frames a line sends and receives, for a trace of the exchanges (the command line's
// --trace). The device layer only reports them; a front end shows them.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

enum class TTraceDirection : std::uint8_t {
    Sent,     // one write
    Received, // the bytes read for one request, until the exchange ended
    Dropped,  // bytes read and thrown away while waiting for a quiet line (a late reply)
};

struct TTraceFrame {
    TTraceDirection Direction = TTraceDirection::Sent;
    std::chrono::steady_clock::time_point Time; // when the write began, or the first byte came
    std::string Line;                           // "FTDI SIM00001", "COM3"
    std::vector<std::uint8_t> Bytes;
    // Bytes after those that were not shown: the frame carried a secret (a PIN).
    std::size_t Withheld = 0;
};

using TFrameObserver = std::function<void(const TTraceFrame&)>;

// The observer of every line in the process; an empty one turns the trace off. It is called on
// the thread that exchanges with the line, in the order of the bytes on that line.
void SetFrameObserver(TFrameObserver observer);
