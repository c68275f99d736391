// Devices arriving while a program runs: a serial port plugged in (libudev's monitor, when real
// ports are on) or an entry appearing in the device registry (inotify on its directory). Nothing
// here blocks: the caller waits until one of Descriptors() is readable (poll, a socket
// notifier) and then takes what came.
#pragma once

#include <string>
#include <vector>

struct udev;
struct udev_monitor;

namespace qorline {

class TDeviceArrivals {
public:
    TDeviceArrivals();
    ~TDeviceArrivals();
    TDeviceArrivals(const TDeviceArrivals&) = delete;
    TDeviceArrivals& operator=(const TDeviceArrivals&) = delete;

    // Readable when a notice is waiting. Empty when nothing can be watched: no registry directory
    // at start and real ports off (or libudev failing).
    std::vector<int> Descriptors() const;
    // Reads every waiting notice. True when a terminal was added or a registry entry appeared
    // since the last call; removals and other changes are read and dropped.
    bool TakeArrivals();

private:
    int Registry = -1;     // inotify descriptor
    std::string Directory; // the registry directory watched
    udev* Udev = nullptr;
    udev_monitor* Monitor = nullptr;
};

} // namespace qorline
