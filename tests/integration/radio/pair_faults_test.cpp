// Every family of operations that touches both devices, against the simulator with one step's
// reply lost, late, short or refused once, twice, three times or ten times. Afterwards both
// devices are power-cycled and compared (channel, PIN, binding to the unit's address), and the
// tool's own start-up must link them again. A row ends with the devices together, or apart only
// after a message that says so, and then a recover brings them together.
#include "EnvOverride.h"
#include "LinkTick.h"
#include "NetworkOps.h"
#include "NetworkScan.h"
#include "PairCheck.h"
#include "PanelOps.h"
#include "PendingChange.h"
#include "PinOps.h"
#include "PtyPeer.h"
#include "QorKiv.h"
#include "Recover.h"
#include "ReprogrammingRun.h"
#include "World.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using qorsim::Failure;

constexpr const char* Dongle = "dongle";
constexpr const char* Unit = "unit1"; // bound, on the dongle's channel, connected at start
constexpr const char* Other = "unit2";

// The operation's line time-out is a tenth of the real 100 ms and a late reply comes 25 ms late:
// a reply after the time-out and within the wait for late replies, as on the real line, in a
// fraction of its time. Everything else (opening, recover) runs at the real time-out.
constexpr int LineTimeoutMs = 10;
constexpr int LateMs = 25;
constexpr int RealTimeoutMs = 100;

// One step of an operation: a command as the given device gets it.
struct TStep {
    const char* Device;
    int Command;
};

// What an operation reported: its message, and whether that message says the two devices are
// together (as before, or as asked).
struct TReport {
    TMessage Message;
    bool ClaimsTogether = true;
};

bool PinStatesTogether(TText after) {
    return after == TText::None || after == TText::PinUndoneBoth || after == TText::PinUndoneLocal;
}

// A message whose words leave the two devices together: success, a change refused or undone
// with both as they were, a connection given back.
bool SaysTogether(const TMessage& message) {
    if (!message.IsError) return true;
    switch (message.Entry) {
    case TText::ChannelFailed:
    case TText::ChannelKept:
    case TText::RemoteAddressFailed:
    case TText::RemoteAddressUndone:
    case TText::ConnectInvalidDevice:
    case TText::ConnectFailedRestored:
    case TText::ConnectFailedPinRestored:
    case TText::LocalNameFailed:
    case TText::RemoteNameFailed:
    case TText::LocalPowerFailed:
    case TText::RemotePowerFailed:
    case TText::DisconnectFailed:
    case TText::PinRemoteUnreachable:
    case TText::PinChangeReadFailed:
    case TText::PinRemoveReadFailed:
        return true;
    case TText::PinChangeFailed:
    case TText::PinRemoveFailed:
        return PinStatesTogether(message.After);
    default:
        return false;
    }
}

// The rows of a table. Every step on the way of an operation fails once in each way; the steps
// an operation tries again or reads back (moves, writes, binds, saves, read-backs) fail twice and
// three times too, around the edge of their tries, and ten times, beyond it. A short answer to a
// command whose reply is not read is an answer, so repeating it shows nothing more; nor does
// repeating the failure of a refresh.
struct TRows {
    std::vector<TStep> Steps;
    std::vector<int> Times = {1};
    std::vector<Failure> Kinds = {qorsim::AllFailures.begin(), qorsim::AllFailures.end()};
};
// Commands whose reply carries something read; a short answer to any other is still an answer.
bool ReadsItsReply(int command) {
    const int reads[] = {1, 5, 6, 9, 12, 16, 17, 36, 41};
    return std::find(std::begin(reads), std::end(reads), command) != std::end(reads);
}

std::vector<TRows> KeySteps(const std::vector<TStep>& steps) {
    const std::vector<Failure> unanswered = {Failure::Refuse, Failure::LoseReply,
                                             Failure::LateReply};
    std::vector<TRows> rows;
    for (const TStep& step : steps) {
        const std::vector<Failure> all(qorsim::AllFailures.begin(), qorsim::AllFailures.end());
        rows.push_back({{step}, {2, 3}, ReadsItsReply(step.Command) ? all : unanswered});
        rows.push_back({{step}, {10}, unanswered});
    }
    return rows;
}

