// qorkiv-cli as a user runs it: the real binary against the simulated dongle and remote units,
// in text and JSON form, with its exit status, messages and what reached the devices.
#include "ChildProcess.h"
#include "Protocol.h"
#include "PtyPeer.h"
#include "Texts.h"
#include "World.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <regex>
#include <sstream>
#include <thread>

#include <unistd.h>

namespace {

using Args = std::vector<std::string>;
using namespace std::chrono_literals;

// Derives from qortest::TChildRun, so a RunProgram result becomes a TRun by aggregate
// initialisation of the base, as in TRun run{...}. Status, Out and Err come from the base
// unchanged, and Json is the only thing added.
struct TRun : qortest::TChildRun {
    // stdout as one JSON document; an empty object (and a test failure) when it is not one.
    QJsonObject Json() const {
        // Both checks below only record failures and the method still returns.
        // QJsonDocument::object() gives an empty object for an array or a failed parse, so later
        // lookups read as null values instead of stopping the test.
        QJsonParseError error{};
        const QJsonDocument document =
            QJsonDocument::fromJson(QByteArray::fromStdString(Out), &error);
        EXPECT_EQ(error.error, QJsonParseError::NoError) << "stdout is not one JSON document:\n"
                                                         << Out;
        EXPECT_TRUE(document.isObject());
        return document.object();
    }
};

// qorkiv-cli with the test's environment; `input` goes to its standard input.
TRun RunCli(const Args& args, const std::string& input = {}) {
    // The binary's path comes first as argv[0], ahead of the test's own words, so args hold only
    // the command line a user would type after the program name.
    Args argv{QORKIV_CLI};
    argv.insert(argv.end(), args.begin(), args.end());
    // The TChildRun returned by RunProgram initialises the base part of the local TRun.
    TRun run{qortest::RunProgram(argv, input)};
    // -1 means the child did not exit normally. The failure is recorded together with stderr, but
    // the run is still returned so that the caller's checks on Out and Err also show.
    EXPECT_NE(run.Status, -1) << run.Err;
    return run;
}

std::string Text(int entry, int language = LanguageEnglish) {
    // Gives the wording of a message-table entry in a language, as the CLI is expected to print
    // it. English is used when no language is given.
    return LoadText(entry, language).toStdString();
}

Args With(Args args, std::initializer_list<std::string> more) {
    // Takes args by value, so the caller's list is left as it was. For example, With({"info"},
    // {"--json"}) yields {"info", "--json"}, which lets each case run once plain and once in JSON
    // form.
    args.insert(args.end(), more);
    return args;
}

// Standard error without the progress lines of scans and programming runs.
std::string Messages(const std::string& err) {
    // Keeps each line that does not start with "scan: " or "program: " (rfind with position 0 is a
    // prefix test), ending each kept line with "\n". For example, "scan: 3\nNo dongle\n" gives "No
    // dongle\n", and a last line without a newline gains one.
    std::istringstream lines(err);
    std::string kept;
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("scan: ", 0) != 0 && line.rfind("program: ", 0) != 0) kept += line + "\n";
    return kept;
}

std::string Joined(const Args& args) {
    // Each word is preceded by a space, so {"info", "--json"} becomes " info --json" with a
    // leading space. It only labels traces and parameters, and is never passed to a program.
    std::string line;
    for (const auto& word : args)
        line += " " + word;
    return line;
}

// Each test gets a fresh simulated world started over a temporary registry. SetUp starts it and
// TearDown stops it, and TearDown also removes the folder that FilesFolder or CliSurvey::Path
// made, if either was called.
class Cli : public testing::Test {
protected:
    void SetUp() override {
        // Switched off before start, so the world runs without it. Tests that want interference
        // add fixed interferers themselves.
        World.setRovingInterferer(false);
        std::string error;
        // ASSERT in SetUp ends the test before its body when the world cannot start, and the
        // message gives the world's reason.
        ASSERT_TRUE(World.start(Registry.dir(), &error)) << error;
    }
    void TearDown() override {
        // The world is stopped before the folder goes, and remove_all deletes the whole tree,
        // including the files, links and browser profile placed there.
        World.stop();
        if (!Files.empty()) std::filesystem::remove_all(Files);
    }

    // The test's own folder, removed at its end.
    const std::string& FilesFolder() {
        // The folder is made on first use and reused by every later call in the same test. mkdtemp
        // replaces the trailing XXXXXX in place, so after the call the array holds the real path.
        if (Files.empty()) {
            char pattern[] = "/tmp/qorkiv-cli-test-XXXXXX";
            EXPECT_NE(::mkdtemp(pattern), nullptr);
            Files = pattern;
        }
        return Files;
    }
    // A valid programming file for a target (1 dongle, 2 remote unit).
    std::string FirmwareFile(int target) {
        // One file name per target (target0.ecu, target1.ecu, target2.ecu). A second request for
        // the same target writes the same path again.
        const std::string path = FilesFolder() + "/target" + std::to_string(target) + ".ecu";
        // Target 0: a dongle file whose header stops after the 50 signature characters (and a
        // check pair), naming no target.
        std::string content = qorsim::MakeFirmwareFile(target == 0 ? 1 : target, 8);
        // Replaces the header's first line up to, but not including, its first CRLF with its first
        // 50 characters plus "00". The line end and every later line keep their place.
        if (target == 0) content.replace(0, content.find("\r\n"), content.substr(0, 50) + "00");
        // Binary mode keeps the CRLF line ends byte for byte. The temporary stream is flushed and
        // closed at the end of the statement, before the path is returned.
        std::ofstream(path, std::ios::binary) << content;
        return path;
    }
    // Words of a table naming "@firmware0", "@firmware1" or "@firmware2" get the file's path,
    // "@com:ID" the port of a device.
    Args Resolved(Args args) {
        // A word starting with "@firmware" takes its target from its last character, so
        // "@firmware2" writes and names target2.ecu. A word "@com:unit1" becomes unit1's COM name,
        // which runs list once per word. Other words pass through unchanged.
        for (std::string& word : args) {
            if (word.rfind("@firmware", 0) == 0) word = FirmwareFile(word.back() - '0');
            if (word.rfind("@com:", 0) == 0) word = ComOf(word.substr(5));
        }
        return args;
    }

    std::string Files;

    // Returns a copy of the simulator's state for the id by dereferencing World.device's result.
    // The id must name a device the world has.
    qorsim::DeviceState Device(const std::string& id) { return *World.device(id); }

    // Counts the frames with this command code among all frames recorded since the world started
    // or since the last clearRecords. The target byte is not compared.
    int CountCommands(std::uint8_t code) {
        const auto all = World.commands();
        return static_cast<int>(std::count_if(all.begin(), all.end(),
                                              [code](const auto& c) { return c.command == code; }));
    }

    // The dongle's serial number, as the driver library reports it.
    std::string DongleSerial() {
        // Runs list --json and takes the serial of the first entry under ftdi.devices. A missing
        // entry reads as an empty string through the chained lookups.
        const QJsonObject list = RunCli({"list", "--json"}).Json();
        return list["ftdi"].toObject()["devices"][0].toObject()["serial"].toString().toStdString();
    }

    // "COMn" of a device's terminal, as `list` numbers it.
    std::string ComOf(const std::string& id) {
        // Compares the world's terminal path for the id with each port's path in list's JSON. For
        // example, a port {path: P, com: 2} where P is unit1's path gives "COM2". When nothing
        // matches, a failure is added and an empty string is returned.
        const QJsonArray ports = RunCli({"list", "--json"}).Json()["ports"].toArray();
        for (const auto& port : ports)
            if (port.toObject()["path"].toString().toStdString() == World.portPath(id))
                return "COM" + std::to_string(port.toObject()["com"].toInt());
        ADD_FAILURE() << id << " has no port";
        return {};
    }

    // Declared before World, so members are destroyed in reverse order and the world goes before
    // the registry it was started with.
    qortest::TempRegistry Registry;
    qorsim::World World;
};

// --- Usage, missing dongle, help ------------------------------------------------------------

TEST_F(Cli, WrongUsageExitsWithTwoInTextAndJson) {
    // Each case is a usage error of some kind: an unknown command or option, an extra word, a
    // number out of range or badly formed, a name too long or with a refused character, an empty
    // name, a PIN on the command line, clashing options, or a --port outside what program accepts.
    const std::vector<Args> cases = {
        {},
        {"bogus"},
        {"info", "extra"},
        {"info", "--lang", "xx"},
        {"set-name", "middle", "Base"},
        {"set-name", "local", "TenLetters"},
        {"set-name", "local", "a.b"},
        {"set-address", "local", "x"},
        {"set-address", "local", "65536"},
        {"set-address", "local", "70000"}, // refused, never cut to 16 bits (4464)
        {"set-address", "remote", "70000"},
        {"set-address", "local", "0"}, // the devices take 1 to 0xFFFE
        {"set-address", "local", "65535"},
        {"set-address", "remote", "0xFFFF"},
        {"set-address", "local", "0x"},
        {"set-address", "local", "+5"},
        {"set-name", "local", ""}, // a device is never left nameless
        {"set-name", "remote", "   "},
        {"set-power", "local", "huge"},
        {"set-channel", "16"},
        {"scan", "--first", "16"},
        {"scan", "--probes", "6"},
        {"scan", "--bogus"},
        {"connect", "Station-A"},
        {"connect", "Station-A", "0"},
        {"connect", "Station-A", "8193", "--pin", "1234"}, // a PIN only from standard input
        {"pin"},
        {"pin", "change"},
        {"pin", "change", "12345"},
        {"pin", "change", ""}, // a change never removes: pin remove does
        {"pin", "change", "  "},
        {"recover", "--pin", "1234"}, // a PIN only from standard input
        {"recover", "now"},
        {"spectrum", "--count", "-1"},
        {"spectrum", "--csv", "--stats"},
        {"monitor", "--seconds", "x"},
        {"survey", "--seconds", "-1"},
        {"report", "--seconds", "x", "-o", "r.html"},
        {"program", "both", "file"},
        {"program", "dongle", "--port", "COM1", "file"},
        {"program", "remote", "--port", "COM0", "file"},
        {"program", "remote", "--port", "COM256", "file"},
        {"program", "remote", "--port", "/dev/ttyS0", "file"},
    };
    // Each case runs twice, once plain and once with --json appended, so every refusal must be
    // made the same way in both forms.
    for (const Args& args : cases) {
        SCOPED_TRACE(Joined(args));
        const TRun text = RunCli(args);
        EXPECT_EQ(text.Status, 2);
        // The plain form points to the help on stderr and writes nothing at all to stdout.
        EXPECT_NE(text.Err.find("Try 'qorkiv-cli"), std::string::npos) << text.Err;
        EXPECT_TRUE(text.Out.empty()) << text.Out;

        const TRun json = RunCli(With(args, {"--json"}));
        EXPECT_EQ(json.Status, 2);
        const QJsonObject document = json.Json();
        EXPECT_EQ(document["status"].toInt(), 2);
        // toBool(true) makes a missing "ok" read as true, so this check passes only when "ok" is
        // present and false.
        EXPECT_FALSE(document["ok"].toBool(true));
    }
    // Checked once after all cases, so none of the plain or JSON runs may have sent a single
    // frame.
    EXPECT_TRUE(World.commands().empty()) << "a usage error talked to the dongle";
}

TEST_F(Cli, WithoutADongleEveryDongleCommandExitsWithThree) {
    // Only the dongle is unplugged. The remote units' ports stay registered, which is why list
    // still succeeds at the end.
    ASSERT_TRUE(World.unplug(qorsim::DongleId));
    const std::vector<Args> cases = {
        {"info"},
        {"set-name", "local", "Base"},
        {"set-address", "remote", "9"},
        {"set-power", "local", "max"},
        {"set-channel", "3"},
        {"scan"},
        {"connect", "Station-A", "8193"},
        {"disconnect"},
        {"pin", "change", "K7x2"},
        {"pin", "remove"},
        {"spectrum"},
        {"monitor", "--seconds", "1"},
        {"survey", "--seconds", "1"},
        // A page that would be written: /dev/null is refused before the dongle is looked for.
        {"report", "--seconds", "1", "-o", "/tmp/qorkiv-no-dongle-report.html"},
    };
    // Each command gives exit status 3 and "No dongle found" on stderr, and with --json the
    // document also carries status 3.
    for (const Args& args : cases) {
        SCOPED_TRACE(Joined(args));
        const TRun text = RunCli(args);
        EXPECT_EQ(text.Status, 3);
        EXPECT_NE(text.Err.find("No dongle found"), std::string::npos) << text.Err;
        const TRun json = RunCli(With(args, {"--json"}));
        EXPECT_EQ(json.Status, 3);
        EXPECT_EQ(json.Json()["status"].toInt(), 3);
    }
    // The report case must have stopped before writing its page, so no file exists at that path.
    EXPECT_FALSE(std::filesystem::exists("/tmp/qorkiv-no-dongle-report.html"));
    // Listing needs no dongle.
    EXPECT_EQ(RunCli({"list"}).Status, 0);
}

// For each command, the text of --help must appear verbatim inside the docs file at
// QORKIV_CLI_DOCS, and "help NAME" must print the same text. Any change to a help text therefore
// needs the same change in the docs.
TEST_F(Cli, EveryCommandHasItsManStyleHelpAndTheDocsShowIt) {
    std::ifstream file(QORKIV_CLI_DOCS);
    ASSERT_TRUE(file) << QORKIV_CLI_DOCS;
    // Reads the whole file into a string through stream iterators. The second iterator is
    // default-constructed and stands for end of stream.
    const std::string docs{std::istreambuf_iterator<char>(file), {}};
    for (const char* name : {"list", "info", "set-name", "set-address", "set-power", "set-channel",
                             "scan", "connect", "disconnect", "recover", "pin", "spectrum",
                             "monitor", "survey", "report", "program", "profile", "batch"}) {
        SCOPED_TRACE(name);
        const TRun help = RunCli({name, "--help"});
        EXPECT_EQ(help.Status, 0);
        for (const char* section : {"NAME", "SYNOPSIS", "DESCRIPTION", "EXIT STATUS"})
            EXPECT_NE(help.Out.find(section), std::string::npos) << section;
        EXPECT_NE(docs.find(help.Out), std::string::npos) << "docs/cli.md lacks:\n" << help.Out;
        EXPECT_EQ(RunCli({"help", name}).Out, help.Out);
    }
    const TRun general = RunCli({"--help"});
    EXPECT_EQ(general.Status, 0);
    EXPECT_NE(docs.find(general.Out), std::string::npos) << general.Out;
    // Help needs no device, so not one frame may have been recorded during these runs.
    EXPECT_TRUE(World.commands().empty());
}

