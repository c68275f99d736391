// pin change / pin remove: the PIN panel. No PIN is ever written anywhere: not in messages, not
// in usage errors, not in JSON.
#include "Commands.h"
#include "PinOps.h"
#include "Session.h"
#include "Wipe.h"

#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <iterator>
#include <string>

namespace cli {

namespace {

constexpr std::size_t StdinLineMax = 256;

// The terminal settings to put back when a signal ends the program at the prompt.
termios SavedTerminal{};

extern "C" void RestoreTerminalAndDie(int signal) {
    ::tcsetattr(0, TCSANOW, &SavedTerminal); // async-signal-safe
    ::signal(signal, SIG_DFL);
    ::raise(signal);
}

constexpr int EndingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// Turns echo off on a terminal for the life of the object. A signal that ends the program
// meanwhile (Ctrl-C at the prompt) turns it back on first: a shell left without echo is hard
// to use.
class TNoEcho {
public:
    TNoEcho() {
        if (::isatty(0) != 1 || ::tcgetattr(0, &SavedTerminal) != 0) return;
        struct sigaction action {};
        action.sa_handler = RestoreTerminalAndDie;
        sigemptyset(&action.sa_mask);
        for (std::size_t i = 0; i < std::size(EndingSignals); ++i)
            sigaction(EndingSignals[i], &action, &Old[i]);
        termios quiet = SavedTerminal;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        Active = ::tcsetattr(0, TCSANOW, &quiet) == 0;
    }
    ~TNoEcho() {
        if (!Active) return;
        ::tcsetattr(0, TCSANOW, &SavedTerminal);
        for (std::size_t i = 0; i < std::size(EndingSignals); ++i)
            sigaction(EndingSignals[i], &Old[i], nullptr);
    }
    TNoEcho(const TNoEcho&) = delete;
    TNoEcho& operator=(const TNoEcho&) = delete;
    bool Active = false;

private:
    struct sigaction Old[std::size(EndingSignals)]{};
};

// The first line of standard input, without its line end. On a terminal it is asked for, and
// not echoed.
std::string ReadPinLine() {
    TNoEcho quiet;
    if (::isatty(0) == 1) WriteErr(QStringLiteral("New PIN: "));
    std::string line;
    int c = 0;
    while (line.size() < StdinLineMax && (c = std::fgetc(stdin)) != EOF && c != '\n')
        line += static_cast<char>(c);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // The Enter typed was not echoed either.
    if (quiet.Active) WriteErr(QStringLiteral("\n"));
    return line;
}

// Four characters that a PIN may be typed with, as the window's PIN edit admits (blanks at
// either end do not count), or none. The devices take a PIN of exactly four: a shorter one
// would fail on the first device with a bare result code.
bool IsTypablePin(const QString& pin) {
    const qsizetype length = QString::fromStdString(TrimPin(pin.toStdString())).size();
    return (length == 0 || length == PinLengthMax) &&
           std::all_of(pin.begin(), pin.end(),
                       [](QChar c) { return IsNameCharacter(c.unicode()); });
}

} // namespace

int RunPin(const TInvocation& call) {
    const QString action = call.Args.value(0);
    const bool change = action == QStringLiteral("change") && call.Args.size() == 2;
    const bool remove = action == QStringLiteral("remove") && call.Args.size() == 1;
    if (!change && !remove) return call.Usage(QStringLiteral("pin takes change NEW, or remove"));

    std::string newPin;
    const TWiped wipeNewPin(newPin);
    if (change) {
        QString typed = call.Args.at(1);
        if (typed == QStringLiteral("-")) {
            std::string line = ReadPinLine();
            const TWiped wipeLine(line);
            typed = QString::fromStdString(line);
        }
        if (!IsTypablePin(typed))
            return call.Usage(
                QStringLiteral("the new PIN has 4 characters of A-Z a-z 0-9 blank - _"));
        newPin = typed.toStdString();
        Wipe(typed);
    }

    TDongleSession session(call.Out);
    if (!session.Open()) return ExitNoDongle;
    const TPinOutcome outcome =
        change ? ChangePinFromDongle(session.Dongle(), newPin, session.Refresh())
               : RemovePinFromDongle(session.Dongle(), session.Refresh());
    Wipe(newPin);
    call.Out.Report(outcome.Message);
    call.Out.Data()["action"] = action;
    call.Out.Data()["remoteChanged"] = outcome.RemoteChanged();
    return outcome.Failed() ? ExitFailed : ExitOk;
}

} // namespace cli
