// The link quality over time, in a small window of its own beside the main one: the remote
// device's quality and the energy on the pair's channel over the last minutes, with the
// supervision's hops marked and grey where nothing was measured. What a technician walking a site
// watches; drawn from the main window's survey log at every status tick.
#pragma once

#include "SurveyLog.h"

#include <QPolygonF>
#include <QRectF>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

class QTimer;

class TLinkChart : public QWidget {
public:
    // How far back the chart looks: five minutes, or since the first tick when that is less
    // (but never less than ten seconds).
    static constexpr std::int64_t SpanMs = 5 * 60 * 1000;
    static constexpr std::int64_t SpanMinMs = 10 * 1000;

    // `now` gives the log's present time, `language` the window's language at each paint.
    TLinkChart(QWidget* parent, const TSurveyLog& log, std::function<std::int64_t()> now,
               std::function<int()> language);

    // What a paint draws into `plot` at `nowMs`, in the widget's coordinates.
    struct TPicture {
        std::vector<QPolygonF> Quality;               // one line per measured, connected stretch
        std::vector<QPolygonF> Energy;                // one line per measured stretch
        std::vector<QRectF> Gaps;                     // where nothing was measured
        std::vector<std::pair<double, QString>> Hops; // where, and "from→to"
        int Top = 60;                                 // the value at the top of the plot
        std::int64_t FromMs = 0;                      // the times at the left and the right edge
        std::int64_t ToMs = 0;
    };
    TPicture Layout(const QRectF& plot, std::int64_t nowMs) const;
    QRectF PlotRect() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    const TSurveyLog& Log;
    std::function<std::int64_t()> Now;
    std::function<int()> Language;
    // Moves the time axis on while no tick comes (the status timer stopped by an analyzer run).
    QTimer* Clock = nullptr;
};
