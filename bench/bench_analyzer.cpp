// The spectrum analyzer with its chart drawn (offscreen), and with its waterfall shown, against
// bare energy scans, all against the simulator with its line paced both ways at 115200 bit/s,
// in the same run. Drawing must not be what limits the analyzer: prints scans per second of
// each and their ratios to bare scans (target >= 0.95 for both views), how often the view was
// repainted, and the bare scans against what the line and the dongle allow.
#if __has_include("QorKivLight.h")

#include "BenchReport.h"
#include "PtyPeer.h"
#include "QorKivLight.h"
#include "WaterfallView.h"
#include "World.h"

#include <QApplication>
#include <QChartView>
#include <QEvent>
#include <QTest>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <time.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr int ScansPerRound = 300;
constexpr int Rounds = 5; // both kinds alternate, so a slow moment of the machine hits both
constexpr double Target = 0.95;

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

// Counts the chart's repaints.
class PaintCounter : public QObject {
public:
    int Paints = 0;

protected:
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Paint) ++Paints;
        return false;
    }
};

// CPU time of this (the window's) thread, in seconds.
double ThreadSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

struct Round {
    double ScansPerSecond = 0;
    double CpuMsPerScan = 0;
};

Round Bare(TQorKiv& dongle) {
    std::uint8_t values[16] = {};
    const double cpu = ThreadSeconds();
    const auto start = Clock::now();
    for (int i = 0; i < ScansPerRound; ++i)
        dongle.ScanEnergy(values, 16);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    return {ScansPerRound / seconds, (ThreadSeconds() - cpu) * 1000 / ScansPerRound};
}

Round Analyzer(TQorKivFormLight& window, TQorKivFormLight::TChartView view) {
    window.SetChartView(view);
    // Stop is clicked after the last pass; the loop then ends without another scan.
    window.AnalyzerPassHook = [&window](std::uint64_t passes) {
        if (passes == ScansPerRound) QTest::mouseClick(window.ButtonStopEnergy, Qt::LeftButton);
    };
    const double cpu = ThreadSeconds();
    const auto start = Clock::now();
    QTest::mouseClick(window.ButtonScanEnergy, Qt::LeftButton);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    window.AnalyzerPassHook = nullptr;
    return {ScansPerRound / seconds, (ThreadSeconds() - cpu) * 1000 / ScansPerRound};
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QORKIV_REAL_PORTS", "0");
    QApplication app(argc, argv);

    qortest::TempRegistry registry;
    qorsim::Scenario scenario = qorsim::World::defaultScenario();
    scenario.paced = true; // the dongle's line at its real 115200 bit/s
    scenario.roving.enabled = false;
    qorsim::World world(scenario);
    std::string error;
    if (!world.start(registry.dir(), &error)) {
        std::fprintf(stderr, "simulator: %s\n", error.c_str());
        return 1;
    }

    TQorKivFormLight window(nullptr, [](const QString&, QMessageBox::Icon) {});
    window.show();
    if (!QTest::qWaitForWindowExposed(&window) || !window.Dongle->IsOpen()) {
        std::fprintf(stderr, "the window did not open the simulated dongle\n");
        return 1;
    }
    window.PageControl->setCurrentWidget(window.TabTest);
    PaintCounter paints, waterfallPaints;
    window.ChartScan->viewport()->installEventFilter(&paints);
    window.Waterfall->installEventFilter(&waterfallPaints);
    QTest::qWait(50);

    using TView = TQorKivFormLight::TChartView;
    // Warm-up: fonts, chart geometry, the line.
    Bare(*window.Dongle);
    Analyzer(window, TView::Waterfall);
    Analyzer(window, TView::LastScans);

    std::vector<double> bare, drawn, falls, bareCpu, drawnCpu, fallCpu;
    double drawnSeconds = 0, fallSeconds = 0;
    int chartPaints = 0, fallPaints = 0;
    for (int round = 0; round < Rounds; ++round) {
        const Round b = Bare(*window.Dongle);
        int before = paints.Paints;
        const Round d = Analyzer(window, TView::LastScans);
        chartPaints += paints.Paints - before;
        before = waterfallPaints.Paints;
        const Round w = Analyzer(window, TView::Waterfall);
        fallPaints += waterfallPaints.Paints - before;
        bare.push_back(b.ScansPerSecond);
        bareCpu.push_back(b.CpuMsPerScan);
        drawn.push_back(d.ScansPerSecond);
        drawnCpu.push_back(d.CpuMsPerScan);
        falls.push_back(w.ScansPerSecond);
        fallCpu.push_back(w.CpuMsPerScan);
        drawnSeconds += ScansPerRound / d.ScansPerSecond;
        fallSeconds += ScansPerRound / w.ScansPerSecond;
    }
    window.SetChartView(TView::LastScans);

    const double bareRate = Median(bare);
    const double drawnRate = Median(drawn);
    const double fallRate = Median(falls);
    std::printf("analyzer: %d scans x %d rounds at 115200 bit/s (paced), drawn offscreen\n",
                ScansPerRound, Rounds);
    std::printf("  bare ScanEnergy:         %8.1f scans/s, %.3f ms CPU per scan\n", bareRate,
                Median(bareCpu));
    std::printf("  analyzer with chart:     %8.1f scans/s, %.3f ms CPU per scan, %.1f repaints/s\n",
                drawnRate, Median(drawnCpu), chartPaints / drawnSeconds);
    std::printf("  analyzer with waterfall: %8.1f scans/s, %.3f ms CPU per scan, %.1f repaints/s\n",
                fallRate, Median(fallCpu), fallPaints / fallSeconds);
    std::printf("  ratios: chart %.3f, waterfall %.3f (target >= %.2f)\n", drawnRate / bareRate,
                fallRate / bareRate, Target);
    // F0 03 29 00 out, 'd', length and 16 channel bytes back, and the dongle's scan time.
    const double lineLimit =
        1.0 / (bench::WireSeconds(4 + 2 + 16, 115200) + world.timing().scanMs / 1000);
    bench::Row("analyzer with chart / bare scans", bench::Format("%.1f /s", drawnRate),
               bench::Format("%.1f /s bare scans", bareRate), drawnRate / bareRate,
               bench::Goal::AtLeast, Target);
    bench::Row("analyzer with waterfall / bare scans", bench::Format("%.1f /s", fallRate),
               bench::Format("%.1f /s bare scans", bareRate), fallRate / bareRate,
               bench::Goal::AtLeast, Target);
    bench::Row("analyzer waterfall against chart", bench::Format("%.1f /s", fallRate),
               bench::Format("%.1f /s with chart", drawnRate), fallRate / drawnRate);
    bench::Row("analyzer bare scans against the wire", bench::Format("%.1f /s", bareRate),
               bench::Format("%.1f /s wire + scan", lineLimit), bareRate / lineLimit);
    return 0;
}

#else

#include <cstdio>

// Built without the window library: nothing to measure.
int main() {
    std::puts("analyzer: not measured (the benchmark needs the window library)");
    return 0;
}

#endif
