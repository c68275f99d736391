// qorkiv-sim as a background process: no terminal, standard input at end of file, controlled
// through its socket, cleaned up on SIGTERM.
#include "ChildProcess.h"
#include "PtyPeer.h"

#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

class Process {
public:
    explicit Process(std::vector<std::string> args) {
        int out[2];
        if (::pipe2(out, O_CLOEXEC) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        out_ = out[0];
    }
    ~Process() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        if (out_ >= 0) ::close(out_);
    }
    // Output up to and including the first line that contains `text` (empty at end of output).
    std::string readUntil(const std::string& text) {
        std::string seen;
        char c;
        for (;;) {
            pollfd p{out_, POLLIN, 0};
            if (::poll(&p, 1, 10000) <= 0 || ::read(out_, &c, 1) != 1) return "";
            seen.push_back(c);
            if (c == '\n' && seen.find(text) != std::string::npos) return seen;
        }
    }
    int stop(int signal) {
        if (signal) ::kill(pid_, signal);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    bool started() const { return pid_ > 0; }

private:
    pid_t pid_ = -1;
    int out_ = -1;
};

std::string Ask(const std::string& socketPath, const std::string& line) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", socketPath.c_str());
    std::string reply;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
        ::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size())) {
        // Our end closed for writing: the simulator answers, then closes the connection.
        ::shutdown(fd, SHUT_WR);
        char buf[4096];
        pollfd p{fd, POLLIN, 0};
        while (::poll(&p, 1, 10000) > 0) {
            const ssize_t n = ::read(fd, buf, sizeof buf);
            if (n <= 0) break;
            reply.append(buf, static_cast<std::size_t>(n));
        }
    }
    ::close(fd);
    return reply;
}

TEST(Executable, RunsInTheBackgroundAndCleansUpOnSigterm) {
    qortest::TempRegistry registry;
    Process sim({QORKIV_SIM_PATH, "--registry", registry.dir(), "--no-pacing", "--quiet"});
    ASSERT_TRUE(sim.started());
    const std::string banner = sim.readUntil("control socket");
    ASSERT_NE(banner, "");
    EXPECT_NE(banner.find("dongle at /dev/pts/"), std::string::npos);
    EXPECT_NE(banner.find("(\"Wireless Port\")"), std::string::npos);
    EXPECT_TRUE(std::filesystem::exists(registry.dir() + "/dongle.port"));
    const std::string socketPath = registry.dir() + "/qorkiv-sim.sock";
    // Standard input is at its end from the start: still running and answering.
    const std::string status = Ask(socketPath, "status\n");
    EXPECT_EQ(status.rfind("ok\ndongle: \"Gateway\"", 0), 0u) << status;
    EXPECT_EQ(Ask(socketPath, "set unit2 channel=5\n"), "ok\n");
    EXPECT_EQ(Ask(socketPath, "fail dongle command 12 lose nth=3\n"), "ok\n");
    EXPECT_EQ(Ask(socketPath, "usb latency=16\n"), "ok latency=16 packet=62\n");
    // A mistake gets its reason; the simulator runs on.
    EXPECT_EQ(Ask(socketPath, "fault dongle garbage 100000000\n").rfind("error: N is 1 to 4096", 0),
              0u);
    EXPECT_EQ(Ask(socketPath, "status\n").rfind("ok\n", 0), 0u);
    EXPECT_EQ(sim.stop(SIGTERM), 0);
    EXPECT_TRUE(std::filesystem::is_empty(registry.dir()));
}

TEST(Executable, QuitOverTheSocketStopsIt) {
    qortest::TempRegistry registry;
    Process sim({QORKIV_SIM_PATH, "--registry", registry.dir(), "--no-pacing", "--quiet"});
    ASSERT_NE(sim.readUntil("control socket"), "");
    // A second simulator on the same registry would take the first one's files.
    Process second({QORKIV_SIM_PATH, "--registry", registry.dir(), "--no-pacing", "--quiet"});
    EXPECT_EQ(second.stop(0), 1); // it ends by itself
    EXPECT_EQ(Ask(registry.dir() + "/qorkiv-sim.sock", "quit\n"), "ok bye\n");
    EXPECT_NE(sim.readUntil("stopped"), "");
    EXPECT_TRUE(std::filesystem::is_empty(registry.dir()));
}

TEST(Executable, RefusesMistakenOptionsAndStartsNothing) {
    qortest::TempRegistry registry;
    const std::string sim = QORKIV_SIM_PATH;
    const std::string firmware = registry.dir() + "/firmware";
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        // Not a registry named --no-pacing.
        {{sim, "--registry", "--no-pacing"}, "--registry needs a value, not the option"},
        {{sim, "--registry", registry.dir(), "--write-firmware", ""}, "--write-firmware needs"},
        {{sim, "--registry", registry.dir(), "--seed", "-1"}, "--seed takes 0 to 4294967295"},
        {{sim, "--registry", registry.dir(), "--seed", "4294967296"}, "--seed takes 0 to"},
        {{sim, "--write-firmware", firmware, "--records", "-5"}, "--records takes 1 to 100000"},
        {{sim, "--registry", registry.dir(), "--scenario", "/dev/zero"}, "not a regular file"},
        {{sim, "--registry", registry.dir(), "--scenario", registry.dir()}, "a directory"},
    };
    for (const auto& [args, expected] : cases) {
        const qortest::TChildRun run = qortest::RunProgram(args);
        EXPECT_EQ(run.Status, 2) << expected;
        EXPECT_EQ(run.Out, "") << expected;
        EXPECT_NE(run.Err.find(expected), std::string::npos) << run.Err;
    }
    EXPECT_TRUE(std::filesystem::is_empty(registry.dir()));
    EXPECT_FALSE(std::filesystem::exists("--no-pacing"));
}

} // namespace
