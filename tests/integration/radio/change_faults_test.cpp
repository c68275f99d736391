// The operations that change devices, against the simulator with one request failing at each of
// their steps: refused, acted on with its reply lost, cut short, or answered too late. Whatever
// the step, the devices end as before or as requested, never apart, and the result says which.
#include "NetworkOps.h"
#include "NetworkScan.h"
#include "PanelOps.h"
#include "PinOps.h"
#include "PtyPeer.h"
#include "QorKiv.h"
#include "World.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using qorsim::AllFailures;
using qorsim::Failure;

constexpr const char* Dongle = "dongle";
constexpr const char* Bound = "unit1"; // on the dongle's channel, bound and connected at start
constexpr int LateMs = 150;

// One step of an operation: a command as the given device gets it.
struct TStep {
    const char* Device;
    int Command;
};

// A fresh world and an open dongle connected to its bound unit, for every case.
class ChangeFaults : public ::testing::Test {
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

    // Starts the world; `before` runs on it before the dongle is opened.
    void Fresh() {
        Stop();
        registry = std::make_unique<qortest::TempRegistry>();
        world = std::make_unique<qorsim::World>();
        world->setRovingInterferer(false);
        world->setNoiseFloor(-94, 0);
        ASSERT_TRUE(world->start(registry->dir()));
        kiv = std::make_unique<TQorKiv>(&status);
        ASSERT_TRUE(kiv->Open());
        ASSERT_NE(kiv->Current, nullptr);
        ASSERT_EQ(kiv->Current->Connected, 1);
    }

    void Fail(const TStep& step, Failure failure, int times = 1) {
        qorsim::RequestFault fault;
        fault.request = qorsim::Request::Command;
        fault.code = step.Command;
        fault.failure = failure;
        fault.times = times;
        // Later than the exchange's time-out, within the quiet wait that follows a failure.
        if (failure == Failure::LateReply) fault.delayMs = LateMs;
        ASSERT_TRUE(world->failRequest(step.Device, fault));
    }

    qorsim::DeviceState Unit(const char* id = Bound) { return *world->device(id); }

    bool Sent(int command) const {
        const auto frames = world->commands();
        return std::any_of(frames.begin(), frames.end(),
                           [command](const qorsim::Command& c) { return c.command == command; });
    }
};

TEST_F(ChangeFaults, PinChangeEndsOnBothDevicesOrOnNeither) {
    const TStep steps[] = {{Bound, 35}, {Bound, 14}, {Dongle, 35}, {Dongle, 14}, {Dongle, 36}};
    const std::string fresh = "5678";
    for (const TStep& step : steps) {
        for (const Failure failure : AllFailures) {
            SCOPED_TRACE(std::string(step.Device) + " command " + std::to_string(step.Command) +
                         " " + qorsim::FailureWord(failure));
            ASSERT_NO_FATAL_FAILURE(Fresh());
            const std::string old = world->dongle().live.pin;
            Fail(step, failure);
            const TPinOutcome outcome = ChangePinFromDongle(*kiv, fresh, {});

            const auto dongle = world->dongle();
            const auto unit = Unit();
            // One PIN for the pair, live and after a restart.
            EXPECT_EQ(dongle.live.pin, unit.live.pin);
            EXPECT_EQ(dongle.saved.pin, unit.saved.pin);
            EXPECT_EQ(dongle.live.pin, dongle.saved.pin);
            // Success only for what the devices hold, and a failure leaves what was.
            EXPECT_EQ(dongle.saved.pin, outcome.Failed() ? old : fresh);
            const TPinState reported = outcome.Failed() ? TPinState::Old : TPinState::New;
            EXPECT_EQ(outcome.DonglePin, reported);
            EXPECT_EQ(outcome.RemotePin, reported);
            // The pair links again.
            EXPECT_TRUE(kiv->ConnectRemote(false));
        }
    }
}

TEST_F(ChangeFaults, PinNeitherDeviceCanHoldIsNeverSent) {
    ASSERT_NO_FATAL_FAILURE(Fresh());
    world->clearRecords();
    const TPinOutcome outcome = ChangePinFromDongle(*kiv, "12345", {}); // five characters
    EXPECT_TRUE(outcome.Failed());
    EXPECT_FALSE(Sent(35));
    EXPECT_EQ(outcome.Changed, TDevices::None);
}

