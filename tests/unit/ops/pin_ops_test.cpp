// The PIN sequences: where each device's PIN stands after every way a change can end, and the
// message that reports it. The PIN itself is in no result.
#include "PinOps.h"
#include "ScriptedDongle.h"

#include <algorithm>
#include <set>

namespace {

using namespace qortest;
using Cmd = std::pair<int, int>;

// Both devices answer everything but the listed commands; the dongle's PIN reads "1234".
class PinOps : public ScriptedDongle {
protected:
    CommandSet failing;
    bool linked = true;

    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(Start([this](const Frame& f) -> std::optional<Bytes> {
            if (failing.Contains({f.command, f.target})) return std::nullopt;
            if (f.command == 36) return Bytes{'1', '2', '3', '4'};
            if (f.command == 9) return Bytes{0x02, 0x01, static_cast<std::uint8_t>(linked)};
            return Bytes{};
        }));
        // Every exchange but the failing one is answered: room for a slow (sanitizer) build.
        kiv->SetTimeout(250);
    }
};

TMessage Undone(TMessage message) {
    message.After = TText::PinUndoneBoth;
    return message;
}

TEST_F(PinOps, EveryEndOfAChangeSaysWhereEachPinStands) {
    struct Row {
        const char* Name;
        std::optional<Cmd> Fails;
        bool Connected;
        bool DongleAlone; // asked for the dongle alone
        TMessage Message;
        TPinState Dongle, Remote;
        TDevices Changed;
    };
    const Row rows[] = {
        {"BothChanged", std::nullopt, true, false, TMessage::Success(TText::PinChangedBoth),
         TPinState::New, TPinState::New, TDevices::Both},
        // The dongle is bound to a remote unit it does not reach: nothing is sent unless the
        // dongle alone was asked for.
        {"RemoteUnreachable", std::nullopt, false, false,
         TMessage::Failure(TText::PinRemoteUnreachable), TPinState::Old, TPinState::Old,
         TDevices::None},
        {"DongleAlone", std::nullopt, false, true, TMessage::Success(TText::PinChangedLocal),
         TPinState::New, TPinState::Old, TDevices::Dongle},
        {"PinNotRead", Cmd{36, 0}, true, false, TMessage::Failure(TText::PinChangeReadFailed),
         TPinState::Old, TPinState::Old, TDevices::None},
        // The remote unit still reads its old PIN: it did not take the new one.
        {"RemoteWrite", Cmd{35, 1}, true, false,
         TMessage::FailureWithNumber(TText::PinChangeFailed, 1), TPinState::Old, TPinState::Old,
         TDevices::None},
        // A save never acknowledged may have been made: the old PIN given back cannot be saved
        // either, so which PIN the device comes back with is not known.
        {"RemoteSave",
         Cmd{14, 1},
         true,
         false,
         {TText::PinChangeFailed, true, 2, TText::PinRemoteUnconfirmed},
         TPinState::Old,
         TPinState::Unknown,
         TDevices::Remote},
        {"DongleWrite", Cmd{35, 0}, true, false,
         Undone(TMessage::FailureWithNumber(TText::PinChangeFailed, 3)), TPinState::Old,
         TPinState::Old, TDevices::None},
        {"DongleSave",
         Cmd{14, 0},
         true,
         false,
         {TText::PinChangeFailed, true, 4, TText::PinLocalUnconfirmedRemoteBefore},
         TPinState::Unknown,
         TPinState::Old,
         TDevices::Dongle},
        // Both acknowledged the PIN and its save: the link status read after is only a refresh.
        {"LinkStatus", Cmd{9, 0}, true, false, TMessage::Success(TText::PinChangedBoth),
         TPinState::New, TPinState::New, TDevices::Both},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.Name);
        failing.Clear();
        if (row.Fails) failing.Insert(*row.Fails);
        if (row.Connected)
            Connect(4);
        else
            kiv->Current = nullptr;
        ForgetFrames();
        const TPinOutcome outcome = ChangePinFromDongle(*kiv, "5678", {}, row.DongleAlone);
        EXPECT_EQ(outcome.Message, row.Message);
        EXPECT_EQ(outcome.DonglePin, row.Dongle);
        EXPECT_EQ(outcome.RemotePin, row.Remote);
        EXPECT_EQ(outcome.Changed, row.Changed);
        EXPECT_EQ(outcome.RemoteChanged(), row.Remote == TPinState::New);
        if (row.Changed == TDevices::None && !row.Fails) {
            const auto sent = CommandTargets();
            EXPECT_EQ(std::count(sent.begin(), sent.end(), Cmd{35, 0}), 0);
        }
    }
}

TEST_F(PinOps, RemovalReportsItsOwnEntries) {
    Connect(4);
    const TPinOutcome both = RemovePinFromDongle(*kiv, {});
    EXPECT_EQ(both.Message, TMessage::Success(TText::PinRemovedBoth));
    EXPECT_TRUE(both.RemoteChanged());
    // The remote device's PIN write went out with "1234" as the old PIN and blanks as the new.
    const std::vector<Frame> frames = Frames();
    ASSERT_FALSE(frames.empty());
    const auto write =
        std::find_if(frames.begin(), frames.end(), [](const Frame& f) { return f.command == 35; });
    ASSERT_NE(write, frames.end());
    EXPECT_EQ(write->data, (Bytes{'1', '2', '3', '4', ' ', ' ', ' ', ' '}));

    // No new PIN typed is a removal too, and is reported as one.
    const TPinOutcome empty = ChangePinFromDongle(*kiv, "  ", {});
    EXPECT_EQ(empty.Message, TMessage::Success(TText::PinRemovedBoth));
    EXPECT_TRUE(empty.Removal);

    failing.Insert({36, 0});
    EXPECT_EQ(RemovePinFromDongle(*kiv, {}).Message, TMessage::Failure(TText::PinRemoveReadFailed));
}

// A remote device still marked connected while the dongle reports no link is not written: the
// change is refused, or, asked for the dongle alone, the result says only the dongle took it.
TEST_F(PinOps, AnUnlinkedRemoteDeviceKeepsItsPin) {
    Connect(4);
    kiv->Local.Linked = 0;
    linked = false;
    EXPECT_EQ(ChangePinFromDongle(*kiv, "5678", {}).Message,
              TMessage::Failure(TText::PinRemoteUnreachable));
    const TPinOutcome outcome = ChangePinFromDongle(*kiv, "5678", {}, true);
    EXPECT_EQ(outcome.DonglePin, TPinState::New);
    EXPECT_EQ(outcome.RemotePin, TPinState::Old);
    EXPECT_FALSE(outcome.RemoteChanged());
    EXPECT_EQ(outcome.Pair, TPairState::Split);
}

// A PIN the devices would not take is refused with the rule before anything is sent: neither
// the present PIN is read nor a device written.
TEST_F(PinOps, APinOfAnotherLengthIsRefusedWithTheRule) {
    for (const char* pin : {"abc", " ab ", "abcde", "ab\tc",
                            "\xc3\xa9"
                            "bcd"}) {
        SCOPED_TRACE(pin);
        ForgetFrames();
        const TPinOutcome outcome = ChangePinFromDongle(*kiv, pin, {});
        EXPECT_EQ(outcome.Message, TMessage::Failure(TText::PinRule));
        EXPECT_EQ(outcome.Changed, TDevices::None);
        EXPECT_TRUE(Frames().empty());
    }
    Connect(4);
    EXPECT_FALSE(ChangePinFromDongle(*kiv, " K7x2 ", {}).Failed());
}

} // namespace
