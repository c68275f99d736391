// The serial ports and FTDI devices of the machine, one listing each: registry entries first
// (by file name), then the real ones (by device name, numbers in names compared as numbers).
// Real ports come from libudev on Linux and from SetupAPI on Windows, and are left out when
// QORKIV_REAL_PORTS=0. On Windows the serial ports are in COM number order and a port is its
// COM number (a registry entry names one, e.g. path=COM11). Nothing here opens a real port,
// throws or prints (on Windows a registry port is opened for a moment to see that it exists).
#pragma once

#include "D2xxApi.h"

#include <cstdint>
#include <string>
#include <vector>

namespace qorline {

// A real terminal of the machine: a USB serial port or a built-in UART that is present.
struct RealPort {
    std::string Name;        // kernel name, e.g. ttyUSB0; on Windows the port name, e.g. COM3
    std::string Path;        // device node, e.g. /dev/ttyUSB0; on Windows the port name
    std::string Description; // USB product string (may be empty); "Serial port" for a UART
    bool Usb = false;
    std::uint16_t Vendor = 0, Product = 0;
    std::string Serial; // USB serial number
    // USB: bus << 12 | address << 4 | interface number; on Windows hub << 8 | port << 4 |
    // interface number, from the device's location
    std::uint32_t Location = 0;
};

// QORKIV_REAL_PORTS is not "0".
bool RealPortsEnabled();
// The real terminals, by device name; empty when real ports are off or libudev fails.
std::vector<RealPort> ListRealPorts();

// One numbered serial port, in TQorCom's numbering: Port n is shown as COM n+1.
struct SerialPort {
    int Port = 0;            // TQorCom Port value (0-based)
    int ComNumber = 1;       // Port + 1
    std::string Path;        // the terminal opened, e.g. /dev/ttyUSB0 or /dev/pts/7
    std::string Description; // registry description, USB product string, or a generic text
    bool Virtual = false;    // from the device registry
    bool Held = false;       // another handle holds the line: its lock, or a holder below
    int HolderPid = 0;       // another process that has the terminal open without our lock
    std::string HolderName;  // its command name
    int Server = 0;          // the process that plays a registry device
};

// Every registry entry, then the machine's real serial ports (on Windows one per COM number,
// a registry entry before a real port of the same number, in number order).
std::vector<SerialPort> ListSerialPorts();
// The line TQorCom's Port n opens: on Linux entry n of ListSerialPorts, empty when there is none
// or another process has it open without our lock; on Windows COM n+1, empty when real ports
// are off and no registry entry names it.
std::string SerialPortPath(int port);

// One FTDI device, as FT_GetDeviceInfoDetail reports it.
struct FtdiDevice {
    int Index = 0;              // enumeration index (FT_GetDeviceInfoDetail's first argument)
    std::uint32_t Flags = 0;    // FT_FLAGS_OPENED: another handle holds the device
    std::uint32_t Type = 0;     // FT_DEVICE_*
    std::uint32_t Id = 0;       // USB vendor << 16 | product
    std::uint32_t Location = 0; // location id (what TQorFtdi opens by)
    std::string Serial;         // a D2XX library reports at most 15 characters
    std::string Description;    // USB product string; a D2XX library reports at most 63
    std::string Path;           // the terminal behind the device; empty when a library reported it
    bool Virtual = false;       // from the device registry
    int HolderPid = 0;          // another process that has the terminal open without our lock
    std::string HolderName;     // its command name

    bool Opened() const { return (Flags & FT_FLAGS_OPENED) != 0; }
};

// FT_CreateDeviceInfoList order: registry entries with a description, then real FTDI chips.
std::vector<FtdiDevice> ListFtdiDevices();

// "ttyUSB2" before "ttyUSB10".
bool DeviceNameLess(const std::string& a, const std::string& b);

} // namespace qorline
