// The installed tree, staged with DESTDIR under the prefix the package uses: every file where the
// system looks for it, the programs' versions, the driver library found through the programs'
// run path (not the build tree's), the manual pages made from the help texts, and the shell
// completion reading the installed command line.
#include "ChildProcess.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using qortest::RunProgram;
using qortest::TChildRun;

namespace {

const std::string Prefix = "/usr";

class InstallTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        char pattern[] = "/tmp/qorkiv-install-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        Stage = new fs::path(pattern);
        const TChildRun run =
            RunProgram({QORKIV_CMAKE, "--install", QORKIV_BUILD_DIR, "--prefix", Prefix}, {},
                       {"DESTDIR=" + Stage->string()});
        ASSERT_EQ(run.Status, 0) << run.All();
    }
    static void TearDownTestSuite() {
        if (Stage == nullptr) return;
        std::error_code ignored;
        fs::remove_all(*Stage, ignored);
        delete Stage;
        Stage = nullptr;
    }

    static fs::path Installed(const std::string& relative) {
        return *Stage / (Prefix.substr(1) + "/" + relative);
    }
    static std::string Program(const std::string& name) { return Installed("bin/" + name); }

    // No display and no platform choice: --version and --help must not need either.
    static TChildRun Run(const std::vector<std::string>& argv, qortest::TEnvironment env = {}) {
        env.insert(env.end(), {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "QORKIV_FTD2XX"});
        return RunProgram(argv, {}, env);
    }

    static fs::path* Stage;
};

fs::path* InstallTest::Stage = nullptr;

std::string Unzipped(const fs::path& file) {
    return RunProgram({"gzip", "-dc", file.string()}).Out;
}

std::string ManEscaped(const std::string& text) {
    std::string out;
    for (char c : text)
        out += c == '-' ? std::string("\\-") : std::string(1, c);
    return out;
}

