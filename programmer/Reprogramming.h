// The device steps of a reprogramming run: preparing the target through the dongle and the port
// search. The whole run, with its messages, is RunReprogramming (ops/ReprogrammingRun.h).
#pragma once

#include "QorKivProg.h"

#include <cstdint>
#include <memory>

class TQorKiv;

namespace Reprogramming {
inline constexpr int FirstPort = 0;  // COM1
inline constexpr int LastPort = 254; // COM255
inline constexpr int ProgrammerBaudIndex = 5;
// The remote unit needs this long after its boot request before the search may begin.
inline constexpr int BootRequestWaitMs = 100;
// After a run the target restarts; the dongle is opened again only after this wait.
inline constexpr int ReopenWaitMs = 200;
// Bytes of the checkup register write that lets the remote unit enter its boot loader.
inline constexpr std::uint8_t CheckupFirst = 0x00;
inline constexpr std::uint8_t CheckupSecond = 0xFF;
} // namespace Reprogramming

// A programmer as a run creates it: port 0, 9600 bit/s, the caller's status word, DTR and
// RTS disabled.
std::unique_ptr<TQorKivProg> CreateProgrammer(void* owner, std::uint32_t* statusWord);

// Tries COM1 to COM255 in turn until ConnectBootLoader(targetType) succeeds there. Returns the
// port, with the programmer left open on it, or -1 with the programmer closed. The status word
// is cleared before each port.
int FindBootLoaderPort(TQorKivProg& programmer, std::uint32_t* statusWord, int targetType);

// Which step of preparing the target through the dongle failed.
enum class TPrepareFailure {
    None,
    EnterBootLoader, // the dongle did not accept command 28
    CheckupRegister, // the remote unit did not accept command 26
    SaveSettings,    // the remote unit did not save its settings (command 14)
};

// A dongle run prepares the dongle when it is open.
bool DongleRunNeedsPreparation(TQorKiv& dongle);
// Sends the dongle towards its boot loader and, on success, closes it: its serial port must
// be free for the search.
TPrepareFailure PrepareDongleRun(TQorKiv& dongle);

// A remote-unit run prepares the remote unit when the dongle is open and connected to it.
bool RemoteRunNeedsPreparation(TQorKiv& dongle);
// Writes the checkup register, saves the settings, requests the boot loader and waits for
// it to start. The dongle stays open.
TPrepareFailure PrepareRemoteRun(TQorKiv& dongle);
