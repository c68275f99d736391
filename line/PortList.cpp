/*
 * Builds the serial-port and FTDI listings from the device registry entries and the real ports,
 * then asks the platform who holds each line. Serial ports list every registry entry and then the
 * real ports, and NumberPorts gives them their numbers and order. FTDI devices list the registry
 * entries that have a description and then the real USB ports with the FTDI vendor id, each
 * indexed by its position. In both listings the hold queries are built in the final order, so
 * FindHolds' answers line up with the entries one for one.
 */
#include "PortList.h"

#include "PortListPlatform.h"
#include "Registry.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace qorline {

namespace {

// D2XX device type from the USB product id.
std::uint32_t FtdiType(std::uint16_t product) {
    // A product id not listed here becomes FT_DEVICE_UNKNOWN, and the device is still listed.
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

// Runs of digits compare as numbers: leading zeros are dropped, the shorter run is smaller, and
// runs of equal length compare as text. For "ttyUSB2" against "ttyUSB10" the prefixes match, the
// runs are "2" and "10", and 1 < 2 gives true.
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
            // Taking the smaller of the two positions makes an all-zero run such as "000" empty,
            // so "0" and "00" compare equal as numbers.
            na.erase(0, std::min(na.find_first_not_of('0'), na.size()));
            nb.erase(0, std::min(nb.find_first_not_of('0'), nb.size()));
            if (na.size() != nb.size()) return na.size() < nb.size();
            if (na != nb) return na < nb;
            i = ie;
            j = je;
            continue;
        }
        // Other characters compare as unsigned bytes, so bytes above 127 sort after ASCII.
        if (a[i] != b[j])
            return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[j]);
        ++i;
        ++j;
    }
    // When one name runs out, the one with less left comes first; a tie falls back to plain
    // comparison, so "x01" comes before "x1" and the order stays strict.
    if ((a.size() - i) != (b.size() - j)) return (a.size() - i) < (b.size() - j);
    return a < b;
}

bool RealPortsEnabled() {
    // Only exactly "0" turns real ports off; an unset, empty or any other value keeps them.
    const char* v = std::getenv("QORKIV_REAL_PORTS");
    return !(v && std::strcmp(v, "0") == 0);
}

std::string SerialPortPath(int port) {
    return platform::SerialPortPath(port);
}

std::vector<SerialPort> ListSerialPorts() {
    std::vector<SerialPort> out;
    std::vector<platform::HoldQuery> lines;
    auto add = [&](const std::string& path, const std::string& description, bool isVirtual,
                   int server) {
        SerialPort p;
        p.Path = path;
        p.Description = description;
        p.Virtual = isVirtual;
        p.Server = server;
        out.push_back(std::move(p));
    };
    for (const auto& e : ReadRegistry())
        add(e.Path, e.HasDescription ? e.Description : "Virtual serial port", true, e.Pid);
    for (const auto& p : ListRealPorts())
        add(p.Path, p.Description.empty() ? "USB serial port" : p.Description, false, 0);
    // NumberPorts may reorder the list, so the hold queries are built after it and holds[i]
    // matches out[i].
    platform::NumberPorts(&out);
    for (const auto& p : out)
        lines.push_back({p.Path, p.Server, p.Virtual});
    const auto holds = platform::FindHolds(lines);
    for (std::size_t i = 0; i < out.size(); ++i) {
        out[i].Held = holds[i].Held;
        out[i].HolderPid = holds[i].Pid;
        out[i].HolderName = holds[i].Name;
    }
    return out;
}

std::vector<FtdiDevice> ListFtdiDevices() {
    std::vector<FtdiDevice> out;
    std::vector<platform::HoldQuery> lines;
    auto add = [&](FtdiDevice d, int server) {
        // Index is taken before the push, so it equals the device's position in the listing.
        d.Index = static_cast<int>(out.size());
        lines.push_back({d.Path, server, d.Virtual});
        out.push_back(std::move(d));
    };
    for (const auto& e : ReadRegistry()) {
        // Registry devices without a description are left out; the others are all given the 232R
        // type and the FTDI vendor and 232R product ids.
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
        // Only USB ports with the FTDI vendor id are kept; Server 0 means no process plays them.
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
    const auto holds = platform::FindHolds(lines);
    for (std::size_t i = 0; i < out.size(); ++i) {
        // A held line sets FT_FLAGS_OPENED, which Opened() reads.
        out[i].Flags = holds[i].Held ? FT_FLAGS_OPENED : 0u;
        out[i].HolderPid = holds[i].Pid;
        out[i].HolderName = holds[i].Name;
    }
    return out;
}

} // namespace qorline
