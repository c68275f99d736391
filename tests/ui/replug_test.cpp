// Re-plugging the dongle while the window runs: the panels clear, and fill again with the
// dongle's values once it is back, without a message.
#include "WindowFixture.h"

#include "CommandCodes.h"
#include "QorDevice.h"

namespace {

using qortest::RunningWindow;

using Replug = RunningWindow;

TEST_F(Replug, PanelsClearAndFillAgainWithoutAMessage) {
    ASSERT_EQ(Window->EditNomeDongle->text(), "Gateway");
    ASSERT_TRUE(World->unplug(qorsim::DongleId));
    ASSERT_TRUE(WaitFor([&] { return !Window->EditNomeDongle->isEnabled(); }));
    EXPECT_TRUE(Window->EditNomeDongle->text().isEmpty());
    EXPECT_TRUE(Window->EditNomeMcu->text().isEmpty());
    EXPECT_FALSE(Window->Dongle->IsOpen());

    ASSERT_TRUE(World->plug(qorsim::DongleId));
    ASSERT_TRUE(WaitFor([&] { return Window->EditNomeDongle->isEnabled(); }));
    EXPECT_EQ(Window->EditNomeDongle->text(), "Gateway");
    EXPECT_EQ(Window->EditIndirizzoDongle->text(), "4097");
    ASSERT_TRUE(WaitFor([&] { return Window->EditNomeMcu->isEnabled(); }));
    EXPECT_EQ(Window->EditNomeMcu->text(), "Station-A");
    EXPECT_TRUE(Window->Dongle->IsOpen());
    ASSERT_TRUE(WaitFor([&] { return Window->ImageConnected->isVisible(); }));
    EXPECT_TRUE(Messages.empty());
    EXPECT_TRUE(Window->TimerUpdate->isActive());
}

// Plugged back before the status tick has seen it go: the tick closes the dead line, and the
// arrival opens the new one.
TEST_F(Replug, AQuickReplugIsOpenedAfterTheTickClosesTheOldLine) {
    Window->TimerUpdate->stop();
    ASSERT_TRUE(World->unplug(qorsim::DongleId));
    ASSERT_TRUE(World->plug(qorsim::DongleId));
    QApplication::processEvents();
    EXPECT_TRUE(Window->Dongle->IsOpen()); // the old line, not yet known to be gone
    Window->TimerUpdate->start();
    ASSERT_TRUE(WaitFor([&] {
        return Window->Dongle->IsOpen() && Window->EditNomeDongle->isEnabled() &&
               (Window->DongleStatus & StatusWriteError) == 0 &&
               Window->ImageConnected->isVisible();
    }));
    EXPECT_EQ(Window->EditNomeDongle->text(), "Gateway");
    EXPECT_TRUE(Messages.empty());
}

// A registry entry that is not the dongle arriving changes nothing while the dongle is open.
TEST_F(Replug, AnotherDeviceArrivingLeavesAnOpenDongleAlone) {
    World->clearRecords();
    Registry.add("other", World->portPath("unit2"));
    QApplication::processEvents();
    Ticks(2);
    EXPECT_TRUE(Window->Dongle->IsOpen());
    EXPECT_EQ(CommandCount(KivCommand::ReadInfo), 0); // an open reads the identity
    EXPECT_TRUE(Messages.empty());
}

} // namespace