// --- list, info ---------------------------------------------------------------------------------

TEST_F(Cli, ListShowsTheRegistryDevices) {
    const TRun text = RunCli({"list"});
    // The dongle's port is numbered COM1, followed by two spaces and its terminal path in the text
    // listing.
    EXPECT_EQ(text.Status, 0);
    EXPECT_NE(text.Out.find(qorsim::DongleDescription), std::string::npos) << text.Out;
    EXPECT_NE(text.Out.find("COM1  " + World.portPath(qorsim::DongleId)), std::string::npos)
        << text.Out;

    const QJsonObject json = RunCli({"list", "--json"}).Json();
    const QJsonArray ftdi = json["ftdi"].toObject()["devices"].toArray();
    ASSERT_EQ(ftdi.size(), 1);
    EXPECT_EQ(ftdi[0].toObject()["description"].toString(), qorsim::DongleDescription);
    const QJsonArray ports = json["ports"].toArray();
    // There is one port per registration the world made, and the first is the dongle's as COM1.
    ASSERT_EQ(ports.size(), static_cast<qsizetype>(World.registrations().size()));
    EXPECT_EQ(ports[0].toObject()["com"].toInt(), 1);
    EXPECT_EQ(ports[0].toObject()["path"].toString().toStdString(),
              World.portPath(qorsim::DongleId));
}

TEST_F(Cli, InfoShowsBothDevicesAsTheyAre) {
    // Copies of the simulator's state are taken before the CLI reads the devices, and the JSON
    // panels are compared against these live values.
    const auto dongle = Device(qorsim::DongleId);
    const auto unit = Device("unit1");
    const QJsonObject json = RunCli({"info", "--json"}).Json();
    EXPECT_EQ(json["status"].toInt(), 0);
    const QJsonObject local = json["local"].toObject();
    EXPECT_EQ(local["name"].toString().toStdString(), dongle.live.name);
    EXPECT_EQ(local["address"].toInt(), dongle.live.address);
    EXPECT_EQ(local["channel"].toInt(), dongle.live.channel);
    EXPECT_EQ(local["boundAddress"].toInt(), dongle.live.boundAddress);
    EXPECT_TRUE(local["linked"].toBool());
    EXPECT_EQ(local["version"].toObject()["p"].toInt(), dongle.version.p);
    // No power change was made in this test, so the dongle's power choice reads as "default".
    EXPECT_EQ(local["power"].toObject()["choice"].toString(), "default");
    const QJsonObject remote = json["remote"].toObject();
    EXPECT_EQ(remote["name"].toString().toStdString(), unit.live.name);
    EXPECT_EQ(remote["address"].toInt(), unit.live.address);
    // The remote's partner address must equal the dongle's own address, which shows the pair is
    // bound to each other.
    EXPECT_EQ(remote["partnerAddress"].toInt(), dongle.live.address);

    const TRun text = RunCli({"info", "--lang", "it"});
    EXPECT_EQ(text.Status, 0);
    // Italian entries 50 and 51, as Text gives them, and both device names must appear in the
    // Italian text run.
    for (const std::string& shown :
         {Text(50, LanguageItalian), Text(51, LanguageItalian), dongle.live.name, unit.live.name})
        EXPECT_NE(text.Out.find(shown), std::string::npos) << shown << " in\n" << text.Out;

    // Without its remote device the dongle is shown alone.
    ASSERT_TRUE(World.setPowered("unit1", false));
    // With unit1 switched off, info still exits with 0, and the JSON's remote member is null
    // instead of holding stale values.
    const TRun alone = RunCli({"info", "--json"});
    EXPECT_EQ(alone.Status, 0);
    EXPECT_TRUE(alone.Json()["remote"].isNull());
}

// --- Panel changes --------------------------------------------------------------------------

struct TSettingCase {
    // Command runs once as written and once with --json appended. Saved is checked against the
    // world after the first run, and Shown against the second run's document.
    Args Command;
    std::function<bool(qorsim::World&)> Saved;     // the change as the devices keep it
    std::function<bool(const QJsonObject&)> Shown; // the panels read back
};

// gtest finds this overload by argument-dependent lookup when it prints a parameter, so failure
// output shows the command words instead of raw bytes.
void PrintTo(const TSettingCase& c, std::ostream* os) {
    *os << Joined(c.Command);
}

// A test name from the command's words.
std::string NameOf(const Args& args) {
    // Every character that is not a letter or digit becomes '_', and words are joined with no
    // separator. For example, {"set-name", "remote", "Unit 7"} gives "set_nameremoteUnit_7", which
    // fits gtest's rule for parameter names.
    std::string name;
    for (const std::string& word : args)
        for (const char ch : word)
            name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
    return name;
}

class CliSettings : public Cli, public testing::WithParamInterface<TSettingCase> {};

// The text run must succeed with an empty stderr and leave the change saved in the devices. The
// JSON run then sets the same value again and must report ok together with the panels read back.
TEST_P(CliSettings, ReachTheDevicesAreSavedAndReadBack) {
    const TSettingCase& c = GetParam();
    const TRun text = RunCli(c.Command);
    EXPECT_EQ(text.Status, 0) << text.Err;
    EXPECT_TRUE(text.Err.empty()) << text.Err;
    EXPECT_TRUE(c.Saved(World));

    const TRun json = RunCli(With(c.Command, {"--json"}));
    EXPECT_EQ(json.Status, 0) << json.Err;
    const QJsonObject document = json.Json();
    EXPECT_TRUE(document["ok"].toBool());
    EXPECT_TRUE(c.Shown(document)) << json.Out;
}

QJsonObject Panel(const QJsonObject& document, const char* which) {
    // A missing panel gives an empty object, so the comparisons in the cases fail instead of
    // crashing.
    return document[which].toObject();
}

// The Shown lambdas compare QJsonValue with literals, which convert to QJsonValue first. A value
// of the wrong type therefore compares unequal.
INSTANTIATE_TEST_SUITE_P(
    Cases, CliSettings,
    testing::Values(
        TSettingCase{{"set-name", "local", "Base"},
                     [](auto& w) { return w.device("dongle")->saved.name == "Base"; },
                     [](auto& d) { return Panel(d, "local")["name"] == "Base"; }},
        TSettingCase{{"set-name", "remote", "Unit 7"},
                     [](auto& w) { return w.device("unit1")->saved.name == "Unit 7"; },
                     [](auto& d) { return Panel(d, "remote")["name"] == "Unit 7"; }},
        TSettingCase{
            {"set-power", "local", "min"},
            [](auto& w) { return w.device("dongle")->saved.powerCode == 0x4C; },
            [](auto& d) { return Panel(d, "local")["power"].toObject()["choice"] == "min"; }},
        TSettingCase{{"set-power", "remote", "max"},
                     [](auto& w) { return w.device("unit1")->saved.powerCode == 0xFF; },
                     [](auto& d) { return Panel(d, "remote")["power"].toObject()["index"] == 21; }},
        TSettingCase{{"set-address", "local", "4660"},
                     [](auto& w) { return w.device("dongle")->saved.address == 4660; },
                     // The remote device was connected again under the new address.
                     [](auto& d) {
                         return Panel(d, "local")["address"] == 4660 &&
                                Panel(d, "remote")["partnerAddress"] == 4660;
                     }},
        TSettingCase{{"set-address", "remote", "8200"},
                     [](auto& w) {
                         // Changing the remote's address must also move the dongle's saved bound
                         // address to the same value, or the pair would no longer find each other.
                         return w.device("unit1")->saved.address == 8200 &&
                                w.device("dongle")->saved.boundAddress == 8200;
                     },
                     [](auto& d) {
                         return Panel(d, "remote")["address"] == 8200 &&
                                Panel(d, "local")["boundAddress"] == 8200;
                     }},
        TSettingCase{{"set-channel", "11"},
                     [](auto& w) {
                         // A channel change must be saved by both devices, not just the dongle.
                         return w.device("dongle")->saved.channel == 11 &&
                                w.device("unit1")->saved.channel == 11;
                     },
                     [](auto& d) {
                         return Panel(d, "local")["channel"] == 11 &&
                                Panel(d, "remote")["channel"] == 11;
                     }}),
    [](const auto& info) { return NameOf(info.param.Command); });

TEST_F(Cli, AnEmptyPinFromStandardInputIsNoRemoval) {
    // The inputs are nothing, an empty line, and blanks only. Each is refused as a usage error
    // with status 2.
    for (const std::string input : {"", "\n", "   \n"}) {
        const TRun run = RunCli({"pin", "change", "-"}, input);
        EXPECT_EQ(run.Status, 2);
    }
    // The refusals happen before any exchange, so no frame is recorded.
    EXPECT_TRUE(World.commands().empty());
}

// The unit left for another channel alone (a change cut short): recover finds it there, the
// dongle follows, and both keep the channel.
TEST_F(Cli, RecoverBringsASplitPairBackTogether) {
    // unit1 alone is moved to channel 11 and saved there while the dongle stays on its own
    // channel, which splits the pair.
    ASSERT_TRUE(World.setChannel("unit1", 11));
    ASSERT_TRUE(World.save("unit1"));
    const TRun run = RunCli({"recover", "--json"});
    EXPECT_EQ(run.Status, 0) << run.Err;
    const QJsonObject document = run.Json();
    EXPECT_TRUE(document["found"].toBool());
    EXPECT_TRUE(document["linked"].toBool());
    EXPECT_TRUE(document["saved"].toBool());
    EXPECT_EQ(document["channel"].toInt(), 11);
    EXPECT_EQ(World.dongle().live.channel, 11);
    EXPECT_EQ(World.dongle().saved.channel, 11);
    EXPECT_TRUE(World.dongle().linked);

    // Together already: nothing to search, both only save.
    const TRun again = RunCli({"recover"});
    // With the pair already together the second run still succeeds.
    EXPECT_EQ(again.Status, 0) << again.Err;

    // Nowhere to be heard: a failure that says so.
    ASSERT_TRUE(World.setPowered("unit1", false));
    // With unit1 switched off there is nothing to find, and recover fails with status 1.
    EXPECT_EQ(RunCli({"recover"}).Status, 1);
}

TEST_F(Cli, SetNameMakesTheExchangesOfThePanel) {
    // The run must succeed before its frames are examined.
    ASSERT_EQ(RunCli({"set-name", "local", "Base"}).Status, 0);
    const auto all = World.commands();
    // The panel read (identity, link status, channel, radio settings) for the name to give back,
    // the name, the save, and the panel read back.
    const std::vector<std::pair<int, int>> expected = {{1, 0},  {9, 0}, {12, 0}, {5, 0},  {15, 0},
                                                       {14, 0}, {1, 0}, {9, 0},  {12, 0}, {5, 0}};
    // The name write is located as the first frame of command 15. Four frames before it and six
    // after must then match expected in order, each as a (command, target) pair.
    const auto name =
        std::find_if(all.begin(), all.end(), [](const auto& c) { return c.command == 15; });
    ASSERT_NE(name, all.end());
    // These asserts keep the window from name - 4 to name + 6 inside the recorded frames before
    // any iterator is moved there.
    ASSERT_GE(name - all.begin(), 4);
    ASSERT_GE(all.end() - name, 6);
    std::vector<std::pair<int, int>> around;
    // Copies exactly ten frames, the four before the name write, the write itself and the five
    // after, as (command, target) pairs.
    for (auto it = name - 4; it != name + 6; ++it)
        around.emplace_back(it->command, it->target);
    EXPECT_EQ(around, expected);
}

// --- Failures with the window's messages ------------------------------------------------------

struct TFailureCase {
    // Name is the gtest parameter name. Arrange, when set, prepares the world before the command
    // is resolved and run.
    const char* Name;
    std::function<void(qorsim::World&)> Arrange;
    Args Command;
    // The message number expected on stderr, and as "entry" in the JSON document's single message.
    int Entry;
    std::string After;        // written after the entry's text
    TText Hint = TText::None; // what the result code means, on the next line
    TText Then = TText::None; // the message's own next line: where it left the device
};

void PrintTo(const TFailureCase& c, std::ostream* os) {
    *os << Joined(c.Command);
}

class CliFailures : public Cli, public testing::WithParamInterface<TFailureCase> {};

// The expected stderr, after progress lines are dropped, is the entry text, then After, then Then
// preceded by a newline, then a newline, then Hint with its own newline. With neither Then nor
// Hint it is just the entry text plus "\n".
TEST_P(CliFailures, ExitWithOneAndTheLocalisedMessage) {
    const TFailureCase& c = GetParam();
    if (c.Arrange) c.Arrange(World);
    const Args command = Resolved(c.Command);
    const auto hint = [&c](int language) {
        // The hint ends with its own newline, so it can follow the message's newline directly.
        return c.Hint == TText::None ? std::string()
                                     : LoadText(c.Hint, language).toStdString() + "\n";
    };
    const auto then = [&c](int language) {
        // The Then line starts with a newline, because it continues the message on the line below.
        return c.Then == TText::None ? std::string()
                                     : "\n" + LoadText(c.Then, language).toStdString();
    };
    const TRun text = RunCli(command);
    EXPECT_EQ(text.Status, 1);
    EXPECT_EQ(Messages(text.Err),
              Text(c.Entry) + c.After + then(LanguageEnglish) + "\n" + hint(LanguageEnglish));

    // The JSON run asks for French, so both the stderr message and the JSON hint are compared with
    // French texts.
    const TRun json = RunCli(With(command, {"--json", "--lang", "fr"}));
    EXPECT_EQ(json.Status, 1);
    EXPECT_EQ(Messages(json.Err), Text(c.Entry, LanguageFrench) + c.After + then(LanguageFrench) +
                                      "\n" + hint(LanguageFrench));
    const QJsonObject document = json.Json();
    EXPECT_EQ(document["status"].toInt(), 1);
    const QJsonArray messages = document["messages"].toArray();
    // Exactly one message is expected, marked as an error and carrying the same entry number.
    ASSERT_EQ(messages.size(), 1);
    EXPECT_EQ(messages[0].toObject()["entry"].toInt(), c.Entry);
    EXPECT_TRUE(messages[0].toObject()["error"].toBool());
    // The JSON hint has no trailing newline, so one is added back when a hint is expected before
    // comparing with hint(), which includes it.
    EXPECT_EQ(messages[0].toObject()["hint"].toString().toStdString() +
                  (c.Hint == TText::None ? "" : "\n"),
              hint(LanguageFrench));
}

