// A whole reprogramming run as the window's program buttons make it, shared by the window and
// the command line: check the file, prepare the target through the dongle, search the ports for
// its boot loader, send the file, read back what the target runs, and open the dongle again.
#pragma once

#include "Outcome.h"
#include "PanelOps.h"
#include "Reprogramming.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

// Points at which a front end shows what is going on. Empty ones are not called.
struct TReprogrammingHooks {
    // The target left its application: after a dongle run's preparation the dongle is closed;
    // after a remote run's, the remote unit is on its way to its boot loader.
    std::function<void()> Prepared;
    // The port search tries this port next (0 for COM1).
    std::function<void(int port)> Searching;
    // The file transfer begins (true), or it has ended and the port is free again (false).
    std::function<void(bool running)> Transfer;
    // Part of the file sent, 0 to 100.
    std::function<void(int percent)> Progress;
    // The outcome of a run that sent the file, once the target has been read back, before the
    // panels are refreshed.
    std::function<void(const TMessage& message)> Result;
    // The dongle was opened again after the transfer.
    TPanelRefresh Refresh;
    // Asked wherever the run can still end with every device as it was: before anything is sent,
    // and before each port of a search that has changed nothing yet. True ends the run there.
    std::function<bool()> StopRequested;
};

// Where a run left its target.
enum class TTargetState : std::uint8_t {
    Untouched,    // it runs what it ran before: nothing was sent to it, or it came back unchanged
    InBootLoader, // its boot loader answers: it waits for a file, and a good one completes it
    Programmed,   // after the whole file its application answers again (read back)
    Unknown,      // it was sent towards its boot loader, and nothing it runs answers
};

struct TReprogrammingOutcome : TOutcome {
    bool Transferred = false; // the transfer began (Code is ProgramFile's result)
    // ProgramFile's result; without a transfer, the whole-file check's refusal; else -1.
    int Code = -1;
    int Port = -1; // where the boot loader answered, -1 if none did
    TTargetState Target = TTargetState::Untouched;
    bool Stopped = false; // a stop request ended the run before anything was sent
    // The target's firmware as its application gave it after the transfer (Target Programmed).
    std::optional<TFirmwareVersion> VersionAfter;
};

// The messages of a run: a failed preparation (none for None), no port answering for the
// target, and each ProgramFile result code.
TMessage PrepareMessage(TPrepareFailure failure);
TMessage NotFoundMessage(int targetType);
TMessage ResultMessage(int code);

// "H" h " - F" f " - M" m " - P" p, as the device panels show a version.
std::string VersionText(const TFirmwareVersion& version);

// targetType: ProgramTarget::Dongle or ProgramTarget::Remote. The file is read and checked whole
// first: one that does not exist or cannot be read (ProgramNoFile), or that the check refuses
// (its code's message), ends the run before any device is touched. `port` (0 for COM1) names
// the port the target's boot loader or application is on and skips the search; -1 searches.
TReprogrammingOutcome RunReprogramming(TQorKiv& dongle, int targetType,
                                       const std::filesystem::path& file,
                                       std::uint32_t* programmerStatus,
                                       const TReprogrammingHooks& hooks, int port = -1);
