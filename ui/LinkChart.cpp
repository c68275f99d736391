/*
 * Draws a chart of the survey log's link samples over a recent window of time. Layout turns the
 * samples and hops into plain geometry: line pieces, grey gap bands, hop marks and a value top
 * rounded up. paintEvent then paints that geometry with grid lines, time labels and a legend. The
 * window ends at Now() and reaches back to the first sample, clamped between SpanMinMs and SpanMs.
 * Texts follow the Language callback on every paint, and a timer runs only while the chart is
 * shown so the time axis keeps moving without new samples.
 */
#include "LinkChart.h"

#include "Texts.h"

#include <QPainter>
#include <QTimer>

#include <algorithm>
#include <chrono>

namespace {

// The left margin holds the value labels, the top one the legend and the bottom one the time
// labels.
constexpr int MarginLeft = 36, MarginRight = 12, MarginTop = 40, MarginBottom = 24;
constexpr int ValueStep = 10;
constexpr int TopMin = 60;
// Past this many hops in sight their channels are left out: the labels would cover each other.
constexpr std::size_t HopLabelsMax = 12;
// Interval between repaints of the moving time axis.
constexpr std::chrono::milliseconds AxisTick{1000};
const QColor QualityColour(0x1F, 0x5F, 0xD0);
const QColor EnergyColour(0x90, 0x90, 0x90);
const QColor HopColour(0xE0, 0x60, 0x00);
const QColor GapColour(0xEC, 0xEC, 0xEC);

} // namespace

TLinkChart::TLinkChart(QWidget* parent, const TSurveyLog& log, std::function<std::int64_t()> now,
                       std::function<int()> language)
    : QWidget(parent, Qt::Tool), Log(log), Now(std::move(now)), Language(std::move(language)),
      Clock(new QTimer(this)) {
    setObjectName(QStringLiteral("LinkChart"));
    // This is acceptable because paintEvent fills the whole rect before drawing anything else.
    setAttribute(Qt::WA_OpaquePaintEvent);
    resize(600, 280);
    setMinimumSize(360, 180);
    Clock->setInterval(AxisTick);
    // update only schedules a repaint, so each tick costs at most one paint.
    connect(Clock, &QTimer::timeout, this, qOverload<>(&QWidget::update));
}

QRectF TLinkChart::PlotRect() const {
    return QRectF(rect()).adjusted(MarginLeft, MarginTop, -MarginRight, -MarginBottom);
}

TLinkChart::TPicture TLinkChart::Layout(const QRectF& plot, std::int64_t nowMs) const {
    TPicture picture;
    const std::vector<TLinkSample>& samples = Log.LinkSamples();
    const std::int64_t since = samples.empty() ? nowMs : samples.front().Ms;
    // Example: a first sample 30 s ago gives a 30 s span if that lies between SpanMinMs and
    // SpanMs; with no samples, since equals nowMs and the span is SpanMinMs.
    const std::int64_t span = std::clamp(nowMs - since, SpanMinMs, SpanMs);
    const std::int64_t from = nowMs - span;
    picture.FromMs = from;
    picture.ToMs = nowMs;
    // lower_bound relies on samples being sorted by Ms; first is the oldest sample inside the
    // window.
    const auto first =
        std::lower_bound(samples.begin(), samples.end(), from,
                         [](const TLinkSample& s, std::int64_t ms) { return s.Ms < ms; });
    for (auto it = first; it != samples.end(); ++it)
        picture.Top = std::max({picture.Top, it->Quality, it->Energy});
    // Rounds up to a multiple of ValueStep: 47 becomes 50, and 50 stays 50.
    picture.Top = (picture.Top + ValueStep - 1) / ValueStep * ValueStep;
    // Times before the window or after now are pinned to the plot's edges.
    auto x = [&](std::int64_t ms) {
        return plot.left() +
               std::clamp(static_cast<double>(ms - from) / span, 0.0, 1.0) * plot.width();
    };
    // Values above Top or below zero are pinned to the plot's top or bottom.
    auto y = [&](double v) {
        return plot.bottom() -
               std::clamp(v, 0.0, double(picture.Top)) * plot.height() / picture.Top;
    };
    auto gap = [&](double x0, double x1) {
        if (x1 > x0) picture.Gaps.emplace_back(x0, plot.top(), x1 - x0, plot.height());
    };

    // Before the first sample in sight: measured only if it joins the one before it.
    if (first == samples.end())
        gap(plot.left(), x(nowMs));
    else if (first == samples.begin() || !LinkJoined(*(first - 1), *first))
        gap(plot.left(), x(first->Ms));
    // A sample that does not join the one before leaves a gap band between them; energy needs an
    // answer, and quality also needs a connection.
    for (auto it = first; it != samples.end(); ++it) {
        const bool joined = it != samples.begin() && LinkJoined(*(it - 1), *it);
        if (it != first && !joined) gap(x((it - 1)->Ms), x(it->Ms));
        if (!it->Answered) continue;
        const QPointF energy(x(it->Ms), y(it->Energy));
        // The first sample in sight starts a new piece even when joined, because its predecessor
        // lies outside the window and is not drawn.
        if (!joined || it == first || picture.Energy.empty())
            picture.Energy.push_back({energy});
        else
            picture.Energy.back() << energy;
        if (!it->Connected) continue;
        const QPointF quality(x(it->Ms), y(it->Quality));
        // Quality breaks by its own rule, so the quality line can break where the energy line goes
        // on.
        const bool qualityJoined = it != first && QualityJoined(*(it - 1), *it);
        if (!qualityJoined || picture.Quality.empty())
            picture.Quality.push_back({quality});
        else
            picture.Quality.back() << quality;
    }
    // After the last tick: nothing since, once the status timer has been quiet for a while.
    if (!samples.empty() && nowMs - samples.back().Ms > LinkGapMs)
        gap(x(std::max(samples.back().Ms, from)), x(nowMs));

    // Counted first so that either every hop in sight is labelled or none is.
    std::size_t inSight = 0;
    for (const THopEvent& hop : Log.Hops())
        inSight += hop.Ms >= from ? 1 : 0;
    for (const THopEvent& hop : Log.Hops())
        if (hop.Ms >= from)
            picture.Hops.emplace_back(
                x(hop.Ms), inSight <= HopLabelsMax ? QString("%1\u2192%2").arg(hop.From).arg(hop.To)
                                                   : QString());
    return picture;
}

