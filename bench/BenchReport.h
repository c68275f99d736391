// The rows of the table `make bench` ends with. A benchmark prints its own lines as it likes
// and one row line per figure it measures:
//
//     @row|benchmark|figure|limit|ratio|target|met
//
// scripts/bench collects those lines from every benchmark and prints them as one table. The
// limit is what the line itself allows (the wire time of the bytes both ways at the line's
// rate, plus the device times the tool has to wait for) or, where a figure has no wire, the
// reference it is measured against.
#pragma once

#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>

namespace bench {

// Ten bits per byte on the wire: start, eight data bits, stop.
inline double WireSeconds(double bytes, double rate) {
    return bytes * 10.0 / rate;
}

enum class Goal {
    None,    // a figure to read, no target
    AtMost,  // ratio <= target
    AtLeast, // ratio >= target
};

inline std::string Format(const char* format, double value) {
    char buf[64];
    std::snprintf(buf, sizeof buf, format, value);
    return buf;
}

// One row; `ratio` is figure / limit in the sense the target speaks of (NaN: none).
inline void Row(const std::string& benchmark, const std::string& figure, const std::string& limit,
                double ratio, Goal goal = Goal::None, double target = 0) {
    std::string targetText = "-", met = "-";
    if (goal != Goal::None) {
        targetText = Format(goal == Goal::AtMost ? "<= %.2f" : ">= %.2f", target);
        // NaN (no figure) meets nothing.
        const bool ok = goal == Goal::AtMost ? ratio <= target : ratio >= target;
        met = ok ? "yes" : "NO";
    }
    const std::string ratioText = std::isnan(ratio) ? "-" : Format("%.3f", ratio);
    std::printf("@row|%s|%s|%s|%s|%s|%s\n", benchmark.c_str(), figure.c_str(), limit.c_str(),
                ratioText.c_str(), targetText.c_str(), met.c_str());
    std::fflush(stdout);
}

inline double SecondsSince(std::chrono::steady_clock::time_point begin) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
}

} // namespace bench