bool WaitForFile(const fs::path& file) {
    // The simulator announces its devices within milliseconds; 10 s is only for a loaded machine.
    for (int i = 0; i < 500; ++i) {
        if (fs::exists(file)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

} // namespace

TEST_F(InstallTest, FilesLandWhereTheSystemLooksForThem) {
    const std::vector<std::string> files = {
        "bin/qorkiv",
        "bin/qorkiv-cli",
        "bin/qorkiv-sim",
        std::string(QORKIV_PRIVATE_LIBDIR) + "/libqorftd2xx.so",
        "lib/udev/rules.d/70-qorkiv.rules",
        "share/applications/qorkiv.desktop",
        "share/metainfo/qorkiv.metainfo.xml",
        "share/icons/hicolor/48x48/apps/qorkiv.png",
        "share/icons/hicolor/64x64/apps/qorkiv.png",
        "share/icons/hicolor/128x128/apps/qorkiv.png",
        "share/icons/hicolor/256x256/apps/qorkiv.png",
        "share/man/man1/qorkiv.1.gz",
        "share/man/man1/qorkiv-cli.1.gz",
        "share/man/man1/qorkiv-sim.1.gz",
        "share/bash-completion/completions/qorkiv-cli",
        "share/doc/qorkiv/copyright",
        "share/doc/qorkiv/changelog.gz",
    };
    for (const std::string& file : files)
        EXPECT_TRUE(fs::is_regular_file(Installed(file))) << file;
    // Private: not in a folder the linker searches.
    EXPECT_FALSE(fs::exists(Installed(std::string(QORKIV_LIBDIR) + "/libqorftd2xx.so")));
    EXPECT_FALSE(fs::exists(Installed("lib/libqorftd2xx.so")));
    EXPECT_NE(std::string(QORKIV_PRIVATE_LIBDIR), std::string(QORKIV_LIBDIR));
}

TEST_F(InstallTest, ProgramsShowTheProjectVersion) {
    for (const std::string name : {"qorkiv", "qorkiv-cli", "qorkiv-sim"}) {
        const TChildRun run = Run({Program(name), "--version"});
        EXPECT_EQ(run.Status, 0) << name << ": " << run.All();
        EXPECT_EQ(run.Out, name + " " + QORKIV_VERSION + "\n");
    }
}

// The command line loads the driver library from the installed private folder, through its run
// path, and reads the installed simulator's devices through it.
TEST_F(InstallTest, InstalledCommandLineReadsTheInstalledSimulator) {
    const fs::path registry = *Stage / "devices";
    fs::create_directories(registry);
    qortest::TBackgroundProgram simulator(
        {Program("qorkiv-sim"), "--registry", registry.string(), "--quiet", "--no-pacing"});
    ASSERT_TRUE(simulator.Started());
    ASSERT_TRUE(WaitForFile(registry / "dongle.port"));

    const TChildRun run = Run({Program("qorkiv-cli"), "info"},
                              {"QORKIV_DEVICE_DIR=" + registry.string(), "QORKIV_REAL_PORTS=0",
                               "LD_DEBUG=files", "LD_LIBRARY_PATH"});
    EXPECT_EQ(run.Status, 0) << run.All();
    EXPECT_NE(run.Out.find("Gateway"), std::string::npos) << run.Out;
    EXPECT_NE(run.Out.find("Station-A"), std::string::npos) << run.Out;
    // The loader's trace names each library it starts: "calling init: PATH".
    std::vector<fs::path> started;
    std::istringstream trace(run.Err);
    for (std::string line; std::getline(trace, line);) {
        const std::string mark = "calling init: ";
        const auto at = line.find(mark);
        if (at != std::string::npos && line.find("libqorftd2xx.so") != std::string::npos)
            started.push_back(fs::weakly_canonical(line.substr(at + mark.size())));
    }
    const fs::path library =
        fs::weakly_canonical(Installed(std::string(QORKIV_PRIVATE_LIBDIR) + "/libqorftd2xx.so"));
    EXPECT_EQ(started, std::vector<fs::path>{library}) << run.Err;
}

// Each page is its program's help text: the NAME line of `--help` is the page's, escaped.
TEST_F(InstallTest, ManualPagesAreTheHelpTexts) {
    struct Case {
        std::string Name;
        std::vector<std::string> HelpWords;
    };
    for (const Case& c : std::vector<Case>{
             {"qorkiv", {"--help"}}, {"qorkiv-cli", {"help"}}, {"qorkiv-sim", {"--help"}}}) {
        std::vector<std::string> argv = {Program(c.Name)};
        argv.insert(argv.end(), c.HelpWords.begin(), c.HelpWords.end());
        const TChildRun help = Run(argv);
        ASSERT_EQ(help.Status, 0) << help.All();
        std::istringstream lines(help.Out);
        std::string heading, nameLine;
        std::getline(lines, heading);
        std::getline(lines, nameLine);
        ASSERT_EQ(heading, "NAME") << c.Name;
        nameLine.erase(0, nameLine.find_first_not_of(' '));

        const std::string page = Unzipped(Installed("share/man/man1/" + c.Name + ".1.gz"));
        EXPECT_EQ(page.rfind(".TH ", 0), 0u) << c.Name;
        EXPECT_NE(page.find(".SH NAME\n" + ManEscaped(nameLine) + "\n"), std::string::npos)
            << c.Name << ":\n"
            << page.substr(0, 400);
    }
    // Every command of the command line has its part of the page.
    const std::string page = Unzipped(Installed("share/man/man1/qorkiv-cli.1.gz"));
    for (const std::string command : {"list", "info", "set-channel", "pin", "program"})
        EXPECT_NE(page.find(".SS \"qorkiv\\-cli " + ManEscaped(command) + "\""), std::string::npos)
            << command;
}

// What bash offers after the words typed so far (the last is the one being completed).
TEST_F(InstallTest, CompletionOffersWhatTheHelpShows) {
    const fs::path firmware = *Stage / "firmware.s19";
    std::ofstream(firmware) << "S0\n";
    struct Case {
        std::vector<std::string> Words;
        std::set<std::string> Offered;
    };
    const std::vector<Case> cases = {
        {{"set-p"}, {"set-power"}},
        {{"s"},
         {"scan", "set-address", "set-channel", "set-name", "set-power", "spectrum", "survey"}},
        {{"set-power", ""}, {"local", "remote"}},
        {{"set-power", "local", ""}, {"min", "default", "max"}},
        {{"--lang", ""}, {"it", "en", "fr", "de", "es", "ru"}},
        {{"--lang", "de", "pin", ""}, {"change", "remove"}},
        {{"scan", "--f"}, {"--first"}},
        {{"scan", "--first", ""}, {}},
        {{"scan", "--first", "3", "--l"}, {"--lang", "--last"}},
        {{"help", "con"}, {"connect"}},
        {{"program", "dongle", (*Stage / "firm").string()}, {firmware.string()}},
        {{"set-name", "local", ""}, {}},
    };
    const std::string script = R"(source "$1"; shift
COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1))
_qorkiv_cli
printf '%s\n' "${COMPREPLY[@]}")";
    const std::string path = Installed("bin").string() + ":" + std::getenv("PATH");
    for (const Case& c : cases) {
        std::vector<std::string> argv = {
            "bash",
            "-c",
            script,
            "bash",
            Installed("share/bash-completion/completions/qorkiv-cli").string(),
            "qorkiv-cli"};
        argv.insert(argv.end(), c.Words.begin(), c.Words.end());
        const TChildRun run = Run(argv, {"PATH=" + path});
        std::set<std::string> offered;
        std::istringstream lines(run.Out);
        for (std::string line; std::getline(lines, line);)
            if (!line.empty()) offered.insert(line);
        std::string typed;
        for (const std::string& w : c.Words)
            typed += " '" + w + "'";
        EXPECT_EQ(run.Status, 0) << typed << ": " << run.Err;
        EXPECT_EQ(offered, c.Offered) << typed << "\n" << run.Err;
    }
}