// A remote unit that takes the new PIN while the dongle cannot, and then cannot be given its
// old one back either: the message names which device holds which PIN.
TEST_F(ChangeFaults, PinThatCannotBeUndoneIsReportedDeviceByDevice) {
    ASSERT_NO_FATAL_FAILURE(Fresh());
    qorsim::RequestFault second;
    second.code = 35;
    second.failure = Failure::Refuse;
    second.nth = 2; // the unit takes the change, refuses the undo
    second.times = -1;
    ASSERT_TRUE(world->failRequest(Bound, second));
    const std::string old = world->dongle().live.pin;
    Fail({Dongle, 35}, Failure::Refuse, -1);

    const TPinOutcome outcome = ChangePinFromDongle(*kiv, "5678", {});
    EXPECT_TRUE(outcome.Failed());
    EXPECT_EQ(world->dongle().saved.pin, old);
    EXPECT_EQ(Unit().saved.pin, "5678");
    EXPECT_EQ(outcome.DonglePin, TPinState::Old);
    EXPECT_EQ(outcome.RemotePin, TPinState::New);
    EXPECT_EQ(outcome.Message.After, TText::PinOnlyRemoteChanged);
}

TEST_F(ChangeFaults, ChannelChangeAndHopLeaveThePairOnOneChannel) {
    const TStep steps[] = {{Bound, 3},  {Dongle, 3},  {Dongle, 12}, {Bound, 31},
                           {Bound, 14}, {Dongle, 14}, {Bound, 1}};
    for (const bool hop : {false, true}) {
        for (const TStep& step : steps) {
            for (const Failure failure : AllFailures) {
                SCOPED_TRACE(std::string(hop ? "hop " : "change ") + step.Device + " command " +
                             std::to_string(step.Command) + " " + qorsim::FailureWord(failure));
                ASSERT_NO_FATAL_FAILURE(Fresh());
                const int before = world->dongle().live.channel;
                const int wanted = (before + 5) % 16;
                bool ok = true;
                TOutcome outcome;
                Fail(step, failure);
                if (hop) {
                    world->addInterferer(before, -60, 0ms);
                    kiv->CheckLinkAndHop(); // false also when only the record's refresh failed
                } else {
                    outcome = ChangeChannel(*kiv, wanted, {});
                    ok = !outcome.Failed();
                }
                const int dongle = world->dongle().live.channel;
                // Never apart: the record says connected exactly when both share a channel.
                EXPECT_EQ(Unit().live.channel, dongle);
                EXPECT_EQ(kiv->Current->Connected, 1);
                EXPECT_EQ(kiv->Current->Channel, static_cast<std::uint32_t>(dongle));
                if (hop) {
                    // A counted hop moved both; no hop left both where they were.
                    EXPECT_EQ(kiv->GetHopCount() > 0, dongle != before);
                } else if (ok) {
                    EXPECT_EQ(dongle, wanted);
                    EXPECT_EQ(world->dongle().saved.channel, wanted);
                    EXPECT_EQ(Unit().saved.channel, wanted);
                } else if (outcome.Message.Entry == TText::ChannelFailed) {
                    // The dongle did not tell its channel: nothing was moved.
                    EXPECT_EQ(dongle, before);
                    EXPECT_EQ(outcome.Changed, TDevices::None);
                } else {
                    // Both where they were, or both moved but not saved: the message names the
                    // channel they share.
                    EXPECT_TRUE(outcome.Message.Entry == TText::ChannelKept ||
                                outcome.Message.Entry == TText::ChannelNotSaved);
                    EXPECT_EQ(outcome.Message.Number, dongle);
                }
            }
        }
    }
}

// A remote unit that moved silently is followed; one heard nowhere is marked not connected.
TEST_F(ChangeFaults, ChannelChangeFindsASplitPairOrSaysItIsLost) {
    ASSERT_NO_FATAL_FAILURE(Fresh());
    const int before = world->dongle().live.channel;
    const int wanted = (before + 3) % 16;
    // The unit moves but its acknowledgement is lost every time: the dongle follows it.
    Fail({Bound, 3}, Failure::LoseReply, -1);
    const TOutcome followed = ChangeChannel(*kiv, wanted, {});
    EXPECT_FALSE(followed.Failed());
    EXPECT_EQ(world->dongle().live.channel, wanted);
    EXPECT_EQ(Unit().live.channel, wanted);

    ASSERT_NO_FATAL_FAILURE(Fresh());
    ASSERT_TRUE(world->setPowered(Bound, false));
    const TOutcome lost = ChangeChannel(*kiv, wanted, {});
    EXPECT_EQ(lost.Message, TMessage::Failure(TText::ChannelLost));
    EXPECT_EQ(lost.Pair, TPairState::Split);
    EXPECT_EQ(kiv->Current->Connected, 0);
}