void RemoteOff(qorsim::World& world) {
    // The result of setPowered is not checked here, unlike PinRefusedBy's fault injection.
    world.setPowered("unit1", false);
}

// Every PIN write to `id` is refused.
std::function<void(qorsim::World&)> PinRefusedBy(const std::string& id, bool remoteOff) {
    // id and remoteOff are captured by value, so the step still holds them when the test runs it
    // later. A times value of -1 makes the fault apply to every PIN write, as the comment above
    // says.
    return [id, remoteOff](qorsim::World& world) {
        if (remoteOff) RemoteOff(world);
        qorsim::RequestFault fault;
        fault.code = qorsim::proto::Cmd::WritePin;
        fault.times = -1;
        // An ASSERT inside a lambda returning void only leaves the lambda, and the test goes on
        // with its failure recorded.
        ASSERT_TRUE(world.failRequest(id, fault));
    };
}

// --first and --last limit the connect cases to one channel, so each search stays short.
INSTANTIATE_TEST_SUITE_P(
    Cases, CliFailures,
    testing::Values(
        TFailureCase{"RemoteNameUnreachable", RemoteOff, {"set-name", "remote", "X"}, 11, ""},
        TFailureCase{"RemoteAddressUnreachable", RemoteOff, {"set-address", "remote", "9"}, 12, ""},
        TFailureCase{"RemotePowerUnreachable", RemoteOff, {"set-power", "remote", "max"}, 13, ""},
        TFailureCase{"ChannelWithoutRemote", RemoteOff, {"set-channel", "3"}, 14, ""},
        TFailureCase{"ConnectUnknownDevice",
                     nullptr,
                     {"connect", "Nobody", "4", "--first", "5", "--last", "5"},
                     30,
                     ""},
        // The scan did not reach the unit linked before: it is connected again all the same.
        TFailureCase{"ConnectPinProtected",
                     nullptr,
                     {"connect", "Station-C", "8195", "--first", "12", "--last", "12"},
                     110,
                     ""},
        TFailureCase{"PinRefusedByRemote",
                     PinRefusedBy("unit1", false),
                     {"pin", "change", "K7x2"},
                     18,
                     "1.",
                     TText::HintPinRemoteWrite},
        TFailureCase{"PinWithTheRemoteUnreachable",
                     RemoteOff,
                     {"pin", "change", "K7x2"},
                     150,
                     "",
                     TText::HintPinDongleOnly},
        TFailureCase{"PinRefusedByDongleOnly",
                     PinRefusedBy(qorsim::DongleId, true),
                     {"pin", "change", "K7x2", "--dongle-only"},
                     18,
                     "3.",
                     TText::HintPinLocalWrite},
        TFailureCase{
            "ProgramMissingFile", nullptr, {"program", "dongle", "/nonexistent.ecu"}, 34, ""},
        // Where the run left the dongle says what to do: no further hint.
        TFailureCase{"ProgramRefusedRecord",
                     [](auto& w) {
                         // The fault is set up inside the Arrange step, before the firmware path
                         // is resolved and the run begins.
                         w.injectFault("dongle", {qorsim::Fault::RefuseRecord, 3, -1});
                     },
                     {"program", "dongle", "@firmware1"},
                     41,
                     "3.",
                     TText::None,
                     TText::ProgramWaitsInBootLoader}),
    [](const auto& info) { return std::string(info.param.Name); });

// --- Network ----------------------------------------------------------------------------------

TEST_F(Cli, ScanListsTheDevicesOfTheRange) {
    // The range 9 to 12 must show unit2 and unit3 by name, and must not show unit1.
    const TRun text = RunCli({"scan", "--first", "9", "--last", "12"});
    EXPECT_EQ(text.Status, 0);
    for (const char* unit : {"unit2", "unit3"})
        EXPECT_NE(text.Out.find(Device(unit).live.name), std::string::npos) << text.Out;
    EXPECT_EQ(text.Out.find(Device("unit1").live.name), std::string::npos) << text.Out;
    // The summary line is entry 27, then the count 2, then entry 28, joined with no spaces added
    // by the test.
    EXPECT_NE(text.Out.find(Text(27) + "2" + Text(28)), std::string::npos) << text.Out;

    const QJsonObject json = RunCli({"scan", "--first", "9", "--last", "12", "--json"}).Json();
    const QJsonArray devices = json["devices"].toArray();
    ASSERT_EQ(devices.size(), 2);
    EXPECT_EQ(devices[0].toObject()["channel"].toInt(), Device("unit2").live.channel);
    // A unit's "pin" flag must be true exactly when the simulator holds a PIN for it other than
    // NoPin.
    EXPECT_EQ(devices[1].toObject()["pin"].toBool(), Device("unit3").live.pin != qorsim::NoPin);
    EXPECT_EQ(json["messages"].toArray()[0].toObject()["entry"].toInt(), 27);
}

TEST_F(Cli, ScanSendsTheAskedNumberOfProbesPerChannel) {
    ASSERT_EQ(RunCli({"scan", "--first", "3", "--last", "4", "--probes", "2"}).Status, 0);
    // Probes are counted as frames of command 6. Two channels times two probes give 4.
    EXPECT_EQ(CountCommands(6), 4);
    World.clearRecords();
    ASSERT_EQ(RunCli({"scan", "--first", "3", "--last", "3"}).Status, 0);
    // With records cleared and no --probes, one channel gives 5 frames, the count used when none
    // is asked for.
    EXPECT_EQ(CountCommands(6), 5);
}

TEST_F(Cli, ScanReconnectsThePreviousDeviceAndReportsAnEmptyRange) {
    // With channel 5 alone in range, one device is found and reported as connected, and the dongle
    // is still linked after the scan.
    const QJsonObject json = RunCli({"scan", "--first", "5", "--last", "5", "--json"}).Json();
    const QJsonArray devices = json["devices"].toArray();
    ASSERT_EQ(devices.size(), 1);
    EXPECT_TRUE(devices[0].toObject()["connected"].toBool());
    EXPECT_TRUE(World.dongle().linked);

    // Channel 0 holds nothing, so stdout is entry 29 alone with its newline, and the status is
    // still 0.
    const TRun empty = RunCli({"scan", "--first", "0", "--last", "0"});
    EXPECT_EQ(empty.Status, 0);
    EXPECT_EQ(empty.Out, Text(29) + "\n");
}

TEST_F(Cli, ConnectAndDisconnectAsTheDeviceListDoes) {
    // Station-B at 8194 on channel 9, the one device the scan test finds there on its own.
    const Args connect = {"connect", "Station-B", "8194", "--first", "9", "--last", "9"};
    const TRun text = RunCli(connect);
    EXPECT_EQ(text.Status, 0) << text.Err;
    EXPECT_NE(text.Out.find("Station-B"), std::string::npos) << text.Out;
    // The dongle's saved bound address must equal unit2's address, so the connection was saved as
    // well as made.
    EXPECT_EQ(Device("dongle").saved.boundAddress, Device("unit2").live.address);
    EXPECT_TRUE(Device("unit2").linked);

    const QJsonObject json = RunCli(With(connect, {"--json"})).Json();
    EXPECT_EQ(json["status"].toInt(), 0);
    EXPECT_EQ(json["remote"].toObject()["name"].toString(), "Station-B");

    // After disconnect the dongle is no longer linked. A second disconnect in JSON still exits
    // with 0 and reports a null remote.
    const TRun off = RunCli({"disconnect"});
    EXPECT_EQ(off.Status, 0) << off.Err;
    EXPECT_FALSE(World.dongle().linked);
    const QJsonObject after = RunCli({"disconnect", "--json"}).Json();
    EXPECT_EQ(after["status"].toInt(), 0);
    EXPECT_TRUE(after["remote"].isNull());
}

// --- PIN --------------------------------------------------------------------------------------

TEST_F(Cli, PinChangeReportsWhichDevicesItChanged) {
    const TRun both = RunCli({"pin", "change", "K7x2"});
    EXPECT_EQ(both.Status, 0);
    // A change on both devices prints entry 19 and a removal from both prints entry 23. With
    // --dongle-only the entries are 20 and 24.
    EXPECT_EQ(both.Out, Text(19) + "\n");
    EXPECT_EQ(RunCli({"pin", "remove"}).Out, Text(23) + "\n");

    // With the remote device switched off, the dongle is changed alone only when asked for.
    RemoteOff(World);
    // Without --dongle-only, the refused change leaves the dongle's saved PIN as it was, and
    // stderr holds entry 150.
    const TRun refused = RunCli({"pin", "change", "K7x2"});
    EXPECT_EQ(refused.Status, 1);
    EXPECT_NE(refused.Err.find(Text(150)), std::string::npos) << refused.Err;
    EXPECT_EQ(Device("dongle").saved.pin, qorsim::NoPin);
    const QJsonObject alone = RunCli({"pin", "change", "K7x2", "--dongle-only", "--json"}).Json();
    EXPECT_EQ(alone["messages"].toArray()[0].toObject()["entry"].toInt(), 20);
    // toBool(true) makes a missing "remoteChanged" read as true, so the key must be present and
    // false.
    EXPECT_FALSE(alone["remoteChanged"].toBool(true));
    EXPECT_EQ(Device("dongle").saved.pin, "K7x2");
    EXPECT_EQ(Device("unit1").saved.pin, qorsim::NoPin);
    EXPECT_EQ(RunCli({"pin", "remove", "--dongle-only"}).Out, Text(24) + "\n");
}

// --- Spectrum, monitor ------------------------------------------------------------------------

TEST_F(Cli, SpectrumDrawsOneChartPerScan) {
    // An interferer on channel 7 makes it the loudest channel in every scan.
    World.addInterferer(7, -60, 0ms);
    const TRun text = RunCli({"spectrum", "--count", "2"});
    EXPECT_EQ(text.Status, 0);
    std::istringstream lines(text.Out);
    int charts = 0, rows = 0;
    // A chart starts at a line beginning with "Scan ", and a row is a line whose " |" begins at
    // column 3. Two charts of 16 channels each give 32 rows.
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("Scan ", 0) == 0) ++charts;
        if (line.find(" |") == 3) ++rows;
    }
    EXPECT_EQ(charts, 2);
    EXPECT_EQ(rows, 32);

    const QJsonObject json = RunCli({"spectrum", "--count", "3", "--json"}).Json();
    const QJsonArray scans = json["scans"].toArray();
    ASSERT_EQ(scans.size(), 3);
    for (const auto& scan : scans) {
        const QJsonArray energy = scan.toObject()["energy"].toArray();
        ASSERT_EQ(energy.size(), 16);
        const auto loudest = std::max_element(energy.begin(), energy.end(),
                                              [](auto a, auto b) { return a.toInt() < b.toInt(); });
        // The loudest reading must sit at index 7, the interferer's channel. On a tie, max_element
        // returns the first of the equal readings.
        EXPECT_EQ(loudest - energy.begin(), 7);
    }
    // The text run made two scans and the JSON run three, so five frames of command 41 were
    // recorded in all.
    EXPECT_EQ(CountCommands(41), 5);
}

TEST_F(Cli, MonitorReportsTicksAndHopsWithTheirChannels) {
    // The interferer is placed on the pair's current channel, so the monitor sees noise there and
    // the pair hops. The first hop must start at that channel and the last must end where the
    // dongle now is.
    const int before = World.dongle().live.channel;
    World.addInterferer(before, -60, 0ms);
    const QJsonObject json = RunCli({"monitor", "--seconds", "1", "--json"}).Json();
    EXPECT_EQ(json["status"].toInt(), 0);
    const QJsonArray ticks = json["ticks"].toArray();
    ASSERT_FALSE(ticks.isEmpty());
    EXPECT_TRUE(ticks.last().toObject()["connected"].toBool());
    const QJsonArray hops = json["hops"].toArray();
    ASSERT_FALSE(hops.isEmpty());
    EXPECT_EQ(hops[0].toObject()["from"].toInt(), before);
    const int after = World.dongle().live.channel;
    EXPECT_NE(after, before);
    EXPECT_EQ(hops.last().toObject()["to"].toInt(), after);

    // Interference now sits on the channel the pair moved to, so the second run hops again from
    // there.
    World.clearInterferers();
    World.addInterferer(after, -60, 0ms);
    const TRun text = RunCli({"monitor", "--seconds", "1"});
    EXPECT_EQ(text.Status, 0);
    // Each run counts its own hops.
    const std::string hop = "hop 1: channel " + std::to_string(after) + " -> " +
                            std::to_string(World.dongle().live.channel);
    // The expected line is built after the run from the dongle's channel at that point, which is
    // where this run's first hop led.
    EXPECT_NE(text.Out.find(hop), std::string::npos) << text.Out;
    // The text form also prints a quality line.
    EXPECT_NE(text.Out.find("Quality ("), std::string::npos);
}

// --- Site survey: statistics, hop log, report -----------------------------------------------

