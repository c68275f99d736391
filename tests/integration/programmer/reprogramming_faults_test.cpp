// Whole reprogramming runs (ops/ReprogrammingRun) against the simulator with one request failing
// at each step: the preparation commands, the port search, the boot loader's initialisation and
// start, the records, and the read-back afterwards; each way a request can fail. The devices end
// as before or as asked, the outcome says which, and a second run with a good file completes
// whatever the first left undone. A file the check refuses sends nothing to any device.
#include "PtyPeer.h"
#include "QorKiv.h"
#include "ReprogrammingRun.h"
#include "World.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>

namespace {

using qorsim::Failure;
using qorsim::Request;

constexpr int DataRecords = 10;
// The end record is the run's last record, counted from the boot loader's start.
constexpr int EndRecord = DataRecords + 1;
constexpr int All = -1;

const char* const Unit = "unit1"; // the remote unit the dongle is bound and connected to

class ReprogrammingFaults : public testing::Test {
protected:
    void SetUp() override {
        World.setRovingInterferer(false);
        std::string error;
        ASSERT_TRUE(World.start(Registry.dir(), &error)) << error;
        char pattern[] = "/tmp/qorkiv-faults-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        Dir = pattern;
    }
    void TearDown() override {
        Dongle.reset();
        World.stop();
        std::filesystem::remove_all(Dir);
    }

    std::filesystem::path Write(const std::string& name, const std::string& content) {
        const auto path = Dir / name;
        std::ofstream(path, std::ios::binary) << content;
        return path;
    }
    std::filesystem::path Firmware(int target) {
        return Write("target" + std::to_string(target) + ".ecu",
                     qorsim::MakeFirmwareFile(target, DataRecords));
    }

    // The dongle as a front end has it at the start of a run: a new object, opened.
    TQorKiv& OpenDongle() {
        Dongle = std::make_unique<TQorKiv>(&DongleStatus);
        Dongle->Open();
        return *Dongle;
    }

    TReprogrammingOutcome Run(int target, const std::filesystem::path& file,
                              const TReprogrammingHooks& hooks = {}) {
        return RunReprogramming(*Dongle, target, file, &ProgrammerStatus, hooks);
    }

    qorsim::DeviceState Device(const std::string& id) { return *World.device(id); }

    // A device that runs its application with firmware of build `p`.
    void ExpectRunning(const std::string& id, int p) {
        SCOPED_TRACE(id);
        const qorsim::DeviceState d = Device(id);
        EXPECT_EQ(d.mode, qorsim::Mode::Application);
        EXPECT_TRUE(d.firmwareValid);
        EXPECT_EQ(d.version.p, p);
    }

