#include "WaterfallView.h"

#include "EnergyPalette.h"

#include <QPainter>

namespace {

constexpr int RowCount = static_cast<int>(TSurveyLog::WaterfallRows);
constexpr int AxisHeight = 22; // channel numbers and marks under the picture
constexpr int Margin = 15;
const QColor Empty(0x00, 0x00, 0x3C);

} // namespace

TWaterfallView::TWaterfallView(QWidget* parent)
    : QWidget(parent), Picture(ChannelCount, RowCount, QImage::Format_RGB32) {
    setObjectName(QStringLiteral("Waterfall"));
    setAttribute(Qt::WA_OpaquePaintEvent);
    Clear();
}

void TWaterfallView::Clear() {
    Picture.fill(Empty);
    Newest = 0;
    Filled = 0;
}

void TWaterfallView::AddRow(const TScanValues& values) {
    Newest = (Newest + RowCount - 1) % RowCount;
    auto* line = reinterpret_cast<QRgb*>(Picture.scanLine(Newest));
    for (int i = 0; i < ChannelCount; ++i)
        line[i] = 0xFF000000u | EnergyColour(values[static_cast<std::size_t>(i)]);
    Filled = std::min(Filled + 1, RowCount);
}

void TWaterfallView::SetMarks(int recommended, int present) {
    Recommended = recommended;
    Present = present;
}

QRgb TWaterfallView::ColourAt(int age, int channel) const {
    return Picture.pixel(channel, (Newest + age) % RowCount);
}

QRect TWaterfallView::PictureRect() const {
    return rect().adjusted(Margin, Margin, -Margin, -Margin - AxisHeight);
}

void TWaterfallView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), palette().window());
    const QRect target = PictureRect();
    // Rows from the newest down: the part of the ring from Newest to its end, then its start.
    const int first = RowCount - Newest;
    const double rowHeight = static_cast<double>(target.height()) / RowCount;
    painter.drawImage(QRectF(target.left(), target.top(), target.width(), first * rowHeight),
                      Picture, QRectF(0, Newest, ChannelCount, first));
    if (Newest > 0)
        painter.drawImage(QRectF(target.left(), target.top() + first * rowHeight, target.width(),
                                 Newest * rowHeight),
                          Picture, QRectF(0, 0, ChannelCount, Newest));
    const double column = static_cast<double>(target.width()) / ChannelCount;
    painter.setPen(palette().windowText().color());
    for (int i = 0; i < ChannelCount; ++i) {
        const QRectF cell(target.left() + i * column, target.bottom() + 2, column, AxisHeight - 4);
        const int channel = ChannelFirst + i;
        QString text = QString::number(channel);
        if (channel == Recommended || channel == Present) {
            QFont bold = painter.font();
            bold.setBold(true);
            painter.setFont(bold);
            painter.fillRect(cell, channel == Recommended ? QColor(0xC8, 0xF0, 0xC0)
                                                          : QColor(0xE0, 0xE0, 0xE0));
        }
        painter.drawText(cell, Qt::AlignCenter, text);
        painter.setFont(font());
    }
    painter.drawRect(target.adjusted(0, 0, -1, -1));
}