// A file of the test's own, removed with the fixture's folder.
class CliSurvey : public Cli {
protected:
    // Uses the same folder as FilesFolder through Files, so every file of the test lands in one
    // folder that TearDown removes.
    std::string Path(const std::string& name) {
        if (Files.empty()) {
            char pattern[] = "/tmp/qorkiv-cli-test-XXXXXX";
            EXPECT_NE(::mkdtemp(pattern), nullptr);
            Files = pattern;
        }
        return Files + "/" + name;
    }
    static std::string Read(const std::string& path) {
        // Reads the whole file as bytes. A file that does not exist gives an empty string.
        std::ifstream file(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(file), {}};
    }
    // The JSON lines of a log.
    static std::vector<QJsonObject> Lines(const std::string& path) {
        // Each line must be one JSON object. A line that is not gets a failure, and an empty
        // object is kept in its place so counts of lines stay right.
        std::vector<QJsonObject> lines;
        std::istringstream in(Read(path));
        for (std::string line; std::getline(in, line);) {
            const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(line));
            EXPECT_TRUE(document.isObject()) << line;
            lines.push_back(document.object());
        }
        return lines;
    }
};

// The channels an interferer on `channel` spoils for the rule: itself and its neighbours.
bool Beside(int recommended, int channel) {
    // For an interferer on channel 7, channels 6, 7 and 8 count as beside it, while 5 and 9 do
    // not.
    return std::abs(recommended - channel) <= 1;
}

TEST_F(CliSurvey, SpectrumStatsRecommendAwayFromAFixedInterferer) {
    // These settings make each reading come out at the exact values checked below.
    World.setNoiseFloor(-94, 0);
    World.addInterferer(7, -60, 0ms);
    const QJsonObject json = RunCli({"spectrum", "--count", "10", "--stats", "--json"}).Json();
    EXPECT_EQ(json["status"].toInt(), 0);
    const QJsonObject stats = json["statistics"].toObject();
    EXPECT_EQ(stats["scans"].toInt(), 10);
    // The hop value is taken as the statistics report it, and the text form prints the same number
    // as "hop level".
    EXPECT_EQ(stats["hopValue"].toInt(), 23);
    // present is the pair's current channel, which is 5 in this world.
    EXPECT_EQ(stats["present"].toInt(), 5);
    // The pair's channel is as quiet as any: it stays there.
    const int recommended = stats["recommended"].toInt(-1);
    EXPECT_EQ(recommended, 5);
    EXPECT_TRUE(stats["keep"].toBool());
    EXPECT_TRUE(stats["why"].isNull());
    // Three best channels are listed, the first being the recommended one, and none within one
    // channel of the interferer.
    const QJsonArray best = stats["best"].toArray();
    ASSERT_EQ(best.size(), 3);
    EXPECT_EQ(best[0].toObject()["channel"].toInt(), 5);
    for (const auto& channel : best)
        EXPECT_FALSE(Beside(channel.toObject()["channel"].toInt(), 7));
    const QJsonArray channels = stats["channels"].toArray();
    ASSERT_EQ(channels.size(), 16);
    // -60 dBm reads 35 in every scan; the noise floor 1.
    const QJsonObject loud = channels[7].toObject();
    // Equal min and max show the interferer's channel read the same value in every scan.
    EXPECT_EQ(loud["min"].toInt(), 35);
    EXPECT_EQ(loud["max"].toInt(), 35);
    EXPECT_DOUBLE_EQ(loud["busyShare"].toDouble(), 1.0);
    EXPECT_TRUE(loud["tooBusy"].toBool());
    // The expected load of channel 6 is (2 × 1 + 1 + 35) / 4 = 9.5, which takes in the 35 of
    // channel 7 next to it.
    EXPECT_DOUBLE_EQ(channels[6].toObject()["load"].toDouble(), (2 * 1 + 1 + 35) / 4.0);
    EXPECT_DOUBLE_EQ(channels[0].toObject()["mean"].toDouble(), 1.0);

    const TRun text = RunCli({"spectrum", "--count", "3", "--stats"});
    EXPECT_EQ(text.Status, 0);
    EXPECT_EQ(text.Out.find("Scan 1: Time"), std::string::npos) << "no bar charts with --stats";
    EXPECT_NE(text.Out.find("Channel statistics over 3 scans (hop level 23):"), std::string::npos)
        << text.Out;
    EXPECT_NE(text.Out.find("Recommended channel: " + std::to_string(recommended)),
              std::string::npos)
        << text.Out;
    EXPECT_NE(text.Out.find("present"), std::string::npos);
    // Columns stay under their headings at channel 10 and beyond.
    std::istringstream lines(text.Out);
    // Only lines that match the statistics row pattern are counted, so the heading and summary
    // lines are skipped.
    std::size_t rows = 0;
    for (std::string line; std::getline(lines, line);) {
        if (!std::regex_match(line, std::regex(R"( +\d+ +\d+ +[\d.]+ +\d+ +[\d.]+ +[\d.]+.*)")))
            continue;
        // rows is counted before the checks, so rows - 1 is the channel number of the current
        // line.
        ++rows;
        ASSERT_GE(line.size(), 39u) << line;
        // The channel number must end at column 7. For channel 10, to_string gives two digits, so
        // the first non-blank character is at index 5.
        EXPECT_EQ(line.substr(0, 7).find_first_not_of(' '), 7 - std::to_string(rows - 1).size())
            << line;
        // The column that ends at index 38 must end in a digit, followed by a space or by the end
        // of the line.
        EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(line[38])) &&
                    (line.size() == 39 || line[39] == ' '))
            << line;
    }
    EXPECT_EQ(rows, 16u) << text.Out;
    // Without --count a single scan is made, and the heading uses "scan" in the singular.
    EXPECT_NE(RunCli({"spectrum", "--stats"}).Out.find("over 1 scan (hop level"),
              std::string::npos);
}

TEST_F(CliSurvey, SpectrumCsvWritesOneRowPerScan) {
    World.addInterferer(2, -70, 0ms);
    // A header plus three data rows. Each row has 18 commas, for 19 fields: index, ok, elapsedMs
    // and the 16 channels.
    const TRun run = RunCli({"spectrum", "--count", "3", "--csv"});
    EXPECT_EQ(run.Status, 0);
    std::istringstream in(run.Out);
    std::vector<std::string> rows;
    for (std::string line; std::getline(in, line);)
        rows.push_back(line);
    ASSERT_EQ(rows.size(), 4u) << run.Out;
    EXPECT_EQ(rows[0].rfind("index,ok,elapsedMs,ch0,ch1,", 0), 0u);
    for (std::size_t i = 1; i < rows.size(); ++i) {
        EXPECT_EQ(std::count(rows[i].begin(), rows[i].end(), ','), 18) << rows[i];
        // Each data row starts with its zero-based index and an ok value of 1.
        EXPECT_EQ(rows[i].rfind(std::to_string(i - 1) + ",1,", 0), 0u) << rows[i];
    }
    // --csv and --json together are a usage error.
    EXPECT_EQ(RunCli({"spectrum", "--csv", "--json"}).Status, 2);
}

TEST_F(CliSurvey, MonitorLogAppendsATickLineAndAHopLineWithItsReason) {
    const int before = World.dongle().live.channel;
    // Interference on the pair's channel makes the monitor hop, so the log gets at least one hop
    // line.
    World.addInterferer(before, -60, 0ms);
    const std::string log = Path("night.jsonl");
    EXPECT_EQ(RunCli({"monitor", "--seconds", "1", "--log", log}).Status, 0);
    const std::vector<QJsonObject> first = Lines(log);
    // A start line, at least one tick and at least one hop make three lines at the least.
    ASSERT_GE(first.size(), 3u);
    EXPECT_EQ(first[0]["event"].toString(), "start");
    EXPECT_EQ(first[0]["command"].toString(), "monitor");
    int hops = 0;
    for (const QJsonObject& line : first) {
        EXPECT_FALSE(line["time"].toString().isEmpty());
        EXPECT_TRUE(line.contains("ms"));
        // Every line has a time and a ms value. After the start line, a line is either a tick with
        // all its fields or a hop, and nothing else is allowed.
        if (line["event"].toString() == "start") continue;
        if (line["event"].toString() == "tick") {
            EXPECT_TRUE(line.contains("channel") && line.contains("energy") &&
                        line.contains("quality") && line.contains("hopCount") &&
                        line.contains("answered"));
            continue;
        }
        ASSERT_EQ(line["event"].toString(), "hop");
        // hops++ > 0 counts every hop but checks only the first one in detail.
        if (hops++ > 0) continue;
        EXPECT_EQ(line["from"].toInt(), before);
        EXPECT_NE(line["to"].toInt(), before);
        EXPECT_EQ(line["reason"].toString(), "noise");
        EXPECT_GE(line["energyBefore"].toInt(), 22); // what made it hop
        EXPECT_LT(line["energyAfter"].toInt(), 22);
        EXPECT_EQ(line["hopCount"].toInt(), 1);
        EXPECT_GT(line["quality"].toInt(), 0);
    }
    EXPECT_GE(hops, 1);
    // A second run adds to the file.
    EXPECT_EQ(RunCli({"monitor", "--seconds", "1", "--log", log}).Status, 0);
    // At least two more lines than before, and an unchanged first line, show the second run
    // appended to the file instead of rewriting it.
    EXPECT_GT(Lines(log).size(), first.size() + 1);
    EXPECT_EQ(Lines(log).front(), first.front());
    // A log that cannot be written is refused before the dongle is touched.
    const TRun refused = RunCli({"monitor", "--log", Path("missing/dir/log")});
    // "missing/dir" does not exist inside the test's folder, so opening the log fails and the run
    // exits with 1 and says so.
    EXPECT_EQ(refused.Status, 1);
    EXPECT_NE(refused.Err.find("Cannot open the log"), std::string::npos) << refused.Err;
}

TEST_F(CliSurvey, SurveyRecordsTheHopAndRecommendsAwayFromTheInterferer) {
    // The survey's hops and statistics come back in the JSON, and the file named by -o holds scan,
    // tick and hop lines whose counts must agree with that JSON.
    World.setNoiseFloor(-94, 0);
    const int before = World.dongle().live.channel;
    World.addInterferer(before, -60, 0ms);
    const std::string file = Path("site.jsonl");
    const TRun run = RunCli({"survey", "--seconds", "2", "-o", file, "--json"});
    EXPECT_EQ(run.Status, 0) << run.Err;
    const QJsonObject json = run.Json();
    const QJsonArray hops = json["hops"].toArray();
    ASSERT_FALSE(hops.isEmpty());
    EXPECT_EQ(hops[0].toObject()["from"].toInt(), before);
    EXPECT_EQ(hops[0].toObject()["reason"].toString(), "noise");
    const QJsonObject stats = json["statistics"].toObject();
    // A 2-second survey must have made more than 20 scans.
    EXPECT_GT(stats["scans"].toInt(), 20);
    const int recommended = stats["recommended"].toInt(-1);
    EXPECT_GE(recommended, 0);
    EXPECT_FALSE(Beside(recommended, before)) << recommended;
    // The interferer's channel must be marked excluded in the per-channel statistics.
    EXPECT_TRUE(stats["channels"].toArray()[before].toObject()["excluded"].toBool());
    // present is the pair's channel after the hop, which is where the dongle now is.
    EXPECT_EQ(stats["present"].toInt(), World.dongle().live.channel);
    EXPECT_GT(json["link"].toObject()["connectedTicks"].toInt(), 5);
    // Progress lines once a second on a stderr that is no terminal.
    EXPECT_NE(run.Err.find("survey: 1 s of 2"), std::string::npos) << run.Err;

    // The comparisons are added as booleans, so each adds 1 when true.
    int scans = 0, ticks = 0, hopLines = 0;
    for (const QJsonObject& line : Lines(file)) {
        const QString event = line["event"].toString();
        scans += event == "scan";
        ticks += event == "tick";
        hopLines += event == "hop";
    }
    EXPECT_EQ(scans, stats["scans"].toInt());
    EXPECT_GE(ticks, 10);
    EXPECT_EQ(hopLines, hops.size());
}

TEST_F(CliSurvey, ReportHoldsEverySectionAndNoPin) {
    World.setNoiseFloor(-94, 0);
    // Both devices get the same PIN, so the page and the JSON can be checked to hold no copy of
    // it.
    ASSERT_TRUE(World.setPin("unit1", "K7x2"));
    ASSERT_TRUE(World.setPin("dongle", "K7x2"));
    const int before = World.dongle().live.channel;
    World.addInterferer(before, -60, 0ms);
    const std::string page = Path("report.html");
    const TRun run = RunCli({"report", "--seconds", "2", "-o", page, "--json"});
    ASSERT_EQ(run.Status, 0) << run.Err;
    const std::string html = Read(page);
    for (const char* section :
         {"id=\"summary\"", "id=\"ports\"", "id=\"devices\"", "id=\"link\"", "id=\"statistics\"",
          "id=\"waterfall\"", "id=\"hops\"", "id=\"recommendation\""})
        EXPECT_NE(html.find(section), std::string::npos) << section;
    // Each picture must be an element with that id followed directly by an alt attribute.
    for (const char* picture : {"link-picture", "statistics-picture", "waterfall-picture"})
        EXPECT_NE(html.find(std::string("id=\"") + picture + "\" alt=\""), std::string::npos)
            << picture;
    EXPECT_EQ(html.find("src=\"http"), std::string::npos) << "the page needs nothing beside it";
    EXPECT_NE(html.find("Gateway"), std::string::npos);
    EXPECT_NE(html.find("Station-A"), std::string::npos);
    EXPECT_NE(html.find("Wireless Port"), std::string::npos) << "the ports seen";
    EXPECT_EQ(html.find("K7x2"), std::string::npos) << "a PIN in the report";
    EXPECT_EQ(run.Out.find("K7x2"), std::string::npos);

    // Neither a page nor JSON: nothing to write.
    EXPECT_EQ(RunCli({"report", "--seconds", "1"}).Status, 2);

    // The JSON form carries the report's data under "report", including the tool's name, a version
    // and whether a PIN is set, but not the PIN itself.
    const QJsonObject report = run.Json()["report"].toObject();
    EXPECT_EQ(report["tool"].toString(), "qorkiv-cli");
    EXPECT_FALSE(report["version"].toString().isEmpty());
    EXPECT_TRUE(report["local"].toObject()["pinSet"].toBool());
    const QJsonArray hops = report["hops"].toArray();
    ASSERT_FALSE(hops.isEmpty());
    EXPECT_EQ(hops[0].toObject()["from"].toInt(), before);
    // The hop's row in the page: its time, count and channels.
    EXPECT_NE(html.find("<td>1</td><td>" + std::to_string(before) + "</td>"), std::string::npos);
    const int recommended = report["recommended"].toInt(-1);
    EXPECT_FALSE(Beside(recommended, before)) << recommended;
    EXPECT_NE(html.find("channel " + std::to_string(recommended)), std::string::npos);
}

