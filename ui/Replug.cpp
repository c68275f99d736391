// The dongle coming and going while the window runs: unplugged, it is closed and the panels
// clear; plugged in again, or let go by another program, it is opened as at start-up.
#include "QorKivLight.h"

#include "DongleWatch.h"

#include <QSocketNotifier>
#include <QTimer>

#include <algorithm>
#include <chrono>

void TQorKivFormLight::WatchDeviceArrivals() {
    Watch = std::make_unique<TDongleWatch>(
        *Dongle, [this] { return OpenDongle(); },
        [](bool askPort) { return DiagnoseDongle({}, askPort); });
    for (const int fd : Watch->Descriptors()) {
        ArrivalNotifiers.push_back(std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read));
        connect(ArrivalNotifiers.back().get(), &QSocketNotifier::activated, this,
                &TQorKivFormLight::ServiceDongleWatch);
    }
    WatchTimer = new QTimer(this);
    WatchTimer->setObjectName(QStringLiteral("WatchTimer"));
    WatchTimer->setSingleShot(true);
    connect(WatchTimer, &QTimer::timeout, this, &TQorKivFormLight::ServiceDongleWatch);
    NoteReconnect();
    // Why no dongle opened is found out once the window is up: it may ask the port for a while.
    Watch->Started(TDongleWatch::TClock::now());
    ArmWatchTimer();
    ShowDongleStatus();
}

void TQorKivFormLight::ServiceDongleWatch() {
    if (!Watch) return;
    const auto now = TDongleWatch::TClock::now();
    const bool wasOpen = Watch->State() == TDongleState::Open;
    if (State == TRunState::Idle) {
        const TDongleClaim claim(*this, TRunState::Handling);
        Watch->Service(now, true);
    } else {
        // The dongle is busy here: what is due waits for the claim's end.
        Watch->Service(now, false);
    }
    // Opened again by a run of the window's own (reprogramming reopens the dongle).
    if (!wasOpen && Watch->State() == TDongleState::Open) NoteReconnect();
    ArmWatchTimer();
    ShowDongleStatus();
}

bool TQorKivFormLight::WatchDue() const {
    const auto due = Watch ? Watch->NextDue() : std::nullopt;
    return due && *due <= TDongleWatch::TClock::now();
}

void TQorKivFormLight::ArmWatchTimer() {
    const auto due = Watch ? Watch->NextDue() : std::nullopt;
    if (!due) {
        WatchTimer->stop();
        return;
    }
    const auto wait =
        std::chrono::ceil<std::chrono::milliseconds>(*due - TDongleWatch::TClock::now());
    WatchTimer->start(static_cast<int>(std::max<std::int64_t>(0, wait.count())));
}

bool TQorKivFormLight::OpenDongle() {
    if (!Dongle->Open()) return false;
    RefreshLocalPanel();
    RefreshRemotePanel();
    NoteReconnect();
    return true;
}

void TQorKivFormLight::NoteReconnect() {
    ReconnectFailed =
        DongleOpen() && !Dongle->RemoteConnected() &&
        TQorKiv::IsValidAddress(static_cast<std::int32_t>(Dongle->Local.BoundAddress));
}

bool TQorKivFormLight::DongleWentAway() {
    if (!Watch || Watch->LineChecked(DongleStatus, TDongleWatch::TClock::now()) !=
                      TDongleWatch::TChange::Unplugged)
        return false;
    // As after a start-up without a dongle: the panels clear and disable, without a message.
    RefreshLocalPanel();
    RefreshRemotePanel();
    ShowNotConnected();
    ArmWatchTimer();
    ShowDongleStatus();
    return true;
}
