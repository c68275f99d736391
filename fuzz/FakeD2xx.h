// A stand-in D2XX library for fuzzing and for tests that need control over the line: one
// FTDI device "Wireless Port" whose replies come from a script. Each write to the line moves
// the next chunk of the script into the receive queue, as if the dongle had answered; reads
// take from that queue and end at once when it is empty (a time-out without the wait).
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {
// Replaces the script and empties the queue. The script is a run of chunks, each a length
// byte followed by that many bytes; a last chunk cut short gives what is there.
void FakeD2xxLoad(const std::uint8_t* script, std::size_t size);
// CTS as the modem status reports it; when `clearedByBreak`, a break turns it off.
void FakeD2xxSetCts(bool on, bool clearedByBreak);
// Breaks sent and bytes written since the last load.
int FakeD2xxBreaks();
std::size_t FakeD2xxWritten();
// The file the library was loaded from, for QORKIV_FTD2XX.
const char* FakeD2xxPath();
}
