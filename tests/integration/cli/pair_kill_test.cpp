// The command line killed (SIGKILL) in the middle of each change of the pair: the step's device
// has acted on the request, its answer is held back, and the program dies before it can go on.
// `recover` (without a PIN, then with the one the remote device holds if it says the PINs
// differ; or with a PIN given at once) must bring the two together; then both devices are
// power-cycled, compared, and the tool's start-up links them again.
#include "ChildProcess.h"
#include "PairCheck.h"
#include "PtyPeer.h"
#include "World.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace {

using Args = std::vector<std::string>;
using namespace std::chrono_literals;

constexpr const char* Dongle = "dongle";
constexpr const char* Unit = "unit1";
constexpr const char* Other = "unit2";
// The step's request reaches its device well within this on any machine.
constexpr auto StepWait = 20s;

struct TStep {
    const char* Device;
    int Command;
    int Nth = 1; // the step is the nth such request from the start of the command
};

struct TRun {
    qortest::TChildRun Run;
    QJsonObject Json() const {
        return QJsonDocument::fromJson(QByteArray::fromStdString(Run.Out)).object();
    }
};

TRun Cli(Args args, const std::string& input = {}) {
    args.insert(args.begin(), QORKIV_CLI);
    args.push_back("--json");
    return {qortest::RunProgram(args, input)};
}

class PairKill : public testing::Test {
protected:
    void SetUp() override {
        World.setRovingInterferer(false);
        World.setNoiseFloor(-94, 0);
        std::string error;
        ASSERT_TRUE(World.start(Registry.dir(), &error)) << error;
    }
    void TearDown() override { World.stop(); }

    // Runs the command until `step` reaches its device (which acts on it, its answer lost), and
    // kills the program there.
    void KillAt(const Args& command, const TStep& step) {
        qorsim::RequestFault fault;
        fault.code = step.Command;
        fault.failure = qorsim::Failure::LoseReply;
        fault.nth = step.Nth;
        const int failedBefore = World.requestsFailed(step.Device);
        ASSERT_TRUE(World.failRequest(step.Device, fault));
        Args argv = command;
        argv.insert(argv.begin(), QORKIV_CLI);
        qortest::TBackgroundProgram program(argv);
        ASSERT_TRUE(program.Started());
        const bool reached = World.waitUntil(
            [&] { return World.requestsFailed(step.Device) > failedBefore; }, StepWait);
        program.Stop(SIGKILL);
        EXPECT_TRUE(reached) << "the command never sent the step";
        for (const std::string& id : World.deviceIds())
            ASSERT_TRUE(World.clearFaults(id));
    }

    // recover as a technician runs it: with the PIN given, or first without and, when it says
    // the remote device does not link, again with the PIN the remote device holds.
    void Recover(const std::string* pin) {
        const std::string held = World.device(Unit)->live.pin;
        const std::string line = (pin != nullptr ? *pin : held) + "\n";
        TRun run = pin != nullptr ? Cli({"recover", "--pin", "-"}, line) : Cli({"recover"});
        if (pin == nullptr && run.Run.Status != 0 && run.Json()["found"].toBool() &&
            !run.Json()["linked"].toBool())
            run = Cli({"recover", "--pin", "-"}, line);
        EXPECT_EQ(run.Run.Status, 0) << run.Run.All();
        EXPECT_EQ(qortest::PairApart(World), "") << "after recover";
    }

    // Every step of a change, each killed there, then recovered without and (or) with a PIN.
    void Table(const Args& command, const std::vector<TStep>& steps, const std::string& pin,
               const std::function<void()>& arrange = {},
               const std::vector<bool>& recoveries = {false, true}) {
        for (const TStep& step : steps)
            for (const bool withPin : recoveries) {
                SCOPED_TRACE(std::string(step.Device) + " command " + std::to_string(step.Command) +
                             (withPin ? ", recover --pin -" : ", recover"));
                ASSERT_NO_FATAL_FAILURE(Restart());
                if (arrange) arrange();
                ASSERT_NO_FATAL_FAILURE(KillAt(command, step));
                ASSERT_NO_FATAL_FAILURE(Recover(withPin ? &pin : nullptr));
                ASSERT_TRUE(qortest::PowerCycleAll(World));
                EXPECT_EQ(qortest::PairApart(World), "") << "after the restart";
                // The tool's start-up links them again.
                EXPECT_TRUE(Cli({"info"}).Json()["remote"].isObject());
            }
    }

    // The world as it starts: every device back to the scenario's settings, saved, the dongle's
    // link taken down.
    void Restart() {
        const qorsim::Scenario start = qorsim::World::defaultScenario();
        auto reset = [&](const qorsim::DeviceSpec& device) {
            ASSERT_TRUE(
                World.updateSettings(device.id, [&](qorsim::Settings& s) { s = device.settings; }));
            ASSERT_TRUE(World.save(device.id));
        };
        reset(start.dongle);
        for (const qorsim::DeviceSpec& unit : start.remotes)
            reset(unit);
        ASSERT_TRUE(qortest::PowerCycleAll(World));
        World.clearRecords();
        // No record of an earlier row's change.
        std::filesystem::remove_all(Registry.dir() + "/state");
    }

    qortest::TempRegistry Registry;
    qorsim::World World;
};

TEST_F(PairKill, ChannelChange) {
    const int wanted = (World.dongle().live.channel + 5) % 16;
    Table({"set-channel", std::to_string(wanted)},
          {{Unit, 3}, {Dongle, 3}, {Unit, 14}, {Dongle, 14}}, qorsim::NoPin);
}

const std::vector<TStep> PinSteps = {{Unit, 35}, {Unit, 14}, {Dongle, 35}, {Dongle, 14}};

TEST_F(PairKill, PinChangeThenRecover) {
    Table({"pin", "change", "K7x2"}, PinSteps, "K7x2", {}, {false});
}
TEST_F(PairKill, PinChangeThenRecoverWithThePin) {
    Table({"pin", "change", "K7x2"}, PinSteps, "K7x2", {}, {true});
}

TEST_F(PairKill, RemoteAddress) {
    Table({"set-address", "remote", "8738"}, {{Unit, 22}, {Dongle, 10}, {Unit, 14}, {Dongle, 14}},
          qorsim::NoPin);
}

TEST_F(PairKill, ConnectAndDisconnect) {
    // The other unit next to the pair's channel, so that a short scan lists it.
    auto beside = [this] {
        ASSERT_TRUE(World.setChannel(Other, World.dongle().live.channel + 1));
        ASSERT_TRUE(World.save(Other));
    };
    const std::string channel = std::to_string(World.dongle().live.channel + 1);
    Table({"connect", "Station-B", "8194", "--first", channel, "--last", channel},
          {{Unit, 13}, {Dongle, 10}, {Other, 8}, {Other, 14}, {Dongle, 14, 2}}, qorsim::NoPin,
          beside);
    Table({"disconnect"}, {{Unit, 14}, {Dongle, 14}, {Unit, 13}}, qorsim::NoPin);
}

TEST_F(PairKill, RemoteName) {
    Table({"set-name", "remote", "Roof"}, {{Unit, 15}, {Unit, 14}, {Dongle, 14}}, qorsim::NoPin);
}

} // namespace
