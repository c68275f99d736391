// A whole run against a device played on a pseudo-terminal registered as COM1, with no dongle:
// what the run reports after the transfer from what the target answers, and where it stops.
#include "Portable.h"
#include "PtyPeer.h"
#include "ReprogrammingRun.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>

namespace {

using qortest::Bytes;

const std::string Header = "S0454E435259505445445F4543555F46494C455F565F30312E";
const std::string Records[] = {"S1050000AB4F", "S10500041122C3", "S9030000FC"};

Bytes Checked(Bytes bytes) {
    std::uint8_t sum = 0;
    for (std::uint8_t b : bytes)
        sum = static_cast<std::uint8_t>(sum + b);
    bytes.push_back(sum);
    return bytes;
}

Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// What the device does once its boot loader has taken the end record.
enum class TAfterEnd { StaysInBootLoader, FallsSilent, RunsRemoteApplication };

// A boot loader of `target` that takes every record (answering at 9600 bit/s only), then does
// what `after` says. Shared state: the responder is copied into the peer's thread.
struct TDevice {
    std::uint8_t Target = 1;
    TAfterEnd After = TAfterEnd::StaysInBootLoader;
    qortest::PtyPair* Pty = nullptr;
    bool RefusesEnd = false; // answers the end record with an error reply, then does `After`
    std::shared_ptr<std::atomic<bool>> Ended = std::make_shared<std::atomic<bool>>(false);

    Bytes operator()(const Bytes& request) const {
        const bool ended = *Ended;
        if (ended && After == TAfterEnd::FallsSilent) return {};
        if (ended && After == TAfterEnd::RunsRemoteApplication) {
            // Its mode query, after the wake-up byte and breaks: count, 64, identity (mode 2).
            if (request.size() >= 3 && Bytes(request.end() - 3, request.end()) == Bytes{3, 1, 0xFC})
                return Bytes{0x07, 0x64, 2, 4, 9, 0x02, 0x00, 0x00};
            return {};
        }
        if (Pty->baudRate() != 9600) return {};
        if (request == Bytes{0x00, 0x02, 0x02})
            return request + Checked({0x53, 0x06, 0x10, 0x03, 0x20, 0x30, Target, 0x40});
        if (request == Bytes{0x00, 0x09, 0x09}) return request + Checked({0x53, 0x01, 0x00});
        if (request == Bytes{0x93, 0x93}) return request + Bytes{0xA7, 0xA7};
        if (request.size() >= 2 && request[0] == 'S') {
            if (request[1] == '9') *Ended = true;
            if (request[1] == '9' && RefusesEnd) return request + Checked({0xCA, 0x01, 0x03});
            return request + Bytes{0xA7, 0xA7};
        }
        return request; // a boot loader echoes what it does not know
    }
};

class ReprogrammingRun : public testing::Test {
protected:
    void SetUp() override { Registry.add("a-port", Pty.slavePath()); }
    void TearDown() override { Peer.reset(); }

    std::filesystem::path File(const std::string& content) {
        const auto path = Dir / "firmware.ecu";
        std::ofstream(path, std::ios::binary) << content;
        return path;
    }
    std::filesystem::path GoodFile() {
        return File(Header + "\r\n" + Records[0] + "\r\n" + Records[1] + "\r\n" + Records[2] +
                    "\r\n");
    }
    void Play(qortest::ScriptedPeer::Responder responder) {
        Peer = std::make_unique<qortest::ScriptedPeer>(Pty, std::move(responder));
    }
    TReprogrammingOutcome Run(int target, const std::filesystem::path& file,
                              const TReprogrammingHooks& hooks = {}) {
        return RunReprogramming(Dongle, target, file, &ProgrammerStatus, hooks);
    }

