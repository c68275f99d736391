#include "CliRunner.h"

#include <QJsonDocument>
#include <QJsonParseError>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>

extern char** environ;

namespace clitest {

namespace {

// A pipe whose ends close themselves.
struct TPipe {
    int Fd[2] = {-1, -1};
    TPipe() { EXPECT_EQ(::pipe2(Fd, O_CLOEXEC), 0); }
    ~TPipe() {
        Close(0);
        Close(1);
    }
    void Close(int end) {
        if (Fd[end] >= 0) ::close(Fd[end]);
        Fd[end] = -1;
    }
};

} // namespace

QJsonObject TRun::Json() const {
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(Out), &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << "stdout is not one JSON document:\n" << Out;
    EXPECT_TRUE(document.isObject());
    return document.object();
}

TRun RunCli(const std::vector<std::string>& args, const std::string& input) {
    TRun run;
    TPipe in, out, err;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in.Fd[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out.Fd[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err.Fd[1], 2);

    std::vector<std::string> words{QORKIV_CLI};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);

    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, QORKIV_CLI, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    EXPECT_EQ(spawned, 0) << "cannot start " << QORKIV_CLI;
    if (spawned != 0) return run;
    in.Close(0);
    out.Close(1);
    err.Close(1);

    // Small inputs fit the pipe; the child reads them when it wants.
    if (!input.empty()) {
        EXPECT_EQ(::write(in.Fd[1], input.data(), input.size()),
                  static_cast<ssize_t>(input.size()));
    }
    in.Close(1);

    std::array<pollfd, 2> fds{{{out.Fd[0], POLLIN, 0}, {err.Fd[0], POLLIN, 0}}};
    std::array<std::string*, 2> sinks{&run.Out, &run.Err};
    int open = 2;
    while (open > 0) {
        if (::poll(fds.data(), fds.size(), -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        for (std::size_t i = 0; i < fds.size(); ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            char buffer[4096];
            const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                sinks[i]->append(buffer, static_cast<std::size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                fds[i].fd = -1;
                --open;
            }
        }
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    run.Status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

} // namespace clitest
