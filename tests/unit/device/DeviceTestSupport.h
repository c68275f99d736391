// Helpers of the device-layer tests: probes into the transports' protected state, a clock,
// environment overrides, and access to the driver library and its test doubles.
#pragma once

#include "PtyPeer.h"
#include "QorCom.h"
#include "QorFtdi.h"
#include "SerialLine.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace devtest {

using Clock = std::chrono::steady_clock;

inline long long MsSince(Clock::time_point t) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count();
}

// Sets (or unsets, with nullopt) an environment variable for the life of the object.
class EnvOverride {
public:
    EnvOverride(const char* name, std::optional<std::string> value);
    ~EnvOverride();
    EnvOverride(const EnvOverride&) = delete;
    EnvOverride& operator=(const EnvOverride&) = delete;

private:
    std::string name_;
    std::optional<std::string> old_;
};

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

bool SameTimeouts(const TLineTimeouts& t, std::uint32_t a, std::uint32_t b, std::uint32_t c,
                  std::uint32_t d, std::uint32_t e);
bool SameTimeouts(const FTTIMEOUTS& t, std::uint32_t a, std::uint32_t b, std::uint32_t c,
                  std::uint32_t d, std::uint32_t e);

// The real driver library, loaded by path for direct D2XX calls.
class DriverLibrary {
public:
    explicit DriverLibrary(const std::string& path = QOR_DRIVER_PATH);
    ~DriverLibrary();
    void* Symbol(const char* name) const;
    template <typename F> F Fn(const char* name) const { return reinterpret_cast<F>(Symbol(name)); }
    bool Loaded() const { return handle_ != nullptr; }

private:
    void* handle_ = nullptr;
};

// Path of a test-double variant: d2xx_full, d2xx_no_line, ...
std::string DoublePath(const std::string& variant);

// Bytes from 0 to n-1 (mod 256).
qortest::Bytes Ramp(std::size_t n, std::uint8_t start = 0);

} // namespace devtest