class PairFaults : public ::testing::Test {
protected:
    std::unique_ptr<qortest::TempRegistry> registry;
    std::unique_ptr<qorsim::World> world;
    std::uint32_t status = 0;
    std::unique_ptr<TQorKiv> kiv;

    void TearDown() override { Stop(); }

    void Stop() {
        kiv.reset();
        if (world) world->stop();
        world.reset();
        registry.reset();
    }

    // The world as it starts (made once, then every device given its first settings back and
    // restarted, no record of a change left), and an open dongle linked to its unit, the line's
    // time-out cut short.
    void Fresh() {
        // A late reply of the row before has had its time before the dongle is opened again.
        if (kiv) kiv->SettleLateReplies();
        kiv.reset();
        if (!world) {
            registry = std::make_unique<qortest::TempRegistry>();
            world = std::make_unique<qorsim::World>();
            world->setRovingInterferer(false);
            world->setNoiseFloor(-94, 0);
            ASSERT_TRUE(world->start(registry->dir()));
        } else {
            ASSERT_NO_FATAL_FAILURE(ClearFaults());
            world->clearInterferers();
            const qorsim::Scenario start = qorsim::World::defaultScenario();
            std::vector<qorsim::DeviceSpec> devices = start.remotes;
            devices.push_back(start.dongle);
            for (const qorsim::DeviceSpec& device : devices) {
                ASSERT_TRUE(world->updateSettings(
                    device.id, [&](qorsim::Settings& settings) { settings = device.settings; }));
                ASSERT_TRUE(world->save(device.id));
            }
            ASSERT_TRUE(qortest::PowerCycleAll(*world));
            world->clearRecords();
            std::filesystem::remove_all(StateFolder());
        }
        Open();
    }
    void Open() {
        kiv = std::make_unique<TQorKiv>(&status);
        ASSERT_TRUE(kiv->Open());
        ASSERT_TRUE(kiv->RemoteConnected());
        kiv->SetTimeout(LineTimeoutMs);
    }

    void Fail(const TStep& step, Failure how, int times, int nth = 1) {
        qorsim::RequestFault fault;
        fault.code = step.Command;
        fault.failure = how;
        fault.nth = nth;
        fault.times = times;
        if (how == Failure::LateReply) fault.delayMs = LateMs;
        ASSERT_TRUE(world->failRequest(step.Device, fault));
    }
    void ClearFaults() {
        for (const std::string& id : world->deviceIds())
            ASSERT_TRUE(world->clearFaults(id));
    }

    qorsim::Settings Saved(const char* id) { return world->device(id)->saved; }

    // The end of every row: the faults gone, a pair found apart must have been reported so and is
    // recovered; then every device restarts with what it saved, and the two agree (with
    // `linkAgain`, the tool's own start-up must link them too). `asked` checks what a report that
    // says together promised.
    void Conclude(const TReport& report, const std::function<void(const TReport&)>& asked,
                  bool linkAgain = false) {
        const int entry = static_cast<int>(report.Message.Entry);
        ASSERT_NO_FATAL_FAILURE(ClearFaults());
        const std::string apart = qortest::PairApart(*world);
        if (!apart.empty()) {
            EXPECT_FALSE(report.ClaimsTogether) << "apart (" << apart << ") after entry " << entry;
            kiv->SetTimeout(RealTimeoutMs);
            const TRecoverOutcome mended = RunRecover(*kiv, nullptr, {});
            EXPECT_FALSE(mended.Failed()) << "recover: " << static_cast<int>(mended.Message.Entry);
            EXPECT_EQ(qortest::PairApart(*world), "") << "after recover";
        } else if (report.ClaimsTogether && asked) {
            asked(report);
        }
        ASSERT_TRUE(qortest::PowerCycleAll(*world));
        EXPECT_EQ(qortest::PairApart(*world, false), "") << "after the restart, entry " << entry;
        if (!linkAgain) return;
        kiv->SettleLateReplies();
        kiv = std::make_unique<TQorKiv>(&status);
        ASSERT_TRUE(kiv->Open());
        EXPECT_TRUE(kiv->RemoteConnected())
            << "not linked again after the restart, entry " << entry;
    }

