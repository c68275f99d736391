// The wireless-link page: the status timer runs the link supervision and shows its outcome.
#include "QorKivLight.h"

#include "LinkChart.h"
#include "LinkTick.h"
#include "SiteSurvey.h"

#include <QTimer>

#include <algorithm>

namespace {

// A value beyond the bar's range shows as an empty or a full bar.
void SetBarPosition(QProgressBar* bar, int value) {
    bar->setValue(std::clamp(value, bar->minimum(), bar->maximum()));
}

} // namespace

bool TQorKivFormLight::DongleLineGone() const {
    return ::DongleLineGone(DongleStatus);
}

void TQorKivFormLight::TimerUpdateTimer() {
    // A long run stopped the timer; a tick still queued when it did must not talk to the dongle.
    const TDongleClaim claim(*this, TRunState::Handling);
    if (!claim) {
        TimerUpdate->stop();
        return;
    }
    // The supervision, the quality reading and, after a hop, both panels read again; a remote
    // device the supervision lost is looked for quietly, and its panel fills again once found.
    const TLinkTick tick = RunLinkTick(
        *Dongle, LastHopCount, {[this] { RefreshLocalPanel(); }, [this] { RefreshRemotePanel(); }},
        &LinkSearch);
    // The link quality and the hops of the service report and the link chart.
    RecordLinkTick(SurveyLog, tick, SurveyClock.elapsed());
    if (LinkChart != nullptr && LinkChart->isVisible()) LinkChart->update();
    if (!tick.Open) {
        ImageConnected->hide();
        ImageNotConnected->show();
        return;
    }
    // Unplugged: every further exchange would fail.
    if (DongleWentAway()) return;
    LabelEnergy->setText(QStringLiteral("Energy (%1)").arg(tick.Energy));
    SetBarPosition(ProgressBarEnergy, tick.Energy);
    if (tick.Connected) {
        ReconnectFailed = false;
        ImageConnected->show();
        ImageNotConnected->hide();
        SetBarPosition(ProgressBarLink, tick.Quality);
        LabelLink->setText(QStringLiteral("Quality (%1)").arg(tick.Quality));
    } else {
        ShowNotConnected();
    }
    ShowDongleStatus();
}

void TQorKivFormLight::ShowNotConnected() {
    SetBarPosition(ProgressBarLink, 0);
    LabelLink->setText(QStringLiteral("Quality (0)"));
    ImageConnected->hide();
    ImageNotConnected->show();
}
