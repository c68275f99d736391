// The analyzer's waterfall: the whole run of the survey log, one row per log row (a scan, or the
// highest values of a few once the run has grown), newest at the top, a colour per channel by
// its energy (EnergyColour). The time since the run's first scan runs down the left side, the
// colours' legend with the hop level down the right. A frame brings the picture up to date by
// drawing the rows that changed; the picture is scaled into the widget only when it paints.
#pragma once

#include "SurveyLog.h"

#include <QImage>
#include <QWidget>

#include <cstdint>
#include <vector>

class TWaterfallView : public QWidget {
public:
    explicit TWaterfallView(QWidget* parent);

    // Takes the log's rows as they are now.
    void Update(const TSurveyLog& log);
    int Rows() const { return Filled; }
    // Channels marked under the picture; -1 for none.
    void SetMarks(int recommended, int present);
    // The legend's texts in the window's language.
    void SetTexts(const QString& energy, const QString& hopLevel);
    // The colour shown for a channel `age` rows below the newest (0: newest).
    QRgb ColourAt(int age, int channel) const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QRect PictureRect() const;
    void DrawTimeAxis(class QPainter& painter, const QRect& target) const;
    void DrawLegend(class QPainter& painter, const QRect& target) const;
    QImage Picture; // row i is the log's row i, oldest first
    int Filled = 0;
    std::uint64_t Revision = ~std::uint64_t{0};
    std::vector<std::int64_t> RowMs; // when each row's first scan came
    std::int64_t LastMs = 0;         // the newest scan
    int HopValue = ScanHopValue(HopThresholdDefault);
    int Recommended = -1;
    int Present = -1;
    QString EnergyText;
    QString HopText;
};
