// The site survey and the service report of qorkiv-cli against the simulator: the files they
// write (what they refuse, what they keep of an earlier file, how they end when a write fails),
// the recommendation in the scenarios a real site has, the report's language and JSON, and a lost
// remote device found again during a survey.
#include "ChildProcess.h"
#include "PtyPeer.h"
#include "Texts.h"
#include "World.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>

namespace {

using Args = std::vector<std::string>;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

struct TRun : qortest::TChildRun {
    QJsonObject Json() const {
        const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(Out));
        EXPECT_TRUE(document.isObject()) << Out;
        return document.object();
    }
};

TRun RunCli(const Args& args) {
    Args argv{QORKIV_CLI};
    argv.insert(argv.end(), args.begin(), args.end());
    return {qortest::RunProgram(argv)};
}

// qorkiv-cli in a shell whose files may not grow past `blocks` blocks of 512 bytes.
TRun RunCliWithFileLimit(int blocks, const Args& args) {
    std::string line = "ulimit -f " + std::to_string(blocks) + " && exec '" QORKIV_CLI "'";
    for (const std::string& word : args)
        line += " '" + word + "'";
    return {qortest::RunProgram({"/bin/sh", "-c", line})};
}

std::string Read(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), {}};
}

// The JSON lines of a log; a line that is not a JSON object fails the test.
std::vector<QJsonObject> Lines(const std::string& path) {
    std::vector<QJsonObject> lines;
    std::istringstream in(Read(path));
    for (std::string line; std::getline(in, line);) {
        const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(line));
        EXPECT_TRUE(document.isObject()) << "a broken line: " << line;
        lines.push_back(document.object());
    }
    return lines;
}

class SiteSurvey : public testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/qorkiv-survey-test-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        Dir = pattern;
    }
    void TearDown() override {
        if (World) World->stop();
        fs::remove_all(Dir);
    }
    // The default world, changed by `change` before it starts.
    void Start(const std::function<void(qorsim::Scenario&)>& change = {}) {
        qorsim::Scenario scenario = qorsim::World::defaultScenario();
        scenario.roving.enabled = false;
        if (change) change(scenario);
        World = std::make_unique<qorsim::World>(scenario);
        std::string error;
        ASSERT_TRUE(World->start(Registry.dir(), &error)) << error;
    }
    std::string Path(const std::string& name) const { return Dir + "/" + name; }
    int Commands() const { return static_cast<int>(World->commands().size()); }

    qortest::TempRegistry Registry;
    std::unique_ptr<qorsim::World> World;
    std::string Dir;
};

// --- Files ------------------------------------------------------------------------------------

struct TRefusal {
    const char* Name; // the file made in the test's folder, or a path of its own
    Args Command;     // "@" stands for the file
    const char* Reason;
};

TEST_F(SiteSurvey, FilesThatAreNoRegularFileAreRefusedBeforeTheDongleIsTouched) {
    ASSERT_NO_FATAL_FAILURE(Start());
    ASSERT_EQ(::mkfifo(Path("fifo").c_str(), 0600), 0);
    fs::create_symlink(Path("fifo"), Path("link-to-fifo"));
    const bool root = ::mknod(Path("null").c_str(), S_IFCHR | 0666, ::makedev(1, 3)) == 0;
    if (root) fs::create_symlink(Path("null"), Path("link-to-null"));
    const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    Path("socket").copy(address.sun_path, sizeof address.sun_path - 1);
    ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);

    const TRefusal cases[] = {
        {"fifo", {"survey", "--seconds", "1", "-o", "@"}, "it is a FIFO, not a regular file"},
        {"link-to-fifo",
         {"monitor", "--seconds", "1", "--log", "@"},
         "it is a symbolic link to a FIFO, not a regular file"},
        {"null",
         {"survey", "--seconds", "1", "-o", "@"},
         "it is a device node, not a regular file"},
        {"null",
         {"report", "--seconds", "1", "-o", "@"},
         "it is a device node, not a regular file"},
        {"link-to-null",
         {"report", "--seconds", "1", "-o", "@"},
         "it is a symbolic link to a device node, not a regular file"},
        {"socket", {"report", "--seconds", "1", "-o", "@"}, "it is a socket, not a regular file"},
        {"/nonexistent/x.html",
         {"report", "--seconds", "60", "-o", "@"},
         "the folder it would be in does not exist"},
        {"/nonexistent/x.jsonl",
         {"survey", "--seconds", "60", "-o", "@"},
         "the folder it would be in does not exist"},
    };
    for (const TRefusal& c : cases) {
        const std::string path = c.Name[0] == '/' ? c.Name : Path(c.Name);
        SCOPED_TRACE(c.Command.front() + " " + path);
        if (path.find("null") != std::string::npos && !root) continue;
        Args args = c.Command;
        std::replace(args.begin(), args.end(), std::string("@"), path);
        World->clearRecords();
        const auto type = fs::symlink_status(path).type();
        const TRun run = RunCli(args);
        EXPECT_EQ(run.Status, 1);
        EXPECT_NE(run.Err.find(path + ": " + c.Reason), std::string::npos) << run.Err;
        EXPECT_EQ(Commands(), 0) << "the dongle was touched";
        EXPECT_EQ(fs::symlink_status(path).type(), type) << "it was replaced";
    }
    ::close(sock);
    if (!root) GTEST_SKIP() << "not root: no device node could be made";
}

