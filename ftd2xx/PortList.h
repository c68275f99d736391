// The serial ports and FTDI devices of the machine, as the device layer numbers them:
// registry entries first (by file name), then the real ones (by device name, numbers in
// names compared as numbers). Real ports come from libudev and are left out when
// QORKIV_REAL_PORTS=0.
#pragma once

#include "Registry.h"

#include <cstdint>
#include <string>
#include <vector>

namespace qorports {

// A real terminal of the machine: a USB serial port or a built-in UART that is present.
struct RealPort {
    std::string Name;        // kernel name, e.g. ttyUSB0
    std::string Path;        // device node, e.g. /dev/ttyUSB0
    std::string Description; // USB product string (may be empty); "Serial port" for a UART
    bool Usb = false;
    std::uint16_t Vendor = 0, Product = 0;
    std::string Serial;         // USB serial number
    std::uint32_t Location = 0; // USB: bus << 12 | address << 4 | interface number
};

// QORKIV_REAL_PORTS is not "0".
bool RealPortsEnabled();
// The real terminals, by device name; empty when real ports are off or libudev fails.
std::vector<RealPort> ListRealPorts();

struct SerialPortInfo {
    std::string Path;
    std::string Description;
    bool Virtual = false;
};
// TQorCom's numbering: index n is Port n (COM n+1).
std::vector<SerialPortInfo> ListSerialPorts();

inline constexpr std::uint16_t FtdiVendor = 0x0403;

struct FtdiDeviceInfo {
    std::string Path;
    std::string Description;
    std::string Serial;
    std::uint32_t Location = 0;
    std::uint32_t Type = 0; // D2XX FT_DEVICE_* value
    std::uint32_t Id = 0;   // vendor << 16 | product
    bool Virtual = false;
};
// FT_CreateDeviceInfoList order: registry entries with a description, then real FTDI chips.
std::vector<FtdiDeviceInfo> ListFtdiDevices();

// "ttyUSB2" before "ttyUSB10".
bool DeviceNameLess(const std::string& a, const std::string& b);

} // namespace qorports
