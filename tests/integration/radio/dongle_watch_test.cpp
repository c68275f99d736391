// The dongle watch against the simulator, driven as a front end drives it: waiting on its arrival
// descriptors and its due time, serving it, and reporting each change.
#include "ChildProcess.h"
#include "DongleWatch.h"
#include "LinkTick.h"
#include "PortList.h"
#include "PtyPeer.h"
#include "QorKiv.h"
#include "World.h"

#include <gtest/gtest.h>

#include <poll.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <thread>

namespace {

using namespace std::chrono_literals;
using TChange = TDongleWatch::TChange;
using Clock = TDongleWatch::TClock;

class DongleWatch : public ::testing::Test {
protected:
    void SetUp() override {
        world.setRovingInterferer(false);
        ASSERT_TRUE(world.start(registry.dir()));
        kiv = std::make_unique<TQorKiv>(&status);
        watch = std::make_unique<TDongleWatch>(
            *kiv,
            [this] {
                ++opens;
                return kiv->Open();
            },
            [this](bool askPort) {
                ++diagnoses;
                return DiagnoseDongle({}, askPort);
            },
            Times);
    }
    void TearDown() override {
        watch.reset();
        kiv.reset();
        world.stop();
    }

    // As a front end: waits for an arrival or the due time, serves the watch, until `done` holds
    // for the last change. False when `limit` passes first.
    bool DriveUntil(const std::function<bool(TChange)>& done,
                    std::chrono::milliseconds limit = 10s) {
        const auto end = Clock::now() + limit;
        while (Clock::now() < end) {
            auto wait = end - Clock::now();
            if (const auto due = watch->NextDue()) wait = std::min(wait, *due - Clock::now());
            std::vector<pollfd> fds;
            for (const int fd : watch->Descriptors())
                fds.push_back({fd, POLLIN, 0});
            const auto ms = std::chrono::ceil<std::chrono::milliseconds>(wait).count();
            ::poll(fds.data(), fds.size(), static_cast<int>(std::max<std::int64_t>(0, ms)));
            const TChange change = watch->Service(Clock::now());
            if (change != TChange::None) changes.push_back(change);
            if (done(change)) return true;
        }
        return false;
    }

    // An exchange with the dongle after its line went away, then the check a front end makes.
    TChange Unplug() {
        EXPECT_TRUE(world.unplug(qorsim::DongleId));
        // The first write may still reach the old terminal before the simulator has closed it.
        for (int i = 0; i < 3 && kiv->IsOpen() && !DongleLineGone(status); ++i)
            kiv->Ping(TQorKiv::TargetDongle);
        return watch->LineChecked(status, Clock::now());
    }