void TLinkChart::paintEvent(QPaintEvent*) {
    // Read once per paint so that the title, the word for now and the legend all use the same
    // language.
    const int language = Language();
    const QString title = LoadText(TText::LinkChartTitle, language);
    // Compared first so that the title is set only when the language changes.
    if (windowTitle() != title) setWindowTitle(title);

    QPainter painter(this);
    painter.fillRect(rect(), palette().window());
    const QRectF plot = PlotRect();
    const std::int64_t now = Now();
    const TPicture picture = Layout(plot, now);
    painter.fillRect(plot, Qt::white);
    for (const QRectF& gap : picture.Gaps)
        painter.fillRect(gap, GapColour);

    const QFontMetrics metrics(font());
    painter.setPen(QColor(0xDD, 0xDD, 0xDD));
    for (int v = 0; v <= picture.Top; v += ValueStep) {
        // Same mapping as Layout's y, without clamping, since v never exceeds Top.
        const double yv = plot.bottom() - v * plot.height() / picture.Top;
        painter.setPen(QColor(0xDD, 0xDD, 0xDD));
        painter.drawLine(QPointF(plot.left(), yv), QPointF(plot.right(), yv));
        painter.setPen(palette().windowText().color());
        painter.drawText(QRectF(0, yv - metrics.height() / 2.0, plot.left() - 4, metrics.height()),
                         Qt::AlignRight | Qt::AlignVCenter, QString::number(v));
    }
    // Marks counted back from now, a few of them whatever the span.
    const std::int64_t span = picture.ToMs - picture.FromMs;
    // A 45 s span gets a mark every 10 s: now, -0:10, -0:20, -0:30 and -0:40.
    const std::int64_t step = span <= 20'000    ? 5'000
                              : span <= 60'000  ? 10'000
                              : span <= 180'000 ? 30'000
                                                : 60'000;
    for (std::int64_t back = 0; back <= span; back += step) {
        // Marks are placed from the right edge leftwards, so one always falls at now.
        const double xv = plot.right() - static_cast<double>(back) * plot.width() / span;
        const QString label = back == 0 ? LoadText(TText::WordNow, language)
                                        : QString("-%1:%2")
                                              .arg(back / 60'000)
                                              .arg(back / 1000 % 60, 2, 10, QLatin1Char('0'));
        const int width = metrics.horizontalAdvance(label);
        // Clamped so that labels near either edge stay inside the widget.
        const double left = std::clamp(xv - width / 2.0, 0.0, double(this->width() - width));
        painter.drawText(QPointF(left, plot.bottom() + metrics.ascent() + 4), label);
    }

    painter.setRenderHint(QPainter::Antialiasing);
    QPen hopPen(HopColour);
    hopPen.setStyle(Qt::DashLine);
    for (const auto& [xv, label] : picture.Hops) {
        painter.setPen(hopPen);
        painter.drawLine(QPointF(xv, plot.top()), QPointF(xv, plot.bottom()));
        painter.setPen(HopColour);
        if (!label.isEmpty())
            painter.drawText(QPointF(xv + 2, plot.top() + metrics.ascent()), label);
    }
    painter.setPen(QPen(EnergyColour, 1));
    for (const QPolygonF& line : picture.Energy)
        line.size() == 1 ? painter.drawPoint(line.front()) : painter.drawPolyline(line);
    painter.setPen(QPen(QualityColour, 2));
    for (const QPolygonF& line : picture.Quality)
        line.size() == 1 ? painter.drawPoint(line.front()) : painter.drawPolyline(line);
    // Antialiasing is turned off again before the frame and the legend are drawn.
    painter.setRenderHint(QPainter::Antialiasing, false);

    painter.setPen(palette().windowText().color());
    painter.drawRect(plot);
    painter.drawText(QRectF(MarginLeft, 2, width() - MarginLeft - MarginRight, MarginTop - 4),
                     Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap,
                     LoadText(TText::PictureLinkLegend, language));
}

void TLinkChart::showEvent(QShowEvent*) {
    // The timer runs only while the chart is shown, so a hidden chart does no repaints.
    Clock->start();
}

void TLinkChart::hideEvent(QHideEvent*) {
    Clock->stop();
}