    // Every row of a table: each step, each kind of failure, each count. `run` makes the
    // operation on a fresh pair and reports; `asked` checks what a together report promised.
    void Table(const std::vector<TRows>& tables, const std::function<TReport()>& run,
               const std::function<void(const TReport&)>& asked,
               const std::function<void()>& arrange = {}) {
        for (const TRows& rows : tables)
            Table(rows, run, asked, arrange);
    }
    void Table(const TRows& rows, const std::function<TReport()>& run,
               const std::function<void(const TReport&)>& asked,
               const std::function<void()>& arrange = {}) {
        for (const TStep& step : rows.Steps)
            for (const Failure how : rows.Kinds)
                for (const int times : rows.Times) {
                    SCOPED_TRACE(std::string(step.Device) + " command " +
                                 std::to_string(step.Command) + " " + qorsim::FailureWord(how) +
                                 " x" + std::to_string(times));
                    ASSERT_NO_FATAL_FAILURE(Fresh());
                    if (arrange) arrange();
                    ASSERT_NO_FATAL_FAILURE(Fail(step, how, times));
                    const TReport report = run();
                    ASSERT_NO_FATAL_FAILURE(Conclude(report, asked));
                }
    }
};

// --- Channel change ---------------------------------------------------------------------------

const std::vector<TStep> ChannelSteps = {{Unit, 3},  {Dongle, 3},  {Dongle, 12}, {Unit, 31},
                                         {Unit, 14}, {Dongle, 14}, {Unit, 1}};

class ChannelFaults : public PairFaults {
protected:
    void Rows(const std::vector<TRows>& rows) {
        int wanted = -1;
        int before = -1;
        Table(
            rows,
            [&] {
                before = Saved(Dongle).channel;
                wanted = (before + 5) % 16;
                const TOutcome outcome = ChangeChannel(*kiv, wanted, {});
                return TReport{outcome.Message, SaysTogether(outcome.Message)};
            },
            [&](const TReport& report) {
                const int expected = report.Message.IsError ? before : wanted;
                if (report.Message.Entry == TText::ChannelKept) {
                    EXPECT_EQ(report.Message.Number, expected);
                }
                EXPECT_EQ(Saved(Dongle).channel, expected);
                EXPECT_EQ(Saved(Unit).channel, expected);
            });
    }
};

TEST_F(ChannelFaults, EachStepFailingOnce) {
    Rows({{ChannelSteps}});
}
TEST_F(ChannelFaults, MovesReadBacksAndSavesFailingAgain) {
    Rows(KeySteps({{Unit, 3}, {Dongle, 3}, {Dongle, 12}, {Unit, 14}, {Dongle, 14}}));
}

// --- Hop ----------------------------------------------------------------------------------------

const std::vector<TStep> HopSteps = {{Unit, 3},    {Dongle, 3},  {Dongle, 12},
                                     {Unit, 31},   {Unit, 14},   {Dongle, 14},
                                     {Dongle, 41}, {Dongle, 17}, {Unit, 1}};

class HopFaults : public PairFaults {
protected:
    // The supervision's ticks with the present channel loud: a hop, then the search for a unit
    // it lost. The last tick tells whether the two are together and saved.
    void Rows(const std::vector<TRows>& rows) {
        constexpr int Ticks = 4;
        Table(
            rows,
            [&] {
                world->addInterferer(world->dongle().live.channel, -60, 0ms);
                TLinkSearch search;
                search.Interval = 0ms;
                std::int32_t lastHop = 0;
                TLinkTick tick;
                for (int i = 0; i < Ticks; ++i)
                    tick = RunLinkTick(*kiv, lastHop, {}, &search);
                world->clearInterferers();
                return TReport{tick.Message, tick.Connected && !tick.SaveDue};
            },
            [&](const TReport&) {
                EXPECT_EQ(Saved(Dongle).channel, world->dongle().live.channel);
            });
    }
};

TEST_F(HopFaults, EachStepFailingOnce) {
    Rows({{HopSteps}});
}
TEST_F(HopFaults, MovesAndSavesFailingAgain) {
    Rows(KeySteps({{Unit, 3}, {Dongle, 3}, {Unit, 14}, {Dongle, 14}}));
}

