// The network tab against the simulator: scanning with progress and Stop, the device list,
// connecting and disconnecting, and what the tab does with bad input and faults.
#include "WindowFixture.h"

#include <QProgressBar>

#include <limits>

namespace {

using Message = qortest::RecordedMessage;
using qortest::RunningWindow;

constexpr std::uint8_t ProbeCommand = 6;

using NetworkTab = RunningWindow;

TEST_F(NetworkTab, FullScanListsEveryRemoteUnitAndReconnectsThePreviousOne) {
    QString labelAtResult;
    OnMessage = [&](const Message&) { labelAtResult = Window->LabelCanali->text(); };
    Scan("0", "15");

    const std::vector<std::vector<QString>> expected = {
        {"Station-A", "8193", "5", "CONNECTED(4097)"},
        {"Station-B", "8194", "9", "NOT CONNECTED"},
        {"Station-C", "8195", "12", "NOT CONNECTED"},
    };
    EXPECT_EQ(Rows(), expected);
    ExpectOneMessage(Text(27) + "3" + Text(28), QMessageBox::Information);
    // The whole range ran; the probe bar fell back after the last channel.
    EXPECT_EQ(Window->BarraCanali->maximum(), 16);
    EXPECT_EQ(Window->BarraCanali->value(), 16);
    EXPECT_EQ(Window->BarraScansione->value(), 0);
    EXPECT_EQ(labelAtResult, Text(26) + "16");
    EXPECT_EQ(CommandCount(ProbeCommand), 16 * 5);

    // PIN pictures: only Station-C has a PIN.
    const QList<QTreeWidgetItem*> rows = {Window->ListDevice->topLevelItem(0),
                                          Window->ListDevice->topLevelItem(1),
                                          Window->ListDevice->topLevelItem(2)};
    EXPECT_EQ(rows[0]->icon(0).cacheKey(), Window->ImageList[0].cacheKey());
    EXPECT_EQ(rows[1]->icon(0).cacheKey(), Window->ImageList[0].cacheKey());
    EXPECT_EQ(rows[2]->icon(0).cacheKey(), Window->ImageList[1].cacheKey());

    // Back to idle, with Station-A connected again and the dongle on its channel.
    for (QWidget* w : std::initializer_list<QWidget*>{Window->ButtonAbort, Window->LabelCanali,
                                                      Window->LabelScan, Window->BarraCanali,
                                                      Window->BarraScansione})
        EXPECT_TRUE(w->isHidden()) << w->objectName().toStdString();
    EXPECT_EQ(Window->LabelCanali->text(), Text(26));
    EXPECT_TRUE(Window->ButtonConnectMcu->isEnabled());
    EXPECT_TRUE(Window->ButtonDisconnectMcu->isEnabled());
    EXPECT_TRUE(Window->TimerUpdate->isActive());
    EXPECT_EQ(World->dongle().live.channel, 5);
    EXPECT_TRUE(World->dongle().linked);
    EXPECT_EQ(Window->Dongle->ProbeCount, 5);
    EXPECT_EQ(Window->Dongle->GetTimeout(), 100); // the time-out the dongle had before
    EXPECT_FALSE(Window->Dongle->OnProbeProgress);
    EXPECT_FALSE(Window->Dongle->OnChannelProgress);
}

TEST_F(NetworkTab, StopEndsTheScanWithinOneProbeAndKeepsWhatWasFound) {
    int probesAtStop = -1;
    // Station-A answers the first probe on channel 5.
    ClickSoon(Window->ButtonAbort, [&] { probesAtStop = CommandCount(ProbeCommand); });
    Scan("5", "15");

    EXPECT_EQ(probesAtStop, 1);
    EXPECT_EQ(CommandCount(ProbeCommand), probesAtStop);
    ASSERT_EQ(Rows().size(), 1u);
    EXPECT_EQ(Rows()[0][0], "Station-A");
    ExpectOneMessage(Text(27) + "1" + Text(28), QMessageBox::Information);
    // It was among them, so it is connected again.
    EXPECT_TRUE(Window->ButtonDisconnectMcu->isEnabled());
    EXPECT_TRUE(World->dongle().linked);
    EXPECT_TRUE(Window->ButtonAbort->isHidden());
}

TEST_F(NetworkTab, ScanThatLosesThePreviousDeviceLeavesDisconnectOff) {
    Scan("9", "9");
    EXPECT_EQ(Rows(),
              (std::vector<std::vector<QString>>{{"Station-B", "8194", "9", "NOT CONNECTED"}}));
    EXPECT_EQ(Window->BarraCanali->maximum(), 1);
    EXPECT_FALSE(Window->ButtonDisconnectMcu->isEnabled());
    EXPECT_TRUE(Window->ButtonConnectMcu->isEnabled());
    // The dongle went back to the channel it was on.
    EXPECT_EQ(World->dongle().live.channel, 5);
}

TEST_F(NetworkTab, ConnectAListedDeviceThenDisconnectIt) {
    Scan("9", "9");
    Messages.clear();
    Window->ListDevice->setCurrentItem(Window->ListDevice->topLevelItem(0));
    Click(Window->ButtonConnectMcu);

    EXPECT_TRUE(Messages.empty());
    EXPECT_EQ(World->dongle().live.boundAddress, 0x2002);
    EXPECT_EQ(World->dongle().saved.boundAddress, 0x2002);
    EXPECT_TRUE(World->dongle().linked);
    EXPECT_EQ(World->dongle().live.channel, 9);
    EXPECT_EQ(Rows()[0][3], "CONNECTED(4097)");
    EXPECT_TRUE(Window->ButtonDisconnectMcu->isEnabled());
    EXPECT_EQ(Window->EditNomeMcu->text(), "Station-B"); // the remote panel shows it
    EXPECT_TRUE(Window->TimerUpdate->isActive());

    Click(Window->ButtonDisconnectMcu);
    EXPECT_TRUE(Messages.empty());
    EXPECT_FALSE(World->dongle().linked);
    EXPECT_EQ(Rows()[0][3], "NOT CONNECTED");
    EXPECT_FALSE(Window->ButtonDisconnectMcu->isEnabled());
    EXPECT_TRUE(Window->TimerUpdate->isActive());
}

TEST_F(NetworkTab, DoubleClickOnARowConnectsIt) {
    Scan("9", "9");
    Messages.clear();
    QTreeWidgetItem* row = Window->ListDevice->topLevelItem(0);
    const QPoint centre = Window->ListDevice->visualItemRect(row).center();
    // The first click of a double click selects the row.
    QTest::mouseClick(Window->ListDevice->viewport(), Qt::LeftButton, {}, centre);
    QTest::mouseDClick(Window->ListDevice->viewport(), Qt::LeftButton, {}, centre);
    EXPECT_TRUE(Messages.empty());
    EXPECT_EQ(World->dongle().live.boundAddress, 0x2002);
    EXPECT_TRUE(World->dongle().linked);
}

TEST_F(NetworkTab, DoubleClickWithoutASelectedRowChangesNothing) {
    Scan("9", "9");
    Messages.clear();
    Window->ListDevice->clearSelection();
    const int frames = static_cast<int>(World->commands().size());
    QTest::mouseDClick(Window->ListDevice->viewport(), Qt::LeftButton, {},
                       QPoint(5, Window->ListDevice->viewport()->height() - 5));
    EXPECT_TRUE(Messages.empty());
    EXPECT_EQ(static_cast<int>(World->commands().size()), frames);
    EXPECT_TRUE(Window->TimerUpdate->isActive());
}

// The scan did not reach the unit linked before; the connect fails, and that unit is connected
// again all the same.
TEST_F(NetworkTab, ConnectToADeviceWithAnotherPinSuggestsChangingIt) {
    Scan("12", "12");
    Messages.clear();
    Window->ListDevice->setCurrentItem(Window->ListDevice->topLevelItem(0));
    Click(Window->ButtonConnectMcu);
    ExpectOneMessage(Text(static_cast<int>(TText::ConnectFailedPinRestored)),
                     QMessageBox::Critical);
    EXPECT_EQ(World->dongle().saved.boundAddress, World->device("unit1")->saved.address);
    EXPECT_TRUE(World->dongle().linked);
    EXPECT_TRUE(Window->ButtonDisconnectMcu->isEnabled());
    EXPECT_TRUE(Window->TimerUpdate->isActive());
}

TEST_F(NetworkTab, ConnectToADeviceThatIsGoneSaysSo) {
    Scan("9", "9");
    Messages.clear();
    World->setPowered("unit2", false);
    Window->ListDevice->setCurrentItem(Window->ListDevice->topLevelItem(0));
    Click(Window->ButtonConnectMcu);
    ExpectOneMessage(Text(static_cast<int>(TText::ConnectFailedRestored)), QMessageBox::Critical);
}

TEST_F(NetworkTab, ARowWhoseRecordIsGoneIsAnInvalidDevice) {
    Scan("9", "9");
    Messages.clear();
    // The device list was renewed (by a scan that found nothing) while the rows still show it.
    Window->Dongle->DiscoverDevices(0, 0);
    Window->ListDevice->setCurrentItem(Window->ListDevice->topLevelItem(0));
    const auto rows = Rows();
    // The list and buttons as the message finds them, and afterwards: as the user left them.
    std::vector<std::vector<QString>> rowsAtMessage;
    bool connectEnabledAtMessage = false;
    OnMessage = [&](const Message&) {
        rowsAtMessage = Rows();
        connectEnabledAtMessage = Window->ButtonConnectMcu->isEnabled();
    };
    const bool disconnectEnabled = Window->ButtonDisconnectMcu->isEnabled();
    Click(Window->ButtonConnectMcu);
    ExpectOneMessage(Text(30), QMessageBox::Critical);
    EXPECT_EQ(rowsAtMessage, rows);
    EXPECT_TRUE(connectEnabledAtMessage);
    EXPECT_EQ(Rows(), rows);
    EXPECT_TRUE(Window->ButtonConnectMcu->isEnabled());
    EXPECT_EQ(Window->ButtonDisconnectMcu->isEnabled(), disconnectEnabled);
    EXPECT_TRUE(Window->TimerUpdate->isActive());
}

TEST_F(NetworkTab, DisconnectThatTheRemoteDeviceDoesNotAnswerSaysSo) {
    World->setPowered("unit1", false);
    Window->PageControl->setCurrentWidget(Window->TabScansione);
    ASSERT_TRUE(Window->ButtonDisconnectMcu->isEnabled());
    Click(Window->ButtonDisconnectMcu);
    ExpectOneMessage(Text(33), QMessageBox::Critical);
    EXPECT_TRUE(Window->TimerUpdate->isActive());
}

// The channel edits have no key filter; whatever they hold, the scan runs (stopped at its first
// probe here) and the window comes back to idle.
struct RangeCase {
    const char* name;
    const char* first;
    const char* last;
    int barMaximum;
};

class NetworkTabRange : public RunningWindow, public testing::WithParamInterface<RangeCase> {};

std::string RangeCaseName(const testing::TestParamInfo<RangeCase>& info) {
    return info.param.name;
}

TEST_P(NetworkTabRange, AnyChannelTextGivesAWorkingScan) {
    const RangeCase& c = GetParam();
    int maximumDuringScan = -1;
    QString labelDuringScan;
    ClickSoon(Window->ButtonAbort, [&] {
        maximumDuringScan = Window->BarraCanali->maximum();
        labelDuringScan = Window->LabelCanali->text();
    });
    Scan(c.first, c.last);

    EXPECT_EQ(maximumDuringScan, c.barMaximum);
    EXPECT_EQ(labelDuringScan, Text(26) + c.first);
    EXPECT_EQ(CommandCount(ProbeCommand), 1);
    ASSERT_EQ(Messages.size(), 1u);
    EXPECT_EQ(Messages[0].icon, QMessageBox::Information);
    EXPECT_TRUE(Window->ButtonAbort->isHidden());
    EXPECT_TRUE(Window->BarraCanali->isHidden());
    EXPECT_TRUE(Window->TimerUpdate->isActive());
    EXPECT_EQ(World->dongle().live.channel, 5);
    EXPECT_TRUE(World->dongle().linked);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, NetworkTabRange,
    testing::Values(RangeCase{"FirstNotANumber", "abc", "2", 3},      // first 0
                    RangeCase{"LastNotANumber", "3", "x", 13},        // last 15
                    RangeCase{"BothEmpty", "", "", 16},               // 0 and 15
                    RangeCase{"FirstNegative", "-3", "15", 19},       // the present channel only
                    RangeCase{"FirstOneAboveLast", "5", "4", 0},      // empty range
                    RangeCase{"FirstFarAboveLast", "9", "3", 0},      // clamped at 0
                    RangeCase{"LastTooBig", "0", "99999999999", 16},  // not a number: 15
                    RangeCase{"FirstLargest", "2147483647", "15", 0}, // no overflow
                    RangeCase{"WidestRange", "-2147483648", "2147483647",
                              std::numeric_limits<int>::max()},
                    RangeCase{"Blanks", " 7 ", "7", 1}),
    RangeCaseName);

TEST_F(NetworkTab, ClickingEverythingDuringAScanIsHarmless) {
    int framesBefore = -1;
    int framesAfter = -1;
    QTimer::singleShot(0, Window.get(), [&] {
        // Every other handler that would use the dongle is turned away while the scan holds it.
        framesBefore = static_cast<int>(World->commands().size());
        Window->ButtonScanClick();
        Window->ButtonConnectMcuClick();
        Window->ListDeviceDblClick();
        Window->ButtonDisconnectMcuClick();
        Window->ButtonScanEnergyClick();
        Window->ButtonScanChannelClick();
        Window->ButtonChangePinClick();
        Window->ButtonRemovePinClick();
        Window->ButtonReadPinClick();
        Window->ButtonProgramDongleClick();
        Window->ButtonProgramMcuClick();
        Window->ButtonSfogliaDongleClick(); // would wait for a file choice if it opened
        Window->ButtonSfogliaMcuClick();
        Window->TabScansioneShow(); // reads the list only
        framesAfter = static_cast<int>(World->commands().size());
        EXPECT_FALSE(Window->Busy());
        EXPECT_TRUE(Messages.empty());
        EXPECT_TRUE(Window->ButtonStopEnergy->isHidden());
        Click(Window->ButtonAbort);
    });
    Scan("5", "15");
    EXPECT_EQ(framesAfter, framesBefore);
    ExpectOneMessage(Text(27) + "1" + Text(28), QMessageBox::Information);
    EXPECT_TRUE(Window->TimerUpdate->isActive());
    EXPECT_TRUE(World->dongle().linked);
    EXPECT_EQ(World->dongle().live.channel, 5);
}

TEST_F(NetworkTab, ClosingDuringAScanStopsItAndClosesAfterwards) {
    QTimer::singleShot(0, Window.get(), [this] {
        Window->close();
        // Refused for now: the scan still holds the dongle.
        EXPECT_TRUE(Window->isVisible());
        EXPECT_TRUE(Window->Dongle);
    });
    Scan("0", "15");
    EXPECT_EQ(CommandCount(ProbeCommand), 1);
    EXPECT_TRUE(Messages.empty()); // nobody is waiting for the result
    EXPECT_FALSE(Window->isVisible());
    EXPECT_FALSE(Window->Dongle);
}

TEST_F(NetworkTab, DongleUnpluggedDuringAScan) {
    QTimer::singleShot(0, Window.get(), [this] { World->unplug(qorsim::DongleId); });
    Scan("0", "3");
    // The list is not the whole story: the scan says so.
    ExpectOneMessage(Text(static_cast<int>(TText::ScanIncomplete)), QMessageBox::Critical);
    EXPECT_TRUE(Window->ButtonAbort->isHidden());
    EXPECT_FALSE(Window->ButtonDisconnectMcu->isEnabled());
    EXPECT_TRUE(Window->TimerUpdate->isActive());
    // The window goes on without its dongle.
    QTest::qWait(300);
    EXPECT_TRUE(Window->isVisible());
}

} // namespace
