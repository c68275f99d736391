// Progress of long work on stderr: a bar redrawn in place when stderr is a terminal, plain lines
// otherwise. TInterrupt (Console.h) stops long work the way the window's stop buttons do.
#pragma once

#include "Console.h"

#include <string>

namespace cli {

class TProgress {
public:
    explicit TProgress(std::string title);
    ~TProgress();
    TProgress(const TProgress&) = delete;
    TProgress& operator=(const TProgress&) = delete;

    // done of total (total 0: no bar, only the label). On a terminal the bar is redrawn; otherwise
    // a line is written whenever the label changes.
    void Update(long done, long total, const std::string& label);
    // Takes the bar off the terminal.
    void Finish();

private:
    std::string Title;
    std::string LastLabel;
    bool Terminal;
    bool Drawn = false;
};

} // namespace cli