TEST_F(SiteSurvey, AnEarlierLogIsKeptByARunThatCannotStartAndAddedToByOneThatCan) {
    ASSERT_NO_FATAL_FAILURE(Start());
    const std::string log = Path("site.jsonl");
    std::ofstream(log) << "{\"event\":\"earlier\"}\n";
    ASSERT_TRUE(World->unplug(qorsim::DongleId));
    EXPECT_EQ(RunCli({"survey", "--seconds", "1", "-o", log}).Status, 3);
    EXPECT_EQ(RunCli({"monitor", "--seconds", "1", "--log", log}).Status, 3);
    EXPECT_EQ(Read(log), "{\"event\":\"earlier\"}\n");

    ASSERT_TRUE(World->plug(qorsim::DongleId));
    ASSERT_EQ(RunCli({"survey", "--seconds", "1", "-o", log}).Status, 0);
    ASSERT_EQ(RunCli({"monitor", "--seconds", "1", "--log", log}).Status, 0);
    const std::vector<QJsonObject> lines = Lines(log);
    ASSERT_GT(lines.size(), 3u);
    EXPECT_EQ(lines[0]["event"].toString(), "earlier");
    // Each run starts with a line of its own.
    std::vector<QString> starts;
    for (const QJsonObject& line : lines)
        if (line["event"].toString() == "start") starts.push_back(line["command"].toString());
    EXPECT_EQ(starts, (std::vector<QString>{"survey", "monitor"}));
    EXPECT_EQ(lines[1]["event"].toString(), "start");
}

TEST_F(SiteSurvey, AFullFileEndsTheSurveyWithAMessageAndOnlyWholeLines) {
    ASSERT_NO_FATAL_FAILURE(Start());
    const std::string log = Path("full.jsonl");
    // 8 KiB: a few dozen lines, written within the first second of a minute's survey.
    const TRun run = RunCliWithFileLimit(16, {"survey", "--seconds", "60", "-o", log, "--json"});
    EXPECT_EQ(run.Status, 1);
    EXPECT_NE(run.Err.find("Cannot write " + log + ": File too large."), std::string::npos)
        << run.Err;
    const std::string content = Read(log);
    ASSERT_FALSE(content.empty());
    EXPECT_LE(content.size(), 16u * 512);
    EXPECT_EQ(content.back(), '\n');
    EXPECT_GT(Lines(log).size(), 10u); // every line parses
    // What was gathered is still shown.
    EXPECT_GT(run.Json()["statistics"].toObject()["scans"].toInt(), 0);

    // The same for the monitor's log.
    const std::string night = Path("night.jsonl");
    const TRun monitor = RunCliWithFileLimit(2, {"monitor", "--seconds", "60", "--log", night});
    EXPECT_EQ(monitor.Status, 1);
    EXPECT_NE(monitor.Err.find("Cannot write the log " + night + ": File too large."),
              std::string::npos)
        << monitor.Err;
    EXPECT_EQ(Read(night).back(), '\n');
}

