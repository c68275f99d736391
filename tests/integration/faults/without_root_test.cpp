// Nothing in the tool needs root: an ordinary user runs the simulator, reads both devices with
// the command line and reprograms the dongle, on terminals and a registry of their own. Run by
// root, the test drops to the unprivileged user "nobody" for every program it starts; run by
// anyone else, the whole suite already shows it.
#include "ChildProcess.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>
#include <unistd.h>

namespace {

using namespace qortest;
using namespace std::chrono_literals;

constexpr const char* Nobody = "65534";

std::vector<std::string> AsNobody(std::vector<std::string> argv) {
    argv.insert(argv.begin(), {"setpriv", std::string("--reuid=") + Nobody,
                               std::string("--regid=") + Nobody, "--clear-groups"});
    return argv;
}

TEST(WithoutRoot, AnOrdinaryUserReadsAndReprogramsTheDevices) {
    if (::geteuid() != 0) GTEST_SKIP() << "not root: every test of the suite runs without root";
    if (RunProgram({"setpriv", "--version"}).Status != 0) GTEST_SKIP() << "no setpriv(1)";

    char pattern[] = "/tmp/qorkiv-user-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const std::filesystem::path home = pattern;
    ASSERT_EQ(::chown(pattern, 65534, 65534), 0);
    const std::string registry = (home / "registry").string();
    const std::string firmware = (home / "firmware").string();
    const TEnvironment env = {"QORKIV_DEVICE_DIR=" + registry, "QORKIV_REAL_PORTS=0",
                              "HOME=" + home.string(), "XDG_RUNTIME_DIR"};

    // The user runs copies in their own folder, laid out as the build tree is (the driver
    // library in ../lib): the build tree itself may lie where nobody may enter, as a clone in
    // /root does.
    std::filesystem::create_directories(home / "bin");
    std::filesystem::create_directories(home / "lib");
    const std::string sim = (home / "bin/qorkiv-sim").string();
    const std::string cli = (home / "bin/qorkiv-cli").string();
    std::filesystem::copy_file(QORKIV_SIM, sim);
    std::filesystem::copy_file(QORKIV_CLI, cli);
    std::filesystem::copy_file(QORKIV_DRIVER, home / "lib/libqorftd2xx.so");

    const TChildRun files =
        RunProgram(AsNobody({sim, "--write-firmware", firmware, "--records", "8"}), {}, env);
    ASSERT_EQ(files.Status, 0) << files.All();
    {
        TBackgroundProgram simulator(
            AsNobody({sim, "--registry", registry, "--no-pacing", "--quiet"}), env);
        ASSERT_TRUE(simulator.Started());
        for (int i = 0; i < 500 && !std::filesystem::exists(registry + "/unit3.port"); ++i)
            std::this_thread::sleep_for(10ms);
        ASSERT_TRUE(std::filesystem::exists(registry + "/unit3.port"));

        const TChildRun info = RunProgram(AsNobody({cli, "info"}), {}, env);
        EXPECT_EQ(info.Status, 0) << info.All();
        EXPECT_NE(info.Out.find("Linked:            yes"), std::string::npos) << info.Out;

        const TChildRun program = RunProgram(
            AsNobody({cli, "program", "dongle", firmware + "/dongle-firmware.ecu"}), {}, env);
        EXPECT_EQ(program.Status, 0) << program.All();
        EXPECT_NE(program.Out.find("Programming successful."), std::string::npos) << program.Out;
    }
    std::filesystem::remove_all(home);
}

} // namespace
