// profile save / apply and batch as a station runs them: the real qorkiv-cli against several
// simulated pairs sharing one registry, each world a dongle and its unit.
#include "ChildProcess.h"
#include "PairCheck.h"
#include "PtyPeer.h"
#include "World.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

namespace {

using Args = std::vector<std::string>;
using namespace std::chrono_literals;

// These are the command codes as they appear in a world's command log: SetPowerCommand is the
// request that unit 2 is made to refuse in the batch test, and PingCommand is counted there to see
// the CLI polling a powered-off unit.
constexpr std::uint8_t SetPowerCommand = 19;
constexpr std::uint8_t PingCommand = 31;
// PowerCodeMax is set on the source unit and expected after a profile asking for "max";
// PowerCodeDefault is what unit 2 still holds after its refused power change.
constexpr std::uint8_t PowerCodeMax = 0xFF;
constexpr std::uint8_t PowerCodeDefault = 0xBC;

// QORKIV_CLI goes first, so callers pass only the command words; `input` becomes the child's
// standard input, which is how "--pin -" receives its PIN.
qortest::TChildRun RunCli(const Args& args, const std::string& input = {}) {
    Args argv{QORKIV_CLI};
    argv.insert(argv.end(), args.begin(), args.end());
    return qortest::RunProgram(argv, input);
}

// A file that cannot be opened gives an empty string, because streaming a buffer that yields no
// characters leaves `text` empty.
std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Each line becomes one object. A line that is not a JSON object, including an empty one, gives an
// empty object rather than being skipped, so line counts include it.
std::vector<QJsonObject> RecordLines(const std::string& path) {
    std::vector<QJsonObject> lines;
    std::istringstream in(ReadAll(path));
    for (std::string line; std::getline(in, line);)
        lines.push_back(QJsonDocument::fromJson(QByteArray::fromStdString(line)).object());
    return lines;
}

// Pair `index`: dongle "dongle-<index>" (serial SIMP000<index>) bound to "unit-<index>", both on
// `channel`, with `pin` on both.
qorsim::Scenario PairScenario(int index, int channel, const std::string& pin) {
    // Starts from the default world with roving interference off and exactly one remote, so each
    // pair's unit is `remotes[0]`.
    qorsim::Scenario s = qorsim::World::defaultScenario();
    const std::string suffix = std::to_string(index);
    s.roving.enabled = false;
    s.remotes.resize(1);
    s.dongle.id = "dongle-" + suffix;
    s.dongle.serial = "SIMP000" + suffix;
    // Gives each dongle its own location, for example 0x80006102 for index 2, so pairs sharing one
    // registry stay distinct.
    s.dongle.location = 0x80006100u + static_cast<std::uint32_t>(index);
    s.dongle.settings.channel = static_cast<std::uint8_t>(channel);
    s.dongle.settings.pin = pin;
    // The unit's address is not set here, yet the first test expects it to be 0x2001, matching
    // this bound address.
    s.dongle.settings.boundAddress = 0x2001;
    qorsim::DeviceSpec& unit = s.remotes[0];
    unit.id = "unit-" + suffix;
    unit.settings.name = "Unit-" + suffix;
    unit.settings.channel = static_cast<std::uint8_t>(channel);
    unit.settings.pin = pin;
    return s;
}

class Profile : public testing::Test {
protected:
    // mkdtemp rewrites the XXXXXX in place, so the pattern has to be a writable array; on success
    // it names the new, empty folder.
    void SetUp() override {
        char pattern[] = "/tmp/qorkiv-profile-test-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        Files = pattern;
    }
    // Every world is stopped before the folder is removed, so no simulated pair is still running
    // while its files go.
    void TearDown() override {
        for (auto& world : Worlds)
            world->stop();
        std::filesystem::remove_all(Files);
    }

