// Before a reprogramming run: the target prepared through the dongle (sent towards its boot
// loader), and the dongle's own serial ports, which the port search leaves alone.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class TQorKiv;

namespace TargetPreparation {
// The remote unit needs this long after its boot request before the search may begin.
inline constexpr int BootRequestWaitMs = 100;
// A reply that missed its time-out may still come: the preparation's writes are sent again
// about this often (each try waits out a reply time-out on the line), so that a late reply
// answers one of them.
inline constexpr int LateReplyTries = 10;
// Rounds of the save, which tries three times itself.
inline constexpr int SaveRounds = 4;
} // namespace TargetPreparation

// The dongle's own serial port: the terminal of the FTDI device at `location` (the dongle's
// LastLocation), when the driver library says it; empty otherwise.
std::string DonglePortPath(std::uint32_t location);
// The terminals of the ports a dongle answers on: `donglePath` (when given) and every port
// described as the dongle is.
std::vector<std::string> DonglePorts(const std::string& donglePath);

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
