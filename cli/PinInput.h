// A PIN from the command line: typed as an argument or read from standard input, never echoed.
#pragma once

#include <string>

namespace cli {

// The first line of standard input, without its line end. On a terminal it is asked for with
// `prompt`, and not echoed; a signal that ends the program at the prompt turns echo back on
// first.
std::string ReadPinLine(const std::string& prompt);
// A new PIN from standard input. On a terminal it is asked for twice, since nothing shows what
// was typed; false when the two differ (`pin` is then empty). Elsewhere the first line.
bool ReadNewPin(const std::string& prompt, const std::string& againPrompt, std::string& pin);

} // namespace cli
