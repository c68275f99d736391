// The wireless-link page: the status timer runs the link supervision and shows its outcome.
#include "QorKivLight.h"

#include <QTimer>

#include <algorithm>

namespace {

// The devices report levels from the noise floor up; shown from 0.
constexpr std::int32_t NoiseFloor = -94;

// A value beyond the bar's range shows as an empty or a full bar.
void SetBarPosition(QProgressBar* bar, int value) {
    bar->setValue(std::clamp(value, bar->minimum(), bar->maximum()));
}

} // namespace

bool TQorKivFormLight::DongleLineGone() const {
    // The line refuses writes only when the device behind it has gone; a silent device times
    // out instead.
    return (DongleStatus & StatusWriteError) != 0;
}

void TQorKivFormLight::TimerUpdateTimer() {
    // A long run stopped the timer; a tick still queued when it did must not talk to the dongle.
    if (DongleClaimed()) {
        TimerUpdate->stop();
        return;
    }
    const TimerHold hold(*this);
    if (!Dongle->IsOpen()) {
        ImageConnected->hide();
        ImageNotConnected->show();
        return;
    }
    Dongle->CheckLinkAndHop();
    if (DongleLineGone()) {
        // Unplugged: every further exchange would fail. The panels clear and disable without a
        // message, as after a start-up without a dongle; nothing reopens it.
        Dongle->Close();
        RefreshLocalPanel();
        RefreshRemotePanel();
        SetBarPosition(ProgressBarLink, 0);
        LabelLink->setText(QStringLiteral("Quality (0)"));
        ImageConnected->hide();
        ImageNotConnected->show();
        return;
    }
    const std::int32_t energy = Dongle->GetLinkEnergy();
    LabelEnergy->setText(QStringLiteral("Energy (%1)").arg(energy));
    SetBarPosition(ProgressBarEnergy, energy);

    const TRemoteDevice* current = Dongle->Current;
    if (current != nullptr && current->Connected == 1) {
        ImageConnected->show();
        ImageNotConnected->hide();
        std::int32_t quality = NoiseFloor;
        Dongle->ReadLinkQuality(quality, TQorKiv::TargetRemote);
        quality -= NoiseFloor;
        SetBarPosition(ProgressBarLink, quality);
        LabelLink->setText(QStringLiteral("Quality (%1)").arg(quality));
        if (Dongle->GetHopCount() > LastHopCount) {
            LastHopCount = Dongle->GetHopCount();
            RefreshLocalPanel();
            RefreshRemotePanel();
        }
        return;
    }
    SetBarPosition(ProgressBarLink, 0);
    LabelLink->setText(QStringLiteral("Quality (0)"));
    ImageConnected->hide();
    ImageNotConnected->show();
}
