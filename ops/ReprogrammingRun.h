// A whole reprogramming run as the window's program buttons make it, shared by the window and
// the command line: check the file, prepare the target through the dongle, search the ports for
// its boot loader, send the file, and open the dongle again.
#pragma once

#include "Outcome.h"
#include "PanelOps.h"
#include "Reprogramming.h"

#include <filesystem>
#include <functional>

// Points at which a front end shows what is going on. Empty ones are not called.
struct TReprogrammingHooks {
    // The target left its application: after a dongle run's preparation the dongle is closed;
    // after a remote run's, the remote unit is on its way to its boot loader.
    std::function<void()> Prepared;
    // The file transfer begins (true), or it has ended and the port is free again (false).
    std::function<void(bool running)> Transfer;
    // Part of the file sent, 0 to 100.
    std::function<void(int percent)> Progress;
    // The outcome of the transfer, before the target's restart wait and the dongle's reopening.
    std::function<void(const TMessage& message)> Result;
    // The dongle was opened again after the transfer.
    TPanelRefresh Refresh;
};

// Where a run left its target.
enum class TTargetState : std::uint8_t {
    Untouched,    // nothing was sent to it
    InBootLoader, // it was sent to its boot loader, or its boot loader refused the file
    Programmed,   // its boot loader took every record (nothing was read back)
    Unknown,      // a step failed that may or may not have reached it
};

struct TReprogrammingOutcome : TOutcome {
    bool Transferred = false; // the file was sent (Code is ProgramFile's result)
    int Code = -1;
    int Port = -1; // where the boot loader answered, -1 if none did
    TTargetState Target = TTargetState::Untouched;
};

// The messages of a run: a failed preparation (none for None), no port answering for the
// target, and each ProgramFile result code.
TMessage PrepareMessage(TPrepareFailure failure);
TMessage NotFoundMessage(int targetType);
TMessage ResultMessage(int code);

// targetType: ProgramTarget::Dongle or ProgramTarget::Remote. A file that does not exist or
// cannot be read is refused (ProgramNoFile) before the target is touched.
TReprogrammingOutcome RunReprogramming(TQorKiv& dongle, int targetType,
                                       const std::filesystem::path& file,
                                       std::uint32_t* programmerStatus,
                                       const TReprogrammingHooks& hooks);