    // The index is one-based and comes from the number of worlds so far, so the n-th call makes
    // pair n, matching Serial(n), Unit(n) and UnitOf(n), which reads Worlds[n - 1]. Every world
    // starts in the same registry folder, so one CLI run sees all dongles and "--dongle" chooses
    // one. A failed start is reported with EXPECT and not ASSERT, because the function still has
    // to return a reference.
    qorsim::World& AddPair(int channel, const std::string& pin = qorsim::NoPin) {
        const int index = static_cast<int>(Worlds.size()) + 1;
        Worlds.push_back(std::make_unique<qorsim::World>(PairScenario(index, channel, pin)));
        std::string error;
        EXPECT_TRUE(Worlds.back()->start(Registry.dir(), &error)) << error;
        return *Worlds.back();
    }
    static std::string Serial(int index) { return "SIMP000" + std::to_string(index); }
    static std::string Unit(int index) { return "unit-" + std::to_string(index); }
    // Returns a copy taken at the moment of the call, so tests call it again after each power
    // cycle; the device is looked up without a null check.
    qorsim::DeviceState UnitOf(int index) { return *Worlds[index - 1]->device(Unit(index)); }
    std::string File(const std::string& name) const { return Files + "/" + name; }

    // A profile of channel 11, the remote unit at max power, and `pin`.
    std::string WriteProfile(bool pin) {
        // Every call writes the same line.json, so a later call replaces the earlier profile.
        // `pin` only says whether the profile needs a PIN; it never holds one.
        const std::string path = File("line.json");
        std::ofstream(path) << R"({"format": "qorkiv-profile", "version": 1, "channel": 11,
            "pin": )" << (pin ? "true" : "false")
                            << R"(, "dongle": {"power": "default"}, "remote": {"power": "max"}})";
        return path;
    }

    std::string Files;
    qortest::TempRegistry Registry;
    std::vector<std::unique_ptr<qorsim::World>> Worlds;
};

// The source pair runs channel 11 with its unit saved at maximum power. The target runs channel 3
// and has the same PIN, so applying needs no "--pin".
TEST_F(Profile, SavedFromOnePairAppliesToAnotherWithoutItsPin) {
    qorsim::World& source = AddPair(11, "K7x2");
    source.setPowerCode(Unit(1), PowerCodeMax);
    source.save(Unit(1));
    qorsim::World& target = AddPair(3, "K7x2");
    const std::string profile = File("saved.json");

    const auto saved = RunCli({"profile", "save", profile, "--dongle", Serial(1), "--json"});
    // A saved profile records only that a PIN is needed ("pin": true). The PIN's value must appear
    // neither in the file nor on either output stream.
    ASSERT_EQ(saved.Status, 0) << saved.All();
    const std::string text = ReadAll(profile);
    EXPECT_EQ(text.find("K7x2"), std::string::npos);
    EXPECT_EQ(saved.All().find("K7x2"), std::string::npos);
    const QJsonObject json = QJsonDocument::fromJson(QByteArray::fromStdString(text)).object();
    EXPECT_EQ(json["format"].toString(), "qorkiv-profile");
    EXPECT_EQ(json["version"].toInt(), 1);
    EXPECT_EQ(json["channel"].toInt(), 11);
    EXPECT_TRUE(json["pin"].toBool());
    EXPECT_EQ(json["remote"]["power"].toString(), "max");
    EXPECT_EQ(json["dongle"]["power"].toString(), "default");
    EXPECT_EQ(json["remote"]["firmware"]["p"].toInt(), 7);

    // Both devices have a PIN already: none is needed, and theirs is kept.
    const auto applied = RunCli({"profile", "apply", profile, "--dongle", Serial(2), "--json"});
    ASSERT_EQ(applied.Status, 0) << applied.All();
    // Power-cycling first makes the checks read what was saved, not just what is live.
    ASSERT_TRUE(qortest::PowerCycleAll(target));
    const qorsim::DeviceState unit = UnitOf(2);
    EXPECT_EQ(unit.saved.channel, 11);
    EXPECT_EQ(unit.saved.powerCode, PowerCodeMax);
    // The name, address, dongle name and PIN are not part of the profile, so each keeps the
    // target's own value.
    EXPECT_EQ(unit.saved.name, "Unit-2");
    EXPECT_EQ(unit.saved.address, 0x2001);
    EXPECT_EQ(unit.saved.pin, "K7x2");
    EXPECT_EQ(target.dongle().saved.name, "Gateway");
    EXPECT_EQ(qortest::PairApart(target), "");
    const QJsonObject result =
        QJsonDocument::fromJson(QByteArray::fromStdString(applied.Out)).object();
    EXPECT_EQ(result["before"]["channel"].toInt(), 3);
    EXPECT_EQ(result["after"]["channel"].toInt(), 11);
    // There are two steps because the dongle's power is already at default and the PIN is already
    // there; only the channel and the remote's power change.
    EXPECT_EQ(result["steps"].toArray().size(), 2); // channel, remote power

    // With a plan, as the plan says; the second run finds the rest done already.
    const auto planned = RunCli({"profile", "apply", profile, "--dongle", Serial(2), "--name",
                                 "PUMP-{n}", "--address-from", "0x2100", "--first-number", "7"});
    // "PUMP-{n}" with first number 7 names the unit PUMP-7. Address 0x2100 is written to the unit
    // and to the dongle's bound address together, which PairApart confirms still pair.
    ASSERT_EQ(planned.Status, 0) << planned.All();
    EXPECT_NE(planned.Out.find("Unit-2 -> PUMP-7"), std::string::npos) << planned.Out;
    ASSERT_TRUE(qortest::PowerCycleAll(target));
    EXPECT_EQ(UnitOf(2).saved.name, "PUMP-7");
    EXPECT_EQ(UnitOf(2).saved.address, 0x2100);
    EXPECT_EQ(target.dongle().saved.boundAddress, 0x2100);
    EXPECT_EQ(qortest::PairApart(target), "");
}

