// The spectrum analyzer tab: energy scans of every channel, one after the other until Stop,
// the last 20 kept in the chart, or their average, peak hold or waterfall (the chart's context
// menu); the link quality over time (Ctrl+Shift+L) and the service report (Ctrl+Shift+R), both
// also from that menu; and the channel survey, which no control calls.
#include "QorKivLight.h"

#include "ChannelSurvey.h"
#include "LinkChart.h"
#include "ServiceReport.h"
#include "SiteSurvey.h"
#include "Texts.h"
#include "WaterfallView.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QChartView>
#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QKeySequence>
#include <QLineSeries>
#include <QList>
#include <QMenu>
#include <QPointF>
#include <QShortcut>
#include <QThread>
#include <QtCharts/QChart>

#include <algorithm>
#include <cstdint>

namespace {

// A screen shows no more than this many frames a second.
constexpr qint64 FrameIntervalMinNs = 1'000'000'000 / 60;
// Frames take at most about this share of the time (1/40): a frame (the series brought up to
// date and the whole chart repainted) costs more than a scan, and the scans must not wait for
// the drawing.
constexpr qint64 FrameCostFactor = 40;
// Even on a slow machine the chart moves a few times a second.
constexpr qint64 FrameIntervalMaxNs = 1'000'000'000 / 5;

// One scan as the chart draws it: a bar per channel, joined along the zero line.
template <typename TValues> QList<QPointF> ScanPoints(const TValues& values) {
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

// The average or peak hold of every channel over the run.
std::array<double, ChannelCount> SummaryValues(const TScanStatistics& statistics, bool peak) {
    std::array<double, ChannelCount> values{};
    for (int i = 0; i < ChannelCount; ++i) {
        const TChannelStats s = statistics.Channel(i);
        values[static_cast<std::size_t>(i)] = peak ? s.Max : s.Mean;
    }
    return values;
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
        Interval = std::clamp((FrameCostNs + cost.nsecsElapsed()) * FrameCostFactor,
                              FrameIntervalMinNs, FrameIntervalMaxNs);
    }

    bool FrameDue() const { return Clock.nsecsElapsed() >= Interval; }

    // `prepare` brings the shown view up to date; the next ProcessEvents paints it (`shown`, or
    // the chart when none). Both count as the frame's cost.
    template <typename TPrepare> void Frame(QWidget* shown, TPrepare prepare) {
        QElapsedTimer cost;
        cost.start();
        prepare();
        (shown != nullptr ? shown : View.viewport())->update();
        FrameCostNs = cost.nsecsElapsed();
        FramePending = true;
        Clock.restart();
    }

private:
    QChartView& View;
    QGraphicsView::ViewportUpdateMode Mode;
    QElapsedTimer Clock;
    qint64 Interval = FrameIntervalMinNs;
    qint64 FrameCostNs = 0;
    bool FramePending = false;
};

} // namespace

void TQorKivFormLight::ConnectSpectrumHandlers() {
    connect(ButtonScanEnergy, &QPushButton::clicked, this, [this] { ButtonScanEnergyClick(); });
    connect(ButtonStopEnergy, &QPushButton::clicked, this, [this] { ButtonAbortClick(); });
    SetUpChartViews();
}

