// The network and spectrum analyzer tabs as the user guide shows them, in English: a scan in
// progress, the list after it, the analyzer running, its average and its waterfall with the
// chart's menu, and the link quality over time. The pictures are checked here and, with
// QORKIV_SCREENSHOT_DIR set (scripts/screenshot-tools), written there as PNG files.
#include "WindowFixture.h"

#include "LinkChart.h"
#include "WaterfallView.h"

#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QLineSeries>
#include <QMenu>
#include <QPainter>
#include <QPixmap>

#include <chrono>

namespace {

using namespace std::chrono_literals;
using qortest::RunningWindow;

class ToolPictures : public RunningWindow {
protected:
    void SetUp() override {
        RunningWindow::SetUp();
        QTest::mouseClick(Window->ImageEng, Qt::LeftButton);
        ASSERT_EQ(Window->Language, 1);
        // Something for the analyzer to show besides the noise floor.
        World->addInterferer(3, -78, 0ms);
        World->addInterferer(11, -66, 0ms);
        World->addInterferer(12, -72, 0ms);
    }

    // The whole window as it is now, saved when pictures are wanted; `menu`, when open, drawn
    // over it where it stands (a menu is a window of its own, which a grab of the window misses).
    void Picture(const char* name, QMenu* menu = nullptr) {
        QImage image = Window->grab().toImage();
        ASSERT_FALSE(image.isNull());
        EXPECT_EQ(image.size(), Window->size() * image.devicePixelRatio());
        if (menu != nullptr && menu->isVisible()) {
            QPainter painter(&image);
            painter.drawPixmap(Window->mapFromGlobal(menu->pos()), menu->grab());
        }
        Save(image, name);
    }

    static void Save(const QImage& image, const char* name) {
        const QString dir = qEnvironmentVariable("QORKIV_SCREENSHOT_DIR");
        if (dir.isEmpty()) return;
        ASSERT_TRUE(QDir().mkpath(dir));
        const QString path = QDir(dir).filePath(QString::fromLatin1(name));
        EXPECT_TRUE(image.save(path)) << path.toStdString();
    }
};

TEST_F(ToolPictures, NetworkTabDuringAndAfterAScan) {
    // Pictured once the second device has been listed, while the scan goes on.
    bool pictured = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, Window.get(), [&] {
        if (pictured || Window->ListDevice->topLevelItemCount() < 2) return;
        pictured = true;
        EXPECT_FALSE(Window->ButtonAbort->isHidden());
        EXPECT_FALSE(Window->BarraCanali->isHidden());
        EXPECT_EQ(Window->LabelCanali->text(), "Channel10");
        Picture("tools-network-scan.png");
    });
    poll.start(10);
    Scan("5", "12");
    poll.stop();
    EXPECT_TRUE(pictured);
    ExpectOneMessage("Have been identified 3\u00a0remote devices.", QMessageBox::Information);

    Window->ListDevice->setCurrentItem(Window->ListDevice->topLevelItem(1));
    Picture("tools-network.png");
}

TEST_F(ToolPictures, SpectrumAnalyzerRunning) {
    World->setPaced(true); // the time label shows what one scan takes on a real line
    Window->PageControl->setCurrentWidget(Window->TabTest);
    Window->AnalyzerPassHook = [this](std::uint64_t passes) {
        if (passes != 40) return;
        EXPECT_FALSE(Window->ButtonStopEnergy->isHidden());
        EXPECT_FALSE(Window->LabelScanTime->isHidden());
        Picture("tools-spectrum.png");
        Click(Window->ButtonStopEnergy);
    };
    Click(Window->ButtonScanEnergy);
    Window->AnalyzerPassHook = nullptr;
    for (const QLineSeries* series : Window->Series)
        EXPECT_EQ(series->count(), 48);
}

