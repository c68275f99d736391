// Runs qorkiv-cli as a child process with the test's environment and collects what it wrote.
#pragma once

#include <QJsonObject>

#include <string>
#include <vector>

namespace clitest {

struct TRun {
    int Status = -1; // exit status; -1 when it did not exit normally
    std::string Out;
    std::string Err;

    // stdout as one JSON document; an empty object (and a test failure) when it is not one.
    QJsonObject Json() const;
    std::string All() const { return Out + Err; }
};

// `input` is written to the child's standard input, which is then closed.
TRun RunCli(const std::vector<std::string>& args, const std::string& input = {});

} // namespace clitest
