// Devices arriving while a program runs: a serial port plugged in (when real ports are on) or an
// entry appearing in the device registry. On Linux libudev's monitor and inotify on the
// registry folder: the caller waits until one of Descriptors() is readable (poll, a socket
// notifier) and then takes what came. On Windows there is nothing to wait on: each
// TakeArrivals compares a fresh listing (the registry folder's entries and the system's list of
// serial ports, a few microseconds) with the one before, so the caller asks on its own tick.
// Nothing here blocks.
#pragma once

#include <string>
#include <vector>

#ifdef _WIN32
#include <set>
#else
struct udev;
struct udev_monitor;
#endif

namespace qorline {

class TDeviceArrivals {
public:
    TDeviceArrivals();
    ~TDeviceArrivals();
    TDeviceArrivals(const TDeviceArrivals&) = delete;
    TDeviceArrivals& operator=(const TDeviceArrivals&) = delete;

    // Readable when a notice is waiting. Empty when nothing can be watched: no registry directory
    // at start and real ports off (or libudev failing); always empty on Windows.
    std::vector<int> Descriptors() const;
    // Reads every waiting notice. True when a terminal was added or a registry entry appeared
    // since the last call; removals and other changes are read and dropped.
    bool TakeArrivals();

private:
#ifdef _WIN32
    std::set<std::string> Seen; // registry file names and port names present at the last look
#else
    int Registry = -1;     // inotify descriptor
    std::string Directory; // the registry directory watched
    udev* Udev = nullptr;
    udev_monitor* Monitor = nullptr;
#endif
};

} // namespace qorline