TEST_F(CliSurvey, CtrlCEndsTheSurveyAndTheReportIsStillWritten) {
    const std::string page = Path("stopped.html");
    // "--seconds 0" keeps the report scanning until it is stopped.
    qortest::TBackgroundProgram cli({QORKIV_CLI, "report", "--seconds", "0", "-o", page}, {}, true);
    ASSERT_TRUE(cli.Started());
    // Stopped once it has scanned a while.
    ASSERT_TRUE(World.waitUntil([this] { return CountCommands(41) > 20; }, 20s));
    // SIGINT is sent only after more than 20 spectrum frames, command 41, were recorded. The
    // program must still exit with 0 and leave a whole page marked as stopped early.
    EXPECT_EQ(cli.Stop(SIGINT), 0);
    const std::string html = Read(page);
    // On failure the first 2000 characters of the page are shown.
    EXPECT_NE(html.find(", stopped early</td>"), std::string::npos) << html.substr(0, 2000);
    EXPECT_NE(html.find("id=\"waterfall-picture\""), std::string::npos);
    EXPECT_NE(html.find("</html>"), std::string::npos);
}

// The browser of the report test: Debian's chromium (scripts/install-deps), or QORKIV_BROWSER.
std::string Browser() {
    // QORKIV_BROWSER wins whenever it is set, even to an empty string. Otherwise each PATH entry
    // is searched for an executable chromium, with /usr/bin alone when PATH is unset. An empty
    // result means none was found.
    if (const char* chosen = std::getenv("QORKIV_BROWSER")) return chosen;
    const char* path = std::getenv("PATH");
    std::istringstream dirs(path ? path : "/usr/bin");
    for (std::string dir; std::getline(dirs, dir, ':');)
        if (::access((dir + "/chromium").c_str(), X_OK) == 0) return dir + "/chromium";
    return {};
}

// Headless, alone, as root in CI: no sandbox, no network of its own, a fresh profile.
Args BrowserArgs(const std::string& profile, Args more) {
    // The profile folder is passed as --user-data-dir, so each run has a folder of its own. The
    // caller's words come after the fixed flags.
    Args args{Browser(),
              "--headless",
              "--no-sandbox",
              "--disable-gpu",
              "--disable-background-networking",
              "--disable-component-update",
              "--disable-sync",
              "--no-first-run",
              "--user-data-dir=" + profile};
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

// Added to a copy of the page: once everything has loaded, what the browser made of it.
constexpr const char* BrowserCheck = R"(<script>
var errors = 0;
window.addEventListener('error', function () { ++errors; }, true);
window.addEventListener('load', function () {
  var loaded = 0;
  for (var i = 0; i < document.images.length; ++i) {
    var img = document.images[i];
    if (img.complete && img.naturalWidth > 0 && img.naturalHeight > 0) ++loaded;
  }
  var out = document.createElement('pre');
  out.id = 'check';
  out.textContent = 'images=' + document.images.length + ' loaded=' + loaded + ' sections=' +
    document.querySelectorAll('section').length + ' errors=' + errors;
  document.body.appendChild(out);
});
</script>
)";

TEST_F(CliSurvey, ReportRendersInAHeadlessBrowserWithItsPictures) {
    // An empty browser path stops the test with a message on how to install one.
    const std::string browser = Browser();
    ASSERT_FALSE(browser.empty()) << "no chromium on PATH: scripts/install-deps installs it";
    World.addInterferer(World.dongle().live.channel, -60, 0ms);
    const std::string page = Path("report.html");
    ASSERT_EQ(RunCli({"report", "--seconds", "2", "-o", page}).Status, 0);

    std::string html = Read(page);
    // The check script goes just before </head>, so its listeners are in place before the images
    // start loading.
    html.insert(html.find("</head>"), BrowserCheck);
    const std::string checked = Path("checked.html");
    std::ofstream(checked, std::ios::binary) << html;
    // The budget gives the page's load event time to run before --dump-dom prints the DOM.
    const TRun dom = {qortest::RunProgram(BrowserArgs(
        Path("profile"), {"--virtual-time-budget=10000", "--dump-dom", "file://" + checked}))};
    ASSERT_EQ(dom.Status, 0) << dom.Err;
    // The check line must count three images, all loaded, the eight sections and no errors. On
    // failure the last 400 characters of the dump are shown, since the check element is appended
    // at the end of the body.
    EXPECT_NE(dom.Out.find("<pre id=\"check\">images=3 loaded=3 sections=8 errors=0</pre>"),
              std::string::npos)
        << dom.Out.substr(dom.Out.size() > 400 ? dom.Out.size() - 400 : 0);

    // The page as it looks, for the user guide when pictures are wanted.
    const char* pictures = std::getenv("QORKIV_SCREENSHOT_DIR");
    // With QORKIV_SCREENSHOT_DIR set, the picture is written there as report.png and outlives the
    // test. Otherwise it goes into the test's own folder.
    const std::string shot = pictures ? std::string(pictures) + "/report.png" : Path("report.png");
    // The original page is rendered here, not the copy that has the check script.
    const TRun screenshot = {qortest::RunProgram(
        BrowserArgs(Path("profile"), {"--hide-scrollbars", "--window-size=900,3300",
                                      "--screenshot=" + shot, "file://" + page}))};
    ASSERT_EQ(screenshot.Status, 0) << screenshot.Err;
    const std::string png = Read(shot);
    // More than 20000 bytes rules out an empty picture. Bytes 1 to 3 of a PNG file's signature
    // spell "PNG".
    ASSERT_GT(png.size(), 20000u);
    EXPECT_EQ(png.substr(1, 3), "PNG");
}

TEST_F(Cli, MonitorClosesAnUnpluggedDongleAndOpensItWhenItIsBack) {
    TRun run;
    // run is written only by the thread and read only after join, so no lock is needed.
    std::thread monitor([&run] { run = RunCli({"monitor", "--seconds", "3"}); });
    // Unplugged once the monitor ticks (the energy reading, command 17, comes from ticks only),
    // and plugged straight back: the dead line is closed at the next tick whichever comes first.
    bool opened = false;
    // Polls every 10 ms for up to 5 s until the first command 17 shows the monitor is ticking.
    for (auto waited = 0ms; !opened && waited < 5s; waited += 10ms) {
        std::this_thread::sleep_for(10ms);
        opened = CountCommands(17) > 0;
    }
    // The dongle is unplugged and plugged straight back in, with no pause between the two.
    World.unplug("dongle");
    World.plug("dongle");
    monitor.join();
    ASSERT_TRUE(opened);
    EXPECT_EQ(run.Status, 0) << run.Err;
    // The unplug message must come before the reopening message in the output.
    const auto unplugged = run.Out.find("dongle unplugged");
    const auto reopened = run.Out.find("dongle plugged in: opened");
    ASSERT_NE(unplugged, std::string::npos) << run.Out;
    ASSERT_NE(reopened, std::string::npos) << run.Out;
    EXPECT_LT(unplugged, reopened);
    // After the reopening, a later line must show the link as connected again.
    EXPECT_NE(run.Out.find(" connected ", reopened), std::string::npos) << run.Out;
}

// --- Reprogramming ----------------------------------------------------------------------------

TEST_F(Cli, ProgramShowsTheFirmwareVersionBeforeAndAfter) {
    const auto before = Device("dongle").version;
    // A successful run raises the version's P part by exactly one.
    const TRun text = RunCli({"program", "dongle", FirmwareFile(1)});
    EXPECT_EQ(text.Status, 0) << text.Err;
    const auto after = Device("dongle").version;
    EXPECT_EQ(after.p, before.p + 1);
    // For h=1, f=2, m=3 and p=4 this gives "H1 - F2 - M3 - P4".
    const auto version = [](const qorsim::Version& v) {
        return "H" + std::to_string(v.h) + " - F" + std::to_string(v.f) + " - M" +
               std::to_string(v.m) + " - P" + std::to_string(v.p);
    };
    EXPECT_NE(text.Out.find(Text(36)), std::string::npos) << text.Out;
    EXPECT_NE(text.Out.find("before: " + version(before)), std::string::npos) << text.Out;
    EXPECT_NE(text.Out.find("after:  " + version(after)), std::string::npos) << text.Out;
    // Not a terminal: progress as plain lines, ending at 100%.
    EXPECT_NE(text.Err.find("program: 100%"), std::string::npos) << text.Err;

    const auto remoteBefore = Device("unit1").version;
    const QJsonObject json = RunCli({"program", "remote", FirmwareFile(2), "--json"}).Json();
    EXPECT_EQ(json["status"].toInt(), 0);
    // toInt(-1) makes a missing "code" fail the check instead of reading as 0.
    EXPECT_EQ(json["code"].toInt(-1), 0);
    EXPECT_EQ(json["versionBefore"].toObject()["p"].toInt(), remoteBefore.p);
    EXPECT_EQ(json["versionAfter"].toObject()["p"].toInt(), Device("unit1").version.p);
    EXPECT_EQ(Device("unit1").version.p, remoteBefore.p + 1);
}

TEST_F(Cli, ProgramWithoutAnyDongleReportsNoneFound) {
    // No port at all: nothing to search, one line, the exit status of a missing dongle.
    for (const std::string& id : World.deviceIds())
        ASSERT_TRUE(World.unplug(id));
    // With every device unplugged there is no port at all. Status 3 and entry 44 must be the whole
    // of stderr.
    const TRun run = RunCli({"program", "dongle", FirmwareFile(1)});
    EXPECT_EQ(run.Status, 3);
    EXPECT_EQ(run.Err, Text(44) + "\n");
}

// Which file, which target, which port. A run that must not start ends before any device is
// touched, with the reason; every row ends with each device running its application (the target
// one build further when it ran), and where the message says how, a second run completes.
struct TProgramCase {
    const char* Name;
    std::function<void(qorsim::World&)> Arrange;
    Args Command;
    // The expected exit status. 0 means the run was allowed, and the Entry text is then looked for
    // on stdout.
    int Status;
    std::string Target; // the device the run was for
    // Whether the target's P number should rise by one after the first run.
    bool Programmed;
    TText Entry;           // the message, on stderr for a failure
    std::string Port = {}; // whose COM number and reason (Entry) follow "Nothing was sent: COM"
    TText Hint = TText::None;
    Args Rerun = {};          // what the message points to, and completes
    TText Note = TText::None; // a line on stdout
};

void PrintTo(const TProgramCase& c, std::ostream* os) {
    *os << c.Name;
}

class CliPrograms : public Cli, public testing::WithParamInterface<TProgramCase> {};

TEST_P(CliPrograms, RefusedBeforeAnythingIsTouchedOrRun) {
    const TProgramCase& c = GetParam();
    if (c.Arrange) c.Arrange(World);
    // Each device's P number is taken before the run, so that afterwards exactly one device is
    // seen to have moved, or none.
    std::map<std::string, int> before;
    for (const std::string& id : World.deviceIds())
        before[id] = Device(id).version.p;
    const Args command = Resolved(c.Command);
    // Resolved may run list for "@com:" words, so records are cleared after it and only the
    // program run's frames are left.
    World.clearRecords();
    const TRun run = RunCli(command);
    EXPECT_EQ(run.Status, c.Status) << run.All();
    std::string expected = Text(static_cast<int>(c.Entry));
    // For a port case the message is ProgramPortNothingSent, then the COM number without its "COM"
    // prefix, then the entry. If unit2 is on COM3, substr(3) adds "3" to the first text.
    if (!c.Port.empty())
        expected = Text(static_cast<int>(TText::ProgramPortNothingSent)) + ComOf(c.Port).substr(3) +
                   expected;
    if (c.Status == 0) {
        EXPECT_NE(run.Out.find(expected + "\n"), std::string::npos) << run.Out;
    } else {
        const std::string hint = c.Hint == TText::None ? "" : Text(static_cast<int>(c.Hint)) + "\n";
        // The refusal message, and the hint if there is one, must be all of stderr once progress
        // lines are dropped. None of commands 28, 26 or 25 may appear in the frames.
        EXPECT_EQ(Messages(run.Err), expected + "\n" + hint);
        // Not one preparation command: nothing was sent to any device.
        for (const auto& frame : World.commands())
            EXPECT_TRUE(frame.command != 28 && frame.command != 26 && frame.command != 25)
                << int(frame.command);
    }
    if (c.Note != TText::None) {
        EXPECT_NE(run.Out.find(Text(static_cast<int>(c.Note)) + "\n"), std::string::npos)
            << run.Out;
    }
    for (const std::string& id : World.deviceIds()) {
        SCOPED_TRACE(id);
        // Faults are cleared first, so each device answers again and the rerun below can reach the
        // target, even one silenced by Arrange.
        World.clearFaults(id);
        EXPECT_EQ(Device(id).mode, qorsim::Mode::Application);
        // Only the target moves, and only when Programmed. Every other device keeps its P number.
        EXPECT_EQ(Device(id).version.p, before[id] + (c.Programmed && id == c.Target ? 1 : 0));
    }
    if (!c.Rerun.empty()) {
        const TRun rerun = RunCli(Resolved(c.Rerun));
        EXPECT_EQ(rerun.Status, 0) << rerun.All();
        EXPECT_EQ(Device(c.Target).mode, qorsim::Mode::Application);
        // After the rerun the target is two builds on if the first run also programmed it, and one
        // build on otherwise.
        EXPECT_EQ(Device(c.Target).version.p, before[c.Target] + (c.Programmed ? 2 : 1));
    }
}

