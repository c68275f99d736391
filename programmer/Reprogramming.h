// The device steps of a reprogramming run: preparing the target through the dongle and the port
// search. The whole run, with its messages, is RunReprogramming (ops/ReprogrammingRun.h).
#pragma once

#include "QorKivProg.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class TQorKiv;

namespace Reprogramming {
inline constexpr int FirstPort = 0;  // COM1
inline constexpr int LastPort = 254; // COM255
inline constexpr int ProgrammerBaudIndex = 5;
// The remote unit needs this long after its boot request before the search may begin.
inline constexpr int BootRequestWaitMs = 100;
// After a run the target restarts; the dongle is opened again only after this wait.
inline constexpr int ReopenWaitMs = 200;
// Times the target is asked, each after ReopenWaitMs, whether its application has started.
inline constexpr int ConfirmTries = 3;
// Bytes of the checkup register write that lets the remote unit enter its boot loader.
inline constexpr std::uint8_t CheckupFirst = 0x00;
inline constexpr std::uint8_t CheckupSecond = 0xFF;
} // namespace Reprogramming

// A programmer as a run creates it: port 0, 9600 bit/s, the caller's status word, DTR and
// RTS disabled.
std::unique_ptr<TQorKivProg> CreateProgrammer(void* owner, std::uint32_t* statusWord);

// How the search looks for the target.
struct TPortSearch {
    // Only a boot loader of the target that is already running is taken: after the target was
    // sent to its boot loader through the dongle, an application answering on some port is
    // another device, which must not be switched.
    bool BootLoaderOnly = false;
    // The one port to try (0 for COM1), or -1 for COM1 to COM255.
    int Port = -1;
    // Called before each port is tried; true stops the search there.
    std::function<bool(int port)> OnPort;
};

struct TPortSearchResult {
    int Port = -1;        // where the target's boot loader answers; -1 if nowhere
    std::string Path;     // that port's terminal: port numbers move when a device goes
    bool Stopped = false; // OnPort stopped the search
    // The port where an application was sent to its boot loader that then did not answer; the
    // search goes no further once it has changed a device. -1: none.
    int SwitchedPort = -1;
};

// Tries the ports in turn until ConnectBootLoader(targetType) succeeds on one; the programmer is
// left open there, and closed otherwise. The status word is cleared before each port.
TPortSearchResult SearchBootLoader(TQorKivProg& programmer, std::uint32_t* statusWord,
                                   int targetType, const TPortSearch& search);
// The search over every port, taking an application as well: the port, or -1.
int FindBootLoaderPort(TQorKivProg& programmer, std::uint32_t* statusWord, int targetType);

// What answers on a port after a transfer.
enum class TPortAnswer {
    Application, // the target's application: it has left its boot loader
    BootLoader,  // a boot loader of the target: it waits for a file
    Nothing,
};

// Asks the device on the terminal `path` what it runs: its application `applicationTries` times,
// each after Reprogramming::ReopenWaitMs (a device restarts after its last record), then, if none
// answered, the target's boot loader. The port is looked up by its terminal each time, so a
// device that went away is never mistaken for the one that took its number. The version is
// filled for an application. The programmer is closed afterwards.
TPortAnswer ProbeTarget(TQorKivProg& programmer, const std::string& path, int targetType,
                        int applicationTries, TFirmwareVersion* version);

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
