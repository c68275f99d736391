// pin change / pin remove: the PIN panel. No PIN is ever written anywhere: not in messages, not
// in usage errors, not in JSON.
#include "Commands.h"
#include "PinOps.h"
#include "Session.h"
#include "Wipe.h"

#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>

namespace cli {

namespace {

constexpr std::size_t StdinLineMax = 256;

// Turns echo off on a terminal for the life of the object.
class TNoEcho {
public:
    TNoEcho() {
        if (::isatty(0) != 1 || ::tcgetattr(0, &Saved) != 0) return;
        termios quiet = Saved;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        Active = ::tcsetattr(0, TCSANOW, &quiet) == 0;
    }
    ~TNoEcho() {
        if (Active) ::tcsetattr(0, TCSANOW, &Saved);
    }
    TNoEcho(const TNoEcho&) = delete;
    TNoEcho& operator=(const TNoEcho&) = delete;

private:
    termios Saved{};
    bool Active = false;
};

// The first line of standard input, without its line end.
std::string ReadPinLine() {
    TNoEcho quiet;
    std::string line;
    int c = 0;
    while (line.size() < StdinLineMax && (c = std::fgetc(stdin)) != EOF && c != '\n')
        line += static_cast<char>(c);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

// At most four characters that a PIN may be typed with, as the window's PIN edit admits.
bool IsTypablePin(const QString& pin) {
    return pin.size() <= PinLengthMax && std::all_of(pin.begin(), pin.end(), [](QChar c) {
               return IsNameCharacter(c.unicode());
           });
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
                QStringLiteral("the new PIN has at most 4 characters of A-Z a-z 0-9 blank - _"));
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
