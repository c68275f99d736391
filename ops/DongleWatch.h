// The dongle coming and going while a front end runs (the window, monitor, survey, report). A
// dongle whose line went away is closed and waited for; a device arriving starts a few seconds
// of open attempts, since a dongle's radio answers a moment after its node appears; a dongle that
// another program holds is tried again now and then, so that it opens once that program lets it
// go. When no open succeeds, the watch finds out why (DongleDiagnosis.h).
//
// It waits for nothing itself: the front end calls Service() when one of Descriptors() is
// readable and when NextDue() comes, and LineChecked() after its exchanges. The dongle is opened
// through the front end's own function, which also reads what the front end shows of it, under
// whatever guard the front end keeps.
#pragma once

#include "DongleDiagnosis.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace qorline {
class TDeviceArrivals;
}
class TQorKiv;

enum class TDongleState : std::uint8_t {
    Open,      // open
    Unplugged, // its line went away: closed until a device arrives
    Opening,   // a device arrived: opens are tried until the arrival window has passed
    Absent,    // closed; Diagnosis() says why (Problem None: not found out yet)
};

class TDongleWatch {
public:
    using TClock = std::chrono::steady_clock;
    // Opens the dongle and reads what the front end shows of it; true when it is open.
    using TOpen = std::function<bool()>;
    // DiagnoseDongle for the front end's choice of dongle.
    using TDiagnose = std::function<TDongleDiagnosis(bool askPort)>;

    struct TTimes {
        // How long after a device arrives the open is tried, and the pause between tries (a try
        // of a silent dongle takes its own time-outs, over half a second).
        std::chrono::milliseconds ArrivalWindow{5000};
        std::chrono::milliseconds RetryPause{250};
        // How often a dongle another program holds is looked at.
        std::chrono::milliseconds HeldRetry{1000};
    };

    // What a call changed, for a front end that says so once.
    enum class TChange : std::uint8_t {
        None,
        Opened,    // opened by the watch
        NotOpened, // closed, for a reason not reported before: Diagnosis()
        Unplugged, // its line went away: closed
    };

    TDongleWatch(TQorKiv& dongle, TOpen open, TDiagnose diagnose, TTimes times);
    TDongleWatch(TQorKiv& dongle, TOpen open, TDiagnose diagnose);
    ~TDongleWatch();
    TDongleWatch(const TDongleWatch&) = delete;
    TDongleWatch& operator=(const TDongleWatch&) = delete;

    // After the front end's own first open: Open, or Absent with the reason due at once.
    void Started(TClock::time_point now);

    // Readable when a device has arrived. Empty when nothing can be watched.
    std::vector<int> Descriptors() const;

    // Takes the devices that arrived and, with `mayOpen`, does what is due: an open, or finding
    // out why none succeeded (which may ask the dongle's port for a boot loader). Without
    // `mayOpen` what is due stays due: call again once the dongle is free.
    TChange Service(TClock::time_point now, bool mayOpen = true);
    // After an exchange with the open dongle: a line found gone closes it.
    TChange LineChecked(std::uint32_t statusWord, TClock::time_point now);

    // When Service() has work without an arrival; none: only an arrival brings any.
    std::optional<TClock::time_point> NextDue() const { return Due; }
    TDongleState State() const { return Current; }
    const TDongleDiagnosis& Diagnosis() const { return Why; }

private:
    bool TryOpen();
    TChange FindOutWhy();

    TQorKiv& Dongle;
    TOpen Open;
    TDiagnose Diagnose;
    TTimes Times;
    std::unique_ptr<qorline::TDeviceArrivals> Arrivals;
    TDongleState Current = TDongleState::Absent;
    TDongleDiagnosis Why;
    std::optional<TClock::time_point> LastArrival;
    TClock::time_point OpeningUntil{};
    std::optional<TClock::time_point> Due;
};