// --- PIN change and removal ---------------------------------------------------------------------

const std::vector<TStep> PinWrites = {{Unit, 35}, {Unit, 14}, {Dongle, 35}, {Dongle, 14}};

class PinFaults : public PairFaults {
protected:
    void Rows(const std::vector<TRows>& rows, bool removal) {
        const std::string wanted = removal ? qorsim::NoPin : "5678";
        Table(
            rows,
            [&] {
                const TPinOutcome outcome =
                    removal ? RemovePinFromDongle(*kiv, {}) : ChangePinFromDongle(*kiv, wanted, {});
                return TReport{outcome.Message, SaysTogether(outcome.Message)};
            },
            [&](const TReport& report) {
                if (!report.Message.IsError) {
                    EXPECT_EQ(Saved(Dongle).pin, wanted);
                }
            },
            [&] {
                // Removal needs a PIN to remove.
                if (!removal) return;
                for (const char* id : {Dongle, Unit}) {
                    ASSERT_TRUE(world->setPin(id, "1234"));
                    ASSERT_TRUE(world->save(id));
                }
            });
    }
};

TEST_F(PinFaults, ChangeWithEachStepFailingOnce) {
    std::vector<TStep> steps = {{Unit, 31}, {Dongle, 36}, {Dongle, 9}};
    steps.insert(steps.end(), PinWrites.begin(), PinWrites.end());
    Rows({{steps}}, false);
}
TEST_F(PinFaults, ChangeWithWritesAndSavesFailingAgain) {
    Rows(KeySteps(PinWrites), false);
}
TEST_F(PinFaults, RemovalWithWritesAndSavesFailing) {
    std::vector<TRows> rows = KeySteps(PinWrites);
    rows.push_back({PinWrites});
    Rows(rows, true);
}

// --- Connect and disconnect -------------------------------------------------------------------

const std::vector<TStep> ConnectSteps = {{Unit, 13},  {Dongle, 14}, {Dongle, 10}, {Dongle, 9},
                                         {Dongle, 3}, {Other, 8},   {Other, 14},  {Dongle, 12}};

class ConnectFaults : public PairFaults {
protected:
    // The other unit on the channel next to the pair's; a scan of `first`..`last` lists it.
    int Listed(int first, int last) {
        RunNetworkScan(*kiv, first, last, nullptr, nullptr);
        const auto address = world->device(Other)->live.address;
        for (std::size_t i = 0; i < kiv->Devices.size(); ++i)
            if (kiv->Devices[i]->Address == address) return static_cast<int>(i);
        return -1;
    }
    void Arrange() {
        const int channel = world->dongle().live.channel;
        ASSERT_TRUE(world->setChannel(Other, channel + 1));
        ASSERT_TRUE(world->save(Other));
    }
    void Rows(const std::vector<TRows>& rows) {
        Table(
            rows,
            [&] {
                const int channel = world->dongle().live.channel;
                // A scan whose channel moves failed may not list it: nothing is connected then.
                const int index = Listed(channel, channel + 1);
                const TOutcome outcome = ConnectListedDevice(*kiv, index, {});
                return TReport{outcome.Message, SaysTogether(outcome.Message)};
            },
            [&](const TReport& report) {
                if (!report.Message.IsError) {
                    EXPECT_EQ(Saved(Dongle).boundAddress, Saved(Other).address);
                }
            },
            [&] { ASSERT_NO_FATAL_FAILURE(Arrange()); });
    }
};

TEST_F(ConnectFaults, EachStepFailingOnce) {
    Rows({{ConnectSteps}});
}
TEST_F(ConnectFaults, DisconnectBindConnectAndSaveFailingAgain) {
    Rows(KeySteps({{Unit, 13}, {Dongle, 10}, {Other, 8}, {Dongle, 14}}));
}

