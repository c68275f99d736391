// The spectrum analyzer tab and the channel survey against the simulator.
#include "WindowFixture.h"

#include <QChartView>
#include <QLineSeries>

#include <chrono>

namespace {

using namespace std::chrono_literals;
using qortest::RunningWindow;

using SpectrumTab = RunningWindow;

constexpr std::uint8_t EnergyScanCommand = 41;

// Runs the analyzer with its buttons; `onPass` sees every pass and returns true to click Stop.
void RunAnalyzer(RunningWindow& test, TQorKivFormLight& window,
                 const std::function<bool(std::uint64_t)>& onPass) {
    window.PageControl->setCurrentWidget(window.TabTest);
    window.AnalyzerPassHook = [&](std::uint64_t passes) {
        if (onPass(passes)) QTest::mouseClick(window.ButtonStopEnergy, Qt::LeftButton);
    };
    QTest::mouseClick(window.ButtonScanEnergy, Qt::LeftButton);
    window.AnalyzerPassHook = nullptr;
    (void)test;
}

double EnergyAt(const QLineSeries& series, int channel) {
    return series.at(3 * channel + 1).y();
}

TEST_F(SpectrumTab, DrawsScanAfterScanAndKeepsTheLastTwenty) {
    // From the 21st scan on, channel 3 is loud: only the first series shows it.
    World->setNoiseFloor(-94, 0);
    bool runningStateSeen = false;
    RunAnalyzer(*this, *Window, [&](std::uint64_t passes) {
        if (passes == 1) {
            runningStateSeen = Window->Busy() && !Window->ButtonScanEnergy->isEnabled() &&
                               !Window->ButtonStopEnergy->isHidden() &&
                               !Window->LabelScanTime->isHidden() &&
                               !Window->TimerUpdate->isActive();
        }
        if (passes == 20) World->addInterferer(3, -60, 0ms);
        return passes == 21;
    });

    EXPECT_TRUE(runningStateSeen);
    EXPECT_EQ(CommandCount(EnergyScanCommand), 21);
    for (const QLineSeries* series : Window->Series) {
        ASSERT_EQ(series->count(), 48) << series->objectName().toStdString();
        for (int channel = 0; channel < 16; ++channel) {
            EXPECT_EQ(series->at(3 * channel), QPointF(channel, 0));
            EXPECT_EQ(series->at(3 * channel + 1).x(), channel);
            EXPECT_EQ(series->at(3 * channel + 2), QPointF(channel, 0));
        }
    }
    // Scan 20 replaced scan 0 in the first series; the other 19 kept theirs.
    EXPECT_GT(EnergyAt(*Window->Series[0], 3), EnergyAt(*Window->Series[1], 3) + 10);
    for (std::size_t i = 1; i < Window->Series.size(); ++i)
        EXPECT_EQ(EnergyAt(*Window->Series[i], 3), EnergyAt(*Window->Series[1], 3));

    // Back to idle; the axes did not follow the data.
    EXPECT_FALSE(Window->Busy());
    EXPECT_TRUE(Window->ButtonScanEnergy->isEnabled());
    EXPECT_TRUE(Window->ButtonStopEnergy->isHidden());
    EXPECT_TRUE(Window->LabelScanTime->isHidden());
    EXPECT_TRUE(Window->LabelScanTime->text().startsWith("Time: "));
    EXPECT_TRUE(Window->TimerUpdate->isActive());
    EXPECT_EQ(Window->ChartScan->viewportUpdateMode(), QGraphicsView::MinimalViewportUpdate);
}

TEST_F(SpectrumTab, ANewRunStartsWithAnEmptyChart) {
    RunAnalyzer(*this, *Window, [](std::uint64_t passes) { return passes == 5; });
    RunAnalyzer(*this, *Window, [&](std::uint64_t passes) {
        if (passes == 1) {
            EXPECT_EQ(Window->Series[0]->count(), 48);
            for (std::size_t i = 1; i < Window->Series.size(); ++i)
                EXPECT_EQ(Window->Series[i]->count(), 0);
            EXPECT_TRUE(Window->LabelScanTime->text().startsWith("Time: "));
        }
        return passes == 2;
    });
}

TEST_F(SpectrumTab, EscapeIsRefusedWhileItRunsAndWorksAfterStop) {
    auto pressEscape = [this] {
        QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : Window.get();
        QTest::keyClick(target, Qt::Key_Escape);
    };
    bool stillOpen = false;
    RunAnalyzer(*this, *Window, [&](std::uint64_t passes) {
        if (passes == 2) {
            pressEscape();
            Window->close(); // the close box as well
            stillOpen = Window->isVisible() && Window->Dongle != nullptr;
        }
        return passes == 4;
    });
    EXPECT_TRUE(stillOpen);
    EXPECT_TRUE(Window->isVisible());
    EXPECT_EQ(CommandCount(EnergyScanCommand), 4);

    pressEscape();
    EXPECT_FALSE(Window->isVisible());
    EXPECT_FALSE(Window->Dongle);
}

TEST_F(SpectrumTab, TheTimeLabelShowsZeroBeforeTheFirstScan) {
    World->injectFault(qorsim::DongleId, {qorsim::Fault::Silence, 0, -1});
    QString label;
    RunAnalyzer(*this, *Window, [&](std::uint64_t passes) {
        label = Window->LabelScanTime->text();
        return passes == 2;
    });
    EXPECT_EQ(label, "Time: 0");
    EXPECT_EQ(Window->Series[0]->count(), 0);
    EXPECT_EQ(Window->Series[1]->count(), 0);
}

// Unplugged, the analyzer stops by itself with a message, rather than fail scan after scan until
// Stop; plugged back, it runs again.
TEST_F(SpectrumTab, DongleUnpluggedWhileItRunsStopsItWithAMessage) {
    std::uint64_t last = 0;
    RunAnalyzer(*this, *Window, [&](std::uint64_t passes) {
        last = passes;
        if (passes == 3) World->unplug(qorsim::DongleId);
        // Only a safety net: it must have stopped by itself long before.
        return passes == 500;
    });
    // The scan on its way when the line went may still time out; the next one finds it gone.
    EXPECT_LE(last, 5u);
    EXPECT_EQ(Window->Series[0]->count(), 48);
    EXPECT_EQ(Window->Series[2]->count(), 48);
    EXPECT_FALSE(Window->Busy());
    EXPECT_EQ(Window->RunState(), TRunState::Idle);
    EXPECT_TRUE(Window->ButtonStopEnergy->isHidden());
    EXPECT_TRUE(Window->TimerUpdate->isActive());
    EXPECT_FALSE(Window->Dongle->IsOpen());
    // As every control that needs the dongle.
    EXPECT_FALSE(Window->ButtonScanEnergy->isEnabled());
    ASSERT_TRUE(WaitFor([&] { return !Messages.empty(); }));
    ExpectOneMessage(Text(static_cast<int>(TText::AnalyzerStoppedUnplugged)),
                     QMessageBox::Critical);

    ASSERT_TRUE(World->plug(qorsim::DongleId));
    ASSERT_TRUE(WaitFor([&] { return Window->ButtonScanEnergy->isEnabled(); }));
    World->clearRecords();
    RunAnalyzer(*this, *Window, [](std::uint64_t passes) { return passes == 3; });
    EXPECT_EQ(CommandCount(EnergyScanCommand), 3);
    EXPECT_EQ(Messages.size(), 1u);
}

TEST_F(SpectrumTab, DeviceScanIsRefusedWhileItRuns) {
    int probes = -1;
    RunAnalyzer(*this, *Window, [&](std::uint64_t passes) {
        if (passes == 1) {
            Window->ButtonScanClick();
            Window->ButtonConnectMcuClick();
            Window->ButtonProgramDongleClick();
            probes = CommandCount(6);
        }
        return passes == 2;
    });
    EXPECT_EQ(probes, 0);
    EXPECT_TRUE(Messages.empty());
}

// The survey reports, per channel, the remote device's link quality minus the dongle's energy.
QStringList SurveyLines(const QString& text) {
    return text.split('\n');
}

TEST_F(SpectrumTab, SurveyVisitsEveryChannelAndReturnsThePair) {
    Window->ButtonScanChannelClick();
    ASSERT_EQ(Messages.size(), 1u);
    EXPECT_EQ(Messages[0].icon, QMessageBox::Information);
    const QStringList lines = SurveyLines(Messages[0].text);
    ASSERT_EQ(lines.size(), 17);
    EXPECT_EQ(lines[0], "Delta signal: ");
    for (int c = 0; c < 16; ++c) {
        const QString prefix = QStringLiteral("Channel %1: ").arg(c);
        ASSERT_TRUE(lines[c + 1].startsWith(prefix)) << lines[c + 1].toStdString();
        bool ok = false;
        const int delta = lines[c + 1].mid(prefix.size()).toInt(&ok);
        EXPECT_TRUE(ok);
        // The unit is near and the channels are quiet: quality well above the noise.
        EXPECT_GT(delta, 0);
    }
    EXPECT_EQ(World->dongle().live.channel, 5);
    EXPECT_EQ(World->device("unit1")->live.channel, 5);
    EXPECT_TRUE(World->dongle().linked);
    EXPECT_TRUE(Window->TimerUpdate->isActive());
}

TEST_F(SpectrumTab, SurveyWithoutARemoteDeviceCountsItsReadingsAsNoiseFloor) {
    DisconnectRemote();
    World->setNoiseFloor(-90, 0);
    Window->ButtonScanChannelClick();
    ASSERT_EQ(Messages.size(), 1u);
    const QStringList lines = SurveyLines(Messages[0].text);
    ASSERT_EQ(lines.size(), 17);
    // -94 for the remote reading minus the dongle's -90.
    for (int c = 0; c < 16; ++c)
        EXPECT_EQ(lines[c + 1], QStringLiteral("Channel %1: -4").arg(c));
    EXPECT_EQ(World->dongle().live.channel, 5);
}

TEST_F(SpectrumTab, SurveyWhoseChannelCannotBeReadLeavesThePairOnTheLastChannel) {
    // The first exchange of the survey is the channel query.
    World->injectFault(qorsim::DongleId, {qorsim::Fault::Silence, 0, 1});
    Window->ButtonScanChannelClick();
    ASSERT_EQ(Messages.size(), 1u);
    EXPECT_EQ(World->dongle().live.channel, 15);
    EXPECT_EQ(World->device("unit1")->live.channel, 15);
}

} // namespace