    static constexpr TDongleWatch::TTimes Times{1500ms, 50ms, 100ms};
    qortest::TempRegistry registry;
    qorsim::World world;
    std::uint32_t status = 0;
    std::unique_ptr<TQorKiv> kiv;
    std::unique_ptr<TDongleWatch> watch;
    int opens = 0;
    int diagnoses = 0;
    std::vector<TChange> changes;
};

TEST_F(DongleWatch, AnUnpluggedDongleIsClosedAndOpenedOnceItAnswersAfterItArrives) {
    world.setPaced(true);
    ASSERT_TRUE(kiv->Open());
    watch->Started(Clock::now());
    EXPECT_EQ(watch->State(), TDongleState::Open);
    EXPECT_FALSE(watch->NextDue());

    EXPECT_EQ(Unplug(), TChange::Unplugged);
    EXPECT_FALSE(kiv->IsOpen());
    EXPECT_EQ(watch->State(), TDongleState::Unplugged);
    EXPECT_FALSE(watch->NextDue()) << "nothing to do until a device arrives";

    ASSERT_TRUE(world.plug(qorsim::DongleId));
    ASSERT_TRUE(DriveUntil([](TChange c) { return c == TChange::Opened; }));
    // The first try came while its radio was still starting.
    EXPECT_GE(opens, 2);
    EXPECT_EQ(watch->State(), TDongleState::Open);
    EXPECT_TRUE(kiv->RemoteConnected());
    EXPECT_EQ(changes, std::vector<TChange>{TChange::Opened});
}

TEST_F(DongleWatch, ADongleSilentAfterItArrivesIsTriedForTheWindowThenSaidSilentOnce) {
    ASSERT_TRUE(kiv->Open());
    watch->Started(Clock::now());
    EXPECT_EQ(Unplug(), TChange::Unplugged);
    ASSERT_TRUE(world.injectFault(qorsim::DongleId, {qorsim::Fault::Silence, 0, -1}));
    const auto plugged = Clock::now();
    ASSERT_TRUE(world.plug(qorsim::DongleId));
    ASSERT_TRUE(DriveUntil([](TChange c) { return c == TChange::NotOpened; }));
    EXPECT_GE(Clock::now() - plugged, Times.ArrivalWindow);
    EXPECT_GE(opens, 2);
    EXPECT_EQ(watch->Diagnosis().Problem, TDongleProblem::Silent);
    EXPECT_EQ(watch->State(), TDongleState::Absent);
    EXPECT_FALSE(watch->NextDue()) << "a silent dongle is not asked again until it is replugged";
    EXPECT_EQ(watch->Service(Clock::now()), TChange::None);

    ASSERT_TRUE(world.clearFaults(qorsim::DongleId));
    EXPECT_EQ(Unplug(), TChange::None) << "already closed";
    ASSERT_TRUE(world.plug(qorsim::DongleId));
    ASSERT_TRUE(DriveUntil([](TChange c) { return c == TChange::Opened; }));
}

TEST_F(DongleWatch, ADongleAnotherProgramHoldsIsOpenedOnceItIsLetGo) {
    const std::string path = world.portPath(qorsim::DongleId);
    qortest::TBackgroundProgram holder({"sh", "-c", "exec sleep 60 <>\"$0\"", path});
    ASSERT_TRUE(holder.Started());
    const auto held = [&path] {
        for (const auto& d : qorline::ListFtdiDevices())
            if (d.Path == path && d.HolderName == "sleep") return true;
        return false;
    };
    // The other program's exec is no event of the simulator's: /proc is looked at until it shows.
    const auto until = std::chrono::steady_clock::now() + 10s;
    while (!held() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(20ms);
    ASSERT_TRUE(held()) << "the other program did not open the terminal";

    watch->Started(Clock::now());
    ASSERT_TRUE(DriveUntil([](TChange c) { return c == TChange::NotOpened; }));
    EXPECT_EQ(watch->Diagnosis().Problem, TDongleProblem::InUse);
    EXPECT_EQ(watch->Diagnosis().HolderName, "sleep");
    EXPECT_GT(watch->Diagnosis().HolderPid, 0);
    // Looked at again and again while held, said once, and no open tried meanwhile.
    const int opensBefore = opens;
    const int looksBefore = diagnoses;
    ASSERT_TRUE(DriveUntil([&](TChange) { return diagnoses >= looksBefore + 3; }));
    EXPECT_EQ(opens, opensBefore);
    EXPECT_TRUE(watch->NextDue());

    holder.Stop();
    ASSERT_TRUE(DriveUntil([](TChange c) { return c == TChange::Opened; }));
    EXPECT_EQ((std::vector<TChange>{TChange::NotOpened, TChange::Opened}), changes);
}

TEST_F(DongleWatch, AnotherDeviceArrivingWhileNoDongleIsThereEndsAsNotFound) {
    ASSERT_TRUE(world.unplug(qorsim::DongleId));
    watch->Started(Clock::now());
    ASSERT_TRUE(DriveUntil([](TChange c) { return c == TChange::NotOpened; }));
    EXPECT_EQ(watch->Diagnosis().Problem, TDongleProblem::NotFound);
    EXPECT_FALSE(watch->NextDue());

    registry.add("other", world.portPath("unit2"));
    ASSERT_TRUE(DriveUntil([this](TChange) { return watch->State() == TDongleState::Opening; }));
    ASSERT_TRUE(DriveUntil([this](TChange) { return watch->State() == TDongleState::Absent; }));
    EXPECT_GE(opens, 2);
    // Reported again only if the reason changed: it did not.
    EXPECT_EQ(watch->Diagnosis().Problem, TDongleProblem::NotFound);
    EXPECT_EQ(changes, std::vector<TChange>{TChange::NotOpened});
}

} // namespace
