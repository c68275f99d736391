// The spectrum analyzer tab: energy scans of every channel, one after the other until Stop,
// the last 20 kept in the chart; and the channel survey, which no control calls.
#include "QorKivLight.h"

#include "ChannelSurvey.h"

#include <QApplication>
#include <QChartView>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLineSeries>
#include <QList>
#include <QPointF>
#include <QThread>

#include <algorithm>
#include <cstdint>

namespace {

// A screen shows no more than this many frames a second.
constexpr qint64 FrameIntervalMinNs = 1'000'000'000 / 60;
// Frames take at most about this share of the time (1/20): a repaint of the whole chart costs
// more than a scan, and the scans must not wait for the drawing.
constexpr qint64 FrameCostFactor = 20;
// Even on a slow machine the chart moves a few times a second.
constexpr qint64 FrameIntervalMaxNs = 1'000'000'000 / 5;

// One scan as the chart draws it: a bar per channel, joined along the zero line.
QList<QPointF> ScanPoints(const std::array<std::uint8_t, ChannelCount>& values) {
    QList<QPointF> points;
    points.reserve(3 * ChannelCount);
    for (int i = 0; i < ChannelCount; ++i) {
        const int channel = ChannelFirst + i;
        points.append(QPointF(channel, 0));
        points.append(QPointF(channel, values[static_cast<std::size_t>(i)]));
        points.append(QPointF(channel, 0));
    }
    return points;
}

// While the analyzer runs, the series change on every scan but the chart view repaints only
// when a frame is due: no more often than a screen shows, and less often when a frame costs so
// much that drawing would slow the scans down.
class TFramePacer {
public:
    explicit TFramePacer(QChartView& view) : View(view), Mode(view.viewportUpdateMode()) {
        View.setViewportUpdateMode(QGraphicsView::NoViewportUpdate);
        Clock.start();
    }
    ~TFramePacer() {
        View.setViewportUpdateMode(Mode);
        View.viewport()->update();
    }
    TFramePacer(const TFramePacer&) = delete;
    TFramePacer& operator=(const TFramePacer&) = delete;

    // Handles the waiting window messages, the frame asked for among them.
    void ProcessEvents() {
        QElapsedTimer cost;
        cost.start();
        QCoreApplication::processEvents();
        if (!FramePending) return;
        FramePending = false;
        Interval = std::clamp(cost.nsecsElapsed() * FrameCostFactor, FrameIntervalMinNs,
                              FrameIntervalMaxNs);
    }

    bool FrameDue() const { return Clock.nsecsElapsed() >= Interval; }

    // The next ProcessEvents paints it.
    void RequestFrame() {
        View.viewport()->update();
        FramePending = true;
        Clock.restart();
    }

private:
    QChartView& View;
    QGraphicsView::ViewportUpdateMode Mode;
    QElapsedTimer Clock;
    qint64 Interval = FrameIntervalMinNs;
    bool FramePending = false;
};

class TWaitCursor {
public:
    TWaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~TWaitCursor() { QApplication::restoreOverrideCursor(); }
    TWaitCursor(const TWaitCursor&) = delete;
    TWaitCursor& operator=(const TWaitCursor&) = delete;
};

} // namespace

void TQorKivFormLight::ConnectSpectrumHandlers() {
    connect(ButtonScanEnergy, &QPushButton::clicked, this, [this] { ButtonScanEnergyClick(); });
    connect(ButtonStopEnergy, &QPushButton::clicked, this, [this] { ButtonAbortClick(); });
}

void TQorKivFormLight::ButtonScanEnergyClick() {
    const TDongleClaim claim(*this, TRunState::Analyzing);
    if (!claim) return;
    ButtonScanEnergy->setEnabled(false);
    ButtonStopEnergy->show();
    // No scan has been timed yet in this run.
    std::int64_t elapsed = 0;
    LabelScanTime->setText(QStringLiteral("Time: %1").arg(elapsed));
    LabelScanTime->show();
    for (QLineSeries* series : Series)
        series->clear();

    {
        TFramePacer frames(*ChartScan);
        std::uint64_t k = 0;
        while (!AbortRequested()) {
            // Where a click on Stop is seen; the pass then still scans and draws once.
            frames.ProcessEvents();

            QLineSeries* series = Series[k % Series.size()];
            const TEnergyScan scan = RunEnergyScan(*Dongle);
            if (scan.Ok) {
                elapsed = scan.ElapsedMs;
                series->replace(ScanPoints(scan.Values));
            } else {
                series->clear();
                // A failed scan may not have waited on the line at all (a dongle that is gone):
                // give the rest of the time slice away rather than spin. A pass with a reply has
                // waited for it, and yielding then would only let other programs slow the scans.
                QThread::yieldCurrentThread();
            }
            ++k;
            // The label is part of the frame: it cannot be seen change more often.
            if (frames.FrameDue()) {
                LabelScanTime->setText(QStringLiteral("Time: %1").arg(elapsed));
                frames.RequestFrame();
            }
            if (AnalyzerPassHook) AnalyzerPassHook(k);
        }
        LabelScanTime->setText(QStringLiteral("Time: %1").arg(elapsed));
    }

    ButtonScanEnergy->setEnabled(true);
    ButtonStopEnergy->hide();
    LabelScanTime->hide();
}

void TQorKivFormLight::ButtonScanChannelClick() {
    const TDongleClaim claim(*this, TRunState::Handling);
    if (!claim) return;
    TChannelSurvey survey;
    {
        TWaitCursor wait;
        survey = RunChannelSurvey(*Dongle);
    }
    QString text = QStringLiteral("Delta signal: ");
    for (int i = 0; i < ChannelCount; ++i)
        text += QStringLiteral("\nChannel %1: %2")
                    .arg(ChannelFirst + i)
                    .arg(survey.Delta[static_cast<std::size_t>(i)]);
    ShowMessage(text, QMessageBox::Information);
}
