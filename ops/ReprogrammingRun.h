// A whole reprogramming run as the window's program buttons make it, shared by the window and
// the command line: check the file and where the target is, prepare the target through the
// dongle, search the ports for its boot loader, send the file, read back what the target runs,
// and open the dongle again.
#pragma once

#include "Outcome.h"
#include "PanelOps.h"
#include "Reprogramming.h"
#include "TargetPreparation.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

// The steps of a run a front end shows in words.
enum class TStepKind : std::uint8_t {
    CheckingPort,       // asking a port what answers there, before anything is sent
    EnteringBootLoader, // the target is sent to its boot loader through the dongle
    Searching,          // looking for the target's boot loader on a port
    Found,              // the boot loader answers on a port
    Record,             // a record of the file goes out
    Restarting,         // waiting for the target to run its application again
};

struct TReprogrammingStep {
    TStepKind Kind = TStepKind::CheckingPort;
    int Port = -1;   // 0 for COM1
    int Record = 0;  // from 1
    int Records = 0; // of the file
};

// The entry that words a step: "%1" stands for the COM number or the record, "%2" for the
// records of the file.
TText StepEntry(TStepKind kind);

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
    // Each step of the run, as it begins.
    std::function<void(const TReprogrammingStep& step)> Step;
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
    Incomplete,   // an application answers, but the boot loader did not take the whole file
    Unknown,      // it was sent towards its boot loader, and nothing it runs answers
};

struct TReprogrammingOptions {
    // The port (0 for COM1) the remote unit is wired to: asked first, and the only one searched.
    // -1 searches every port.
    int Port = -1;
    // A file whose header names the other target is sent all the same.
    bool ForceTarget = false;
};

struct TReprogrammingOutcome : TOutcome {
    bool Transferred = false; // the transfer began (Code is ProgramFile's result)
    // ProgramFile's result; without a transfer, the whole-file check's refusal; else -1.
    int Code = -1;
    int Port = -1; // where the boot loader answered, -1 if none did
    TTargetState Target = TTargetState::Untouched;
    bool Stopped = false; // a stop request ended the run before anything was sent
    // The file was read and passed its check, the target check included (or it was forced).
    bool FileChecked = false;
    // The target the file's header names (ProgramTarget), once the file was read.
    int FileTarget = ProgramTarget::None;
    // A dongle run with no dongle anywhere: none was open and no port answered as one.
    bool NoDongle = false;
    // The target's firmware as its application gave it after the transfer (Target Programmed).
    std::optional<TFirmwareVersion> VersionAfter;
};

// A file as a run checks it before anything is touched.
struct TFileCheck {
    TMessage Refusal; // none: the file can be sent to the target
    int Code = -1;    // the whole-file check's refusal; -1 for none or for any other refusal
    int FileTarget = ProgramTarget::None;
    TProgrammingBlock Block;
    std::size_t Records = 0;
};

// Reads and checks the file whole: it must exist and be read (ProgramNoFile), be a programming
// file at all, pass CheckProgrammingBlock, and not name the other target in its header (unless
// `forceTarget`).
TFileCheck CheckReprogrammingFile(const std::filesystem::path& file, int targetType,
                                  bool forceTarget);

// The messages of a run: a failed preparation (none for None), no port answering for the
// target, and each ProgramFile result code.
TMessage PrepareMessage(TPrepareFailure failure);
TMessage NotFoundMessage(int targetType);
TMessage ResultMessage(int code);

// "H" h " - F" f " - M" m " - P" p, as the device panels show a version.
std::string VersionText(const TFirmwareVersion& version);

// targetType: ProgramTarget::Dongle or ProgramTarget::Remote. The file is checked first
// (CheckReprogrammingFile); then, for the remote unit, where it is wired (the named port, or
// the port its application answers on when it is to be sent to its boot loader over the radio):
// a port that is the dongle's, answers as another unit or answers nothing ends the run before
// any device is touched.
TReprogrammingOutcome RunReprogramming(TQorKiv& dongle, int targetType,
                                       const std::filesystem::path& file,
                                       std::uint32_t* programmerStatus,
                                       const TReprogrammingHooks& hooks,
                                       const TReprogrammingOptions& options = {});