    qortest::TempRegistry Registry;
    qorsim::World World;
    std::filesystem::path Dir;
    std::uint32_t DongleStatus = 0;
    std::uint32_t ProgrammerStatus = 0;
    std::unique_ptr<TQorKiv> Dongle;
};

struct TFaultCase {
    const char* Name;
    int Target;         // ProgramTarget
    std::string Device; // whose request fails; empty: none
    qorsim::RequestFault Fault;
    bool UnplugMidFile;
    TTargetState Expected;
    TMessage Message;
    qorsim::Mode Runs;  // what the target runs afterwards (plugged back in when it was unplugged)
    bool Paced = false; // at the line's real rate: the fault shows only with the bytes' timing
};

void PrintTo(const TFaultCase& c, std::ostream* os) {
    *os << c.Name;
}

qorsim::RequestFault Fails(Request request, int code, Failure failure, int times = 1, int nth = 1) {
    qorsim::RequestFault fault;
    fault.request = request;
    fault.code = code;
    fault.failure = failure;
    fault.times = times;
    fault.nth = nth;
    return fault;
}

TMessage Ok() {
    return TMessage::Success(TText::ProgramSuccess);
}
TMessage Fail(TText entry, TText then = TText::None) {
    TMessage message = TMessage::Failure(entry);
    message.Then = then;
    return message;
}
TMessage Record(int k, TText then) {
    TMessage message = TMessage::FailureWithNumber(TText::ProgramRecordRefused, k);
    message.Then = then;
    return message;
}
// The line went away at a record the test does not fix.
TMessage LineLost() {
    return {TText::ProgramLineLost, true, std::nullopt, TText::ProgramLineLostAfter};
}

constexpr int D = ProgramTarget::Dongle;
constexpr int R = ProgramTarget::Remote;
const std::string Dg = qorsim::DongleId;
constexpr auto App = qorsim::Mode::Application;
constexpr auto Boot = qorsim::Mode::BootLoader;
constexpr TText AsBefore = TText::ProgramThenUntouched;
constexpr TText Waits = TText::ProgramWaitsInBootLoader;
constexpr TText NowhereFound = TText::ProgramThenNotFound;

const TFaultCase FaultCases[] = {
    // Preparation through the dongle: command 28; commands 26, 14 and 25 relayed to the unit.
    {"Enter28Refused", D, Dg, Fails(Request::Command, 28, Failure::Refuse, All), false,
     TTargetState::Untouched, Fail(TText::ProgramEnterBootLoaderFailed, AsBefore), App},
    {"Enter28ObeyedReplyLost", D, Dg, Fails(Request::Command, 28, Failure::LoseReply), false,
     TTargetState::Programmed, Ok(), App},
    {"Enter28ShortReply", D, Dg, Fails(Request::Command, 28, Failure::ShortReply), false,
     TTargetState::Programmed, Ok(), App},
    // The late answer reaches the dongle's own port as the search asks its boot loader there.
    {"Enter28LateReply", D, Dg, Fails(Request::Command, 28, Failure::LateReply), false,
     TTargetState::Programmed, Ok(), App, true},
    {"Checkup26Refused", R, Unit, Fails(Request::Command, 26, Failure::Refuse, All), false,
     TTargetState::Untouched, Fail(TText::ProgramCheckupFailed, AsBefore), App},
    {"Checkup26ReplyLost", R, Unit, Fails(Request::Command, 26, Failure::LoseReply, All), false,
     TTargetState::Untouched, Fail(TText::ProgramCheckupFailed, AsBefore), App},
    {"Checkup26LateReply", R, Unit, Fails(Request::Command, 26, Failure::LateReply), false,
     TTargetState::Programmed, Ok(), App},
    {"Save14Refused", R, Unit, Fails(Request::Command, 14, Failure::Refuse, All), false,
     TTargetState::Untouched, Fail(TText::ProgramRemoteSaveFailed, AsBefore), App},
    {"Save14ObeyedReplyLost", R, Unit, Fails(Request::Command, 14, Failure::LoseReply, All), false,
     TTargetState::Untouched, Fail(TText::ProgramRemoteSaveFailed, AsBefore), App},
    {"Save14LateReply", R, Unit, Fails(Request::Command, 14, Failure::LateReply), false,
     TTargetState::Programmed, Ok(), App},
    {"Boot25Refused", R, Unit, Fails(Request::Command, 25, Failure::Refuse, All), false,
     TTargetState::Untouched, Fail(TText::ProgramNoRemote, AsBefore), App},
    {"Boot25ObeyedReplyLost", R, Unit, Fails(Request::Command, 25, Failure::LoseReply), false,
     TTargetState::Programmed, Ok(), App},
    {"Boot25LateReply", R, Unit, Fails(Request::Command, 25, Failure::LateReply), false,
     TTargetState::Programmed, Ok(), App, true},
    // The port search: the boot loader's information request.
    {"BootInfoRefusedOnce", D, Dg, Fails(Request::BootInfo, -1, Failure::Refuse), false,
     TTargetState::Programmed, Ok(), App},
    // A reply 2.5 s late holds back the echoes of every later try; the unit's port, asked again
    // after the others, shows it.
    {"BootInfoLateOnce", R, Unit, Fails(Request::BootInfo, -1, Failure::LateReply), false,
     TTargetState::Programmed, Ok(), App},
    {"BootInfoAlwaysLost", D, Dg, Fails(Request::BootInfo, -1, Failure::LoseReply, All), false,
     TTargetState::Unknown, Fail(TText::ProgramNoDongle, NowhereFound), Boot},
    {"BootInfoAlwaysShort", R, Unit, Fails(Request::BootInfo, -1, Failure::ShortReply, All), false,
     TTargetState::Unknown, Fail(TText::ProgramNoRemote, NowhereFound), Boot},
    // Initialisation and start.
    {"InitAlwaysRefused", D, Dg, Fails(Request::BootInit, -1, Failure::Refuse, All), false,
     TTargetState::InBootLoader, Fail(TText::ProgramInitFailed, Waits), Boot},
    {"InitReplyLostOnce", D, Dg, Fails(Request::BootInit, -1, Failure::LoseReply), false,
     TTargetState::Programmed, Ok(), App},
    {"InitLateOnce", R, Unit, Fails(Request::BootInit, -1, Failure::LateReply), false,
     TTargetState::Programmed, Ok(), App},
    {"StartAlwaysRefused", D, Dg, Fails(Request::BootStart, -1, Failure::Refuse, All), false,
     TTargetState::InBootLoader, Fail(TText::ProgramStartFailed, Waits), Boot},
    {"StartShortOnce", R, Unit, Fails(Request::BootStart, -1, Failure::ShortReply), false,
     TTargetState::Programmed, Ok(), App},
    // Records. A refusal is four bytes: read whole, the retry is in step with the boot loader.
    {"Record3RefusedOnce", R, Unit, Fails(Request::BootRecord, 3, Failure::Refuse, 1), false,
     TTargetState::Programmed, Ok(), App, true},
    {"Record3RefusedTwice", D, Dg, Fails(Request::BootRecord, 3, Failure::Refuse, 2), false,
     TTargetState::Programmed, Ok(), App, true},
    {"Record3RefusedThreeTimes", R, Unit, Fails(Request::BootRecord, 3, Failure::Refuse, 3), false,
     TTargetState::Programmed, Ok(), App, true},
    {"Record3AlwaysRefused", D, Dg, Fails(Request::BootRecord, 3, Failure::Refuse, All), false,
     TTargetState::InBootLoader, Record(3, Waits), Boot},
    {"Record3ReplyLostOnce", R, Unit, Fails(Request::BootRecord, 3, Failure::LoseReply), false,
     TTargetState::Programmed, Ok(), App},
    {"Record5LateOnce", D, Dg, Fails(Request::BootRecord, 5, Failure::LateReply), false,
     TTargetState::Programmed, Ok(), App},
    // The end record was written and the device restarted: its lost answer is no failure, the
    // read-back shows the new firmware running.
    {"EndRecordObeyedReplyLost", D, Dg, Fails(Request::BootRecord, EndRecord, Failure::LoseReply),
     false, TTargetState::Programmed, Ok(), App},
    {"EndRecordShortReply", R, Unit, Fails(Request::BootRecord, EndRecord, Failure::ShortReply),
     false, TTargetState::Programmed, Ok(), App},
    // A refused end record is never a success.
    {"EndRecordRefusedOnce", D, Dg, Fails(Request::BootRecord, EndRecord, Failure::Refuse), false,
     TTargetState::Programmed, Ok(), App, true},
    {"EndRecordAlwaysRefused", R, Unit, Fails(Request::BootRecord, EndRecord, Failure::Refuse, All),
     false, TTargetState::InBootLoader, Record(EndRecord, Waits), Boot},
    {"DongleUnpluggedMidFile", D, "", {}, true, TTargetState::Unknown, LineLost(), Boot},
    {"UnitUnpluggedMidFile", R, "", {}, true, TTargetState::Unknown, LineLost(), Boot},
    // The read-back after the restart: the dongle's identity, the unit's mode on its port (the
    // unit's first mode query is the check of where it is wired, before anything is sent).
    {"IdentityLostOnceAfterTheRestart", D, Dg, Fails(Request::Command, 1, Failure::LoseReply),
     false, TTargetState::Programmed, Ok(), App},
    {"IdentityNeverAnsweredAfterTheRestart", D, Dg,
     Fails(Request::Command, 1, Failure::Refuse, All), false, TTargetState::Unknown,
     Fail(TText::ProgramNotConfirmed), App},
    {"ModeQueryLostOnce", R, Unit, Fails(Request::Wired, 1, Failure::LoseReply, 1, 2), false,
     TTargetState::Programmed, Ok(), App},
    {"ModeQueryNeverAnswered", R, Unit, Fails(Request::Wired, 1, Failure::Refuse, All, 2), false,
     TTargetState::Unknown, Fail(TText::ProgramNotConfirmed), App},
    // Where the unit is wired, asked before it is prepared: a lost answer is asked again.
    {"WiredCheckLostOnce", R, Unit, Fails(Request::Wired, 1, Failure::LoseReply), false,
     TTargetState::Programmed, Ok(), App},
    {"WiredCheckNeverAnswered", R, Unit, Fails(Request::Wired, 1, Failure::Refuse, All), false,
     TTargetState::Untouched, Fail(TText::ProgramRemoteNotWired), App},
};

// The message as expected; a line lost at a record says which one, from 1 to the end record.
void ExpectMessage(const TMessage& actual, const TMessage& expected) {
    if (expected.Entry != TText::ProgramLineLost) {
        EXPECT_EQ(actual, expected);
        return;
    }
    EXPECT_EQ(actual.Entry, expected.Entry);
    EXPECT_EQ(actual.After, expected.After);
    EXPECT_EQ(actual.Then, expected.Then);
    ASSERT_TRUE(actual.Number);
    EXPECT_GE(*actual.Number, 1);
    EXPECT_LE(*actual.Number, EndRecord);
}

class ReprogrammingFaultCases : public ReprogrammingFaults,
                                public testing::WithParamInterface<TFaultCase> {};

TEST_P(ReprogrammingFaultCases, DevicesEndAsTheOutcomeSaysAndASecondRunCompletes) {
    const TFaultCase& c = GetParam();
    const bool remote = c.Target == R;
    const std::string target = remote ? Unit : Dg;
    const std::string other = remote ? Dg : Unit;
    const int before = Device(target).version.p;
    const int otherBefore = Device(other).version.p;
    World.setPaced(c.Paced);
    OpenDongle();
    if (!c.Device.empty()) {
        ASSERT_TRUE(World.failRequest(c.Device, c.Fault));
    }

    TReprogrammingHooks hooks;
    bool unplugged = false;
    if (c.UnplugMidFile)
        hooks.Progress = [&](int percent) {
            if (percent >= 50 && !unplugged) unplugged = World.unplug(target);
        };
    const TReprogrammingOutcome outcome = Run(c.Target, Firmware(c.Target), hooks);
    if (!c.Device.empty()) {
        EXPECT_GE(World.requestsFailed(c.Device), 1) << "the fault did not hit";
    }
    if (c.UnplugMidFile) {
        EXPECT_TRUE(unplugged);
    }
    EXPECT_EQ(outcome.Target, c.Expected);
    ExpectMessage(outcome.Message, c.Message);
    EXPECT_EQ(outcome.Failed(), c.Expected != TTargetState::Programmed);

    World.setPaced(false);
    if (unplugged) {
        ASSERT_TRUE(World.plug(target));
    }
    // What the target runs now, as the message says.
    EXPECT_EQ(Device(target).mode, c.Runs);
    switch (c.Expected) {
    case TTargetState::Programmed:
        ExpectRunning(target, before + 1);
        ASSERT_TRUE(outcome.VersionAfter);
        EXPECT_EQ(outcome.VersionAfter->P, before + 1);
        break;
    case TTargetState::Untouched:
        ExpectRunning(target, before);
        break;
    case TTargetState::InBootLoader:
    case TTargetState::Incomplete:
    case TTargetState::Unknown:
        break;
    }
    // No other device was switched or programmed.
    ExpectRunning(other, otherBefore);
    for (const char* id : {"unit2", "unit3"})
        ExpectRunning(id, qorsim::World::defaultScenario().remotes.at(id[4] - '1').version.p);

    // Whatever the first run left, a second one with a good file completes it.
    const int reached = Device(target).version.p;
    for (const std::string& id : World.deviceIds())
        World.clearFaults(id);
    OpenDongle();
    const TReprogrammingOutcome rerun = Run(c.Target, Firmware(c.Target));
    EXPECT_EQ(rerun.Target, TTargetState::Programmed) << "second run";
    EXPECT_EQ(rerun.Message, Ok());
    ExpectRunning(target, reached + 1);
}

INSTANTIATE_TEST_SUITE_P(Steps, ReprogrammingFaultCases, testing::ValuesIn(FaultCases),
                         [](const auto& info) { return std::string(info.param.Name); });

// Files the check refuses: nothing reaches any device, for either target.
struct TBadFile {
    const char* Name;
    std::string Content;
    TMessage Message;
};

void PrintTo(const TBadFile& c, std::ostream* os) {
    *os << c.Name;
}

std::vector<TBadFile> BadFiles() {
    const std::string good = qorsim::MakeFirmwareFile(1, 4);
    const std::string cut = good.substr(0, good.rfind("\r\nS7") + 2); // an interrupted copy
    std::string crOnly, crCrLf;
    for (char ch : good) {
        if (ch != '\n') crOnly += ch;
        crCrLf += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
    }
    std::string lowerType = good;
    lowerType[lowerType.find("\r\nS3") + 2] = 's';
    return {
        {"CutBeforeTheEndRecord", cut, TMessage::FailureWithNumber(TText::ProgramRecordRefused, 4)},
        {"CrOnlyLineEnds", crOnly, TMessage::FailureWithNumber(TText::ProgramRecordRefused, 1)},
        {"CrCrLfLineEnds", crCrLf, TMessage::FailureWithNumber(TText::ProgramRecordRefused, 1)},
        {"LowerCaseTypeCharacter", lowerType,
         TMessage::FailureWithNumber(TText::ProgramRecordRefused, 1)},
        {"WrongHeader", "S00F0000" + good.substr(8), Fail(TText::ProgramWrongSignature)},
        {"NotAProgrammingFile", "root:x:0:0:root:/root:/bin/bash\n",
         Fail(TText::ProgramNotAProgrammingFile)},
        {"Empty", "", Fail(TText::ProgramNoData)},
    };
}

class ReprogrammingBadFiles : public ReprogrammingFaults,
                              public testing::WithParamInterface<TBadFile> {};

TEST_P(ReprogrammingBadFiles, NothingReachesEitherDevice) {
    const TBadFile& c = GetParam();
    const auto file = Write("bad.ecu", c.Content);
    for (const int target : {D, R}) {
        SCOPED_TRACE(target);
        OpenDongle();
        World.clearRecords();
        const TReprogrammingOutcome outcome = Run(target, file);
        EXPECT_EQ(outcome.Message, c.Message);
        EXPECT_EQ(outcome.Target, TTargetState::Untouched);
        EXPECT_FALSE(outcome.Transferred);
        // Not one frame for the dongle or relayed to a unit: no 28, 26, 14 or 25.
        EXPECT_TRUE(World.commands().empty());
        for (const std::string& id : World.deviceIds())
            ExpectRunning(id, id == Dg ? qorsim::World::defaultScenario().dongle.version.p
                                       : Device(id).version.p);
        EXPECT_EQ(Device(Unit).saved.checkup, (std::array<std::uint8_t, 2>{0, 0}));
    }
}

INSTANTIATE_TEST_SUITE_P(Files, ReprogrammingBadFiles, testing::ValuesIn(BadFiles()),
                         [](const auto& info) { return std::string(info.param.Name); });

// A unit wired to a port before the connected one's: after the connected unit was sent to its
// boot loader over the radio, the search passes the other unit's application by.
TEST(ReprogrammingSearch, AnotherWiredUnitIsNeverSwitched) {
    qorsim::Scenario scenario = qorsim::World::defaultScenario();
    scenario.roving.enabled = false;
    scenario.remotes.resize(2);
    scenario.remotes[0].id = "a-unit"; // registered first: COM1
    scenario.remotes[1].id = "b-unit";
    scenario.remotes[1].settings.channel = scenario.dongle.settings.channel;
    scenario.dongle.settings.boundAddress = scenario.remotes[1].settings.address;
    scenario.remotes[0].settings.channel = 9;
    qortest::TempRegistry registry;
    qorsim::World world(scenario);
    ASSERT_TRUE(world.start(registry.dir()));
    char pattern[] = "/tmp/qorkiv-faults-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const std::filesystem::path file = std::filesystem::path(pattern) / "unit.ecu";
    std::ofstream(file, std::ios::binary) << qorsim::MakeFirmwareFile(2, 4);

    std::uint32_t status = 0, programmerStatus = 0;
    TQorKiv dongle(&status);
    ASSERT_TRUE(dongle.Open());
    ASSERT_TRUE(dongle.RemoteConnected());
    const TReprogrammingOutcome outcome = RunReprogramming(dongle, R, file, &programmerStatus, {});
    EXPECT_EQ(outcome.Target, TTargetState::Programmed);
    EXPECT_EQ(outcome.Port, 1); // COM2
    EXPECT_EQ(world.device("b-unit")->version.p, scenario.remotes[1].version.p + 1);
    const qorsim::DeviceState other = *world.device("a-unit");
    EXPECT_EQ(other.mode, qorsim::Mode::Application);
    EXPECT_EQ(other.version.p, scenario.remotes[0].version.p);
    EXPECT_EQ(other.saved.checkup, (std::array<std::uint8_t, 2>{0, 0}));
    std::filesystem::remove_all(pattern);
}

} // namespace