TEST_F(SiteSurvey, AReportThatCannotBeWrittenLeavesTheEarlierPageAndNothingElse) {
    ASSERT_NO_FATAL_FAILURE(Start());
    const std::string page = Path("site.html");
    std::ofstream(page) << "<p>earlier</p>\n";
    ::chmod(page.c_str(), 0640);
    const TRun failed = RunCliWithFileLimit(8, {"report", "--seconds", "1", "-o", page});
    EXPECT_EQ(failed.Status, 1);
    EXPECT_NE(failed.Err.find("Cannot write " + page + ": File too large."), std::string::npos)
        << failed.Err;
    EXPECT_EQ(Read(page), "<p>earlier</p>\n");
    EXPECT_EQ(std::distance(fs::directory_iterator(Dir), fs::directory_iterator{}), 1);

    // Replaced whole, keeping its permissions.
    ASSERT_EQ(RunCli({"report", "--seconds", "1", "-o", page}).Status, 0);
    EXPECT_NE(Read(page).find("</html>"), std::string::npos);
    EXPECT_EQ(fs::status(page).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

// --- The report's language and JSON -----------------------------------------------------------

// The JSON type of every field of `object`, nested objects by their own fields.
std::map<std::string, QJsonValue::Type> Shape(const QJsonObject& object,
                                              const std::string& prefix = {}) {
    std::map<std::string, QJsonValue::Type> shape;
    for (auto it = object.begin(); it != object.end(); ++it) {
        const std::string key = prefix + it.key().toStdString();
        shape[key] = it.value().type();
        if (it.value().isObject()) shape.merge(Shape(it.value().toObject(), key + "."));
    }
    return shape;
}

TEST_F(SiteSurvey, TheReportSpeaksTheChosenLanguageAndItsDevicesAreThoseOfInfo) {
    ASSERT_NO_FATAL_FAILURE(Start());
    const std::string page = Path("rapport.html");
    const TRun run = RunCli({"report", "--seconds", "1", "-o", page, "--json", "--lang", "fr"});
    ASSERT_EQ(run.Status, 0) << run.Err;
    const std::string html = Read(page);
    for (const char* part :
         {"<html lang=\"fr\">", "<h1>Rapport d'intervention</h1>", "Statistiques des canaux",
          "Laisser la paire sur le canal 5", "Qualité de la liaison"})
        EXPECT_NE(html.find(part), std::string::npos) << part;
    EXPECT_EQ(html.find("Channel statistics"), std::string::npos);
    // The date with its offset from UTC, on the page and in the JSON.
    EXPECT_TRUE(std::regex_search(html, std::regex(R"(\d\d:\d\d:\d\d UTC[+-]\d\d:\d\d)")));
    const QJsonObject report = run.Json()["report"].toObject();
    EXPECT_TRUE(std::regex_match(report["created"].toString().toStdString(),
                                 std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d[+-]\d\d:\d\d)")));
    EXPECT_EQ(report["language"].toString(), "fr");
    EXPECT_TRUE(report["keep"].toBool());
    EXPECT_EQ(report["recommended"].toInt(), 5);

    // The devices as info shows them: the same names with the same types, numbers as numbers.
    const QJsonObject info = RunCli({"info", "--json"}).Json();
    for (const char* device : {"local", "remote"}) {
        SCOPED_TRACE(device);
        const QJsonObject ours = report[device].toObject();
        EXPECT_EQ(Shape(ours), Shape(info[device].toObject()));
        EXPECT_TRUE(ours["address"].isDouble());
        EXPECT_TRUE(ours["channel"].isDouble());
    }
}

// --- The recommendation in the scenarios of a real site ----------------------------------------

TEST_F(SiteSurvey, ABurstyChannelQuietOnAverageIsNeverRecommended) {
    // Channel 3 at the floor but -60 dBm (above the hop level) for 0.05 s of every second; every
    // other channel at -83 dBm, louder on average even when a slow machine's scans catch the
    // bursts more often, yet close enough that the quiet neighbour's share of a load never beats
    // the margin that keeps the pair where it is.
    ASSERT_NO_FATAL_FAILURE(Start([](qorsim::Scenario& s) {
        s.jitterDb = 0;
        s.interferers.push_back({3, -60, 0, 0.05, 1.0});
        for (int c = 0; c < qorsim::ChannelCount; ++c)
            if (c != 3) s.interferers.push_back({c, -83, 0, 1e6, 0});
    }));
    const TRun run = RunCli({"survey", "--seconds", "3", "--json"});
    ASSERT_EQ(run.Status, 0) << run.Err;
    const QJsonObject stats = run.Json()["statistics"].toObject();
    const QJsonObject bursty = stats["channels"].toArray()[3].toObject();
    const QJsonObject steady = stats["channels"].toArray()[9].toObject();
    EXPECT_LT(bursty["mean"].toDouble(), steady["mean"].toDouble());
    EXPECT_GT(bursty["busyShare"].toDouble(), 0.02);
    EXPECT_LT(bursty["busyShare"].toDouble(), 0.5);
    EXPECT_TRUE(bursty["tooBusy"].toBool());
    // Every other channel is as good as the pair's: it stays.
    EXPECT_EQ(stats["recommended"].toInt(), 5);
    EXPECT_TRUE(stats["keep"].toBool());
    for (const auto& best : stats["best"].toArray())
        EXPECT_NE(best.toObject()["channel"].toInt(), 3);
    EXPECT_TRUE(run.Json()["hops"].toArray().isEmpty());
}

TEST_F(SiteSurvey, EveryChannelNoisyRecommendsNoneAndSaysWhy) {
    ASSERT_NO_FATAL_FAILURE(Start([](qorsim::Scenario& s) {
        for (int c = 0; c < qorsim::ChannelCount; ++c)
            s.interferers.push_back({c, -60, 0, 1e6, 0});
    }));
    const QJsonObject stats =
        RunCli({"spectrum", "--count", "20", "--stats", "--json"}).Json()["statistics"].toObject();
    EXPECT_EQ(stats["recommended"].toInt(), -1);
    EXPECT_EQ(stats["why"].toString(), "allBusy");
    EXPECT_TRUE(stats["best"].toArray().isEmpty());
    const TRun text = RunCli({"spectrum", "--count", "20", "--stats"});
    EXPECT_EQ(text.Status, 0);
    EXPECT_NE(text.Out.find("Recommended channel: none\n" +
                            LoadText(TText::AdviceAllBusy, LanguageEnglish).arg(1).toStdString()),
              std::string::npos)
        << text.Out;
}

TEST_F(SiteSurvey, EqualChannelsKeepThePairWhereItIsRunAfterRun) {
    // The floor's own jitter of 1 dB is all that tells the channels apart.
    ASSERT_NO_FATAL_FAILURE(Start([](qorsim::Scenario& s) { s.jitterDb = 1; }));
    for (int run = 0; run < 3; ++run) {
        SCOPED_TRACE(run);
        const QJsonObject stats = RunCli({"spectrum", "--count", "200", "--stats", "--json"})
                                      .Json()["statistics"]
                                      .toObject();
        EXPECT_EQ(stats["present"].toInt(), 5);
        EXPECT_EQ(stats["recommended"].toInt(), 5);
        EXPECT_TRUE(stats["keep"].toBool());
        EXPECT_EQ(stats["best"].toArray().size(), 3);
    }
}

// --- The link during a survey -------------------------------------------------------------------

TEST_F(SiteSurvey, ASurveyFindsALostRemoteAgainAndLogsTheLinkAsTheMonitorDoes) {
    ASSERT_NO_FATAL_FAILURE(Start([](qorsim::Scenario& s) { s.jitterDb = 0; }));
    const std::string log = Path("walk.jsonl");
    qortest::TBackgroundProgram cli({QORKIV_CLI, "survey", "--seconds", "60", "-o", log});
    ASSERT_TRUE(cli.Started());
    auto logged = [&log](const char* text) { return Read(log).find(text) != std::string::npos; };
    ASSERT_TRUE(World->waitUntil([&] { return logged("\"event\":\"tick\""); }, 20s));
    // Carried out of range on a noisy channel: the supervision cannot take it along and loses it.
    const double position = World->device("unit1")->position;
    ASSERT_TRUE(World->setPosition("unit1", qorsim::PositionMax));
    const int noise = World->addInterferer(5, -55, 0ms);
    ASSERT_TRUE(World->waitUntil([&] { return logged("\"link\":\"lost\""); }, 30s));
    // Back in range: the survey's quiet search finds it where it was.
    ASSERT_TRUE(World->setPosition("unit1", position));
    World->removeInterferer(noise);
    ASSERT_TRUE(World->waitUntil([&] { return logged("\"link\":\"back\""); }, 30s));
    EXPECT_EQ(cli.Stop(SIGINT), 0);

    // While it was away, the ticks the dongle answered said not connected.
    bool sawDown = false;
    for (const QJsonObject& line : Lines(log))
        if (line["event"].toString() == "tick" && line["answered"].toBool())
            sawDown = sawDown || !line["connected"].toBool();
    EXPECT_TRUE(sawDown);
}

} // namespace
