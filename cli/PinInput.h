// A PIN from the command line: typed as an argument or read from standard input, never echoed.
#pragma once

#include <QString>

#include <string>

namespace cli {

// The first line of standard input, without its line end; echo is off while a terminal types it.
std::string ReadPinLine();
// At most four characters that a PIN may be typed with, as the window's PIN edit admits.
bool IsTypablePin(const QString& pin);

} // namespace cli
