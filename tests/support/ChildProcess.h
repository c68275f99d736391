// Other programs for the tests (the command line, the simulator, a second instance of the tool, a
// program that takes a lock). Standard output and error are collected; the environment is the
// test's, with changes.
#pragma once

#include <csignal>
#include <string>
#include <sys/types.h>
#include <vector>

namespace qortest {

struct TChildRun {
    int Status = -1; // exit status; -1 when the program did not exit normally
    std::string Out;
    std::string Err;
    std::string All() const { return Out + Err; }
};

// NAME=VALUE entries replace or add variables; "NAME" alone removes one.
using TEnvironment = std::vector<std::string>;

// Runs a program to its end. `input` goes to its standard input, which is then closed.
TChildRun RunProgram(const std::vector<std::string>& argv, const std::string& input = {},
                     const TEnvironment& changes = {});

// A program left running in the background, standard input at its end, its output discarded
// or, with `captureOutput`, its standard output kept for ReadUntil; stopped (SIGTERM, then
// reaped) when the object goes.
class TBackgroundProgram {
public:
    explicit TBackgroundProgram(const std::vector<std::string>& argv,
                                const TEnvironment& changes = {}, bool captureOutput = false);
    ~TBackgroundProgram();
    TBackgroundProgram(const TBackgroundProgram&) = delete;
    TBackgroundProgram& operator=(const TBackgroundProgram&) = delete;

    bool Started() const { return Pid > 0; }
    // Captured output up to and including the first line that holds `text`; empty when the
    // output ends first or stays quiet for `timeoutMs`.
    std::string ReadUntil(const std::string& text, int timeoutMs = 10000);
    // Sends `signal` (0: none, the program ends by itself) and reaps it. The exit status, -1 when
    // it did not exit normally or was not running.
    int Stop(int signal = SIGTERM);

private:
    pid_t Pid = -1;
    int Output = -1;
};

} // namespace qortest