TEST_F(Profile, PinIsSetFromStandardInputAndNeverShown) {
    qorsim::World& world = AddPair(11);
    const std::string profile = WriteProfile(true);
    const auto refused = RunCli({"profile", "apply", profile, "--dongle", Serial(1)});
    // A profile that needs a PIN, run without "--pin", ends with status 1 and leaves the dongle
    // without a PIN.
    EXPECT_EQ(refused.Status, 1) << refused.All();
    EXPECT_EQ(world.dongle().live.pin, qorsim::NoPin);

    // The trailing newline on standard input is not part of the PIN: both devices end up with
    // "Zq9_".
    const auto applied = RunCli(
        {"profile", "apply", profile, "--dongle", Serial(1), "--pin", "-", "--json"}, "Zq9_\n");
    ASSERT_EQ(applied.Status, 0) << applied.All();
    EXPECT_EQ(applied.All().find("Zq9_"), std::string::npos);
    ASSERT_TRUE(qortest::PowerCycleAll(world));
    EXPECT_EQ(UnitOf(1).saved.pin, "Zq9_");
    EXPECT_EQ(world.dongle().saved.pin, "Zq9_");

    // A profile without a PIN removes it, and takes none.
    const std::string none = WriteProfile(false);
    // Passing a PIN to a profile that has none is a usage error (status 2); without "--pin", the
    // apply removes the PIN.
    EXPECT_EQ(
        RunCli({"profile", "apply", none, "--dongle", Serial(1), "--pin", "-"}, "Zq9_\n").Status,
        2);
    ASSERT_EQ(RunCli({"profile", "apply", none, "--dongle", Serial(1)}).Status, 0);
    ASSERT_TRUE(qortest::PowerCycleAll(world));
    EXPECT_EQ(UnitOf(1).saved.pin, qorsim::NoPin);
    EXPECT_EQ(qortest::PairApart(world), "");
}