    qortest::TempRegistry Registry;
    qortest::PtyPair Pty;
    std::unique_ptr<qortest::ScriptedPeer> Peer;
    qortest::TempDir Temp{"qorkiv-run"};
    const std::filesystem::path Dir = Temp.Path();
    std::uint32_t DongleStatus = 0;
    std::uint32_t ProgrammerStatus = 0;
    TQorKiv Dongle{&DongleStatus};
};

// Every record was taken, but nothing shows that the target left its boot loader: no success.
TEST_F(ReprogrammingRun, AcceptedFileWithTheTargetStillInItsBootLoader) {
    Play(TDevice{1, TAfterEnd::StaysInBootLoader, &Pty});
    const TReprogrammingOutcome outcome = Run(ProgramTarget::Dongle, GoodFile());
    EXPECT_TRUE(outcome.Transferred);
    EXPECT_EQ(outcome.Code, 0);
    EXPECT_EQ(outcome.Port, Pty.portNumber());
    EXPECT_EQ(outcome.Target, TTargetState::InBootLoader);
    EXPECT_EQ(outcome.Message, TMessage::Failure(TText::ProgramWaitsInBootLoader));
    EXPECT_FALSE(outcome.VersionAfter);
}

TEST_F(ReprogrammingRun, AcceptedFileWithTheTargetSilentAfterwards) {
    Play(TDevice{1, TAfterEnd::FallsSilent, &Pty});
    const TReprogrammingOutcome outcome = Run(ProgramTarget::Dongle, GoodFile());
    EXPECT_EQ(outcome.Code, 0);
    EXPECT_EQ(outcome.Target, TTargetState::Unknown);
    EXPECT_EQ(outcome.Message, TMessage::Failure(TText::ProgramNotConfirmed));
}

TEST_F(ReprogrammingRun, RemoteUnitReadBackOnItsPort) {
    Play(TDevice{2, TAfterEnd::RunsRemoteApplication, &Pty});
    const TReprogrammingOutcome outcome = Run(ProgramTarget::Remote, GoodFile());
    EXPECT_EQ(outcome.Target, TTargetState::Programmed);
    EXPECT_EQ(outcome.Message, TMessage::Success(TText::ProgramSuccess));
    ASSERT_TRUE(outcome.VersionAfter);
    EXPECT_EQ(*outcome.VersionAfter, (TFirmwareVersion{2, 4, 9, 2}));
    EXPECT_EQ(VersionText(*outcome.VersionAfter), "H2 - F4 - M2 - P9");
}

// A boot loader that said no to the end record has not taken the file, whatever answers after.
TEST_F(ReprogrammingRun, ARefusedEndRecordIsNoSuccessThoughAnApplicationAnswers) {
    Play(TDevice{2, TAfterEnd::RunsRemoteApplication, &Pty, true});
    const TReprogrammingOutcome outcome = Run(ProgramTarget::Remote, GoodFile());
    EXPECT_TRUE(outcome.Transferred);
    EXPECT_EQ(outcome.Code, 103);
    EXPECT_EQ(outcome.Target, TTargetState::Incomplete);
    TMessage expected = TMessage::FailureWithNumber(TText::ProgramRecordRefused, 3);
    expected.Then = TText::ProgramThenIncomplete;
    EXPECT_EQ(outcome.Message, expected);
    EXPECT_FALSE(outcome.VersionAfter);
}

// Stops while nothing has been sent: before the file, and at the first port of the search.
TEST_F(ReprogrammingRun, StopRequestsBeforeAnythingIsSent) {
    Play(TDevice{1, TAfterEnd::StaysInBootLoader, &Pty});
    TReprogrammingHooks hooks;
    hooks.StopRequested = [] { return true; };
    TReprogrammingOutcome outcome = Run(ProgramTarget::Dongle, GoodFile(), hooks);
    EXPECT_TRUE(outcome.Stopped);
    EXPECT_EQ(outcome.Message, TMessage::Failure(TText::ProgramStopped));

    bool searching = false;
    std::vector<int> ports;
    hooks.Searching = [&](int port) {
        searching = true;
        ports.push_back(port);
    };
    hooks.StopRequested = [&] { return searching; };
    outcome = Run(ProgramTarget::Dongle, GoodFile(), hooks);
    EXPECT_TRUE(outcome.Stopped);
    EXPECT_FALSE(outcome.Transferred);
    EXPECT_EQ(outcome.Target, TTargetState::Untouched);
    // Stopped at the first port searched.
    EXPECT_EQ(ports.size(), 1u);
    EXPECT_TRUE(Peer->requests().empty());
}

TEST_F(ReprogrammingRun, RefusedFileSendsNothing) {
    Play(TDevice{1, TAfterEnd::StaysInBootLoader, &Pty});
    bool searched = false;
    TReprogrammingHooks hooks;
    hooks.Searching = [&](int) { searched = true; };
    // Cut short after record 2: no end record.
    const TReprogrammingOutcome outcome =
        Run(ProgramTarget::Dongle,
            File(Header + "\r\n" + Records[0] + "\r\n" + Records[1] + "\r\n"), hooks);
    EXPECT_FALSE(outcome.Transferred);
    EXPECT_EQ(outcome.Code, 102);
    EXPECT_EQ(outcome.Message, TMessage::FailureWithNumber(TText::ProgramRecordRefused, 2));
    EXPECT_EQ(outcome.Target, TTargetState::Untouched);
    EXPECT_FALSE(searched);
    EXPECT_TRUE(Peer->requests().empty());
}

} // namespace
