/*
 * Reads a PIN from standard input with echo off, shows the prompt only on a terminal, and on a
 * terminal asks twice for a new PIN.
 */
#include "PinInput.h"

#include "Console.h"
#include "Output.h"
#include "Wipe.h"

#include <cstdio>

namespace cli {

namespace {

constexpr std::size_t StdinLineMax = 256;

} // namespace

std::string ReadPinLine(const std::string& prompt) {
    const TEchoOff quiet;
    if (IsTerminal(0)) WriteErr(prompt);
    std::string line;
    int c = 0;
    // At most StdinLineMax characters are read, so a longer line is cut and its rest stays in
    // stdin.
    while (line.size() < StdinLineMax && (c = std::fgetc(stdin)) != EOF && c != '\n')
        line += static_cast<char>(c);
    // A line ended by "\r\n" loses the '\r' as well.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // The Enter typed was not echoed either.
    if (quiet.Active()) WriteErr("\n");
    return line;
}

bool ReadNewPin(const std::string& prompt, const std::string& againPrompt, std::string& pin) {
    pin = ReadPinLine(prompt);
    if (!IsTerminal(0)) return true;
    std::string again = ReadPinLine(againPrompt);
    const TWiped wipeAgain(again);
    if (again == pin) return true;
    Wipe(pin);
    pin.clear();
    return false;
}

} // namespace cli