// A scan that did not reach the unit linked before, then a connect that fails: the dongle goes
// back to that unit all the same, bound, linked and saved.
TEST_F(ConnectFaults, AFailedConnectRestoresTheUnitTheScanMissed) {
    ASSERT_NO_FATAL_FAILURE(Fresh());
    ASSERT_NO_FATAL_FAILURE(Arrange());
    const int channel = world->dongle().live.channel;
    const int index = Listed(channel + 1, channel + 1);
    ASSERT_GE(index, 0);
    Fail({Other, 8}, Failure::Refuse, -1);
    const TOutcome outcome = ConnectListedDevice(*kiv, index, {});
    EXPECT_EQ(outcome.Message, TMessage::Failure(TText::ConnectFailedRestored));
    EXPECT_EQ(Saved(Dongle).boundAddress, Saved(Unit).address);
    EXPECT_TRUE(world->dongle().linked);
    ASSERT_NO_FATAL_FAILURE(Conclude({outcome.Message, true}, {}, true));
}

// The dongle does not save the new binding: the connect is not reported done.
TEST_F(ConnectFaults, ADongleThatDoesNotSaveTheBindingIsNoConnection) {
    ASSERT_NO_FATAL_FAILURE(Fresh());
    ASSERT_NO_FATAL_FAILURE(Arrange());
    const int channel = world->dongle().live.channel;
    const int index = Listed(channel, channel + 1);
    ASSERT_GE(index, 0);
    Fail({Dongle, 14}, Failure::Refuse, -1, 2); // the save after the disconnect goes through
    const TOutcome outcome = ConnectListedDevice(*kiv, index, {});
    EXPECT_EQ(outcome.Message, TMessage::Failure(TText::ConnectNotSaved));
    ASSERT_NO_FATAL_FAILURE(Conclude({outcome.Message, false}, {}, true));
}

TEST_F(PairFaults, DisconnectWithEachStepFailing) {
    std::vector<TRows> rows = KeySteps({{Unit, 14}, {Unit, 13}, {Dongle, 9}});
    rows.push_back({{{Unit, 14}, {Dongle, 14}, {Unit, 13}, {Dongle, 9}}});
    Table(
        rows,
        [&] {
            const TOutcome outcome = DisconnectRemoteDevice(*kiv, {});
            return TReport{outcome.Message, SaysTogether(outcome.Message)};
        },
        [&](const TReport& report) {
            if (!report.Message.IsError) {
                EXPECT_FALSE(world->dongle().linked);
            }
        });
}

// --- Remote address -----------------------------------------------------------------------------

const std::vector<TStep> AddressSteps = {{Unit, 22}, {Dongle, 10}, {Dongle, 9},
                                         {Unit, 31}, {Unit, 14},   {Dongle, 14}};

class AddressFaults : public PairFaults {
protected:
    static constexpr std::uint16_t Wanted = 0x2222;
    void Rows(const std::vector<TRows>& rows) {
        std::uint16_t before = 0;
        Table(
            rows,
            [&] {
                before = Saved(Unit).address;
                const TOutcome outcome = ChangeAddress(*kiv, TQorKiv::TargetRemote, Wanted, {});
                return TReport{outcome.Message, SaysTogether(outcome.Message)};
            },
            [&](const TReport& report) {
                const std::uint16_t expected = report.Message.IsError ? before : Wanted;
                EXPECT_EQ(Saved(Unit).address, expected);
                EXPECT_EQ(Saved(Dongle).boundAddress, expected);
            });
    }
};

TEST_F(AddressFaults, EachStepFailingOnce) {
    Rows({{AddressSteps}});
}
TEST_F(AddressFaults, AddressBindAndSavesFailingAgain) {
    Rows(KeySteps({{Unit, 22}, {Dongle, 10}, {Unit, 14}, {Dongle, 14}}));
}

// --- Settings of one device ---------------------------------------------------------------------

