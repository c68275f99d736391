/*
 * Runs the binary at QORKIV_CLI as a child process through qortest::RunProgram and copies its exit
 * status and both output streams into a TRun. TRun::Json then parses the captured stdout and
 * records a test failure when it is not a single JSON object.
 */
#include "CliRunner.h"

#include "ChildProcess.h"

#include <QJsonDocument>
#include <QJsonParseError>

#include <gtest/gtest.h>

namespace clitest {

QJsonObject TRun::Json() const {
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(Out), &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << "stdout is not one JSON document:\n" << Out;
    EXPECT_TRUE(document.isObject());
    return document.object();
}

TRun RunCli(const std::vector<std::string>& args, const std::string& input) {
    std::vector<std::string> argv{QORKIV_CLI};
    argv.insert(argv.end(), args.begin(), args.end());
    qortest::TChildRun child = qortest::RunProgram(argv, input);
    // A status of -1 is recorded as a failure, with stderr shown, but the run is still returned so
    // the caller's own checks also report.
    EXPECT_NE(child.Status, -1) << child.Err;
    TRun run;
    run.Status = child.Status;
    run.Out = std::move(child.Out);
    run.Err = std::move(child.Err);
    return run;
}

} // namespace clitest