void Silent(const std::string& id, qorsim::World& world) {
    // The Silence fault is injected for the device, and a refusal from the world stops the step.
    ASSERT_TRUE(world.injectFault(id, {qorsim::Fault::Silence, 0, -1}));
}

// A std::string copy of the dongle's id, so the cases can use it directly as their Target.
const std::string Dongle = qorsim::DongleId;

INSTANTIATE_TEST_SUITE_P(
    Cases, CliPrograms,
    testing::Values(
        // The target the file's header names: matching, the other one, none.
        TProgramCase{"DongleFileToTheDongle",
                     nullptr,
                     {"program", "dongle", "@firmware1"},
                     0,
                     Dongle,
                     true,
                     TText::ProgramSuccess},
        TProgramCase{"RemoteFileToTheRemote",
                     nullptr,
                     {"program", "remote", "@firmware2"},
                     0,
                     "unit1",
                     true,
                     TText::ProgramSuccess},
        TProgramCase{"RemoteFileToTheDongle",
                     nullptr,
                     {"program", "dongle", "@firmware2"},
                     1,
                     Dongle,
                     false,
                     TText::ProgramFileIsForRemote,
                     "",
                     TText::HintForceTarget,
                     {"program", "dongle", "@firmware1"}},
        TProgramCase{"DongleFileToTheRemote",
                     nullptr,
                     {"program", "remote", "@firmware1"},
                     1,
                     "unit1",
                     false,
                     TText::ProgramFileIsForDongle,
                     "",
                     TText::HintForceTarget,
                     {"program", "remote", "@firmware2"}},
        TProgramCase{"DongleFileToTheRemoteForced",
                     nullptr,
                     {"program", "remote", "--force-target", "@firmware1"},
                     0,
                     "unit1",
                     true,
                     TText::ProgramSuccess},
        TProgramCase{"NoTargetToTheDongle",
                     nullptr,
                     {"program", "dongle", "@firmware0"},
                     0,
                     Dongle,
                     true,
                     TText::ProgramSuccess,
                     "",
                     TText::None,
                     {},
                     TText::ProgramFileNamesNoTarget},
        TProgramCase{"NoTargetToTheRemote",
                     nullptr,
                     {"program", "remote", "@firmware0"},
                     0,
                     "unit1",
                     true,
                     TText::ProgramSuccess,
                     "",
                     TText::None,
                     {},
                     TText::ProgramFileNamesNoTarget},
        TProgramCase{"NotAProgrammingFile",
                     nullptr,
                     {"program", "dongle", "/etc/passwd"},
                     1,
                     Dongle,
                     false,
                     TText::ProgramNotAProgrammingFile},
        // The port named: the dongle's own, another unit's, one with nothing, the right one.
        TProgramCase{"PortOfTheDongle",
                     nullptr,
                     {"program", "remote", "--port", "@com:dongle", "@firmware2"},
                     1,
                     "unit1",
                     false,
                     TText::ProgramPortIsDongle,
                     Dongle,
                     TText::None,
                     {"program", "remote", "--port", "@com:unit1", "@firmware2"}},
        TProgramCase{"PortOfAnotherUnit",
                     nullptr,
                     {"program", "remote", "--port", "@com:unit2", "@firmware2"},
                     1,
                     "unit1",
                     false,
                     TText::ProgramPortOtherDevice,
                     "unit2",
                     TText::None,
                     {"program", "remote", "--port", "@com:unit1", "@firmware2"}},
        TProgramCase{"PortWithNothing",
                     [](auto& w) { Silent("unit3", w); },
                     {"program", "remote", "--port", "@com:unit3", "@firmware2"},
                     1,
                     "unit1",
                     false,
                     TText::ProgramPortSilent,
                     "unit3",
                     TText::None,
                     {"program", "remote", "--port", "@com:unit1", "@firmware2"}},
        TProgramCase{"PortOfTheUnit",
                     nullptr,
                     {"program", "remote", "--port", "@com:unit1", "@firmware2"},
                     0,
                     "unit1",
                     true,
                     TText::ProgramSuccess},
        // Not wired: the unit the dongle is connected to answers on no port.
        TProgramCase{"UnitOnNoPort",
                     [](auto& w) { Silent("unit1", w); },
                     {"program", "remote", "@firmware2"},
                     1,
                     "unit1",
                     false,
                     TText::ProgramRemoteNotWired,
                     "",
                     TText::None,
                     {"program", "remote", "@firmware2"}}),
    [](const auto& info) { return std::string(info.param.Name); });

// fileTarget comes from the file's header and not from the command, so a dongle file sent to the
// remote still reports "dongle".
TEST_F(Cli, ProgramSaysInJsonWhichTargetTheFileNames) {
    const struct {
        const char* File;
        const char* Target;
        const char* Named;
    } cases[] = {{"@firmware1", "dongle", "dongle"},
                 {"@firmware0", "dongle", "none"},
                 {"@firmware1", "remote", "dongle"}};
    for (const auto& c : cases) {
        // Resolved turns each "@firmware" word into its file before the run.
        const QJsonObject json = RunCli(Resolved({"program", c.Target, c.File, "--json"})).Json();
        EXPECT_EQ(json["fileTarget"].toString().toStdString(), c.Named) << c.File << c.Target;
    }
    // A file that is not read names nothing.
    EXPECT_TRUE(
        RunCli({"program", "dongle", "/nonexistent.ecu", "--json"}).Json()["fileTarget"].isNull());
}

// A signal while the search asks ports, before anything was sent, ends the run at once with
// every device as it was; the search shows the ports it tries.
class CliSignals : public Cli, public testing::WithParamInterface<int> {};

TEST_P(CliSignals, StopAProgrammingRunBeforeAnythingIsSent) {
    // A dongle bound to no unit: nothing to prepare over the radio, the run goes to the search.
    ASSERT_TRUE(World.setBoundAddress(0));
    // The unbound state is saved, so the CLI reads it from the dongle when it starts.
    ASSERT_TRUE(World.save(qorsim::DongleId));
    // Wired units that do not answer: each costs the search its waits.
    for (const char* id : {"unit1", "unit2", "unit3"})
        ASSERT_TRUE(World.injectFault(id, {qorsim::Fault::Silence, 0, -1}));
    // Seeing the progress line for unit1's port shows the search has reached the port-asking
    // stage.
    const std::string second = "program: " + ComOf("unit1");
    World.clearRecords();
    // sh execs the CLI with stderr joined to stdout, so one stream carries both progress and
    // messages. $0 is the CLI's path and $@ its words.
    qortest::TBackgroundProgram cli({"/bin/sh", "-c", "exec \"$0\" \"$@\" 2>&1", QORKIV_CLI,
                                     "program", "remote", FirmwareFile(2)},
                                    {}, true);
    ASSERT_TRUE(cli.Started());
    ASSERT_FALSE(cli.ReadUntil(second).empty());
    // The signal ends the run with status 1, and entry 90 then appears on the joined output.
    EXPECT_EQ(cli.Stop(GetParam()), 1);
    EXPECT_FALSE(cli.ReadUntil(Text(90)).empty());
    // None of commands 26, 14 or 25 was recorded, and no unit received a record or left its
    // application.
    for (const auto& command : World.commands())
        EXPECT_TRUE(command.command != 26 && command.command != 14 && command.command != 25)
            << int(command.command);
    for (const char* id : {"unit1", "unit2", "unit3"}) {
        EXPECT_EQ(Device(id).mode, qorsim::Mode::Application) << id;
        EXPECT_EQ(Device(id).recordsReceived, 0) << id;
    }
}

// A scan stops at its next probe and puts the dongle back on its channel, linked to its unit.
TEST_P(CliSignals, StopAScanThatPutsTheChannelBack) {
    // The channel is noted first, so the test can check the scan put the dongle back on it.
    const int channel = World.dongle().live.channel;
    qortest::TBackgroundProgram cli({"/bin/sh", "-c", "exec \"$0\" \"$@\" 2>&1", QORKIV_CLI, "scan",
                                     "--first", "0", "--last", "15", "--json"},
                                    {}, true);
    ASSERT_TRUE(cli.Started());
    ASSERT_FALSE(cli.ReadUntil("scan: ").empty());
    EXPECT_EQ(cli.Stop(GetParam()), 1) << "a scan cut short is not a whole one";
    EXPECT_FALSE(cli.ReadUntil("\"interrupted\": true").empty());
    // Fewer probes than a whole scan: 16 channels times the default 5 probes gives 80.
    EXPECT_LT(CountCommands(6), 16 * 5);
    EXPECT_EQ(World.dongle().live.channel, channel);
    EXPECT_TRUE(World.dongle().linked);
}

// Once the target was touched the run goes on to its end, and the program exits afterwards.
TEST_P(CliSignals, ARunThatTouchedTheTargetEndsFirst) {
    const auto before = Device("dongle").version;
    qortest::TBackgroundProgram cli({"/bin/sh", "-c", "exec \"$0\" \"$@\" 2>&1", QORKIV_CLI,
                                     "program", "dongle", FirmwareFile(1)},
                                    {}, true);
    ASSERT_TRUE(cli.Started());
    // The first percentage on the output shows the transfer has begun.
    ASSERT_FALSE(cli.ReadUntil("%").empty()); // the transfer has begun
    // The signal does not cut the transfer short. The run ends with status 0, entry 36, and the
    // new build running in application mode.
    EXPECT_EQ(cli.Stop(GetParam()), 0);
    EXPECT_FALSE(cli.ReadUntil(Text(36)).empty());
    EXPECT_EQ(Device("dongle").mode, qorsim::Mode::Application);
    EXPECT_EQ(Device("dongle").version.p, before.p + 1);
}

// Each signal test runs once for SIGINT, SIGTERM, SIGHUP and SIGPIPE.
INSTANTIATE_TEST_SUITE_P(Signals, CliSignals, testing::Values(SIGINT, SIGTERM, SIGHUP, SIGPIPE),
                         [](const auto& info) {
                             // sigabbrev_np gives the name without "SIG", for example "INT", so
                             // test names read SIGINT.
                             return "SIG" + std::string(sigabbrev_np(info.param));
                         });

// --- Why no dongle opens, result codes, held ports, choosing a dongle --------------------------

int EntryOf(TText entry) {
    // The message-table entry number of a named text.
    return static_cast<int>(entry);
}

// The first message of a JSON document.
QJsonObject FirstMessage(const QJsonObject& document) {
    return document["messages"].toArray().first().toObject();
}

TEST_F(Cli, InfoSaysWhyNoDongleOpens) {
    using TStep = std::function<void(qorsim::World&)>;
    // Each case arranges one reason, runs info in text and in German JSON with its environment,
    // and then restores the world for the next case. The last case is left unrestored.
    const TStep nothing = [](auto&) {};
    const struct {
        const char* What;
        TStep Arrange;
        TStep Restore;
        qortest::TEnvironment Environment;
        TText Expected;
    } cases[] = {
        {"unplugged",
         [](auto& w) { ASSERT_TRUE(w.unplug(qorsim::DongleId)); },
         [](auto& w) { ASSERT_TRUE(w.plug(qorsim::DongleId)); },
         {},
         TText::DongleNotFound},
        {"switched off",
         [](auto& w) { ASSERT_TRUE(w.setPowered(qorsim::DongleId, false)); },
         [](auto& w) { ASSERT_TRUE(w.setPowered(qorsim::DongleId, true)); },
         {},
         TText::DongleSilent},
        {"no driver library",
         nothing,
         nothing,
         {"QORKIV_FTD2XX=/nonexistent/libnothing.so"},
         TText::DriverNotLoaded},
        {"waiting for firmware",
         [](auto& w) { ASSERT_TRUE(w.enterBootLoader(qorsim::DongleId)); },
         nothing,
         {},
         TText::DongleInBootLoader},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        c.Arrange(World);
        // The environment is passed to the child only, so the missing driver library does not
        // reach later cases.
        const TRun text{qortest::RunProgram({QORKIV_CLI, "info"}, {}, c.Environment)};
        EXPECT_EQ(text.Status, 3) << text.Err;
        const TRun json{
            qortest::RunProgram({QORKIV_CLI, "info", "--json", "--lang", "de"}, {}, c.Environment)};
        EXPECT_EQ(json.Status, 3) << json.Err;
        const QJsonObject message = FirstMessage(json.Json());
        EXPECT_EQ(message["entry"].toInt(), EntryOf(c.Expected));
        EXPECT_TRUE(message["error"].toBool());
        // The sentence in the language asked for, with the library named where it applies.
        const QString german = LoadText(c.Expected, LanguageGerman);
        // The German text is compared only up to its first '%' placeholder, since the rest is
        // filled in at run time. indexOf returns -1 when there is no placeholder, and left(-1)
        // gives the whole string.
        EXPECT_TRUE(message["text"].toString().startsWith(german.left(german.indexOf('%'))))
            << message["text"].toString().toStdString();
        if (c.Expected == TText::DriverNotLoaded) {
            // The path of the driver library that failed to load must be named on stderr.
            EXPECT_NE(text.Err.find("/nonexistent/libnothing.so"), std::string::npos) << text.Err;
        }
        // stderr must not contain the words "status word".
        EXPECT_EQ(text.Err.find("status word"), std::string::npos) << text.Err;
        c.Restore(World);
    }
}

TEST_F(Cli, PinsOfOtherLengthsAreUsageErrorsNotResultCodes) {
    // PINs of two or three characters, including one with blanks around it, are usage errors that
    // state the 4-character rule and do not report an "Error".
    for (const char* pin : {"ab", "abc", " ab "}) {
        SCOPED_TRACE(pin);
        const TRun run = RunCli({"pin", "change", pin});
        EXPECT_EQ(run.Status, 2);
        EXPECT_NE(run.Err.find("4 characters"), std::string::npos) << run.Err;
        EXPECT_EQ(run.Err.find("Error"), std::string::npos) << run.Err;
    }
    EXPECT_EQ(CountCommands(qorsim::proto::Cmd::WritePin), 0);
    // " K7x2 " succeeds, so blanks around a PIN are dropped before its length is checked.
    EXPECT_EQ(RunCli({"pin", "change", " K7x2 "}).Status, 0);
}

