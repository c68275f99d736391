#include "PinInput.h"

#include "PanelOps.h"
#include "PinOps.h"

#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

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

} // namespace

std::string ReadPinLine() {
    TNoEcho quiet;
    std::string line;
    int c = 0;
    while (line.size() < StdinLineMax && (c = std::fgetc(stdin)) != EOF && c != '\n')
        line += static_cast<char>(c);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

bool IsTypablePin(const QString& pin) {
    return pin.size() <= PinLengthMax && std::all_of(pin.begin(), pin.end(), [](QChar c) {
               return IsNameCharacter(c.unicode());
           });
}

} // namespace cli
