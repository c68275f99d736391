#include "DeviceArrivals.h"

#include "PortList.h"
#include "Registry.h"

#include <libudev.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <string_view>

namespace qorline {

TDeviceArrivals::TDeviceArrivals() {
    Registry = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    Directory = RegistryDirectory();
    // The registry writes an entry under a temporary name and renames it into place; an entry
    // written in place is complete when it is closed.
    if (Registry >= 0 &&
        inotify_add_watch(Registry, Directory.c_str(), IN_MOVED_TO | IN_CLOSE_WRITE) < 0) {
        ::close(Registry);
        Registry = -1;
    }
    if (!RealPortsEnabled()) return;
    Udev = udev_new();
    // From "udev", not "kernel": the rules have run, so the node exists with its permissions.
    if (Udev) Monitor = udev_monitor_new_from_netlink(Udev, "udev");
    if (Monitor && (udev_monitor_filter_add_match_subsystem_devtype(Monitor, "tty", nullptr) < 0 ||
                    udev_monitor_enable_receiving(Monitor) < 0)) {
        udev_monitor_unref(Monitor);
        Monitor = nullptr;
    }
}

TDeviceArrivals::~TDeviceArrivals() {
    if (Registry >= 0) ::close(Registry);
    if (Monitor) udev_monitor_unref(Monitor);
    if (Udev) udev_unref(Udev);
}

std::vector<int> TDeviceArrivals::Descriptors() const {
    std::vector<int> fds;
    if (Registry >= 0) fds.push_back(Registry);
    if (Monitor) fds.push_back(udev_monitor_get_fd(Monitor));
    return fds;
}

bool TDeviceArrivals::TakeArrivals() {
    bool arrived = false;
    if (Registry >= 0) {
        alignas(inotify_event) std::array<char, 4096> buffer;
        for (;;) {
            const ssize_t n = ::read(Registry, buffer.data(), buffer.size());
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            for (ssize_t at = 0; at + static_cast<ssize_t>(sizeof(inotify_event)) <= n;) {
                inotify_event event;
                std::memcpy(&event, buffer.data() + at, sizeof event);
                const char* name = buffer.data() + at + sizeof(inotify_event);
                const std::string_view entry(name, event.len > 0 ? strnlen(name, event.len) : 0);
                // A server closing the entry it held while taking it away is no arrival.
                if (IsRegistryFileName(entry) &&
                    ::access((Directory + '/' + std::string(entry)).c_str(), F_OK) == 0)
                    arrived = true;
                at += static_cast<ssize_t>(sizeof(inotify_event) + event.len);
            }
        }
    }
    if (Monitor) {
        // The monitor's socket does not block: nullptr once every notice is read.
        while (udev_device* device = udev_monitor_receive_device(Monitor)) {
            const char* action = udev_device_get_action(device);
            if (action && std::strcmp(action, "add") == 0) arrived = true;
            udev_device_unref(device);
        }
    }
    return arrived;
}

} // namespace qorline