TEST_F(ToolPictures, WaterfallWithTheChartMenu) {
    World->setPaced(true);
    Window->PageControl->setCurrentWidget(Window->TabTest);
    Window->SetChartView(TQorKivFormLight::TChartView::Waterfall);
    // Channel 7 is loud for a while early in the run: a band across the rows under the menu.
    int burst = 0;
    Window->AnalyzerPassHook = [&](std::uint64_t passes) {
        if (passes == 60) burst = World->addInterferer(7, -60, 0ms);
        if (passes == 120) World->removeInterferer(burst);
        if (passes == 300) Click(Window->ButtonStopEnergy);
    };
    Click(Window->ButtonScanEnergy);
    Window->AnalyzerPassHook = nullptr;
    // A row per answered scan (on a loaded machine a paced scan can lose its reply).
    ASSERT_EQ(Window->Waterfall->Rows(), Window->SurveyLog.Statistics().Scans());
    ASSERT_GT(Window->Waterfall->Rows(), 250);
    EXPECT_NE(Window->Waterfall->ColourAt(200, 7), Window->Waterfall->ColourAt(20, 7));

    QWidget* waterfall = Window->Waterfall;
    QTest::mouseClick(Window->windowHandle(), Qt::RightButton, {},
                      waterfall->mapTo(Window.get(), QPoint(20, 20)));
    ASSERT_TRUE(WaitFor([this] { return Window->ChartMenu->isVisible(); }));
    EXPECT_TRUE(Window->ActionWaterfall->isChecked());
    EXPECT_EQ(Window->ActionRecommended->text().left(21), "Recommended channel: ");
    EXPECT_EQ(Window->ActionPresent->text(), "Present channel: 5");
    Picture("tools-waterfall.png", Window->ChartMenu);
    Window->ChartMenu->hide();
    Window->SetChartView(TQorKivFormLight::TChartView::LastScans);
}

TEST_F(ToolPictures, AverageWithItsTitle) {
    Window->PageControl->setCurrentWidget(Window->TabTest);
    Window->AnalyzerPassHook = [this](std::uint64_t passes) {
        if (passes == 200) Click(Window->ButtonStopEnergy);
    };
    Click(Window->ButtonScanEnergy);
    Window->AnalyzerPassHook = nullptr;
    Window->SetChartView(TQorKivFormLight::TChartView::Average);
    EXPECT_EQ(
        Window->ChartScan->chart()->title(),
        QString("Average of each channel (scans: %1)").arg(Window->SurveyLog.Statistics().Scans()));
    // The chart lays its title out when the window next handles its events.
    QCoreApplication::processEvents();
    Picture("tools-average.png");
    Window->SetChartView(TQorKivFormLight::TChartView::LastScans);
}

TEST_F(ToolPictures, LinkQualityOverTime) {
    World->clearInterferers();
    World->setNoiseFloor(-94, 2);
    const auto ticks = [this] { return Window->SurveyLog.LinkSummary().Ticks; };
    ASSERT_TRUE(WaitFor([&] { return ticks() >= 25; }));
    // An analyzer run holds the status timer: nothing is measured meanwhile.
    Window->PageControl->setCurrentWidget(Window->TabTest);
    QElapsedTimer run;
    run.start();
    Window->AnalyzerPassHook = [&](std::uint64_t) {
        if (run.elapsed() > 1500) Click(Window->ButtonStopEnergy);
    };
    Click(Window->ButtonScanEnergy);
    Window->AnalyzerPassHook = nullptr;
    const auto before = ticks();
    ASSERT_TRUE(WaitFor([&] { return ticks() >= before + 15; }));
    // Noise on the pair's channel: the supervision hops off it.
    World->addInterferer(5, -60, 0ms);
    ASSERT_TRUE(WaitFor([this] { return !Window->SurveyLog.Hops().empty(); }));
    const auto after = ticks();
    ASSERT_TRUE(WaitFor([&] { return ticks() >= after + 25; }, 10000));

    QTest::keyClick(Window.get(), Qt::Key_L, Qt::ControlModifier | Qt::ShiftModifier);
    TLinkChart* chart = Window->LinkChart;
    ASSERT_TRUE(WaitFor([chart] { return chart->isVisible(); }));
    const QImage image = chart->grab().toImage();
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(chart->windowTitle(), "Link quality over time");
    Save(image, "tools-link-chart.png");
    chart->close();
}

} // namespace