TEST_F(Profile, OlderUnitsAreProgrammedFromTheProfilesFile) {
    qorsim::World& world = AddPair(11);
    std::ofstream(File("unit.ecu"), std::ios::binary) << qorsim::MakeFirmwareFile(2, 8);
    const std::string profile = File("firmware.json");
    // The unit runs H3 - F0 - M2 - P7; a finished run brings it to P8.
    std::ofstream(profile) << R"({"format": "qorkiv-profile", "version": 1, "channel": 11,
        "pin": false, "dongle": {"power": "default"},
        "remote": {"power": "default", "firmware": {"h": 3, "f": 0, "m": 2, "p": 8},
                   "file": "unit.ecu"}})";
    // The profile wants P8 while the unit runs P7, so the first step reported is the remote
    // firmware, and afterwards the unit reports P8.
    const auto run = RunCli({"profile", "apply", profile, "--json"});
    ASSERT_EQ(run.Status, 0) << run.All();
    const QJsonObject json = QJsonDocument::fromJson(QByteArray::fromStdString(run.Out)).object();
    EXPECT_EQ(json["steps"][0]["step"].toString(), "remote-firmware");
    EXPECT_EQ(json["after"]["remote"]["firmware"]["p"].toInt(), 8);
    EXPECT_EQ(UnitOf(1).version.p, 8);
    EXPECT_EQ(qortest::PairApart(world), "");

    // At the profile's version now: nothing is sent again.
    const int records = UnitOf(1).recordsReceived;
    // The record count was taken before this run, so an unchanged count shows that no firmware
    // record was sent again.
    const auto again = RunCli({"profile", "apply", profile});
    EXPECT_EQ(again.Status, 0) << again.All();
    EXPECT_EQ(UnitOf(1).recordsReceived, records);
}

// Each `why` is a piece of standard error that the case must produce with status 1: unparsable
// JSON, a wrong format, version 2, channel 16, a PIN given as a string, an unknown power word, and
// a file without "firmware".
TEST_F(Profile, FilesThatAreNoProfileAreRefusedBeforeTheDongle) {
    AddPair(5);
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"not json", "not JSON"},
        {R"({"format": "other", "version": 1})", "not a profile"},
        {R"({"format": "qorkiv-profile", "version": 2, "channel": 1, "pin": false})",
         "newer format"},
        {R"({"format": "qorkiv-profile", "version": 1, "channel": 16, "pin": false})",
         "\"channel\""},
        {R"({"format": "qorkiv-profile", "version": 1, "channel": 1, "pin": "1234",
             "dongle": {"power": "max"}, "remote": {"power": "max"}})",
         "holds no PIN"},
        {R"({"format": "qorkiv-profile", "version": 1, "channel": 1, "pin": false,
             "dongle": {"power": "loud"}, "remote": {"power": "max"}})",
         "\"power\""},
        {R"({"format": "qorkiv-profile", "version": 1, "channel": 1, "pin": false,
             "dongle": {"power": "max", "file": "x.ecu"}, "remote": {"power": "max"}})",
         "needs the \"firmware\""},
    };
    // Every case overwrites the same bad.json, so only its own content is read.
    for (const auto& [content, why] : cases) {
        const std::string path = File("bad.json");
        std::ofstream(path) << content;
        const auto run = RunCli({"profile", "apply", path});
        EXPECT_EQ(run.Status, 1) << content;
        EXPECT_NE(run.Err.find(why), std::string::npos) << content << "\n" << run.Err;
    }
    // An empty file is refused by apply, and save also refuses /dev/null as its target.
    EXPECT_EQ(RunCli({"profile", "apply", "/dev/null"}).Status, 1);
    EXPECT_EQ(RunCli({"profile", "save", "/dev/null"}).Status, 1);
}

