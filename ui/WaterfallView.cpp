#include "WaterfallView.h"

#include "EnergyPalette.h"

#include <QPainter>

#include <algorithm>

namespace {

constexpr int RowCapacity = static_cast<int>(TSurveyLog::WaterfallRowsMax);
constexpr int AxisHeight = 22; // channel numbers and marks under the picture
constexpr int TimeAxisWidth = 40;
constexpr int LegendWidth = 64; // the colour bar, its values and the hop level
constexpr int Margin = 10;
constexpr int TimeLabels = 4; // between the oldest and the newest row
const QColor Empty(EnergyColour(0));
// Green marks the recommended channel and nothing else in the window's pictures.
const QColor RecommendedMark(0xC8, 0xF0, 0xC0);
const QColor PresentMark(0xE0, 0xE0, 0xE0);

// The time since the run's first scan: tenths of a second while the run is short, minutes and
// seconds once it is long.
QString Elapsed(std::int64_t ms, std::int64_t span) {
    ms = std::max<std::int64_t>(ms, 0);
    if (span < 60'000) return QString::number(ms / 1000.0, 'f', 1) + QStringLiteral(" s");
    const std::int64_t s = ms / 1000;
    return QString("%1:%2").arg(s / 60).arg(s % 60, 2, 10, QLatin1Char('0'));
}

} // namespace

TWaterfallView::TWaterfallView(QWidget* parent)
    : QWidget(parent), Picture(ChannelCount, RowCapacity, QImage::Format_RGB32) {
    setObjectName(QStringLiteral("Waterfall"));
    setAttribute(Qt::WA_OpaquePaintEvent);
    Picture.fill(Empty);
}

void TWaterfallView::Update(const TSurveyLog& log) {
    const std::vector<TWaterfallRow>& rows = log.Waterfall();
    HopValue = ScanHopValue(log.Statistics().HopThreshold());
    // Rows merged or a new run: every row again. Otherwise only the last row seen may have taken
    // more scans since.
    const int from = log.WaterfallRevision() != Revision ? 0 : std::max(Filled - 1, 0);
    Revision = log.WaterfallRevision();
    Filled = std::min(static_cast<int>(rows.size()), RowCapacity);
    RowMs.resize(static_cast<std::size_t>(Filled));
    for (int r = from; r < Filled; ++r) {
        const TWaterfallRow& row = rows[static_cast<std::size_t>(r)];
        auto* line = reinterpret_cast<QRgb*>(Picture.scanLine(r));
        for (int i = 0; i < ChannelCount; ++i)
            line[i] = 0xFF000000u | EnergyColour(row.Values[static_cast<std::size_t>(i)]);
        RowMs[static_cast<std::size_t>(r)] = row.Ms;
    }
    LastMs = rows.empty() ? 0 : rows.back().LastMs;
}

void TWaterfallView::SetMarks(int recommended, int present) {
    Recommended = recommended;
    Present = present;
}

void TWaterfallView::SetTexts(const QString& energy, const QString& hopLevel) {
    EnergyText = energy;
    HopText = hopLevel;
}

QRgb TWaterfallView::ColourAt(int age, int channel) const {
    return Picture.pixel(channel, Filled - 1 - age);
}

QRect TWaterfallView::PictureRect() const {
    return rect().adjusted(Margin + TimeAxisWidth, Margin, -Margin - LegendWidth,
                           -Margin - AxisHeight);
}

void TWaterfallView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), palette().window());
    const QRect target = PictureRect();
    painter.fillRect(target, Empty);
    if (Filled > 0) {
        // The rows fill the height, newest at the top: the picture is drawn upside down.
        painter.save();
        painter.translate(target.left(), target.top() + target.height());
        painter.scale(1, -1);
        painter.drawImage(QRectF(0, 0, target.width(), target.height()), Picture,
                          QRectF(0, 0, ChannelCount, Filled));
        painter.restore();
    }
    const double column = static_cast<double>(target.width()) / ChannelCount;
    painter.setPen(palette().windowText().color());
    for (int i = 0; i < ChannelCount; ++i) {
        const QRectF cell(target.left() + i * column, target.bottom() + 2, column, AxisHeight - 4);
        const int channel = ChannelFirst + i;
        if (channel == Recommended || channel == Present) {
            QFont bold = painter.font();
            bold.setBold(true);
            painter.setFont(bold);
            painter.fillRect(cell, channel == Recommended ? RecommendedMark : PresentMark);
        }
        painter.drawText(cell, Qt::AlignCenter, QString::number(channel));
        painter.setFont(font());
    }
    painter.drawRect(target.adjusted(0, 0, -1, -1));
    DrawTimeAxis(painter, target);
    DrawLegend(painter, target);
}

