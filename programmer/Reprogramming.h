// The parts of a reprogramming run that the window and the command line share, so that the
// sequence lives in one place: preparing the target through the dongle, the port search, and
// the message that belongs to each outcome.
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

// Text table entries of the messages of a run.
struct TRunMessage {
    int Entry = 0;
    // Shown after the text, then ".": the refused record. -1 for none.
    int Number = -1;
    bool IsError = true;
};

// The message for a failed preparation; entry 0 for None.
TRunMessage PrepareMessage(TPrepareFailure failure);
// The message when no port answered for the target.
TRunMessage NotFoundMessage(int targetType);
// The message for a ProgramFile result code.
TRunMessage ResultMessage(int code);
