/*
 * Finds the Linux terminals through libudev and answers the platform queries of the port listings.
 * ListRealPorts walks the tty subsystem, keeps devices that have a node, a name and a parent, lie
 * outside the virtual tree and do not report UART type 0. It fills the USB fields from the
 * usb_device ancestor and sorts by DeviceNameLess. FindHolds marks a line held when
 * TSerialLine::IsHeld finds its lock or when FindNodeHolders and HolderOf report another process
 * with it open. SerialPortPath rebuilds the whole listing on each call.
 */
#include "PortList.h"

#include "Holders.h"
#include "PortListPlatform.h"
#include "Registry.h"
#include "SerialLine.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <libudev.h>

namespace qorline {

namespace {

// A null device gives an empty text, so a missing interface ancestor is harmless; trailing
// newlines and blanks are cut, e.g. "1\n" becomes "1".
std::string Attr(udev_device* dev, const char* name) {
    const char* v = dev ? udev_device_get_sysattr_value(dev, name) : nullptr;
    if (!v) return {};
    std::string s = v;
    while (!s.empty() && (s.back() == '\n' || s.back() == ' '))
        s.pop_back();
    return s;
}

// An empty text gives 0, and so does text that strtoul cannot read as a number.
unsigned long Number(const std::string& s, int base) {
    if (s.empty()) return 0;
    return std::strtoul(s.c_str(), nullptr, base);
}

} // namespace

std::vector<RealPort> ListRealPorts() {
    std::vector<RealPort> ports;
    if (!RealPortsEnabled()) return ports;
    udev* u = udev_new();
    if (!u) return ports;
    udev_enumerate* en = udev_enumerate_new(u);
    if (en && udev_enumerate_add_match_subsystem(en, "tty") >= 0 &&
        udev_enumerate_scan_devices(en) >= 0) {
        udev_list_entry* item;
        udev_list_entry_foreach(item, udev_enumerate_get_list_entry(en)) {
            const char* syspath = udev_list_entry_get_name(item);
            // Devices under the virtual tree, such as consoles and pseudo terminals, are skipped.
            if (!syspath || std::strstr(syspath, "/virtual/")) continue;
            udev_device* dev = udev_device_new_from_syspath(u, syspath);
            if (!dev) continue; // vanished during the listing
            const char* node = udev_device_get_devnode(dev);
            const char* name = udev_device_get_sysname(dev);
            udev_device* parent = udev_device_get_parent(dev);
            if (node && name && parent) {
                // A built-in UART that is not really there reports port type 0 (unknown).
                const std::string type = Attr(dev, "type");
                // A missing type attribute keeps the port; only exactly "0" drops it.
                if (type.empty() || type != "0") {
                    RealPort p;
                    p.Name = name;
                    p.Path = node;
                    // The usb_device ancestor carries the hex vendor and product ids, the product
                    // string and the serial number.
                    udev_device* usb =
                        udev_device_get_parent_with_subsystem_devtype(dev, "usb", "usb_device");
                    if (usb) {
                        p.Usb = true;
                        p.Vendor = static_cast<std::uint16_t>(Number(Attr(usb, "idVendor"), 16));
                        p.Product = static_cast<std::uint16_t>(Number(Attr(usb, "idProduct"), 16));
                        p.Description = Attr(usb, "product");
                        p.Serial = Attr(usb, "serial");
                        const unsigned long bus = Number(Attr(usb, "busnum"), 10);
                        const unsigned long addr = Number(Attr(usb, "devnum"), 10);
                        udev_device* intf = udev_device_get_parent_with_subsystem_devtype(
                            dev, "usb", "usb_interface");
                        // bInterfaceNumber is read as hex; with no interface ancestor it is 0.
                        const unsigned long ifnum = Number(Attr(intf, "bInterfaceNumber"), 16);
                        // For example, bus 1, address 5 and interface 0 give 1<<12 | 5<<4 | 0 =
                        // 4176 (0x1050); the address is masked to 8 bits and the interface to 4.
                        p.Location = static_cast<std::uint32_t>((bus << 12) | ((addr & 0xFF) << 4) |
                                                                (ifnum & 0xF));
                    } else {
                        p.Description = "Serial port";
                    }
                    ports.push_back(std::move(p));
                }
            }
            // Parents from the get_parent calls belong to dev, so only dev is released.
            udev_device_unref(dev);
        }
    }
    if (en) udev_enumerate_unref(en);
    udev_unref(u);
    // Enumeration comes in syspath order, so the ports are sorted by kernel name afterwards.
    std::sort(ports.begin(), ports.end(),
              [](const RealPort& a, const RealPort& b) { return DeviceNameLess(a.Name, b.Name); });
    return ports;
}

namespace platform {

// A line counts as held when another handle has its lock, or when another process has it open
// at all: a program that takes no lock would otherwise share the line with the tool.
std::vector<LineHold> FindHolds(const std::vector<HoldQuery>& lines) {
    std::vector<dev_t> devices;
    for (const auto& line : lines)
        devices.push_back(CharDeviceOf(line.Path));
    // devices runs parallel to lines, so index i means the same line in both.
    const std::vector<NodeHolder> holders = FindNodeHolders(devices);
    std::vector<LineHold> holds(lines.size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
        // The lock test comes first; a holder that HolderOf reports, given the line's Server, then
        // also marks the line held and names the process.
        holds[i].Held = TSerialLine::IsHeld(lines[i].Path);
        if (const NodeHolder* h = HolderOf(holders, devices[i], lines[i].Server)) {
            holds[i].Held = true;
            holds[i].Pid = h->Pid;
            holds[i].Name = h->Name;
        }
    }
    return holds;
}

// Order is kept as listed, e.g. the third entry becomes Port 2 and COM 3.
void NumberPorts(std::vector<SerialPort>* ports) {
    for (std::size_t i = 0; i < ports->size(); ++i) {
        (*ports)[i].Port = static_cast<int>(i);
        (*ports)[i].ComNumber = static_cast<int>(i) + 1;
    }
}

std::string SerialPortPath(int port) {
    // The listing, hold scan included, is rebuilt here, so a port number means its position at the
    // moment of the call.
    const auto ports = ListSerialPorts();
    if (port < 0 || static_cast<std::size_t>(port) >= ports.size()) return {};
    // A line open in another process without our lock gives an empty path, so TQorCom does not
    // share it.
    const SerialPort& chosen = ports[static_cast<std::size_t>(port)];
    // Another program with the terminal open but no lock would share the line with us.
    return chosen.HolderPid == 0 ? chosen.Path : std::string();
}

} // namespace platform

} // namespace qorline
