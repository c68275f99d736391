#include "PortList.h"

#include "Holders.h"
#include "Registry.h"
#include "SerialLine.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <libudev.h>

namespace qorline {

namespace {

std::string Attr(udev_device* dev, const char* name) {
    const char* v = dev ? udev_device_get_sysattr_value(dev, name) : nullptr;
    if (!v) return {};
    std::string s = v;
    while (!s.empty() && (s.back() == '\n' || s.back() == ' '))
        s.pop_back();
    return s;
}

unsigned long Number(const std::string& s, int base) {
    if (s.empty()) return 0;
    return std::strtoul(s.c_str(), nullptr, base);
}

// D2XX device type from the USB product id.
std::uint32_t FtdiType(std::uint16_t product) {
    switch (product) {
    case FtdiProduct232R: // also AM and BM chips
        return FT_DEVICE_232R;
    case FtdiProduct2232H:
        return FT_DEVICE_2232H;
    case FtdiProduct4232H:
        return FT_DEVICE_4232H;
    case FtdiProduct232H:
        return FT_DEVICE_232H;
    case FtdiProductXSeries:
        return FT_DEVICE_X_SERIES;
    default:
        return FT_DEVICE_UNKNOWN;
    }
}

} // namespace

bool DeviceNameLess(const std::string& a, const std::string& b) {
    std::size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        const bool da = a[i] >= '0' && a[i] <= '9', db = b[j] >= '0' && b[j] <= '9';
        if (da && db) {
            std::size_t ie = i, je = j;
            while (ie < a.size() && a[ie] >= '0' && a[ie] <= '9')
                ++ie;
            while (je < b.size() && b[je] >= '0' && b[je] <= '9')
                ++je;
            std::string na = a.substr(i, ie - i), nb = b.substr(j, je - j);
            na.erase(0, std::min(na.find_first_not_of('0'), na.size()));
            nb.erase(0, std::min(nb.find_first_not_of('0'), nb.size()));
            if (na.size() != nb.size()) return na.size() < nb.size();
            if (na != nb) return na < nb;
            i = ie;
            j = je;
            continue;
        }
        if (a[i] != b[j])
            return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[j]);
        ++i;
        ++j;
    }
    if ((a.size() - i) != (b.size() - j)) return (a.size() - i) < (b.size() - j);
    return a < b;
}

bool RealPortsEnabled() {
    const char* v = std::getenv("QORKIV_REAL_PORTS");
    return !(v && std::strcmp(v, "0") == 0);
}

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
            if (!syspath || std::strstr(syspath, "/virtual/")) continue;
            udev_device* dev = udev_device_new_from_syspath(u, syspath);
            if (!dev) continue; // vanished during the listing
            const char* node = udev_device_get_devnode(dev);
            const char* name = udev_device_get_sysname(dev);
            udev_device* parent = udev_device_get_parent(dev);
            if (node && name && parent) {
                // A built-in UART that is not really there reports port type 0 (unknown).
                const std::string type = Attr(dev, "type");
                if (type.empty() || type != "0") {
                    RealPort p;
                    p.Name = name;
                    p.Path = node;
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
                        const unsigned long ifnum = Number(Attr(intf, "bInterfaceNumber"), 16);
                        p.Location = static_cast<std::uint32_t>((bus << 12) | ((addr & 0xFF) << 4) |
                                                                (ifnum & 0xF));
                    } else {
                        p.Description = "Serial port";
                    }
                    ports.push_back(std::move(p));
                }
            }
            udev_device_unref(dev);
        }
    }
    if (en) udev_enumerate_unref(en);
    udev_unref(u);
    std::sort(ports.begin(), ports.end(),
              [](const RealPort& a, const RealPort& b) { return DeviceNameLess(a.Name, b.Name); });
    return ports;
}

namespace {

// A line counts as held when another handle has its lock, or when another process has it open
// at all: a program that takes no lock would otherwise share the line with the tool.
struct HeldLines {
    std::vector<std::string> Paths;
    std::vector<int> Servers;
    std::vector<dev_t> Devices;
    std::vector<NodeHolder> Holders;

    void Add(const std::string& path, int server) {
        Paths.push_back(path);
        Servers.push_back(server);
        Devices.push_back(CharDeviceOf(path));
    }
    void Find() { Holders = FindNodeHolders(Devices); }
    // Fills held, pid and name of line i.
    void Judge(std::size_t i, bool* held, int* pid, std::string* name) const {
        *held = TSerialLine::IsHeld(Paths[i]);
        if (const NodeHolder* h = HolderOf(Holders, Devices[i], Servers[i])) {
            *held = true;
            *pid = h->Pid;
            *name = h->Name;
        }
    }
};

} // namespace

std::vector<SerialPort> ListSerialPorts() {
    std::vector<SerialPort> out;
    HeldLines lines;
    auto add = [&](const std::string& path, const std::string& description, bool isVirtual,
                   int server) {
        SerialPort p;
        p.Port = static_cast<int>(out.size());
        p.ComNumber = p.Port + 1;
        p.Path = path;
        p.Description = description;
        p.Virtual = isVirtual;
        out.push_back(std::move(p));
        lines.Add(path, server);
    };
    for (const auto& e : ReadRegistry())
        add(e.Path, e.HasDescription ? e.Description : "Virtual serial port", true, e.Pid);
    for (const auto& p : ListRealPorts())
        add(p.Path, p.Description.empty() ? "USB serial port" : p.Description, false, 0);
    lines.Find();
    for (std::size_t i = 0; i < out.size(); ++i)
        lines.Judge(i, &out[i].Held, &out[i].HolderPid, &out[i].HolderName);
    return out;
}

std::vector<FtdiDevice> ListFtdiDevices() {
    std::vector<FtdiDevice> out;
    HeldLines lines;
    auto add = [&](FtdiDevice d, int server) {
        d.Index = static_cast<int>(out.size());
        lines.Add(d.Path, server);
        out.push_back(std::move(d));
    };
    for (const auto& e : ReadRegistry()) {
        if (!e.HasDescription) continue;
        FtdiDevice d;
        d.Path = e.Path;
        d.Description = e.Description;
        d.Serial = e.Serial;
        d.Location = e.Location;
        d.Type = FT_DEVICE_232R;
        d.Id = FtdiUsbId(FtdiVendorId, FtdiProduct232R);
        d.Virtual = true;
        add(std::move(d), e.Pid);
    }
    for (const auto& p : ListRealPorts()) {
        if (!p.Usb || p.Vendor != FtdiVendorId) continue;
        FtdiDevice d;
        d.Path = p.Path;
        d.Description = p.Description;
        d.Serial = p.Serial;
        d.Location = p.Location;
        d.Type = FtdiType(p.Product);
        d.Id = FtdiUsbId(p.Vendor, p.Product);
        add(std::move(d), 0);
    }
    lines.Find();
    for (std::size_t i = 0; i < out.size(); ++i) {
        bool held = false;
        lines.Judge(i, &held, &out[i].HolderPid, &out[i].HolderName);
        out[i].Flags = held ? FT_FLAGS_OPENED : 0u;
    }
    return out;
}

} // namespace qorline