TEST_F(PairFaults, NameAndPowerOfEitherDeviceWithEachStepFailing) {
    struct TCase {
        bool Name;
        std::int32_t Target;
        std::vector<TRows> Rows;
    };
    auto with = [](std::vector<TRows> rows, TRows once) {
        rows.push_back(std::move(once));
        return rows;
    };
    const TCase cases[] = {
        {true, TQorKiv::TargetRemote,
         with(KeySteps({{Unit, 14}, {Dongle, 14}}), {{{Unit, 15}, {Unit, 1}}})},
        {true, TQorKiv::TargetDongle,
         with(KeySteps({{Dongle, 14}, {Unit, 14}}), {{{Dongle, 15}, {Dongle, 1}}})},
        {false, TQorKiv::TargetRemote, {{{{Unit, 19}, {Unit, 5}, {Dongle, 14}}}}},
        {false, TQorKiv::TargetDongle, {{{{Dongle, 19}, {Dongle, 5}, {Unit, 14}}}}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(std::string(c.Name ? "name " : "power ") + std::to_string(c.Target));
        Table(
            c.Rows,
            [&] {
                const TOutcome outcome = c.Name
                                             ? ChangeName(*kiv, c.Target, "Roof", {})
                                             : ChangePower(*kiv, c.Target, TPowerChoice::Min, {});
                return TReport{outcome.Message, SaysTogether(outcome.Message)};
            },
            {},
            // A hop nobody saved, as an older tool left it: one device saving alone would
            // keep the new channel there only.
            [&] {
                const int hop = (world->dongle().live.channel + 3) % 16;
                for (const char* id : {Dongle, Unit})
                    ASSERT_TRUE(world->setChannel(id, hop));
                kiv->Current->Channel = static_cast<std::uint32_t>(hop);
                kiv->GetChannel();
            });
    }
}

// --- recover ------------------------------------------------------------------------------------

// The unit left on another channel, as a move cut short leaves it (with the record of the move);
// recover with one step failing brings the two together or says why not, and a second run
// (faults gone) does.
class RecoverFaults : public PairFaults {
protected:
    void Rows(const std::vector<TRows>& rows) {
        Table(
            rows,
            [&] {
                const TRecoverOutcome outcome = RunRecover(*kiv, nullptr, {});
                return TReport{outcome.Message, !outcome.Failed()};
            },
            {},
            [&] {
                const int from = world->dongle().live.channel;
                const int to = (from + 6) % 16;
                const std::uint32_t unit = world->device(Unit)->live.address;
                ASSERT_TRUE(WritePendingChange(
                    {static_cast<std::uint32_t>(kiv->Local.Address), unit, unit, from, to}));
                ASSERT_TRUE(world->setChannel(Unit, to));
                kiv->Current->Connected = 0;
            });
    }
};

TEST_F(RecoverFaults, EachStepFailingOnce) {
    Rows({{{{Dongle, 3},
            {Dongle, 12},
            {Unit, 6},
            {Unit, 8},
            {Dongle, 9},
            {Unit, 36},
            {Dongle, 36},
            {Unit, 14},
            {Dongle, 14}}}});
}
TEST_F(RecoverFaults, MoveProbeLinkAndSaveFailingAgain) {
    Rows(KeySteps({{Dongle, 3}, {Unit, 6}, {Unit, 8}, {Unit, 14}}));
}

// --- What was seen before, at the real time-out and with replies 400 ms late ------------------

class SeenFaults : public PairFaults {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(Fresh());
        kiv->SetTimeout(RealTimeoutMs);
    }
    void FailAsSeen(const TStep& step, Failure how, int times = 1, int nth = 1) {
        qorsim::RequestFault fault;
        fault.code = step.Command;
        fault.failure = how;
        fault.times = times;
        fault.nth = nth;
        ASSERT_TRUE(world->failRequest(step.Device, fault));
    }
    // A hop to a quieter channel, saved.
    int Hop() {
        const int before = world->dongle().live.channel;
        world->addInterferer(before, -60, 0ms);
        std::int32_t lastHop = 0;
        const TLinkTick tick = RunLinkTick(*kiv, lastHop, {});
        world->clearInterferers();
        EXPECT_TRUE(tick.Hopped);
        EXPECT_FALSE(tick.SaveDue);
        EXPECT_NE(world->dongle().live.channel, before);
        return world->dongle().live.channel;
    }
};