TEST_F(Cli, CommandLineOdds) {
    // InErr must appear on stderr and NotInErr must not. Negative numbers must reach the number
    // check instead of being read as options, which is why "Unknown option" is excluded for them.
    const struct {
        Args Words;
        int Status;
        const char* InErr;    // must appear on stderr; "" for nothing
        const char* NotInErr; // must not
    } cases[] = {
        {{"help", "nonexistent"}, 2, "Unknown command 'nonexistent'.", ""},
        {{"set-address", "local", "-5"},
         2,
         "The address must be a number from 1 to 65534",
         "Unknown option"},
        {{"set-address", "local", "0"}, 2, "(hexadecimal 0x0001 to 0xFFFE)", ""},
        {{"set-channel", "-1"}, 2, "N must be a number from 0 to 15", "Unknown option"},
        {{"scan", "--first", "-3"}, 2, "--first must be a number from 0 to 15", "Unknown option"},
        {{"set-power", "local", "huge"}, 2, "'huge' is not one of: min, default, max.", ""},
        {{"set-name", "local", " "}, 2, "A name cannot be empty", ""},
        {{"info", "extra"}, 2, "Usage: qorkiv-cli info\nTry 'qorkiv-cli info --help'.", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Joined(c.Words));
        const TRun run = RunCli(c.Words);
        EXPECT_EQ(run.Status, c.Status);
        EXPECT_NE(run.Err.find(c.InErr), std::string::npos) << run.Err;
        // An empty NotInErr skips the second check.
        if (*c.NotInErr != '\0') {
            EXPECT_EQ(run.Err.find(c.NotInErr), std::string::npos) << run.Err;
        }
    }
    EXPECT_TRUE(World.commands().empty());

    // --json with --help and --version: one JSON document holding the text.
    const std::vector<std::pair<Args, const char*>> shown = {
        {{"--json", "--help"}, "help"},
        {{"help", "list", "--json"}, "help"},
        {{"info", "--help", "--json"}, "help"},
        {{"--version", "--json"}, "version"},
    };
    // With --json, help and version output are wrapped in one JSON document whose named member
    // holds the text.
    for (const auto& [words, key] : shown) {
        SCOPED_TRACE(Joined(words));
        const TRun run = RunCli(words);
        EXPECT_EQ(run.Status, 0);
        const QJsonObject document = run.Json();
        EXPECT_TRUE(document["ok"].toBool());
        EXPECT_TRUE(document[key].toString().contains("qorkiv-cli")) << run.Out;
    }

    // Output that cannot be written is a failure.
    const auto full = qortest::RunProgram(
        {"sh", "-c", std::string("exec \"$0\" info --json > /dev/full"), QORKIV_CLI});
    // Every write to /dev/full fails, so writing the JSON must end in status 1 with that message.
    EXPECT_EQ(full.Status, 1) << full.Err;
    EXPECT_NE(full.Err.find("cannot write the output"), std::string::npos) << full.Err;
}

TEST_F(Cli, AProgrammingFileWhoseNameIsNotUtf8IsRead) {
    const std::string valid = FirmwareFile(1);
    // Files is set by the FirmwareFile call above, which has to come first. The two bytes make the
    // name invalid as UTF-8, and the file must still be opened.
    const std::string odd = Files + "/firmware-\xff\xfe.ecu";
    std::filesystem::copy_file(valid, odd);
    const TRun run = RunCli({"program", "dongle", odd});
    EXPECT_EQ(run.Status, 0) << run.Err;
    EXPECT_EQ(Messages(run.Err), "");
    EXPECT_NE(run.Out.find(Text(36)), std::string::npos) << run.Out;
}

TEST_F(Cli, MonitorWithoutEndStreamsJsonLines) {
    qortest::TBackgroundProgram monitor({QORKIV_CLI, "monitor", "--seconds", "0", "--json"}, {},
                                        true);
    ASSERT_TRUE(monitor.Started());
    for (int i = 0; i < 3; ++i) {
        // Each tick arrives as one JSON line and is read as it comes, while the program keeps
        // running.
        const std::string line = monitor.ReadUntil("\"event\":\"tick\"");
        ASSERT_FALSE(line.empty()) << "no tick came";
        const QJsonObject tick = QJsonDocument::fromJson(QByteArray::fromStdString(line)).object();
        EXPECT_TRUE(tick["connected"].toBool()) << line;
        EXPECT_EQ(tick["channel"].toInt(-1), Device(qorsim::DongleId).live.channel) << line;
    }
    EXPECT_EQ(monitor.Stop(SIGINT), 0);
    // The closing document, on one line, keeps no ticks.
    const std::string last = monitor.ReadUntil("\"interrupted\":true");
    ASSERT_FALSE(last.empty());
    // last ends with a newline, so searching backwards from size() - 2 finds the newline before
    // the final line, which holds the closing document.
    const std::string closing = last.substr(last.rfind('\n', last.size() - 2) + 1);
    const QJsonObject document =
        QJsonDocument::fromJson(QByteArray::fromStdString(closing)).object();
    EXPECT_EQ(document["command"].toString(), "monitor") << closing;
    EXPECT_FALSE(document.contains("ticks"));
}

TEST_F(Cli, DongleChoiceOpensTheDongleItNames) {
    const QJsonObject list = RunCli({"list", "--json"}).Json();
    const QJsonObject device = list["ftdi"].toObject()["devices"].toArray().first().toObject();
    const QString serial = device["serial"].toString();
    ASSERT_FALSE(serial.isEmpty());

    const std::string path = World.portPath(qorsim::DongleId);
    EXPECT_EQ(device["path"].toString().toStdString(), path);
    // The choices list the serial, COM1 and the terminal path, in that order.
    EXPECT_EQ(device["choices"].toArray(),
              (QJsonArray{serial, "COM1", QString::fromStdString(path)}));
    EXPECT_TRUE(device["default"].toBool());
    EXPECT_EQ(list["dongle"].toInt(-1), device["index"].toInt());
    // A link to the terminal picks it as the terminal does.
    const std::string linked = FilesFolder() + "/dongle-link";
    // A symbolic link to the dongle's terminal must pick the dongle, just as its path does.
    std::filesystem::create_symlink(path, linked);

    const struct {
        std::string Choice;
        int Status;
    } cases[] = {
        {serial.toStdString(), 0},
        {"COM1", 0},
        {"com1", 0},
        {path, 0},
        {linked, 0},
        {"SIMD9999", 3},
        {"COM2", 3}, // a remote unit's wired port, not a dongle
        {"COM99", 3},
        {World.portPath("unit1"), 3},
        {"/dev/nonexistent", 3},
    };
    // What is plugged in, as the words that pick it.
    const std::string words = serial.toStdString() + ", COM1, " + path;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Choice);
        const TRun run = RunCli({"info", "--dongle", c.Choice});
        EXPECT_EQ(run.Status, c.Status) << run.Err;
        if (c.Status == 3) {
            // DongleNoMatch's two placeholders take the choice and the list of words that would
            // pick the plugged-in dongle.
            const std::string expected =
                LoadText(TText::DongleNoMatch, LanguageEnglish)
                    .arg(QString::fromStdString(c.Choice), QString::fromStdString(words))
                    .toStdString();
            EXPECT_EQ(Messages(run.Err), expected + "\n");
        }
        // list says what the choice picks.
        const QJsonObject picked = RunCli({"list", "--json", "--dongle", c.Choice}).Json();
        // list reports a null "dongle" exactly when the choice picks nothing.
        EXPECT_EQ(picked["dongle"].isNull(), c.Status != 0);
    }
    // An empty choice is a usage error.
    EXPECT_EQ(RunCli({"info", "--dongle", ""}).Status, 2);
}

