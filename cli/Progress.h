// Progress of long work on stderr: a bar redrawn in place when stderr is a terminal, plain lines
// otherwise. And the interrupt that stops long work the way the window's stop buttons do.
#pragma once

#include <QString>

#include <array>
#include <csignal>

namespace cli {

class TProgress {
public:
    explicit TProgress(QString title);
    ~TProgress();
    TProgress(const TProgress&) = delete;
    TProgress& operator=(const TProgress&) = delete;

    // done of total (total 0: no bar, only the label). On a terminal the bar is redrawn; otherwise
    // a line is written whenever the label changes.
    void Update(long done, long total, const QString& label);
    // Takes the bar off the terminal.
    void Finish();

private:
    QString Title;
    QString LastLabel;
    bool Terminal;
    bool Drawn = false;
};

// While one exists, SIGINT, SIGTERM, SIGHUP and SIGPIPE set a flag instead of ending the program
// in the middle of an exchange. Long work looks at the flag between its steps and stops where the
// devices are as they were (a scan puts the channel back; a reprogramming run stops only before
// anything was sent), a change in progress finishes, and the program exits with what it did. A
// write to a closed pipe (`scan 2>&1 | head -3`) then fails instead of ending the program.
class TInterrupt {
public:
    TInterrupt();
    ~TInterrupt();
    TInterrupt(const TInterrupt&) = delete;
    TInterrupt& operator=(const TInterrupt&) = delete;

    static bool Requested();

private:
    static constexpr std::array<int, 4> Signals = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};
    std::array<struct sigaction, Signals.size()> Old{};
};

} // namespace cli
