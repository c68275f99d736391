// Why no dongle opens: the driver library cannot be loaded, none is plugged in, another program
// holds it (which one, where that can be seen), it waits in its boot loader, or it is there and
// silent. Both front ends ask this once an open has failed, and word the answer their own way.
#pragma once

#include "QorFtdi.h"

#include <cstdint>
#include <string>

enum class TDongleProblem : std::uint8_t {
    None,            // not asked yet, or the dongle is open
    DriverNotLoaded, // the D2XX library: LibraryName, LoadError
    NotFound,        // no device with the dongle's description that the choice admits
    InUse,           // every such device is held by another handle: HolderName, HolderPid
    BootLoader,      // free, and its boot loader answers
    Silent,          // free, and neither its application nor its boot loader answers
};

struct TDongleDiagnosis {
    TDongleProblem Problem = TDongleProblem::None;
    int HolderPid = 0; // InUse: 0 when the holder cannot be seen (a lock, another user)
    std::string HolderName;
    std::string LibraryName; // DriverNotLoaded
    std::string LoadError;

    bool operator==(const TDongleDiagnosis&) const = default;
};

// Lists the devices and, for a free dongle, asks its port whether a boot loader answers there
// (two seconds when nothing does); without `askPort` a free dongle is taken as silent unasked,
// for a caller that is about to open it anyway. Call it with the dongle closed: the tool's own
// handle would count as another program's.
TDongleDiagnosis DiagnoseDongle(const TFtdiChoice& choice, bool askPort = true);