TEST_F(ChangeFaults, ConnectEndsWithTheNewUnitOrTheOldPairBack) {
    struct TCase {
        const char* Unit;
        TStep Step;
        int Times; // -1: every matching request
    };
    const TCase cases[] = {
        {"unit2", {"unit2", 8}, 1}, {"unit2", {"unit2", 8}, -1}, {"unit2", {Dongle, 9}, 1},
        {"unit2", {Dongle, 10}, 1}, {"unit2", {Dongle, 13}, 1},  {"unit2", {"unit2", 14}, 1},
        {"unit3", {Dongle, 31}, 0}, // PIN protected: it never links with this dongle
    };
    for (const TCase& c : cases) {
        for (const Failure failure : AllFailures) {
            if (c.Times == 0 && failure != Failure::Refuse) continue; // no fault: once is enough
            SCOPED_TRACE(std::string(c.Unit) + " " + c.Step.Device + " command " +
                         std::to_string(c.Step.Command) + " " + qorsim::FailureWord(failure) +
                         " x" + std::to_string(c.Times));
            ASSERT_NO_FATAL_FAILURE(Fresh());
            // The unit next to the pair's channel: a short scan lists both.
            const int channel = world->dongle().live.channel;
            ASSERT_TRUE(world->setChannel(c.Unit, channel + 1));
            RunNetworkScan(*kiv, channel, channel + 1, nullptr, nullptr);
            ASSERT_EQ(kiv->Current->Connected, 1);
            const auto wantedAddress = Unit(c.Unit).live.address;
            const auto oldAddress = world->dongle().live.boundAddress;
            int index = -1;
            for (std::size_t i = 0; i < kiv->Devices.size(); ++i)
                if (kiv->Devices[i]->Address == wantedAddress) index = static_cast<int>(i);
            ASSERT_GE(index, 0);
            if (c.Times != 0) Fail(c.Step, failure, c.Times);

            const TOutcome outcome = ConnectListedDevice(*kiv, index, {});
            const auto dongle = world->dongle();
            EXPECT_TRUE(dongle.linked);
            if (!outcome.Failed()) {
                EXPECT_EQ(dongle.live.boundAddress, wantedAddress);
            } else {
                // The unit connected before is bound and linked again, and the message says so.
                EXPECT_EQ(dongle.live.boundAddress, oldAddress);
                EXPECT_TRUE(outcome.Message.Entry == TText::ConnectFailedRestored ||
                            outcome.Message.Entry == TText::ConnectFailedPinRestored);
                EXPECT_EQ(kiv->Current->Address, oldAddress);
            }
            EXPECT_EQ(kiv->Current->Connected, 1);
        }
    }
}

TEST_F(ChangeFaults, SettingEndsAsRequestedOrAsBefore) {
    struct TCase {
        const char* What;
        std::int32_t Target;
        TStep Step;
    };
    const TCase cases[] = {
        {"name", TQorKiv::TargetRemote, {Bound, 15}},
        {"name", TQorKiv::TargetRemote, {Bound, 14}},
        {"name", TQorKiv::TargetRemote, {Bound, 1}},
        {"name", TQorKiv::TargetDongle, {Dongle, 15}},
        {"name", TQorKiv::TargetDongle, {Dongle, 14}},
        {"power", TQorKiv::TargetRemote, {Bound, 19}},
        {"power", TQorKiv::TargetRemote, {Bound, 5}},
        {"power", TQorKiv::TargetDongle, {Dongle, 19}},
        {"power", TQorKiv::TargetDongle, {Dongle, 14}},
    };
    for (const TCase& c : cases) {
        for (const Failure failure : AllFailures) {
            SCOPED_TRACE(std::string(c.What) + " " + c.Step.Device + " command " +
                         std::to_string(c.Step.Command) + " " + qorsim::FailureWord(failure));
            ASSERT_NO_FATAL_FAILURE(Fresh());
            const bool remote = c.Target == TQorKiv::TargetRemote;
            const bool name = std::strcmp(c.What, "name") == 0;
            auto device = [&] { return remote ? Unit() : world->dongle(); };
            const qorsim::Settings before = device().saved;
            Fail(c.Step, failure);
            const TOutcome outcome = name ? ChangeName(*kiv, c.Target, "Roof", {})
                                          : ChangePower(*kiv, c.Target, TPowerChoice::Min, {});
            const auto after = device();
            auto value = [&](const qorsim::Settings& s) {
                return name ? s.name : std::to_string(s.powerCode);
            };
            // Live and saved agree: a restart brings back what runs now.
            EXPECT_EQ(value(after.live), value(after.saved));
            if (!outcome.Failed()) {
                if (name)
                    EXPECT_EQ(after.saved.name, "Roof");
                else
                    EXPECT_NE(after.saved.powerCode, before.powerCode);
            } else if (outcome.Message.Entry != TText::RemoteSettingUnconfirmed &&
                       outcome.Message.Entry != TText::LocalSettingUnconfirmed) {
                EXPECT_EQ(value(after.saved), value(before));
            }
            EXPECT_EQ(kiv->Current->Connected, 1);
        }
    }
}

} // namespace
