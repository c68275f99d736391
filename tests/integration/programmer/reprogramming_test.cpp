// Whole reprogramming runs against the simulator, as the window and the command line make
// them: prepare the target through the dongle, search the ports, send the file.
#include "PtyPeer.h"
#include "QorKiv.h"
#include "Reprogramming.h"
#include "TargetPreparation.h"
#include "World.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

namespace {

using namespace std::chrono_literals;

// Each test gets a freshly started simulator world on its own temporary registry, plus a temporary
// folder for firmware files; the dongle and the programmer write their status words into the two
// fields below.
class ReprogrammingRuns : public testing::Test {
protected:
    void SetUp() override {
        // Set before World.start, so the world starts with the roving interferer already off.
        World.setRovingInterferer(false);
        std::string error;
        ASSERT_TRUE(World.start(Registry.dir(), &error)) << error;
        // mkdtemp replaces the XXXXXX in place, so the template must be a writable array, not a
        // string literal.
        char tmpl[] = "/tmp/qorkiv-firmware-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        FirmwareDir = tmpl;
    }
    void TearDown() override {
        World.stop();
        std::filesystem::remove_all(FirmwareDir);
    }

    // A valid file for the target, read back from disk as the window reads it.
    TProgrammingBlock Firmware(int target, int records) {
        // The same target number always gives the same file name, so a second call for that target
        // overwrites the first file.
        const auto path = FirmwareDir / ("target" + std::to_string(target) + ".s19");
        {
            std::ofstream out(path, std::ios::binary);
            out << qorsim::MakeFirmwareFile(target, records);
        }
        TProgrammingBlock block;
        // EXPECT rather than ASSERT, because gtest's ASSERT macros need a void function; on
        // failure the test is marked failed and the block is still returned.
        EXPECT_EQ(ReadProgrammingBlock(path, block), TReadResult::Ok);
        return block;
    }

    // The dongle writes its status into DongleStatus, which every dongle opened by a test shares;
    // a failed Open marks the test failed but the object is still returned.
    std::unique_ptr<TQorKiv> OpenDongle() {
        auto dongle = std::make_unique<TQorKiv>(&DongleStatus);
        EXPECT_TRUE(dongle->Open());
        return dongle;
    }

    // Searches for the target's boot loader and sends the block; the progress reports go to
    // `reports`. Returns the result code, or -1 when no port answered.
    int Run(int target, const TProgrammingBlock& block, std::vector<int>& reports,
            std::function<void(int)> onPercent = {}) {
        // A new programmer for each run, reporting into ProgrammerStatus.
        auto programmer = CreateProgrammer(nullptr, &ProgrammerStatus);
        // A negative result means no port answered, and the search must leave the programmer
        // closed.
        if (FindBootLoaderPort(*programmer, &ProgrammerStatus, target) < 0) {
            EXPECT_FALSE(programmer->IsOpen());
            return -1;
        }
        // The handler captures `reports` and `onPercent` by reference, so it is valid only while
        // ProgramFile runs inside this call; every report must carry 0 as its second argument.
        programmer->OnProgress = [&](int percent, int zero) {
            EXPECT_EQ(zero, 0);
            reports.push_back(percent);
            if (onPercent) onPercent(percent);
        };
        return programmer->ProgramFile(block);
    }

    // One report more than there are records: 30 records give 31 reports, starting at 0, ending at
    // 100, never decreasing.
    static void ExpectFullProgress(const std::vector<int>& reports, std::size_t records) {
        ASSERT_EQ(reports.size(), records + 1);
        EXPECT_EQ(reports.front(), 0);
        EXPECT_EQ(reports.back(), 100);
        EXPECT_TRUE(std::is_sorted(reports.begin(), reports.end()));
    }

    bool WaitForMode(const std::string& id, qorsim::Mode mode) {
        // Polls the world until the device reports the mode, giving up after 2 s.
        return World.waitUntil([&] { return World.device(id)->mode == mode; }, 2s);
    }

