// Progress of long work on stderr: a bar redrawn in place when stderr is a terminal, plain lines
// otherwise. And the interrupt that stops long work the way the window's stop buttons do.
#pragma once

#include <QString>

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

// While one exists, SIGINT and SIGTERM set a flag instead of ending the program, so the work
// stops at its next step and reports what it has done; or, for work that must not be cut short
// (a firmware transfer), they are ignored.
class TInterrupt {
public:
    enum class TMode { Stop, Ignore };
    explicit TInterrupt(TMode mode = TMode::Stop);
    ~TInterrupt();
    TInterrupt(const TInterrupt&) = delete;
    TInterrupt& operator=(const TInterrupt&) = delete;

    static bool Requested();

private:
    struct sigaction OldInt {};
    struct sigaction OldTerm {};
};

} // namespace cli
