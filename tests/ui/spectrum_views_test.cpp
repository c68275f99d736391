// The analyzer chart's other views, chosen from its context menu: average, peak hold and the
// waterfall; the recommended channel in the menu; the link quality over time; the service report
// saved with Ctrl+Shift+R.
#include "WindowFixture.h"

#include "EnergyPalette.h"
#include "LinkChart.h"
#include "WaterfallView.h"

#include <QChartView>
#include <QFileDialog>
#include <QLineSeries>
#include <QMenu>
#include <QTemporaryDir>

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
    // Each summing view says what it shows and over how many scans.
    QChart* chart = Window->ChartScan->chart();
    EXPECT_EQ(chart->title(), Text(static_cast<int>(TText::ChartTitleAverage)).arg(10));

    Window->ActionPeakHold->trigger();
    const std::vector<double> peak = Bars(*Window->SeriesSummary);
    EXPECT_DOUBLE_EQ(peak[3], 35.0);
    EXPECT_DOUBLE_EQ(peak[4], 1.0);
    EXPECT_EQ(chart->title(), Text(static_cast<int>(TText::ChartTitlePeakHold)).arg(10));

    // The twenty series took every scan all the same; their chart has no title.
    Window->ActionLastScans->trigger();
    EXPECT_TRUE(chart->title().isEmpty());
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

TEST_F(SpectrumViews, TheWaterfallKeepsTheWholeRunOnceItOutgrowsItsRows) {
    Window->SetChartView(TView::Waterfall);
    // Channel 2 loud for the first scans only, channel 13 for the last ones.
    const int early = World->addInterferer(2, -60, 0ms);
    const auto total = 3 * TSurveyLog::WaterfallRowsMax;
    Run([&](std::uint64_t passes) {
        if (passes == 3) World->removeInterferer(early);
        if (passes == total - 3) World->addInterferer(13, -60, 0ms);
        return passes == total;
    });
    const int rows = Window->Waterfall->Rows();
    EXPECT_LE(rows, static_cast<int>(TSurveyLog::WaterfallRowsMax));
    EXPECT_GT(rows, static_cast<int>(TSurveyLog::WaterfallRowsMax) / 2);
    const QRgb loud = 0xFF000000u | EnergyColour(35);
    const QRgb floor = 0xFF000000u | EnergyColour(1);
    EXPECT_EQ(Window->Waterfall->ColourAt(rows - 1, 2), loud) << "the start of the run is kept";
    EXPECT_EQ(Window->Waterfall->ColourAt(rows / 2, 2), floor);
    EXPECT_EQ(Window->Waterfall->ColourAt(0, 13), loud);
    EXPECT_EQ(Window->Waterfall->ColourAt(rows / 2, 13), floor);
}

TEST_F(SpectrumViews, TheMenuShowsTheRecommendedAndThePresentChannel) {
    QTest::mouseClick(Window->ImageEng, Qt::LeftButton);
    OpenMenu(Window->ChartScan->viewport());
    EXPECT_EQ(Window->ActionRecommended->text(), "No recommended channel: scan first");
    EXPECT_EQ(Window->ActionPresent->text(), "Present channel: 5");
    EXPECT_FALSE(Window->ActionRecommended->isEnabled());
    Window->ChartMenu->hide();

    // Every channel alike: the pair stays where it is.
    Run([](std::uint64_t passes) { return passes == 4; });
    OpenMenu(Window->ChartScan->viewport());
    EXPECT_EQ(Window->ActionRecommended->text(), "Recommended channel: 5 (the present one)");
    EXPECT_EQ(Window->ActionRecommended->toolTip(),
              "Keep the pair on channel 5: no other channel is better by the margins.");
    Window->ChartMenu->hide();

    // Noise everywhere but channels 9 to 11, below the hop level (the supervision stays): 10 is
    // the quietest with its neighbours.
    for (int c = 0; c < 16; ++c)
        if (c < 9 || c > 11) World->addInterferer(c, -75, 0ms);
    Run([](std::uint64_t passes) { return passes == 4; });
    OpenMenu(Window->ChartScan->viewport());
    EXPECT_EQ(Window->ActionRecommended->text(), "Recommended channel: 10");
    // The best three, under it, with their figures: 9 and 11 carry a quarter of the noise beside
    // them, (2 * 1 + 20 + 1) / 4.
    ASSERT_TRUE(Window->ActionBest[2]->isVisible());
    EXPECT_EQ(Window->ActionBest[0]->text(),
              "Channel 10: at or above the hop level in 0.0 % of the scans, load 1.0");
    EXPECT_EQ(Window->ActionBest[1]->text(),
              "Channel 9: at or above the hop level in 0.0 % of the scans, load 5.8");
    EXPECT_TRUE(Window->ActionBest[2]->text().startsWith("Channel 11: "));
    Window->ChartMenu->hide();

    // In Italian, the window's first language.
    QTest::mouseClick(Window->ImageIta, Qt::LeftButton);
    OpenMenu(Window->ChartScan->viewport());
    EXPECT_EQ(Window->ActionRecommended->text(), "Canale consigliato: 10");
    EXPECT_EQ(Window->ActionWaterfall->text(), "Cascata");
    Window->ChartMenu->hide();

    // Above the hop level everywhere: no channel would hold the pair, and the menu says so.
    World->clearInterferers();
    for (int c = 0; c < 16; ++c)
        World->addInterferer(c, -60, 0ms);
    Run([](std::uint64_t passes) { return passes == 4; });
    OpenMenu(Window->ChartScan->viewport());
    EXPECT_EQ(Window->ActionRecommended->text(),
              "Nessun canale consigliato: ogni canale è troppo occupato");
    for (const QAction* best : Window->ActionBest)
        EXPECT_FALSE(best->isVisible());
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

    const QTemporaryDir folder;
    const QString path = folder.filePath("report.html");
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
    // In the window's language, which is Italian at start.
    for (const char* part : {"<html lang=\"it\">", "<h1>Rapporto di servizio</h1>", "<td>qorkiv ",
                             "id=\"statistics-picture\"", "id=\"waterfall-picture\"",
                             "id=\"link-picture\"", "Station-A", "<td>rumore</td>"})
        EXPECT_NE(html.find(part), std::string::npos) << part;
    // The hop: from channel 5, and 5 is left out of the advice.
    EXPECT_NE(html.find("<td>1</td><td>5</td>"), std::string::npos);
    EXPECT_NE(html.find("lasciato per rumore"), std::string::npos);
    EXPECT_EQ(html.find("sul canale 5 "), std::string::npos);
}