TEST_F(Profile, BatchServesEveryPairAndRecordsTheOneThatFailsHalfWay) {
    // Three pairs, on channels 3, 4 and 6, all with PIN "Ab12", which batch reads once from
    // standard input.
    for (int channel : {3, 4, 6})
        AddPair(channel, "Ab12");
    // The second unit refuses every power change: its pair fails after the channel moved.
    ASSERT_TRUE(Worlds[1]->failRequest(
        Unit(2), {qorsim::Request::Command, SetPowerCommand, qorsim::Failure::Refuse, 1, -1}));
    // The profile needs a PIN and channel 11. Pair 2 fails after its channel step, while pairs 1
    // and 3 go through.
    const std::string profile = WriteProfile(true);
    const std::string record = File("line.jsonl");
    // An existing line in the record checks that batch appends: four lines means this one plus one
    // per pair.
    std::ofstream(record) << R"({"earlier": "line"})"
                          << "\n";

    const auto run = RunCli({"batch", profile, "--dongle", Serial(1), "--dongle", Serial(2),
                             "--dongle", Serial(3), "--record", record, "--name", "PUMP-{n}",
                             "--address-from", "0x2100", "--pin", "-"},
                            "Ab12\n");
    // One failed pair makes the whole run end with status 1, even though the other pairs were
    // served.
    EXPECT_EQ(run.Status, 1) << run.All();
    EXPECT_EQ(ReadAll(record).find("Ab12"), std::string::npos);
    EXPECT_EQ(run.All().find("Ab12"), std::string::npos);
    const auto lines = RecordLines(record);
    ASSERT_EQ(lines.size(), 4u) << ReadAll(record);
    EXPECT_EQ(lines[0]["earlier"].toString(), "line");
    // Lines are matched by dongle serial, so nothing depends on the order in which pairs were
    // written.
    std::map<std::string, QJsonObject> byDongle;
    for (std::size_t i = 1; i < lines.size(); ++i)
        byDongle[lines[i]["dongle"].toString().toStdString()] = lines[i];
    for (int index : {1, 3}) {
        const QJsonObject& line = byDongle[Serial(index)];
        EXPECT_EQ(line["result"].toString(), "ok") << index;
        // Numbers and addresses follow the order of the "--dongle" arguments, and the failed pair
        // still uses its slot: pair 3 is number 3 at 0x2102 (0x2100 + 3 - 1).
        EXPECT_EQ(line["number"].toInt(), index);
        EXPECT_EQ(line["remoteAddress"].toInt(), 0x2100 + index - 1);
        EXPECT_EQ(line["after"]["remote"]["name"].toString(), "PUMP-" + QString::number(index));
        EXPECT_EQ(line["after"]["channel"].toInt(), 11);
        EXPECT_TRUE(line["after"]["remote"]["pin"].toBool());
        EXPECT_GE(line["durationMs"].toInteger(), 0);
        ASSERT_TRUE(qortest::PowerCycleAll(*Worlds[index - 1]));
        EXPECT_EQ(UnitOf(index).saved.powerCode, PowerCodeMax);
        EXPECT_EQ(qortest::PairApart(*Worlds[index - 1]), "");
    }
    const QJsonObject& failed = byDongle[Serial(2)];
    EXPECT_EQ(failed["result"].toString(), "failed");
    EXPECT_FALSE(failed["message"].toString().isEmpty());
    const QJsonArray steps = failed["steps"].toArray();
    // The failed line keeps its partial progress. The channel step is done and the remote-power
    // step is not; there is no dongle-power step, since the dongle is already at default.
    ASSERT_EQ(steps.size(), 2);
    EXPECT_EQ(steps[0]["step"].toString(), "channel");
    EXPECT_TRUE(steps[0]["done"].toBool());
    EXPECT_EQ(steps[1]["step"].toString(), "remote-power");
    EXPECT_FALSE(steps[1]["done"].toBool());
    EXPECT_EQ(failed["before"]["channel"].toInt(), 4);
    // Left together on the profile's channel, with the power it had.
    ASSERT_TRUE(qortest::PowerCycleAll(*Worlds[1]));
    EXPECT_EQ(qortest::PairApart(*Worlds[1]), "");
    EXPECT_EQ(UnitOf(2).saved.channel, 11);
    // The refused power change leaves unit 2 on channel 11 with its earlier power code and its
    // original name.
    EXPECT_EQ(UnitOf(2).saved.powerCode, PowerCodeDefault);
    EXPECT_EQ(UnitOf(2).saved.name, "Unit-2");
}

