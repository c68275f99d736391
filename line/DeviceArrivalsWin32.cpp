/*
 * Windows has nothing to wait on, so arrivals are found by polling. Look lists what is present now
 * as a set of tagged names: "entry:" for each file in a usable registry folder, and "port:" for
 * each serial port the system lists while real ports are on. TakeArrivals compares that set with
 * Seen, the set from the call before. The constructor takes the first listing, so anything present
 * at start is never reported.
 */
#include "DeviceArrivals.h"

#include "PortList.h"
#include "Registry.h"
#include "RegistryPlatform.h"
#include "WinText.h"

#include <windows.h>

namespace qorline {

namespace {

// The system keeps the present serial ports under this key, one value per port: reading it
// costs far less than a SetupAPI listing.
std::set<std::string> PresentPorts() {
    std::set<std::string> ports;
    HKEY key = nullptr;
    if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_READ,
                        &key) != ERROR_SUCCESS)
        return ports;
    for (DWORD i = 0;; ++i) {
        wchar_t name[256] = {};
        wchar_t value[256] = {};
        // Both buffers start zeroed and each limit leaves room for one wide character, so a value
        // stored without its terminating zero still ends in one.
        DWORD nameChars = 255, valueBytes = sizeof value - sizeof(wchar_t), type = 0;
        const LSTATUS got = ::RegEnumValueW(key, i, name, &nameChars, nullptr, &type,
                                            reinterpret_cast<BYTE*>(value), &valueBytes);
        if (got == ERROR_NO_MORE_ITEMS) break;
        // The prefixes keep a port and a registry entry with the same name apart in one set.
        if (got == ERROR_SUCCESS && type == REG_SZ) ports.insert("port:" + win::Utf8(value));
    }
    ::RegCloseKey(key);
    return ports;
}

std::set<std::string> Look() {
    std::set<std::string> seen;
    const std::string dir = RegistryDirectory();
    if (RegistryDirectoryUsable(dir))
        for (const auto& name : platform::RegistryFileNames(dir))
            seen.insert("entry:" + name);
    if (RealPortsEnabled())
        for (auto& port : PresentPorts())
            seen.insert(port);
    return seen;
}

} // namespace

TDeviceArrivals::TDeviceArrivals() : Seen(Look()) {}

TDeviceArrivals::~TDeviceArrivals() = default;

std::vector<int> TDeviceArrivals::Descriptors() const {
    return {};
}

bool TDeviceArrivals::TakeArrivals() {
    std::set<std::string> now = Look();
    bool arrived = false;
    // Only items missing from the last listing count. Items that disappeared are dropped, because
    // Seen is replaced whole.
    for (const auto& item : now)
        if (!Seen.count(item)) arrived = true;
    Seen = std::move(now);
    return arrived;
}

} // namespace qorline