void TQorKivFormLight::SetUpChartViews() {
    SurveyClock.start();
    SurveyLog.StartedEpochMs = QDateTime::currentMSecsSinceEpoch();

    // The summary bars share the chart, its axes and the bars' shape; hidden until chosen.
    QChart* chart = ChartScan->chart();
    SeriesSummary = new QLineSeries(chart);
    SeriesSummary->setObjectName(QStringLiteral("SeriesSummary"));
    QPen pen(Qt::darkBlue);
    pen.setWidth(10);
    SeriesSummary->setPen(pen);
    SeriesSummary->setPointsVisible(false);
    chart->addSeries(SeriesSummary);
    for (QAbstractAxis* axis : chart->axes())
        SeriesSummary->attachAxis(axis);
    SeriesSummary->setVisible(false);

    // The waterfall takes the chart's place when chosen.
    Waterfall = new TWaterfallView(ChartScan->parentWidget());
    Waterfall->setGeometry(ChartScan->geometry());
    Waterfall->hide();

    ChartMenu = new QMenu(this);
    ChartMenu->setObjectName(QStringLiteral("ChartMenu"));
    auto* views = new QActionGroup(ChartMenu);
    const std::pair<QAction**, TChartView> choices[] = {
        {&ActionLastScans, TChartView::LastScans},
        {&ActionAverage, TChartView::Average},
        {&ActionPeakHold, TChartView::PeakHold},
        {&ActionWaterfall, TChartView::Waterfall},
    };
    for (const auto& [action, view] : choices) {
        *action = ChartMenu->addAction(QString());
        (*action)->setCheckable(true);
        views->addAction(*action);
        connect(*action, &QAction::triggered, this, [this, view] { SetChartView(view); });
    }
    ActionLastScans->setChecked(true);
    ChartMenu->addSeparator();
    ActionLinkChart = ChartMenu->addAction(QString());
    ActionLinkChart->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_L));
    ActionLinkChart->setShortcutContext(Qt::WidgetShortcut);
    connect(ActionLinkChart, &QAction::triggered, this, [this] { ShowLinkChart(); });
    ChartMenu->addSeparator();
    ActionRecommended = ChartMenu->addAction(QString());
    ActionRecommended->setEnabled(false);
    for (QAction*& best : ActionBest) {
        best = ChartMenu->addAction(QString());
        best->setEnabled(false);
    }
    ActionPresent = ChartMenu->addAction(QString());
    ActionPresent->setEnabled(false);
    ChartMenu->addSeparator();
    ActionSaveReport = ChartMenu->addAction(QString());
    // Shown beside the item; the window's own shortcut below does the work.
    ActionSaveReport->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_R));
    ActionSaveReport->setShortcutContext(Qt::WidgetShortcut);
    connect(ActionSaveReport, &QAction::triggered, this, [this] { SaveServiceReportClick(); });

    for (QWidget* source : {static_cast<QWidget*>(ChartScan), static_cast<QWidget*>(Waterfall)}) {
        source->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(source, &QWidget::customContextMenuRequested, this,
                [this, source](const QPoint& position) { ShowChartMenu(source, position); });
    }
    auto* save = new QShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_R), this);
    connect(save, &QShortcut::activated, this, [this] { SaveServiceReportClick(); });
    auto* linkChart = new QShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_L), this);
    connect(linkChart, &QShortcut::activated, this, [this] { ShowLinkChart(); });
    LinkChart = new TLinkChart(
        this, SurveyLog, [this] { return SurveyClock.elapsed(); }, [this] { return Language; });

    SaveReportDialog = new QFileDialog(this);
    SaveReportDialog->setObjectName(QStringLiteral("SaveReportDialog"));
    SaveReportDialog->setAcceptMode(QFileDialog::AcceptSave);
    SaveReportDialog->setFileMode(QFileDialog::AnyFile);
    SaveReportDialog->setNameFilter(QStringLiteral("HTML (*.html *.htm)"));
    SaveReportDialog->setDefaultSuffix(QStringLiteral("html"));
}

