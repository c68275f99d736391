// The analyzer chart's other views, chosen from its context menu: average, peak hold and the
// waterfall; the recommended channel in the menu; the service report saved with Ctrl+Shift+R.
#include "WindowFixture.h"

#include "EnergyPalette.h"
#include "WaterfallView.h"

#include <QChartView>
#include <QFileDialog>
#include <QLineSeries>
#include <QMenu>

#include <chrono>
#include <fstream>
#include <iterator>

namespace {

using namespace std::chrono_literals;
using qortest::RunningWindow;
using TView = TQorKivFormLight::TChartView;

class SpectrumViews : public RunningWindow {
protected:
    void SetUp() override {
        RunningWindow::SetUp();
        World->setNoiseFloor(-94, 0); // scan values exact: the noise floor reads 1
        Window->PageControl->setCurrentWidget(Window->TabTest);
    }

    // Runs the analyzer with its buttons; `onPass` sees every pass and returns true for Stop.
    void Run(const std::function<bool(std::uint64_t)>& onPass) {
        Window->AnalyzerPassHook = [&](std::uint64_t passes) {
            if (onPass(passes)) Click(Window->ButtonStopEnergy);
        };
        Click(Window->ButtonScanEnergy);
        Window->AnalyzerPassHook = nullptr;
    }

    // A right click on `widget` as the window system delivers it, to the window, where Qt makes
    // the context menu event of it (a click sent to the widget itself would not make one).
    void RightClick(QWidget* widget) {
        QTest::mouseClick(Window->windowHandle(), Qt::RightButton, {},
                          widget->mapTo(Window.get(), widget->rect().center()));
    }

    void OpenMenu(QWidget* widget) {
        RightClick(widget);
        ASSERT_TRUE(WaitFor([this] { return Window->ChartMenu->isVisible(); }));
    }

    void ClickItem(QAction* action) {
        QTest::mouseClick(Window->ChartMenu->windowHandle(), Qt::LeftButton, {},
                          Window->ChartMenu->actionGeometry(action).center());
    }

    void ChooseFromMenu(QWidget* widget, QAction* action) {
        ASSERT_NO_FATAL_FAILURE(OpenMenu(widget));
        ClickItem(action);
        ASSERT_TRUE(WaitFor([this] { return !Window->ChartMenu->isVisible(); }));
    }

