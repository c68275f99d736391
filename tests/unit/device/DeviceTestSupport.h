// Helpers of the device-layer tests: probes into the transports' protected state and the
// paths of the D2XX test double's variants.
#pragma once

#include "EnvOverride.h"
#include "LineChecks.h"
#include "PtyPeer.h"
#include "QorCom.h"
#include "QorFtdi.h"
#include "SerialLine.h"

#include <cstdint>
#include <string>

namespace devtest {

using qortest::Clock;
using qortest::EnvOverride;
using qortest::MsSince;
using qortest::Ramp;
using qortest::SameTimeouts;

class FtdiProbe : public TQorFtdi {
public:
    FtdiProbe(std::uint32_t* status, int baudIndex = 9, int dtrControl = 0, int rtsControl = 0)
        : TQorFtdi(nullptr, 0, baudIndex, status, true, dtrControl, rtsControl) {}
    FT_HANDLE LineHandle() const { return Handle; }
    bool LibraryLoaded() const { return DriverLibrary != nullptr; }
    const char* Name() const { return DeviceName; }
    std::uint32_t DtrMode() const { return DtrControl; }
    std::uint32_t RtsMode() const { return RtsControl; }
    bool DtrLine() const { return DtrState; }
    bool RtsLine() const { return RtsState; }
    FTTIMEOUTS Saved() const { return SavedTimeouts; }
    void SetPurgeBeforeWrite(bool on) { PurgeBeforeWrite = on; }
    // The line time-outs as the library holds them now.
    FTTIMEOUTS LineTimeouts() {
        FTTIMEOUTS t{};
        if (FT_W32_GetCommTimeouts) FT_W32_GetCommTimeouts(Handle, &t);
        return t;
    }
};

class ComProbe : public TQorCom {
public:
    ComProbe(std::uint32_t* status, int port = 0, int baudIndex = 5, int dtrControl = 0,
             int rtsControl = 0)
        : TQorCom(nullptr, port, baudIndex, status, true, dtrControl, rtsControl) {}
    TSerialLine* Line() const { return Handle.get(); }
    const char* Name() const { return DeviceName; }
    std::uint32_t DtrMode() const { return DtrControl; }
    std::uint32_t RtsMode() const { return RtsControl; }
    bool DtrLine() const { return DtrState; }
};

// Path of a variant of the D2XX test double: d2xx_full, d2xx_no_line, ...
std::string DoublePath(const std::string& variant);

} // namespace devtest