    qortest::TempRegistry Registry;
    qorsim::World World;
    std::filesystem::path FirmwareDir;
    std::uint32_t DongleStatus = 0;
    std::uint32_t ProgrammerStatus = 0;
};

TEST_F(ReprogrammingRuns, DongleThroughCommand28) {
    auto dongle = OpenDongle();
    const qorsim::Version before = World.dongle().version;
    ASSERT_TRUE(DongleRunNeedsPreparation(*dongle));
    // Preparing the dongle closes it on its way to the boot loader, which is why it has to be
    // reopened after programming.
    ASSERT_EQ(PrepareDongleRun(*dongle), TPrepareFailure::None);
    EXPECT_FALSE(dongle->IsOpen());
    EXPECT_TRUE(WaitForMode(qorsim::DongleId, qorsim::Mode::BootLoader));

    const TProgrammingBlock block = Firmware(ProgramTarget::Dongle, 30);
    std::size_t records = 0;
    // The check returns 0 for a good block and counts its records, and that count is what the
    // progress must match.
    ASSERT_EQ(CheckProgrammingBlock(block.Data, &records), 0);
    std::vector<int> reports;
    EXPECT_EQ(Run(ProgramTarget::Dongle, block, reports), 0);
    ExpectFullProgress(reports, records);

    // Gives the restarted dongle the program's own reopen delay before Open is tried.
    std::this_thread::sleep_for(std::chrono::milliseconds(Reprogramming::ReopenWaitMs));
    ASSERT_TRUE(dongle->Open());
    EXPECT_EQ(World.dongle().mode, qorsim::Mode::Application);
    EXPECT_EQ(dongle->Local.VersionP, before.p + 1);
}

TEST_F(ReprogrammingRuns, DongleApplicationSwitchedByTheSearch) {
    // The dongle is not open in the tool: the search itself sends it to its boot loader.
    const TProgrammingBlock block = Firmware(ProgramTarget::Dongle, 5);
    std::vector<int> reports;
    EXPECT_EQ(Run(ProgramTarget::Dongle, block, reports), 0);
    EXPECT_EQ(World.dongle().version.p, qorsim::World::defaultScenario().dongle.version.p + 1);
}

TEST_F(ReprogrammingRuns, RemoteUnitOverTheRadio) {
    auto dongle = OpenDongle();
    ASSERT_TRUE(RemoteRunNeedsPreparation(*dongle));
    const std::string unit = "unit1"; // the one the dongle is bound to
    const qorsim::Version before = World.device(unit)->version;
    // Clearing first means the commands read below are only those sent by the preparation.
    World.clearRecords();
    ASSERT_EQ(PrepareRemoteRun(*dongle), TPrepareFailure::None);
    EXPECT_TRUE(dongle->IsOpen());
    EXPECT_TRUE(WaitForMode(unit, qorsim::Mode::BootLoader));
    std::vector<std::uint8_t> sent;
    for (const auto& c : World.commands())
        if (c.target == 1) sent.push_back(c.command);
    // Relayed to the unit, in this order: checkup 26, save 14, then 25 to enter the boot loader.
    EXPECT_EQ(sent, (std::vector<std::uint8_t>{26, 14, 25}));

    const TProgrammingBlock block = Firmware(ProgramTarget::Remote, 12);
    std::size_t records = 0;
    ASSERT_EQ(CheckProgrammingBlock(block.Data, &records), 0);
    std::vector<int> reports;
    EXPECT_EQ(Run(ProgramTarget::Remote, block, reports), 0);
    ExpectFullProgress(reports, records);
    EXPECT_EQ(World.device(unit)->version.p, before.p + 1);
}

TEST_F(ReprogrammingRuns, RemoteUnitByItsWiredRequests) {
    // No dongle in the tool: the search finds a remote unit's application on its own port.
    const TProgrammingBlock block = Firmware(ProgramTarget::Remote, 8);
    std::vector<int> reports;
    EXPECT_EQ(Run(ProgramTarget::Remote, block, reports), 0);
    // Counts the units whose build rose by exactly one, so the search must have programmed exactly
    // one remote.
    int programmed = 0;
    for (const auto& id : World.remoteIds()) {
        const auto state = World.device(id);
        const auto& units = qorsim::World::defaultScenario().remotes;
        for (const auto& s : units)
            if (s.id == id && state->version.p == s.version.p + 1) ++programmed;
    }
    EXPECT_EQ(programmed, 1);
}

TEST_F(ReprogrammingRuns, RecordRefusedFourTimesEndsTheRun) {
    ASSERT_TRUE(World.enterBootLoader(qorsim::DongleId));
    ASSERT_TRUE(World.injectFault(qorsim::DongleId, {qorsim::Fault::RefuseRecord, 3, -1}));
    std::vector<int> reports;
    // The code is 100 plus the refused record's number: record 3 gives 103, and record 7 gives 107
    // below.
    EXPECT_EQ(Run(ProgramTarget::Dongle, Firmware(ProgramTarget::Dongle, 10), reports), 103);
    EXPECT_EQ(World.dongle().recordsReceived, 2); // records 4 onward never went out
    // Three reports: the starting 0 and one each for records 1 and 2.
    EXPECT_EQ(reports.size(), 3u);
    EXPECT_FALSE(World.dongle().firmwareValid);
}

TEST_F(ReprogrammingRuns, UnpluggedMidFileThenFinishedByASecondRun) {
    ASSERT_TRUE(World.enterBootLoader(qorsim::DongleId));
    const TProgrammingBlock block = Firmware(ProgramTarget::Dongle, 40);
    const qorsim::Version before = World.dongle().version;

    std::vector<int> reports;
    bool unplugged = false;
    const int code = Run(ProgramTarget::Dongle, block, reports, [&](int percent) {
        // Unplugs once, when progress first reaches 50%; the flag keeps later reports from
        // unplugging again.
        if (percent >= 50 && !unplugged) unplugged = World.unplug(qorsim::DongleId);
    });
    ASSERT_TRUE(unplugged);
    // A code above 100 is a failure, and the last report stays below 100.
    EXPECT_GT(code, 100);
    EXPECT_LT(reports.back(), 100);

    ASSERT_TRUE(World.plug(qorsim::DongleId));
    // The unfinished firmware leaves the device in its boot loader after the restart.
    EXPECT_EQ(World.dongle().mode, qorsim::Mode::BootLoader);
    reports.clear();
    EXPECT_EQ(Run(ProgramTarget::Dongle, block, reports), 0);
    EXPECT_EQ(reports.back(), 100);
    EXPECT_TRUE(World.dongle().firmwareValid);
    EXPECT_EQ(World.dongle().version.p, before.p + 1);
}

TEST_F(ReprogrammingRuns, BadFileSendsNothing) {
    ASSERT_TRUE(World.enterBootLoader(qorsim::DongleId));
    TProgrammingBlock block = Firmware(ProgramTarget::Dongle, 10);
    // Record 7 spoilt: refused before the first frame goes out.
    std::size_t position = LineAt(block.Data, 0).Next;
    TLine line;
    for (int k = 0; k < 7; ++k)
        ASSERT_TRUE(NextRecordLine(block.Data, position, line));
    // 'g' is not a hex digit, so the whole-file check refuses record 7 before any frame is sent.
    block.Data[line.Begin + 4] = 'g';
    std::vector<int> reports;
    EXPECT_EQ(Run(ProgramTarget::Dongle, block, reports), 107);
    EXPECT_EQ(World.dongle().recordsReceived, 0);
    // The firmware is still valid because nothing reached the boot loader.
    EXPECT_TRUE(World.dongle().firmwareValid);
}

TEST_F(ReprogrammingRuns, PreparationFailuresNameTheirStep) {
    auto dongle = OpenDongle();
    // With unit1 silenced, the first relayed step fails and the unit stays in its application.
    ASSERT_TRUE(World.injectFault("unit1", {qorsim::Fault::Silence, 0, -1}));
    EXPECT_EQ(PrepareRemoteRun(*dongle), TPrepareFailure::CheckupRegister);
    EXPECT_EQ(World.device("unit1")->mode, qorsim::Mode::Application);

    // With the dongle silenced too, the first dongle step, entering the boot loader, fails.
    ASSERT_TRUE(World.injectFault(qorsim::DongleId, {qorsim::Fault::Silence, 0, -1}));
    EXPECT_EQ(PrepareDongleRun(*dongle), TPrepareFailure::EnterBootLoader);
    EXPECT_TRUE(dongle->IsOpen()); // only a dongle on its way to the boot loader is closed
}

} // namespace
