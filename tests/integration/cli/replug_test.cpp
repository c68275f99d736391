// monitor, survey and report while the dongle is pulled out and plugged in again: the run goes on,
// says once what happened, records the time away, and opens the dongle again once it answers,
// however slowly it starts.
#include "ChildProcess.h"
#include "PtyPeer.h"
#include "Texts.h"
#include "World.h"

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

int Count(const std::string& text, const std::string& part) {
    int n = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

class CliReplug : public testing::Test {
protected:
    void SetUp() override {
        World.setRovingInterferer(false);
        std::string error;
        ASSERT_TRUE(World.start(Registry.dir(), &error)) << error;
    }
    void TearDown() override { World.stop(); }

    // qorkiv-cli in the background, standard error with standard output.
    std::unique_ptr<qortest::TBackgroundProgram> Start(std::vector<std::string> args) {
        std::vector<std::string> argv{"/bin/sh", "-c", "exec \"$0\" \"$@\" 2>&1", QORKIV_CLI};
        argv.insert(argv.end(), args.begin(), args.end());
        auto cli =
            std::make_unique<qortest::TBackgroundProgram>(argv, qortest::TEnvironment{}, true);
        EXPECT_TRUE(cli->Started());
        return cli;
    }

    int CountCommands(std::uint8_t code) {
        int n = 0;
        for (const auto& c : World.commands())
            n += c.command == code ? 1 : 0;
        return n;
    }

    // Until the dongle has answered `more` energy scans beyond those so far.
    bool MoreScans(int more) {
        const int target = CountCommands(EnergyScan) + more;
        return World.waitUntil([&] { return CountCommands(EnergyScan) >= target; }, 10s);
    }

    std::string Path(const std::string& name) const { return Registry.dir() + "/" + name; }

    static constexpr std::uint8_t EnergyScan = 41;
    qortest::TempRegistry Registry;
    qorsim::World World;
};

TEST_F(CliReplug, MonitorWaitsForAnUnpluggedDongleAndOpensItOnceItHasStarted) {
    World.setPaced(true);
    const auto startup = std::chrono::duration<double, std::milli>(World.timing().startupMs);
    ASSERT_GT(startup.count(), 0);
    auto cli = Start({"monitor", "--seconds", "0", "--json"});
    ASSERT_FALSE(cli->ReadUntil("\"connected\":true").empty());

    ASSERT_TRUE(World.unplug(qorsim::DongleId));
    const std::string gone = cli->ReadUntil("\"dongle\":\"unplugged\"");
    ASSERT_FALSE(gone.empty());
    // Far past the five unanswered ticks after which it used to give up.
    for (int tick = 0; tick < 10; ++tick)
        ASSERT_FALSE(cli->ReadUntil("\"open\":false").empty()) << "tick " << tick;

    ASSERT_TRUE(World.plug(qorsim::DongleId));
    const auto plugged = Clock::now();
    const std::string back = cli->ReadUntil("\"dongle\":\"opened\"");
    ASSERT_FALSE(back.empty());
    // It could not answer before its start-up time: the open was tried again until it did.
    EXPECT_GE(Clock::now() - plugged, startup);
    EXPECT_EQ(Count(back, "\"open\":true"), 0) << back;
    ASSERT_FALSE(cli->ReadUntil("\"connected\":true").empty());
    EXPECT_EQ(cli->Stop(SIGINT), 0);
}

TEST_F(CliReplug, MonitorStoppedWhileTheDongleIsAwayFailsAndSaysWhy) {
    auto cli = Start({"monitor", "--seconds", "0"});
    ASSERT_FALSE(cli->ReadUntil(" connected ").empty());
    ASSERT_TRUE(World.unplug(qorsim::DongleId));
    ASSERT_FALSE(cli->ReadUntil("dongle unplugged: waiting for it").empty());
    EXPECT_EQ(cli->Stop(SIGINT), 1);
    EXPECT_FALSE(
        cli->ReadUntil(LoadText(TText::DongleNotFound, LanguageEnglish).toStdString()).empty());
}

TEST_F(CliReplug, SurveyWaitsWithoutScanningAndItsFileSaysWhatHappened) {
    const std::string log = Path("site.jsonl");
    auto cli = Start({"survey", "--seconds", "0", "-o", log});
    ASSERT_TRUE(MoreScans(3));
    ASSERT_TRUE(World.unplug(qorsim::DongleId));
    std::string said = cli->ReadUntil("dongle unplugged: waiting for it");
    ASSERT_FALSE(said.empty());
    // Away for two labels of the progress, a second apart: ticks enough to count.
    for (int i = 0; i < 2; ++i) {
        const std::string more = cli->ReadUntil("survey: ");
        ASSERT_FALSE(more.empty());
        said += more;
    }
    ASSERT_TRUE(World.plug(qorsim::DongleId));
    const std::string back = cli->ReadUntil("dongle plugged in: opened");
    ASSERT_FALSE(back.empty());
    said += back;
    ASSERT_TRUE(MoreScans(3));
    EXPECT_EQ(cli->Stop(SIGINT), 0);
    EXPECT_EQ(Count(said, "dongle unplugged"), 1) << said;

    // The file: scans, then the dongle gone, ticks nobody answered and no scan, then it is back.
    std::ifstream in(log);
    std::vector<QJsonObject> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(QJsonDocument::fromJson(QByteArray::fromStdString(line)).object());
    const auto event = [&lines](std::size_t i) { return lines[i]["event"].toString(); };
    std::size_t unplugged = lines.size(), opened = lines.size();
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (event(i) != "dongle") continue;
        (lines[i]["dongle"].toString() == "unplugged" ? unplugged : opened) = i;
    }
    ASSERT_LT(unplugged, opened) << "no unplug and return in the file";
    int awayTicks = 0;
    for (std::size_t i = unplugged + 1; i < opened; ++i) {
        EXPECT_NE(event(i), "scan") << i;
        if (event(i) == "tick") {
            EXPECT_FALSE(lines[i]["open"].toBool()) << i;
            ++awayTicks;
        }
    }
    EXPECT_GE(awayTicks, 5);
    int failedScans = 0;
    for (std::size_t i = 0; i < lines.size(); ++i)
        failedScans += event(i) == "scan" && !lines[i]["ok"].toBool() ? 1 : 0;
    // Only what was on its way when the line went.
    EXPECT_LE(failedScans, 2);
}

TEST_F(CliReplug, ReportGoesOnAndItsPageSaysWhenTheDongleWasAway) {
    const std::string page = Path("report.html");
    auto cli = Start({"report", "--seconds", "0", "-o", page});
    ASSERT_TRUE(MoreScans(3));
    ASSERT_TRUE(World.unplug(qorsim::DongleId));
    ASSERT_FALSE(cli->ReadUntil("dongle unplugged: waiting for it").empty());
    ASSERT_FALSE(cli->ReadUntil("report: ").empty());
    ASSERT_TRUE(World.plug(qorsim::DongleId));
    ASSERT_FALSE(cli->ReadUntil("dongle plugged in: opened").empty());
    ASSERT_TRUE(MoreScans(3));
    EXPECT_EQ(cli->Stop(SIGINT), 0);

    std::ifstream in(page);
    std::stringstream html;
    html << in.rdbuf();
    EXPECT_EQ(Count(html.str(), "The dongle was away (unplugged) from "), 1);
    EXPECT_NE(html.str().find(" s until "), std::string::npos);
}

} // namespace