void TQorKivFormLight::ShowChartMenu(QWidget* source, const QPoint& position) {
    ActionLastScans->setText(LoadText(TText::ChartViewLastScans));
    ActionAverage->setText(LoadText(TText::ChartViewAverage));
    ActionPeakHold->setText(LoadText(TText::ChartViewPeakHold));
    ActionWaterfall->setText(LoadText(TText::ChartViewWaterfall));
    ActionLinkChart->setText(LoadText(TText::LinkChartTitle));
    const TChannelAdvice advice = SurveyLog.Advice(SurveyClock.elapsed(), PairChannel());
    ActionRecommended->setText(RecommendationCaption(advice));
    ActionRecommended->setToolTip(QString::fromStdString(AdviceText(advice, Language)));
    for (std::size_t i = 0; i < ActionBest.size(); ++i) {
        ActionBest[i]->setVisible(i < advice.Best.size());
        if (i >= advice.Best.size()) continue;
        const std::int32_t channel = advice.Best[i];
        const TChannelStats figures = SurveyLog.Statistics().Channel(channel - ChannelFirst);
        ActionBest[i]->setText(
            LoadText(TText::ChartBestChannel)
                .arg(channel)
                .arg(100 * figures.BusyShare, 0, 'f', 1)
                .arg(advice.Load[static_cast<std::size_t>(channel - ChannelFirst)], 0, 'f', 1));
    }
    const int present = PairChannel();
    ActionPresent->setText(LoadText(TText::ChartPresentChannel) + QLatin1Char(' ') +
                           (present < 0 ? QStringLiteral("-") : QString::number(present)));
    ActionSaveReport->setText(LoadText(TText::ReportSave));
    // Not exec(): a menu of its own event loop would hold the analyzer up while it is open.
    ChartMenu->setToolTipsVisible(true);
    ChartMenu->popup(source->mapToGlobal(position));
}

QString TQorKivFormLight::RecommendationCaption(const TChannelAdvice& advice) const {
    switch (advice.Why) {
    case TNoAdvice::NoScans:
        return LoadText(TText::ChartNoRecommendation);
    case TNoAdvice::AllBusy:
        return LoadText(TText::ChartNoneBusy);
    case TNoAdvice::AllLeftForNoise:
        return LoadText(TText::ChartNoneLeft);
    case TNoAdvice::None:
        break;
    }
    if (advice.Keep) return LoadText(TText::ChartRecommendedKept).arg(advice.Recommended);
    return LoadText(TText::ChartRecommendedChannel) + QLatin1Char(' ') +
           QString::number(advice.Recommended);
}

void TQorKivFormLight::ShowLinkChart() {
    LinkChart->show();
    LinkChart->raise();
}

int TQorKivFormLight::PairChannel() const {
    // The dongle's panel value: what the window shows as the pair's channel.
    return DongleOpen() && Dongle->RemoteConnected() ? Dongle->Local.Channel : -1;
}

void TQorKivFormLight::SetChartView(TChartView view) {
    ChartViewShown = view;
    const std::pair<QAction*, TChartView> actions[] = {{ActionLastScans, TChartView::LastScans},
                                                       {ActionAverage, TChartView::Average},
                                                       {ActionPeakHold, TChartView::PeakHold},
                                                       {ActionWaterfall, TChartView::Waterfall}};
    for (const auto& [action, shown] : actions)
        action->setChecked(shown == view);
    const bool bars = view == TChartView::LastScans;
    for (QLineSeries* series : Series)
        series->setVisible(bars);
    SeriesSummary->setVisible(view == TChartView::Average || view == TChartView::PeakHold);
    const bool waterfall = view == TChartView::Waterfall;
    // The views that sum the run up say so above the bars; the others keep the chart untitled.
    if (view == TChartView::LastScans || waterfall) ChartScan->chart()->setTitle(QString());
    ChartScan->setVisible(!waterfall);
    Waterfall->setVisible(waterfall);
    FlushChart(false);
    (waterfall ? static_cast<QWidget*>(Waterfall) : ChartScan->viewport())->update();
}

