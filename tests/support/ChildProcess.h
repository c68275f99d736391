// Other programs for the tests (the command line, the simulator, a second instance of the tool, a
// program that takes a lock). Standard output and error are collected; the environment is the
// test's, with changes.
#pragma once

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

// A program left running in the background, its output discarded; stopped (SIGTERM, then
// reaped) when the object goes.
class TBackgroundProgram {
public:
    explicit TBackgroundProgram(const std::vector<std::string>& argv,
                                const TEnvironment& changes = {});
    ~TBackgroundProgram();
    TBackgroundProgram(const TBackgroundProgram&) = delete;
    TBackgroundProgram& operator=(const TBackgroundProgram&) = delete;

    bool Started() const { return Pid > 0; }
    void Stop();

private:
    pid_t Pid = -1;
};

} // namespace qortest
