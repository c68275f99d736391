// Re-plugging: a dongle plugged in again while the window runs is opened as at start-up.
#include "QorKivLight.h"

#include "DeviceArrivals.h"

#include <QSocketNotifier>

void TQorKivFormLight::WatchDeviceArrivals() {
    Arrivals = std::make_unique<qorline::TDeviceArrivals>();
    for (const int fd : Arrivals->Descriptors()) {
        ArrivalNotifiers.push_back(std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read));
        connect(ArrivalNotifiers.back().get(), &QSocketNotifier::activated, this,
                &TQorKivFormLight::DeviceArrived);
    }
}

void TQorKivFormLight::DeviceArrived() {
    if (!Arrivals || !Arrivals->TakeArrivals()) return;
    // Kept while the dongle still seems open: an unplug shows only at the status tick's next
    // exchange, and a quick replug may come first. The tick closes the dongle and its claim
    // brings the open here again.
    ArrivalPending = true;
    if (State == TRunState::Idle && !DongleOpen()) ReopenAfterArrival();
}

void TQorKivFormLight::ReopenAfterArrival() {
    if (!ArrivalPending || DongleOpen()) return;
    const TDongleClaim claim(*this, TRunState::Handling);
    if (!claim) return;
    // One open per arrival: a device that is not the dongle, or not ready, stays closed quietly.
    ArrivalPending = false;
    if (!Dongle->Open()) return;
    RefreshLocalPanel();
    RefreshRemotePanel();
}