void TQorKivFormLight::FlushChart(bool all) {
    if (all || ChartViewShown == TChartView::LastScans) {
        // One call per series that changed: its bars replaced as a whole.
        for (std::size_t i = 0; i < ChartScans.size(); ++i) {
            if (!ChartDirty[i]) continue;
            ChartDirty[i] = false;
            if (ChartScans[i])
                Series[i]->replace(ScanPoints(*ChartScans[i]));
            else
                Series[i]->clear();
        }
    }
    switch (ChartViewShown) {
    case TChartView::Average:
    case TChartView::PeakHold: {
        const bool peak = ChartViewShown == TChartView::PeakHold;
        const std::int64_t scans = SurveyLog.Statistics().Scans();
        ChartScan->chart()->setTitle(
            LoadText(peak ? TText::ChartTitlePeakHold : TText::ChartTitleAverage).arg(scans));
        if (scans == 0)
            SeriesSummary->clear();
        else
            SeriesSummary->replace(ScanPoints(SummaryValues(SurveyLog.Statistics(), peak)));
        break;
    }
    case TChartView::Waterfall:
        Waterfall->Update(SurveyLog);
        Waterfall->SetMarks(SurveyLog.Advice(SurveyClock.elapsed(), PairChannel()).Recommended,
                            PairChannel());
        Waterfall->SetTexts(LoadText(TText::PictureEnergyLegend), LoadText(TText::PictureHopLevel));
        break;
    case TChartView::LastScans:
        break;
    }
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
    ChartScans.fill(std::nullopt);
    ChartDirty.fill(false);
    SurveyLog.ClearScans();
    FlushChart(false);

    bool unplugged = false;
    {
        TFramePacer frames(*ChartScan);
        std::uint64_t k = 0;
        while (!AbortRequested()) {
            // Where a click on Stop is seen; the pass then still scans and draws once.
            frames.ProcessEvents();

            const std::size_t slot = k % Series.size();
            const TEnergyScan scan = RunEnergyScan(*Dongle);
            // Unplugged: the analyzer stops rather than fail scan after scan.
            if (!scan.Ok && DongleLineGone()) {
                unplugged = true;
                break;
            }
            RecordEnergyScan(SurveyLog, scan, SurveyClock.elapsed());
            // The scan is kept; the chart takes it when a frame is due, so a scan costs no
            // series update, geometry or layout of its own.
            ChartDirty[slot] = true;
            if (scan.Ok) {
                elapsed = scan.ElapsedMs;
                ChartScans[slot] = scan.Values;
            } else {
                ChartScans[slot].reset();
                // A failed scan may not have waited on the line at all (a dongle that is gone):
                // give the rest of the time slice away rather than spin. A pass with a reply has
                // waited for it, and yielding then would only let other programs slow the scans.
                QThread::yieldCurrentThread();
            }
            ++k;
            // The label is part of the frame: it cannot be seen change more often. The first
            // scan of a run shows at once.
            if (k == 1 || frames.FrameDue())
                frames.Frame(ChartViewShown == TChartView::Waterfall ? Waterfall : nullptr, [&] {
                    FlushChart(false);
                    LabelScanTime->setText(QStringLiteral("Time: %1").arg(elapsed));
                });
            if (AnalyzerPassHook) AnalyzerPassHook(k);
        }
        FlushChart(true);
        LabelScanTime->setText(QStringLiteral("Time: %1").arg(elapsed));
    }

    ButtonScanEnergy->setEnabled(true);
    ButtonStopEnergy->hide();
    LabelScanTime->hide();
    if (unplugged && DongleWentAway())
        // Once the analyzer has let the dongle go: a box of its own loop must not hold it.
        QMetaObject::invokeMethod(
            this, [this] { ShowMessage(TMessage::Failure(TText::AnalyzerStoppedUnplugged)); },
            Qt::QueuedConnection);
}

void TQorKivFormLight::SaveServiceReportClick() {
    // A modal dialog opened from inside a run's event processing would hold the run up.
    if (!DongleClaimable() || !Dongle) return;
    SaveReportDialog->setWindowTitle(LoadText(TText::ReportSave));
    SaveReportDialog->selectFile(
        QStringLiteral("service-report-%1.html")
            .arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmm"))));
    if (SaveReportDialog->exec() != QDialog::Accepted) return;
    const QStringList files = SaveReportDialog->selectedFiles();
    if (files.isEmpty()) return;
    const TServiceReport report =
        CollectServiceReport("qorkiv", *Dongle, SurveyLog, SurveyClock.elapsed(), Language);
    std::string error;
    if (!SaveServiceReport(report, QFile::encodeName(files.first()).toStdString(), &error))
        ShowMessage(LoadText(TText::ReportWriteFailed) + QLatin1Char(' ') + files.first() +
                        QStringLiteral(" (") + QString::fromLocal8Bit(error) + QStringLiteral(")."),
                    QMessageBox::Critical);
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