// qorkiv-cli on a terminal of its own, as typed in an interactive shell: standard input, output
// and error are one pseudo-terminal, with the terminal's usual settings (echo on).
class TCliOnTerminal {
public:
    explicit TCliOnTerminal(const Args& args) {
        // posix_openpt gives the master side, and grantpt and unlockpt make the slave openable by
        // its name. Any failure returns early with Pid at -1, so Started reports false.
        Master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (Master < 0 || ::grantpt(Master) != 0 || ::unlockpt(Master) != 0) return;
        const std::string name = ::ptsname(Master);
        // Kept open here: the terminal's settings stay readable after the program ends.
        Slave = ::open(name.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        std::vector<std::string> words{QORKIV_CLI};
        words.insert(words.end(), args.begin(), args.end());
        std::vector<char*> argv;
        // argv points into the buffers of words, which stay alive in the child until execv
        // replaces it.
        for (auto& word : words)
            argv.push_back(word.data());
        argv.push_back(nullptr);
        Pid = ::fork();
        // In the child, setsid starts a new session with no controlling terminal, which the open
        // below needs so that it takes the slave as one.
        if (Pid == 0) {
            ::setsid();
            const int tty = ::open(name.c_str(), O_RDWR); // becomes the controlling terminal
            // Exit status 127 reports a failed open or exec to Wait.
            if (tty < 0) ::_exit(127);
            ::dup2(tty, 0);
            ::dup2(tty, 1);
            ::dup2(tty, 2);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
    }
    ~TCliOnTerminal() {
        // A child still running is killed and reaped before the descriptors are closed.
        if (Pid > 0) {
            ::kill(Pid, SIGKILL);
            Wait();
        }
        if (Slave >= 0) ::close(Slave);
        if (Master >= 0) ::close(Master);
    }
    TCliOnTerminal(const TCliOnTerminal&) = delete;
    TCliOnTerminal& operator=(const TCliOnTerminal&) = delete;

    bool Started() const { return Pid > 0 && Slave >= 0; }
    // What the terminal shows until `text` appears, or everything until it stays quiet.
    std::string ReadUntil(const std::string& text, int quietMs = 10000) {
        for (;;) {
            // Seen keeps everything read across calls. It returns once text appears anywhere in
            // it, after quietMs with no input, or at end or error on the master. An empty text
            // reads until the terminal goes quiet.
            if (!text.empty() && Seen.find(text) != std::string::npos) return Seen;
            pollfd p{Master, POLLIN, 0};
            char buffer[256];
            if (::poll(&p, 1, quietMs) <= 0) return Seen;
            const ssize_t n = ::read(Master, buffer, sizeof buffer);
            if (n <= 0) return Seen;
            Seen.append(buffer, static_cast<std::size_t>(n));
        }
    }
    void Type(const std::string& keys) {
        EXPECT_EQ(::write(Master, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
    }
    bool Echo() const {
        // Read from the slave this object keeps open, so the answer still holds after the program
        // ended and shows how it left the terminal.
        termios t{};
        return ::tcgetattr(Slave, &t) == 0 && (t.c_lflag & ECHO) != 0;
    }
    void Signal(int signal) { ::kill(Pid, signal); }
    // The exit status; -1 when a signal ended it.
    int Wait() {
        int status = 0;
        // waitpid is retried when a signal interrupts it.
        while (::waitpid(Pid, &status, 0) < 0 && errno == EINTR) {
        }
        // Pid is reset, so the destructor neither kills nor waits a second time.
        Pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    int Master = -1;
    int Slave = -1;
    pid_t Pid = -1;
    std::string Seen;
};

TEST_F(Cli, PinPromptOnATerminalHidesThePinAndCtrlCGivesTheEchoBack) {
    // Three runs on a terminal: matching PINs, differing PINs in Italian, and Ctrl-C at the
    // prompt. A piped run follows.
    const std::string again = Text(EntryOf(TText::PromptNewPinAgain));
    {
        TCliOnTerminal cli({"pin", "change", "-"});
        ASSERT_TRUE(cli.Started());
        // Echo must be off while the prompt waits for input.
        ASSERT_NE(cli.ReadUntil("New PIN: ").find("New PIN: "), std::string::npos);
        EXPECT_FALSE(cli.Echo());
        cli.Type("K7x2\n");
        // Nothing shows what was typed: the new PIN is asked for twice.
        ASSERT_NE(cli.ReadUntil(again).find(again), std::string::npos);
        EXPECT_FALSE(cli.Echo());
        cli.Type("K7x2\n");
        // After the second matching PIN the program exits with 0 and echo is back on.
        EXPECT_EQ(cli.Wait(), 0);
        EXPECT_TRUE(cli.Echo());
        // A short 200 ms quiet collects whatever the terminal still has to show before it is
        // searched for the PIN.
        EXPECT_EQ(cli.ReadUntil({}, 200).find("K7x2"), std::string::npos) << "the PIN was shown";
        EXPECT_EQ(Device(qorsim::DongleId).live.pin, "K7x2");
    }
    {
        TCliOnTerminal cli({"pin", "change", "-", "--lang", "it"});
        ASSERT_TRUE(cli.Started());
        const std::string prompt = Text(EntryOf(TText::PromptNewPin), LanguageItalian);
        ASSERT_NE(cli.ReadUntil(prompt).find(prompt), std::string::npos);
        cli.Type("Q9w8\n");
        const std::string italianAgain = Text(EntryOf(TText::PromptNewPinAgain), LanguageItalian);
        ASSERT_NE(cli.ReadUntil(italianAgain).find(italianAgain), std::string::npos);
        cli.Type("Q9w9\n");
        // Two different PINs give usage error 2 with the Italian message and echo restored. The
        // dongle keeps K7x2 from the first block.
        EXPECT_EQ(cli.Wait(), 2);
        const std::string differ = Text(EntryOf(TText::UsagePinsDiffer), LanguageItalian);
        EXPECT_NE(cli.ReadUntil(differ).find(differ), std::string::npos);
        EXPECT_TRUE(cli.Echo());
        EXPECT_EQ(Device(qorsim::DongleId).live.pin, "K7x2") << "a PIN typed two ways was set";
    }
    {
        TCliOnTerminal cli({"pin", "change", "-"});
        ASSERT_TRUE(cli.Started());
        ASSERT_NE(cli.ReadUntil("New PIN: ").find("New PIN: "), std::string::npos);
        EXPECT_FALSE(cli.Echo());
        // A signal sent directly while the prompt waits, as Ctrl-C would send it. Wait then
        // returns -1, since the signal ended the program.
        cli.Signal(SIGINT);
        EXPECT_EQ(cli.Wait(), -1);
        EXPECT_TRUE(cli.Echo()) << "Ctrl-C left the terminal without echo";
    }
    // Not a terminal: no prompt.
    const TRun piped = RunCli({"pin", "change", "-"}, "Q9w8\n");
    // With standard input piped, the PIN is read without any prompt on stderr.
    EXPECT_EQ(piped.Status, 0) << piped.Err;
    EXPECT_EQ(piped.Err.find("New PIN"), std::string::npos) << piped.Err;
}

TEST_F(Cli, TheProgressBarShowsThePercentageOnce) {
    TCliOnTerminal cli({"program", "dongle", FirmwareFile(1)});
    ASSERT_TRUE(cli.Started());
    // Programming takes a while, so a quiet spell of 60 s is allowed before reading stops.
    const std::string shown = cli.ReadUntil("Programming successful.", 60000);
    EXPECT_EQ(cli.Wait(), 0) << shown;
    EXPECT_NE(shown.find("100%"), std::string::npos) << shown;
    // On a terminal the bar redraws its line. The pattern matches a percentage followed, after
    // spaces, by the same percentage, such as "42%   42%", and no such pair may appear.
    EXPECT_FALSE(std::regex_search(shown, std::regex(R"(\b(\d+)% +\1%)"))) << shown;
}

// --- In the technician's terms: hexadecimal addresses, the language asked, the frames -------

TEST_F(Cli, AddressesAreShownWithTheirHexadecimalFormAndTakenInIt) {
    const TRun info = RunCli({"info"});
    ASSERT_EQ(info.Status, 0) << info.Err;
    // Each address is shown in decimal, followed by its four-digit hexadecimal form in brackets.
    for (const char* shown : {"4097 (0x1001)", "8193 (0x2001)"})
        EXPECT_NE(info.Out.find(shown), std::string::npos) << shown << " in\n" << info.Out;

    const TRun scan = RunCli({"scan", "--first", "9", "--last", "9"});
    EXPECT_NE(scan.Out.find("8194 (0x2002)"), std::string::npos) << scan.Out;

    // Both "0x" and "0X" prefixes are taken, with digits in either case.
    EXPECT_EQ(RunCli({"set-address", "local", "0x1abc"}).Status, 0);
    EXPECT_EQ(Device(qorsim::DongleId).saved.address, 0x1ABC);
    EXPECT_EQ(RunCli({"set-address", "remote", "0X2ABC"}).Status, 0);
    EXPECT_EQ(Device("unit1").saved.address, 0x2ABC);
    EXPECT_EQ(Device(qorsim::DongleId).saved.boundAddress, 0x2ABC);
    // The highest address the devices take, and a device found by its hexadecimal address.
    EXPECT_EQ(RunCli({"set-address", "local", "65534"}).Status, 0);
    EXPECT_EQ(Device(qorsim::DongleId).saved.address, 0xFFFE);
    // connect takes the device's address in hexadecimal as well.
    EXPECT_EQ(RunCli({"connect", "Station-B", "0x2002", "--first", "9", "--last", "9"}).Status, 0);
    EXPECT_TRUE(Device("unit2").linked);
}

TEST_F(Cli, EveryLineSpeaksTheLanguageAsked) {
    const TRun info = RunCli({"info", "--lang", "de"});
    ASSERT_EQ(info.Status, 0) << info.Err;
    for (const TText entry : {TText::LineBoundAddress, TText::LineLinked, TText::LinePin,
                              TText::LinePartnerAddress, TText::WordYes, TText::WordNone})
        EXPECT_NE(info.Out.find(LoadText(entry, LanguageGerman).toStdString()), std::string::npos)
            << LoadText(entry, LanguageGerman).toStdString() << " in\n"
            << info.Out;
    // None of these English words may remain in the German output.
    for (const char* english : {"Bound address", "Link", "PIN: none", "up"})
        EXPECT_EQ(info.Out.find(english), std::string::npos) << english << " in\n" << info.Out;

    // Usage errors, the pointer to the help, and Qt's own words for an option it does not know.
    const struct {
        Args Words;
        const char* Expected;
    } cases[] = {
        {{"set-power", "local", "huge", "--lang", "es"},
         "qorkiv-cli: 'huge' no es uno de: min, default, max.\nPruebe 'qorkiv-cli set-power "
         "--help'.\n"},
        {{"--lang", "fr", "bogus"},
         "qorkiv-cli: Commande inconnue 'bogus'.\nEssayez 'qorkiv-cli --help'.\n"},
        {{"info", "--bogus", "--lang", "de"},
         "qorkiv-cli: Unbekannte Option 'bogus'.\nVersuchen Sie 'qorkiv-cli info --help'.\n"},
        {{"set-channel", "99", "--lang", "it"},
         "qorkiv-cli: N deve essere un numero da 0 a 15.\nProvare 'qorkiv-cli set-channel "
         "--help'.\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Joined(c.Words));
        // The whole of stderr is compared, including the translated pointer to the help.
        const TRun run = RunCli(c.Words);
        EXPECT_EQ(run.Status, 2);
        EXPECT_EQ(run.Err, c.Expected);
    }
    // A stop and a refusal of the command line's own.
    ASSERT_TRUE(World.setPowered("unit1", false));
    const TRun none = RunCli({"disconnect", "--lang", "ru"});
    EXPECT_EQ(none.Status, 1);
    // With unit1 off there is nothing to disconnect. The run exits with 1 and prints the Russian
    // message alone.
    EXPECT_EQ(none.Err, Text(EntryOf(TText::NothingToDisconnect), LanguageRussian) + "\n");
}

// A unit with a PIN links only with a dongle that has the same one: connect gives it to the
// dongle, which keeps it only once the link is up, and saves it with the connection.
TEST_F(Cli, ConnectGivesTheDongleThePinOfTheUnit) {
    const Args connect = {"connect", "Station-C", "0x2003", "--first", "12", "--last", "12"};
    // Without a PIN the link fails, and the dongle is left with no PIN.
    const TRun without = RunCli(connect);
    EXPECT_EQ(without.Status, 1);
    EXPECT_EQ(Device(qorsim::DongleId).live.pin, qorsim::NoPin);

    // A wrong PIN given on standard input also fails, and leaves the dongle without a PIN and
    // unit3 unlinked.
    const TRun wrong = RunCli(With(connect, {"--pin", "-"}), "9999\n");
    EXPECT_EQ(wrong.Status, 1);
    EXPECT_EQ(Device(qorsim::DongleId).live.pin, qorsim::NoPin);
    EXPECT_FALSE(Device("unit3").linked);

    const TRun right = RunCli(With(connect, {"--pin", "-", "--json"}), "1234\n");
    EXPECT_EQ(right.Status, 0) << right.Err;
    EXPECT_TRUE(right.Json()["pinWritten"].toBool());
    // The PIN must not appear on either stream.
    EXPECT_EQ(right.All().find("1234"), std::string::npos) << "the PIN was shown";
    EXPECT_EQ(Device(qorsim::DongleId).saved.pin, "1234");
    EXPECT_EQ(Device(qorsim::DongleId).saved.boundAddress, 0x2003);
    EXPECT_TRUE(Device("unit3").linked);

    // Two and five characters break the PIN rule, so each run is a usage error that quotes the
    // rule.
    for (const std::string input : {"12\n", "12345\n"}) {
        const TRun refused = RunCli(With(connect, {"--pin", "-"}), input);
        EXPECT_EQ(refused.Status, 2);
        EXPECT_NE(refused.Err.find(Text(EntryOf(TText::PinRule))), std::string::npos)
            << refused.Err;
    }
}

// --trace shows every frame of the exchange, both ways and in order, on standard error.
TEST_F(Cli, TraceShowsEveryFrameSentAndReceived) {
    // The serial is read first because DongleSerial runs list itself. clearRecords then leaves
    // only the info run's frames.
    const std::string serial = DongleSerial();
    World.clearRecords();
    const TRun run = RunCli({"info", "--trace", "--json"});
    ASSERT_EQ(run.Status, 0) << run.Err;
    run.Json(); // standard output holds the document alone
    // A trace line has a time with four decimals, "FTDI" and the serial, a direction, and the
    // bytes in upper-case hex. ">" is sent, and any other direction must be "<".
    static const std::regex line(R"(^trace (\d+\.\d{4}) (FTDI \S+) ([<>x])((?: [0-9A-F]{2})+)$)");
    std::istringstream lines(run.Err);
    std::vector<qorsim::proto::DongleFrame> sent;
    std::vector<qorsim::Bytes> received;
    double last = 0;
    for (std::string text; std::getline(lines, text);) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(text, m, line)) << text;
        const double time = std::stod(m[1]);
        // Times must not go backwards from one line to the next.
        EXPECT_GE(time, last) << text;
        last = time;
        EXPECT_EQ(m[2], "FTDI " + serial) << text;
        qorsim::Bytes bytes;
        std::istringstream hex(m[4]);
        // Reads each two-digit hex field into an int and stores it as one byte.
        for (int b = 0; hex >> std::hex >> b;)
            bytes.push_back(static_cast<std::uint8_t>(b));
        if (m[3] == ">") {
            qorsim::proto::DongleFrameDecoder decoder;
            std::optional<qorsim::proto::DongleFrame> frame;
            // The bytes of a sent line are pushed into the decoder one by one, and the push of the
            // last byte must complete a frame.
            for (std::uint8_t b : bytes)
                frame = decoder.push(b);
            ASSERT_TRUE(frame) << "not one whole frame: " << text;
            sent.push_back(*frame);
        } else {
            EXPECT_EQ(m[3], "<") << "nothing is dropped on a quiet line: " << text;
            received.push_back(bytes);
        }
    }
    // The frames the dongle took, and one reply to each.
    const auto commands = World.commands();
    // Sent frames match the world's recorded commands one for one and in order, in command, target
    // and data.
    ASSERT_EQ(sent.size(), commands.size());
    for (std::size_t i = 0; i < sent.size(); ++i) {
        EXPECT_EQ(sent[i].command, commands[i].command) << i;
        EXPECT_EQ(sent[i].target, commands[i].target) << i;
        EXPECT_EQ(sent[i].data, commands[i].data) << i;
    }
    // One reply line for each frame sent.
    ASSERT_EQ(received.size(), sent.size());
    // The link status the dongle reports, byte for byte: bound to 0x2001, linked once the
    // remote unit was connected.
    const auto status = std::find_if(sent.rbegin(), sent.rend(), [](const auto& f) {
        return f.command == qorsim::proto::Cmd::LinkStatus;
    });
    ASSERT_NE(status, sent.rend());
    // sent.rend() - status - 1 turns the reverse iterator into the forward index of the last
    // LinkStatus frame. With 10 frames and that frame at index 7, rend - status is 8, minus 1
    // gives 7, and its reply sits at the same index in received.
    EXPECT_EQ(received[static_cast<std::size_t>(sent.rend() - status - 1)],
              (qorsim::Bytes{0x64, 0x05, 0x01, 0x20, 0x01}));
    // Without --trace, nothing of it.
    EXPECT_EQ(RunCli({"info"}).Err, "");
}

TEST_F(Cli, TraceNeverShowsAPin) {
    for (const char* id : {qorsim::DongleId, "unit1"}) {
        ASSERT_TRUE(World.setPin(id, "Qx7w"));
        ASSERT_TRUE(World.save(id));
    }
    // Both devices start with a saved PIN, so the change sends the old one as well as the new one.
    const TRun run = RunCli({"pin", "change", "Zt45", "--trace"});
    ASSERT_EQ(run.Status, 0) << run.Err;
    EXPECT_EQ(Device("unit1").saved.pin, "Zt45");
    // The PIN exchanges are there, with their PINs withheld.
    EXPECT_NE(run.Err.find(" > F0 0B 23 01 (8 more, withheld)"), std::string::npos) << run.Err;
    EXPECT_NE(run.Err.find(" > F0 03 24 00\n"), std::string::npos) << run.Err;
    EXPECT_NE(run.Err.find(" < 64 06 (4 more, withheld)"), std::string::npos) << run.Err;
    // None of these strings may appear on stdout or stderr.
    for (const char* pin : {"51 78 37 77", "5A 74 34 35", "Qx7w", "Zt45"})
        EXPECT_EQ(run.All().find(pin), std::string::npos) << pin << " in\n" << run.Err;
}

TEST_F(Cli, TraceShowsTheBootLoaderFramesOfAProgrammingRun) {
    const TRun run = RunCli({"program", "dongle", FirmwareFile(1), "--trace"});
    ASSERT_EQ(run.Status, 0) << run.Err;
    // The dongle's frames through the driver library, then the boot loader's on the dongle's
    // serial port.
    EXPECT_NE(run.Err.find(" FTDI " + DongleSerial() + " > F0 "), std::string::npos);
    // After the dongle's frames through the driver library, both directions of traffic must appear
    // on COM1.
    for (const char* direction : {">", "<"})
        EXPECT_TRUE(std::regex_search(
            run.Err, std::regex(std::string(R"((^|\n)trace \d+\.\d{4} COM1 )") + direction)))
            << direction << " in\n"
            << run.Err.substr(0, 2000);
}

TEST_F(Cli, AStoppedScanSaysSoAndFails) {
    qortest::TBackgroundProgram cli(
        {"/bin/sh", "-c", "exec \"$0\" \"$@\" 2>&1", QORKIV_CLI, "scan", "--lang", "it"}, {}, true);
    ASSERT_TRUE(cli.Started());
    ASSERT_FALSE(cli.ReadUntil("scan: ").empty());
    EXPECT_EQ(cli.Stop(SIGINT), 1);
    const std::string shown = cli.ReadUntil(Text(EntryOf(TText::ScanStopped), LanguageItalian));
    EXPECT_FALSE(shown.empty());
    // A stopped scan exits with 1, shows ScanStopped in Italian, and must not also report that
    // nothing was found.
    EXPECT_EQ(shown.find(Text(EntryOf(TText::ScanNoneFound), LanguageItalian)), std::string::npos)
        << shown;
}

} // namespace