// The dongle's own channel command answered late once, or lost or refused twice: the dongle still
// follows the remote unit, and both save the new channel.
TEST_F(SeenFaults, TheDongleFollowsWhateverBecameOfItsChannelCommand) {
    const std::pair<Failure, int> cases[] = {
        {Failure::LateReply, 1}, {Failure::LoseReply, 2}, {Failure::Refuse, 2}};
    for (const auto& [how, times] : cases) {
        SCOPED_TRACE(std::string(qorsim::FailureWord(how)) + " x" + std::to_string(times));
        ASSERT_NO_FATAL_FAILURE(SetUp());
        const int wanted = (world->dongle().live.channel + 5) % 16;
        FailAsSeen({Dongle, 3}, how, times);
        const TOutcome outcome = ChangeChannel(*kiv, wanted, {});
        EXPECT_FALSE(outcome.Failed()) << static_cast<int>(outcome.Message.Entry);
        EXPECT_EQ(Saved(Dongle).channel, wanted);
        EXPECT_EQ(Saved(Unit).channel, wanted);
    }
}

// A dongle that refuses every channel command cannot follow: the message says where each device
// is, and recover brings them together once the dongle takes its commands again.
TEST_F(SeenFaults, ADongleThatRefusesEveryMoveIsReportedApart) {
    const int wanted = (world->dongle().live.channel + 5) % 16;
    FailAsSeen({Dongle, 3}, Failure::Refuse, -1);
    const TOutcome outcome = ChangeChannel(*kiv, wanted, {});
    EXPECT_EQ(outcome.Message,
              (TMessage{TText::ChannelRemoteMoved, true, wanted, TText::ChannelDongleStayed}));
    EXPECT_EQ(outcome.Pair, TPairState::Split);
    EXPECT_EQ(world->device(Unit)->live.channel, wanted);
    ASSERT_NO_FATAL_FAILURE(Conclude({outcome.Message, false}, {}, true));
}

// After a hop, a change of one device alone (or a disconnect, or reprogramming the dongle, which
// restarts it) keeps both on the hop's channel after a restart.
TEST_F(SeenFaults, AHopStaysThePairsChannelWhateverIsSavedAfterIt) {
    const std::vector<std::pair<const char*, std::function<TMessage()>>> after = {
        {"name of the remote device",
         [&] { return ChangeName(*kiv, TQorKiv::TargetRemote, "Roof", {}).Message; }},
        {"name of the dongle",
         [&] { return ChangeName(*kiv, TQorKiv::TargetDongle, "Base", {}).Message; }},
        {"power of the remote device",
         [&] { return ChangePower(*kiv, TQorKiv::TargetRemote, TPowerChoice::Max, {}).Message; }},
        {"disconnect", [&] { return DisconnectRemoteDevice(*kiv, {}).Message; }},
        {"reprogramming the dongle",
         [&] {
             const auto file = std::filesystem::path(registry->dir()) / "dongle.ecu";
             std::ofstream(file, std::ios::binary)
                 << qorsim::MakeFirmwareFile(ProgramTarget::Dongle, 4);
             std::uint32_t programmer = 0;
             const TReprogrammingOutcome run =
                 RunReprogramming(*kiv, ProgramTarget::Dongle, file, &programmer, {});
             EXPECT_EQ(run.Target, TTargetState::Programmed);
             // The dongle, restarted with what it saved, finds its unit again.
             EXPECT_TRUE(kiv->RemoteConnected());
             return run.Message;
         }},
    };
    for (const auto& [what, change] : after) {
        SCOPED_TRACE(what);
        ASSERT_NO_FATAL_FAILURE(SetUp());
        const int hop = Hop();
        const TMessage message = change();
        EXPECT_FALSE(message && message.IsError) << static_cast<int>(message.Entry);
        ASSERT_NO_FATAL_FAILURE(Conclude({message, true}, {}, true));
        EXPECT_EQ(world->dongle().live.channel, hop);
    }
}

// The remote unit's PIN write answered late: the change ends on both devices, or on neither.
TEST_F(SeenFaults, APinWriteAnsweredLateEndsOnBothDevices) {
    FailAsSeen({Unit, 35}, Failure::LateReply);
    const TPinOutcome outcome = ChangePinFromDongle(*kiv, "5678", {});
    EXPECT_EQ(outcome.Message, TMessage::Success(TText::PinChangedBoth));
    EXPECT_EQ(Saved(Dongle).pin, "5678");
    EXPECT_EQ(Saved(Unit).pin, "5678");
    ASSERT_NO_FATAL_FAILURE(Conclude({outcome.Message, true}, {}, true));
}

