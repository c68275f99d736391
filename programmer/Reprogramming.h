// The device steps of a reprogramming run on the serial ports: asking ports what answers there
// and the search for the target's boot loader. Preparing the target through the dongle is
// ops/TargetPreparation.h; the whole run, with its messages, is RunReprogramming
// (ops/ReprogrammingRun.h).
#pragma once

#include "QorKivProg.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Reprogramming {
inline constexpr int FirstPort = 0;  // COM1
inline constexpr int LastPort = 254; // COM255
inline constexpr int ProgrammerBaudIndex = BaudIndex9600;
// After a run the target restarts; the dongle is opened again only after this wait.
inline constexpr int ReopenWaitMs = 200;
// Times the target is asked, each after ReopenWaitMs, whether its application has started.
inline constexpr int ConfirmTries = 3;
// Passes over the ports looking for the remote unit's application before it is prepared.
inline constexpr int FindPasses = 2;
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
    // The one port to try (0 for COM1), or -1 for every port listed (COM1 to COM255).
    int Port = -1;
    // Terminals asked before the others: where the target should be. When nothing was found,
    // the first of them (or the one port) is asked once more at the end: a late reply of the
    // device's application may have hidden its boot loader the first time.
    std::vector<std::string> First;
    // Terminals asked after the others: where the target should not be.
    std::vector<std::string> Last;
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
// left open there, and closed otherwise. Only ports that exist are tried, each by its terminal.
// The status word is cleared before each port.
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

// The terminal of port `port` now (0 for COM1); empty when there is no such port.
std::string PathOfPort(int port);
// The port whose terminal is `path` now; -1 when none is.
int PortOfPath(const std::string& path);

// What answers on a port before a run, asked without changing anything there.
struct TPortFinding {
    enum TKind : std::uint8_t {
        Nothing,           // neither a remote unit's application nor a boot loader
        DonglePort,        // a dongle's own port: not opened
        RemoteApplication, // a remote unit's application
        BootLoader,        // a boot loader
    };
    TKind Kind = Nothing;
    int LoaderTarget = ProgramTarget::None; // the boot loader's target, when its reply says
    std::optional<std::uint16_t> Address;   // the application's own address, when it says
};

// The order in which a port is asked.
enum class TAsk : std::uint8_t {
    ApplicationOnly,  // only a remote unit's application
    ApplicationFirst, // its application, then a boot loader
    BootLoaderFirst,  // a boot loader, then the application
};

// Asks the device on `port` (0 for COM1) what it runs. A port in `dongles` is not opened. The
// programmer is closed afterwards.
TPortFinding AskPort(TQorKivProg& programmer, int port, const std::vector<std::string>& dongles,
                     TAsk ask);

// Where the remote unit at `address` answers with its application, wired to one of the ports
// that are not in `dongles`: its terminal, or empty. A unit whose reply does not carry its
// address is taken when no port gave the address. `onPort` is called before each port; true
// stops the search.
std::string FindRemoteApplication(TQorKivProg& programmer, std::uint32_t* statusWord,
                                  std::uint16_t address, const std::vector<std::string>& dongles,
                                  const std::function<bool(int port)>& onPort);
