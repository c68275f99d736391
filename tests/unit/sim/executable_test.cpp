// qorkiv-sim as a background process: no terminal, standard input at end of file, controlled
// through its socket, cleaned up on SIGTERM.
#include "ChildProcess.h"
#include "PtyPeer.h"

#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// Sends one control line over the simulator's Unix socket and returns everything it answers. The
// result is empty if connecting or writing fails. A path longer than sun_path is cut short by
// snprintf.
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
        // Each wait allows 10 s. The loop ends at end of stream, on a read error or when a wait
        // times out, and returns whatever arrived.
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
    qortest::TBackgroundProgram sim(
        {QORKIV_SIM_PATH, "--registry", registry.dir(), "--no-pacing", "--quiet"}, {}, true);
    ASSERT_TRUE(sim.Started());
    // ReadUntil returns the output up to the marker, or an empty string if the marker never
    // appears.
    const std::string banner = sim.ReadUntil("control socket");
    ASSERT_NE(banner, "");
    EXPECT_NE(banner.find("dongle at /dev/pts/"), std::string::npos);
    EXPECT_NE(banner.find("(\"Wireless Port\")"), std::string::npos);
    EXPECT_TRUE(std::filesystem::exists(registry.dir() + "/dongle.port"));
    const std::string socketPath = registry.dir() + "/qorkiv-sim.sock";
    // Standard input is at its end from the start: still running and answering.
    const std::string status = Ask(socketPath, "status\n");
    // rfind(prefix, 0) == 0 checks that the reply begins with the prefix.
    EXPECT_EQ(status.rfind("ok\ndongle: \"Gateway\"", 0), 0u) << status;
    EXPECT_EQ(Ask(socketPath, "set unit2 channel=5\n"), "ok\n");
    EXPECT_EQ(Ask(socketPath, "fail dongle command 12 lose nth=3\n"), "ok\n");
    // The latency setting is echoed back along with the packet size.
    EXPECT_EQ(Ask(socketPath, "usb latency=16\n"), "ok latency=16 packet=62\n");
    // A mistake gets its reason; the simulator runs on.
    EXPECT_EQ(Ask(socketPath, "fault dongle garbage 100000000\n").rfind("error: N is 1 to 4096", 0),
              0u);
    EXPECT_EQ(Ask(socketPath, "status\n").rfind("ok\n", 0), 0u);
    // SIGTERM must end the program with status 0, and the empty directory shows it removed its
    // port files and its socket.
    EXPECT_EQ(sim.Stop(SIGTERM), 0);
    EXPECT_TRUE(std::filesystem::is_empty(registry.dir()));
}

TEST(Executable, QuitOverTheSocketStopsIt) {
    qortest::TempRegistry registry;
    qortest::TBackgroundProgram sim(
        {QORKIV_SIM_PATH, "--registry", registry.dir(), "--no-pacing", "--quiet"}, {}, true);
    ASSERT_NE(sim.ReadUntil("control socket"), "");
    // A second simulator on the same registry would take the first one's files.
    qortest::TBackgroundProgram second(
        {QORKIV_SIM_PATH, "--registry", registry.dir(), "--no-pacing", "--quiet"}, {}, true);
    // Status 1 sets the second instance apart from the status 2 given for refused options.
    EXPECT_EQ(second.Stop(0), 1); // it ends by itself
    // Quit is acknowledged with "ok bye" before the first instance prints "stopped" and clears the
    // directory.
    EXPECT_EQ(Ask(registry.dir() + "/qorkiv-sim.sock", "quit\n"), "ok bye\n");
    EXPECT_NE(sim.ReadUntil("stopped"), "");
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
    // Each bad command line must exit with status 2, print nothing on standard output and name its
    // problem on standard error.
    for (const auto& [args, expected] : cases) {
        const qortest::TChildRun run = qortest::RunProgram(args);
        EXPECT_EQ(run.Status, 2) << expected;
        EXPECT_EQ(run.Out, "") << expected;
        EXPECT_NE(run.Err.find(expected), std::string::npos) << run.Err;
    }
    EXPECT_TRUE(std::filesystem::is_empty(registry.dir()));
    // The option must not have been taken as a registry path and created in the working directory.
    EXPECT_FALSE(std::filesystem::exists("--no-pacing"));
}

} // namespace