TEST_F(Profile, BatchRefusesBeforeTouchingAnyDongle) {
    AddPair(5);
    const std::string profile = WriteProfile(false);
    // Usage errors end with status 2: no dongle, no record, the same dongle twice, a name that is
    // too long, or the address and dongle case at the end. A record at /dev/null ends with status
    // 1.
    const std::vector<std::pair<Args, int>> cases = {
        {{"batch", profile, "--record", File("r.jsonl")}, 2}, // no dongle
        {{"batch", profile, "--dongle", Serial(1)}, 2},       // no record
        {{"batch", profile, "--dongle", Serial(1), "--dongle", Serial(1), "--record", File("r")},
         2},
        {{"batch", profile, "--dongle", Serial(1), "--record", "/dev/null"}, 1},
        {{"batch", profile, "--dongle", Serial(1), "--record", File("r"), "--name", "TOO-LONG-{n}"},
         2},
        {{"batch", profile, "--dongle", Serial(1), "--record", File("r"), "--address-from",
          "0xFFFE", "--dongle", "OTHER"},
         2},
    };
    for (const auto& [args, status] : cases) {
        const auto run = RunCli(args);
        EXPECT_EQ(run.Status, status) << run.All();
    }
    // An empty command log shows that no case reached the dongle.
    EXPECT_EQ(Worlds[0]->commands().size(), 0u);
}

TEST_F(Profile, WaitServesUnitsAsTheyArriveAndNeverTwice) {
    // Both dongles are unplugged before batch starts, so "--wait" has to serve them as they are
    // plugged in.
    for (int channel : {3, 4}) {
        qorsim::World& world = AddPair(channel);
        ASSERT_TRUE(world.unplug(world.dongle().id));
    }
    const std::string profile = WriteProfile(false);
    const std::string record = File("station.jsonl");
    qortest::TBackgroundProgram batch(
        {QORKIV_CLI, "batch", profile, "--wait", "--record", record, "--name", "PUMP-{n}"}, {},
        true);
    ASSERT_TRUE(batch.Started());

    for (int index : {1, 2}) {
        ASSERT_TRUE(Worlds[index - 1]->plug(Worlds[index - 1]->dongle().id));
        // Each pair is awaited by its serial and number, for example "SIMP0001 #1", so numbers
        // follow the order of arrival.
        const std::string line = batch.ReadUntil(Serial(index) + " #" + std::to_string(index));
        EXPECT_NE(line.find("Profile applied"), std::string::npos) << line;
    }

    // The first unit goes away and comes back: it is in the record already.
    qorsim::World& first = *Worlds[0];
    // Counts the pings in the first world's log; a new one after power-off shows the CLI polled
    // while the unit was away.
    auto pings = [&] {
        int count = 0;
        for (const auto& command : first.commands())
            count += command.command == PingCommand ? 1 : 0;
        return count;
    };
    ASSERT_TRUE(first.setPowered(Unit(1), false));
    const int before = pings();
    // Waiting for a new ping before powering the unit back on makes sure its absence was seen, so
    // its return is a second arrival that batch must recognise as "already" served.
    ASSERT_TRUE(first.waitUntil([&] { return pings() > before; }, 10s));
    ASSERT_TRUE(first.setPowered(Unit(1), true));
    const std::string again = batch.ReadUntil("already");
    EXPECT_NE(again.find(Serial(1)), std::string::npos) << again;

    // After SIGINT the record still holds only two lines, both "ok": the returning unit added
    // nothing.
    EXPECT_EQ(batch.Stop(SIGINT), 0);
    const auto lines = RecordLines(record);
    ASSERT_EQ(lines.size(), 2u) << ReadAll(record);
    for (const QJsonObject& line : lines)
        EXPECT_EQ(line["result"].toString(), "ok");
    EXPECT_EQ(UnitOf(1).live.name, "PUMP-1");
    EXPECT_EQ(UnitOf(2).live.name, "PUMP-2");
}

} // namespace
