// The analyzer's waterfall: one row a scan, newest at the top, a colour per channel by its
// energy (EnergyColour), over the last TSurveyLog::WaterfallRows scans. A row costs 16 pixel
// writes; the picture is scaled into the widget only when it paints.
#pragma once

#include "SurveyLog.h"

#include <QImage>
#include <QWidget>

class TWaterfallView : public QWidget {
public:
    explicit TWaterfallView(QWidget* parent);

    void Clear();
    void AddRow(const TScanValues& values);
    int Rows() const { return Filled; }
    // Channels marked under the picture; -1 for none.
    void SetMarks(int recommended, int present);
    // The colour shown for a channel `age` rows below the newest (0: newest).
    QRgb ColourAt(int age, int channel) const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QRect PictureRect() const;
    QImage Picture; // a ring of rows; Newest is the row written last
    int Newest = 0;
    int Filled = 0;
    int Recommended = -1;
    int Present = -1;
};
