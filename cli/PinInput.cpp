#include "PinInput.h"

#include "Output.h"
#include "PanelOps.h"
#include "PinOps.h"
#include "Wipe.h"

#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <iterator>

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

} // namespace

std::string ReadPinLine(const QString& prompt) {
    TNoEcho quiet;
    if (::isatty(0) == 1) WriteErr(prompt);
    std::string line;
    int c = 0;
    while (line.size() < StdinLineMax && (c = std::fgetc(stdin)) != EOF && c != '\n')
        line += static_cast<char>(c);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // The Enter typed was not echoed either.
    if (quiet.Active) WriteErr(QStringLiteral("\n"));
    return line;
}

bool ReadNewPin(const QString& prompt, const QString& againPrompt, std::string& pin) {
    pin = ReadPinLine(prompt);
    if (::isatty(0) != 1) return true;
    std::string again = ReadPinLine(againPrompt);
    const TWiped wipeAgain(again);
    if (again == pin) return true;
    Wipe(pin);
    pin.clear();
    return false;
}

bool IsTypablePin(const QString& pin) {
    std::string bytes = pin.toStdString();
    const TWiped wipeBytes(bytes);
    return ::IsTypablePin(bytes);
}

} // namespace cli