// The bind of an address change answered late: the dongle is bound to the new address.
TEST_F(SeenFaults, ABindAnsweredLateStillFollowsTheNewAddress) {
    FailAsSeen({Dongle, 10}, Failure::LateReply);
    const TOutcome outcome = ChangeAddress(*kiv, TQorKiv::TargetRemote, 0x2222, {});
    EXPECT_FALSE(outcome.Failed()) << static_cast<int>(outcome.Message.Entry);
    EXPECT_EQ(Saved(Unit).address, 0x2222);
    EXPECT_EQ(Saved(Dongle).boundAddress, 0x2222);
    ASSERT_NO_FATAL_FAILURE(Conclude({outcome.Message, true}, {}, true));
}

// A PIN change cut short (the unit holds the new PIN, the dongle the old one, the link still up
// from before): recover does not save that; it says the two do not link, and links them with the
// PIN given.
TEST_F(SeenFaults, RecoverComparesThePinsBeforeItSaves) {
    ASSERT_TRUE(world->setPin(Unit, "5678"));
    const TRecoverOutcome without = RunRecover(*kiv, nullptr, {});
    EXPECT_EQ(without.Message.Entry, TText::RecoverNoLink);
    EXPECT_TRUE(without.PinsDiffered);
    EXPECT_FALSE(without.Saved.Remote || without.Saved.Dongle);
    const std::string pin = "5678";
    const TRecoverOutcome with = RunRecover(*kiv, &pin, {});
    EXPECT_EQ(with.Message, (TMessage{TText::RecoverPinGiven, false, with.Channel, TText::None}));
    EXPECT_TRUE(with.PinWritten);
    EXPECT_EQ(Saved(Dongle).pin, "5678");
    EXPECT_EQ(Saved(Unit).pin, "5678");
    ASSERT_NO_FATAL_FAILURE(Conclude({with.Message, true}, {}, true));
}

// An address change cut short after the unit took its new address: recover finds it there, from
// the record the change left, binds the dongle to it and has both save it.
TEST_F(SeenFaults, RecoverLooksWhereTheToolLastPutTheUnit) {
    const auto dongleAddress = static_cast<std::uint32_t>(kiv->Local.Address);
    const std::uint32_t old = world->device(Unit)->live.address;
    ASSERT_TRUE(WritePendingChange({dongleAddress, old, 0x2222, 5, 5}));
    ASSERT_TRUE(world->setAddress(Unit, 0x2222));
    const TRecoverOutcome outcome = RunRecover(*kiv, nullptr, {});
    EXPECT_EQ(outcome.Message,
              (TMessage{TText::RecoverAddressFound, false, 0x2222, TText::RecoverAddressRebound}));
    EXPECT_TRUE(outcome.Rebound);
    EXPECT_EQ(Saved(Dongle).boundAddress, 0x2222);
    EXPECT_EQ(Saved(Unit).address, 0x2222);
    EXPECT_FALSE(ReadPendingChange(dongleAddress));
    ASSERT_NO_FATAL_FAILURE(Conclude({outcome.Message, true}, {}, true));
}

// A change whose record cannot be written (the state folder is a file) is not made: nothing is
// sent that could part the pair.
TEST_F(SeenFaults, AChangeThatCannotBeRecordedIsNotMade) {
    const std::string blocked = registry->dir() + "/blocked";
    std::ofstream(blocked) << "not a folder";
    const qortest::EnvOverride state("XDG_STATE_HOME", blocked);
    world->clearRecords();
    const int before = world->dongle().live.channel;
    EXPECT_EQ(ChangeChannel(*kiv, (before + 5) % 16, {}).Message,
              TMessage::Failure(TText::ChangeRecordFailed));
    EXPECT_EQ(ChangeAddress(*kiv, TQorKiv::TargetRemote, 0x2222, {}).Message,
              TMessage::Failure(TText::ChangeRecordFailed));
    for (const qorsim::Command& frame : world->commands())
        EXPECT_TRUE(frame.command != 3 && frame.command != 22) << int(frame.command);
    EXPECT_EQ(world->dongle().live.channel, before);
}

} // namespace