void TWaterfallView::DrawTimeAxis(QPainter& painter, const QRect& target) const {
    if (Filled == 0) return;
    const std::int64_t first = RowMs.front();
    const QFontMetrics metrics(font());
    for (int k = 0; k <= TimeLabels; ++k) {
        // k = 0 at the top: the newest scan; the last at the bottom: the first.
        const double y = target.top() + target.height() * k / static_cast<double>(TimeLabels);
        const int row = std::clamp(Filled - 1 - static_cast<int>(k / double(TimeLabels) * Filled),
                                   0, Filled - 1);
        const std::int64_t ms = k == 0 ? LastMs : RowMs[static_cast<std::size_t>(row)];
        painter.drawLine(QPointF(target.left() - 4, y), QPointF(target.left(), y));
        const QRectF label(target.left() - TimeAxisWidth, y - metrics.height() / 2.0,
                           TimeAxisWidth - 6, metrics.height());
        painter.drawText(label, Qt::AlignRight | Qt::AlignVCenter,
                         Elapsed(ms - first, LastMs - first));
    }
}

void TWaterfallView::DrawLegend(QPainter& painter, const QRect& target) const {
    // A bar of every value's colour, the loudest at the top, beside the picture.
    const QRect bar(target.right() + 10, target.top(), 12, target.height());
    auto yOf = [&bar](double value) {
        return bar.bottom() + 1 - (value + 0.5) * bar.height() / (EnergyPaletteTop + 1);
    };
    const double step = static_cast<double>(bar.height()) / (EnergyPaletteTop + 1);
    for (int v = 0; v <= EnergyPaletteTop; ++v)
        painter.fillRect(QRectF(bar.left(), yOf(v) - step / 2, bar.width(), step + 0.5),
                         QColor(EnergyColour(v)));
    painter.setPen(palette().windowText().color());
    const QFontMetrics metrics(font());
    for (int v = 0; v <= EnergyPaletteTop; v += 10)
        painter.drawText(QPointF(bar.right() + 4, yOf(v) + metrics.ascent() / 2.0),
                         QString::number(v));
    if (HopValue >= 0 && HopValue <= EnergyPaletteTop) {
        QPen hop(QColor(0xE0, 0x60, 0x00));
        hop.setWidth(2);
        painter.setPen(hop);
        painter.drawLine(QPointF(bar.left() - 3, yOf(HopValue)),
                         QPointF(bar.right() + 3, yOf(HopValue)));
    }
    // The legend's title, and the hop level's name in the hop mark's colour, up the side.
    painter.setPen(palette().windowText().color());
    painter.save();
    painter.translate(bar.right() + 26, target.bottom());
    painter.rotate(-90);
    const QRectF line(0, 0, target.height(), metrics.height() + 2);
    painter.drawText(line, Qt::AlignLeft | Qt::AlignVCenter, EnergyText);
    painter.setPen(QColor(0xE0, 0x60, 0x00));
    painter.drawText(
        line.adjusted(metrics.horizontalAdvance(EnergyText + QStringLiteral("  ")), 0, 0, 0),
        Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("\u2014 ") + HopText);
    painter.restore();
}