TEST_F(SpectrumViews, TheLinkChartShowsTheLastMinutesWithGapsAndHops) {
    const auto ticks = [this] { return Window->SurveyLog.LinkSummary().Ticks; };
    ASSERT_TRUE(WaitFor([&] { return ticks() >= 3; }));
    // The analyzer holds the status timer for longer than a gap: nothing is measured meanwhile.
    QElapsedTimer analyzer;
    analyzer.start();
    std::int64_t runFrom = Window->SurveyClock.elapsed();
    Run([&](std::uint64_t) { return analyzer.elapsed() > 2 * LinkGapMs; });
    const std::int64_t runTo = Window->SurveyClock.elapsed();
    const std::int64_t before = ticks();
    ASSERT_TRUE(WaitFor([&] { return ticks() >= before + 3; }));
    World->addInterferer(5, -60, 0ms);
    ASSERT_TRUE(WaitFor([this] { return !Window->SurveyLog.Hops().empty(); }));
    const std::int64_t after = ticks();
    ASSERT_TRUE(WaitFor([&] { return ticks() >= after + 2; }));

    ChooseFromMenu(Window->ChartScan->viewport(), Window->ActionLinkChart);
    TLinkChart* chart = Window->LinkChart;
    ASSERT_TRUE(WaitFor([chart] { return chart->isVisible(); }));
    ASSERT_TRUE(WaitFor([chart, this] {
        return chart->windowTitle() == Text(static_cast<int>(TText::LinkChartTitle));
    }));

    const QRectF plot = chart->PlotRect();
    const std::int64_t now = Window->SurveyClock.elapsed();
    const TLinkChart::TPicture picture = chart->Layout(plot, now);
    EXPECT_EQ(picture.ToMs, now);
    // Young, the chart shows everything since the first tick.
    EXPECT_LE(picture.FromMs, Window->SurveyLog.LinkSamples().front().Ms);
    auto x = [&](std::int64_t ms) {
        return plot.left() + static_cast<double>(ms - picture.FromMs) /
                                 (picture.ToMs - picture.FromMs) * plot.width();
    };
    // Quality before and after the run, not across it: a grey band covers the run.
    EXPECT_GE(picture.Quality.size(), 2u);
    const double middle = x((runFrom + runTo) / 2);
    EXPECT_TRUE(std::any_of(picture.Gaps.begin(), picture.Gaps.end(), [middle](const QRectF& gap) {
        return gap.left() < middle && gap.right() > middle;
    }));
    for (const QPolygonF& line : picture.Quality)
        for (qsizetype i = 1; i < line.size(); ++i)
            EXPECT_FALSE(line[i - 1].x() < middle && line[i].x() > middle);
    // The hop off channel 5, where it happened.
    ASSERT_FALSE(picture.Hops.empty());
    EXPECT_TRUE(picture.Hops.front().second.startsWith(QStringLiteral("5\u2192")));
    EXPECT_NEAR(picture.Hops.front().first, x(Window->SurveyLog.Hops().front().Ms), 1.0);
    chart->close();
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