    // The bar heights of a series drawn as the chart draws a scan.
    static std::vector<double> Bars(const QLineSeries& series) {
        std::vector<double> bars;
        for (int i = 1; i < series.count(); i += 3)
            bars.push_back(series.at(i).y());
        return bars;
    }
};

TEST_F(SpectrumViews, TheMenuSwitchesViewsAndTheLastScansStayTheDefault) {
    EXPECT_EQ(Window->ChartView(), TView::LastScans);
    EXPECT_TRUE(Window->ActionLastScans->isChecked());
    EXPECT_FALSE(Window->Waterfall->isVisible());
    EXPECT_FALSE(Window->SeriesSummary->isVisible());
    // The default chart's place is as designed.
    EXPECT_EQ(Window->ChartScan->geometry(), QRect(42, 56, 583, 329));

    ChooseFromMenu(Window->ChartScan->viewport(), Window->ActionWaterfall);
    EXPECT_EQ(Window->ChartView(), TView::Waterfall);
    EXPECT_TRUE(Window->Waterfall->isVisible());
    EXPECT_FALSE(Window->ChartScan->isVisible());
    EXPECT_EQ(Window->Waterfall->geometry(), Window->ChartScan->geometry());

    // The waterfall has the same menu.
    ChooseFromMenu(Window->Waterfall, Window->ActionPeakHold);
    EXPECT_EQ(Window->ChartView(), TView::PeakHold);
    EXPECT_TRUE(Window->ChartScan->isVisible());
    EXPECT_TRUE(Window->SeriesSummary->isVisible());
    for (const QLineSeries* series : Window->Series)
        EXPECT_FALSE(series->isVisible());

    ChooseFromMenu(Window->ChartScan->viewport(), Window->ActionLastScans);
    EXPECT_EQ(Window->ChartView(), TView::LastScans);
    EXPECT_FALSE(Window->SeriesSummary->isVisible());
    for (const QLineSeries* series : Window->Series)
        EXPECT_TRUE(series->isVisible());
}

TEST_F(SpectrumViews, AverageAndPeakHoldDrawTheRunWhileTheLastScansKeepTheirSeries) {
    Window->SetChartView(TView::Average);
    // Channel 3 at -60 dBm (35) for the last 5 of 10 scans: mean 18, peak 35.
    Run([this](std::uint64_t passes) {
        if (passes == 5) World->addInterferer(3, -60, 0ms);
        return passes == 10;
    });
    std::vector<double> average = Bars(*Window->SeriesSummary);
    ASSERT_EQ(average.size(), 16u);
    EXPECT_DOUBLE_EQ(average[3], 18.0);
    EXPECT_DOUBLE_EQ(average[0], 1.0);

    Window->ActionPeakHold->trigger();
    const std::vector<double> peak = Bars(*Window->SeriesSummary);
    EXPECT_DOUBLE_EQ(peak[3], 35.0);
    EXPECT_DOUBLE_EQ(peak[4], 1.0);

    // The twenty series took every scan all the same.
    Window->ActionLastScans->trigger();
    for (std::size_t i = 0; i < 10; ++i)
        EXPECT_EQ(Window->Series[i]->count(), 48) << i;
    EXPECT_DOUBLE_EQ(Bars(*Window->Series[9])[3], 35.0);
    EXPECT_DOUBLE_EQ(Bars(*Window->Series[0])[3], 1.0);
}

TEST_F(SpectrumViews, WaterfallShowsARowPerScanNewestAtTheTopWithinTheFrameBudget) {
    World->setPaced(true); // scans take their real time, so frames are paced as on a real line
    Window->SetChartView(TView::Waterfall);
    int paints = 0;
    struct TPaintCounter : QObject {
        int* Count;
        explicit TPaintCounter(int* count) : Count(count) {}
        bool eventFilter(QObject*, QEvent* e) override {
            if (e->type() == QEvent::Paint) ++*Count;
            return false;
        }
    } counter(&paints);
    Window->Waterfall->installEventFilter(&counter);
    QElapsedTimer clock;
    clock.start();
    Run([this](std::uint64_t passes) {
        if (passes == 100) World->addInterferer(11, -66, 0ms);
        return passes == 130;
    });
    const double seconds = clock.nsecsElapsed() / 1e9;
    Window->Waterfall->removeEventFilter(&counter);

    EXPECT_EQ(Window->Waterfall->Rows(), 130);
    // -66 dBm reads 29: the newest 30 rows show it on channel 11, the older ones the floor.
    const QRgb loud = 0xFF000000u | EnergyColour(29);
    const QRgb floor = 0xFF000000u | EnergyColour(1);
    EXPECT_EQ(Window->Waterfall->ColourAt(0, 11), loud);
    EXPECT_EQ(Window->Waterfall->ColourAt(28, 11), loud);
    EXPECT_EQ(Window->Waterfall->ColourAt(31, 11), floor);
    EXPECT_EQ(Window->Waterfall->ColourAt(129, 11), floor);
    EXPECT_EQ(Window->Waterfall->ColourAt(0, 10), floor);
    // No more frames than a screen shows (60 a second), and the view did move.
    EXPECT_GE(paints, 2);
    EXPECT_LE(paints, 60 * seconds + 3) << seconds << " s";
    // A new run starts an empty waterfall.
    Run([](std::uint64_t passes) { return passes == 3; });
    EXPECT_EQ(Window->Waterfall->Rows(), 3);
}

TEST_F(SpectrumViews, TheMenuShowsTheRecommendedAndThePresentChannel) {
    QTest::mouseClick(Window->ImageEng, Qt::LeftButton);
    OpenMenu(Window->ChartScan->viewport());
    EXPECT_EQ(Window->ActionRecommended->text(), "No recommended channel: scan first");
    EXPECT_EQ(Window->ActionPresent->text(), "Present channel: 5");
    EXPECT_FALSE(Window->ActionRecommended->isEnabled());
    Window->ChartMenu->hide();

    // Everything loud but channels 9 to 11: 10 is the quietest with its neighbours.
    for (int c = 0; c < 16; ++c)
        if (c < 9 || c > 11) World->addInterferer(c, -70, 0ms);
    Run([](std::uint64_t passes) { return passes == 4; });
    OpenMenu(Window->ChartScan->viewport());
    EXPECT_EQ(Window->ActionRecommended->text(), "Recommended channel: 10");
    Window->ChartMenu->hide();

    // In Italian, the window's first language.
    QTest::mouseClick(Window->ImageIta, Qt::LeftButton);
    OpenMenu(Window->ChartScan->viewport());
    EXPECT_EQ(Window->ActionRecommended->text(), "Canale consigliato: 10");
    EXPECT_EQ(Window->ActionWaterfall->text(), "Cascata");
    Window->ChartMenu->hide();
}

TEST_F(SpectrumViews, ViewsChangeWhileTheAnalyzerRuns) {
    bool opened = false;
    Run([&](std::uint64_t passes) {
        if (passes == 3) {
            // The menu opens without holding the loop up.
            RightClick(Window->ChartScan->viewport());
        }
        if (passes == 6) {
            opened = Window->ChartMenu->isVisible();
            ClickItem(Window->ActionWaterfall);
        }
        return passes == 12;
    });
    EXPECT_TRUE(opened);
    EXPECT_EQ(Window->ChartView(), TView::Waterfall);
    EXPECT_EQ(Window->Waterfall->Rows(), 12);
}

TEST_F(SpectrumViews, CtrlShiftRSavesTheServiceReportWithTheHopAndTheAdvice) {
    Run([](std::uint64_t passes) { return passes == 20; });
    // The status timer's supervision hops off an interferer on the pair's channel.
    World->addInterferer(5, -60, 0ms);
    ASSERT_TRUE(WaitFor([this] { return World->dongle().live.channel != 5; }));
    Ticks(2);

    const QString path = QDir(QDir::tempPath()).filePath("qorkiv-window-report.html");
    QFile::remove(path);
    QString title;
    QTimer::singleShot(0, Window.get(), [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        title = dialog->windowTitle();
        dialog->selectFile(path);
        static_cast<QDialog*>(dialog)->accept();
    });
    QTest::keyClick(Window.get(), Qt::Key_R, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(title, Text(static_cast<int>(TText::ReportSave)));
    EXPECT_TRUE(Messages.empty());

    std::ifstream file(path.toStdString());
    const std::string html{std::istreambuf_iterator<char>(file), {}};
    ASSERT_FALSE(html.empty());
    for (const char* part : {"<td>qorkiv ", "id=\"statistics-picture\"", "id=\"waterfall-picture\"",
                             "id=\"link-picture\"", "Station-A", "<td>noise</td>"})
        EXPECT_NE(html.find(part), std::string::npos) << part;
    // The hop: from channel 5, and 5 is left out of the advice.
    EXPECT_NE(html.find("<td>1</td><td>5</td>"), std::string::npos);
    EXPECT_NE(html.find("left for noise"), std::string::npos);
    EXPECT_EQ(html.find("Channel 5 ("), std::string::npos);
    QFile::remove(path);
}

TEST_F(SpectrumViews, TheReportIsNotOfferedWhileTheAnalyzerRuns) {
    bool dialogSeen = false;
    Run([&](std::uint64_t passes) {
        if (passes == 2) {
            QTimer::singleShot(0, Window.get(), [&] {
                if (auto* dialog = QApplication::activeModalWidget()) {
                    dialogSeen = true;
                    static_cast<QDialog*>(dialog)->reject();
                }
            });
            Window->SaveServiceReportClick();
        }
        return passes == 4;
    });
    EXPECT_FALSE(dialogSeen);
}

} // namespace
