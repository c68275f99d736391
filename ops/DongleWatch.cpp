#include "DongleWatch.h"

#include "DeviceArrivals.h"
#include "LinkTick.h"
#include "QorKiv.h"

#include <algorithm>

TDongleWatch::TDongleWatch(TQorKiv& dongle, TOpen open, TDiagnose diagnose, TTimes times)
    : Dongle(dongle), Open(std::move(open)), Diagnose(std::move(diagnose)), Times(times),
      Arrivals(std::make_unique<qorline::TDeviceArrivals>()) {}

TDongleWatch::TDongleWatch(TQorKiv& dongle, TOpen open, TDiagnose diagnose)
    : TDongleWatch(dongle, std::move(open), std::move(diagnose), TTimes{}) {}

TDongleWatch::~TDongleWatch() = default;

void TDongleWatch::Started(TClock::time_point now) {
    Why = {};
    if (Dongle.IsOpen()) {
        Current = TDongleState::Open;
        Due.reset();
        return;
    }
    Current = TDongleState::Absent;
    Due = now;
}

std::vector<int> TDongleWatch::Descriptors() const {
    return Arrivals->Descriptors();
}

TDongleWatch::TChange TDongleWatch::Service(TClock::time_point now, bool mayOpen) {
    if (Arrivals->TakeArrivals()) {
        LastArrival = now;
        // An open dongle keeps the arrival in mind: its old line may be found gone later.
        if (Current != TDongleState::Open) {
            Current = TDongleState::Opening;
            OpeningUntil = now + Times.ArrivalWindow;
            Due = now;
        }
    }
    // Opened or closed by a run of the front end's own (reprogramming closes and reopens it).
    if (Current == TDongleState::Open && !Dongle.IsOpen()) {
        Current = TDongleState::Absent;
        Why = {};
        Due = now;
    } else if (Current != TDongleState::Open && Dongle.IsOpen()) {
        Current = TDongleState::Open;
        Why = {};
        Due.reset();
    }
    if (!mayOpen || !Due || now < *Due) return TChange::None;
    Due.reset();
    switch (Current) {
    case TDongleState::Opening: {
        if (TryOpen()) return TChange::Opened;
        // A try of a silent dongle takes its time-outs: the pause counts from its end.
        const auto after = std::max(now, TClock::now());
        if (after < OpeningUntil) {
            Due = after + Times.RetryPause;
            return TChange::None;
        }
        return FindOutWhy();
    }
    case TDongleState::Absent:
        if (Why.Problem == TDongleProblem::InUse) {
            // Held by another program: tried once that program has let go. Looking costs less
            // than a try.
            TDongleDiagnosis seen = Diagnose(false);
            if (seen.Problem == TDongleProblem::InUse) {
                const bool news = !(seen == Why);
                Why = std::move(seen);
                Due = TClock::now() + Times.HeldRetry;
                return news ? TChange::NotOpened : TChange::None;
            }
            if (TryOpen()) return TChange::Opened;
        }
        return FindOutWhy();
    case TDongleState::Open:
    case TDongleState::Unplugged:
        break;
    }
    return TChange::None;
}

bool TDongleWatch::TryOpen() {
    if (!Open()) return false;
    Current = TDongleState::Open;
    Why = {};
    Due.reset();
    return true;
}

TDongleWatch::TChange TDongleWatch::FindOutWhy() {
    const TDongleDiagnosis found = Diagnose(true);
    // Said once: a device arriving that changes nothing, or another try of a held dongle, is no
    // news.
    const bool news = !(found == Why);
    Current = TDongleState::Absent;
    Why = found;
    if (Why.Problem == TDongleProblem::InUse) Due = TClock::now() + Times.HeldRetry;
    return news ? TChange::NotOpened : TChange::None;
}

TDongleWatch::TChange TDongleWatch::LineChecked(std::uint32_t statusWord, TClock::time_point now) {
    if (Current != TDongleState::Open || !Dongle.IsOpen() || !DongleLineGone(statusWord))
        return TChange::None;
    Dongle.Close();
    Why = {};
    // Plugged back before the old line was found gone: its arrival is still to be served.
    if (LastArrival && now - *LastArrival < Times.ArrivalWindow) {
        Current = TDongleState::Opening;
        OpeningUntil = *LastArrival + Times.ArrivalWindow;
        Due = now;
    } else {
        Current = TDongleState::Unplugged;
        Due.reset();
    }
    return TChange::Unplugged;
}
