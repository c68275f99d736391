// A PIN from the command line: typed as an argument or read from standard input, never echoed.
#pragma once

#include <QString>

#include <string>

namespace cli {

// The first line of standard input, without its line end. On a terminal it is asked for, and
// not echoed; a signal that ends the program at the prompt turns echo back on first.
std::string ReadPinLine();
// Four characters that a PIN may be typed with, as the window's PIN edit admits (blanks at
// either end do not count), or none.
bool IsTypablePin(const QString& pin);

} // namespace cli
