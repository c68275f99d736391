// What the device layer can see: the FTDI devices the D2XX library reports and the numbered
// serial ports of TQorCom. For listings (qorkiv-cli list, diagnostics); nothing here opens a
// line, and nothing throws or prints.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qordevice {

// One FTDI device as FT_GetDeviceInfoDetail reports it.
struct FtdiDeviceEntry {
    int Index = 0;              // enumeration index (FT_GetDeviceInfoDetail's first argument)
    std::uint32_t Flags = 0;    // bit 0 (FtdiFlagOpened): another handle holds the device
    std::uint32_t Type = 0;     // D2XX device type, as the library reports it
    std::uint32_t Id = 0;       // USB vendor << 16 | product, as the library reports it
    std::uint32_t Location = 0; // location id (what TQorFtdi opens by)
    std::string Serial;         // at most 15 characters
    std::string Description;    // USB product string, at most 63 characters

    bool Opened() const { return (Flags & 1u) != 0; }
};

struct FtdiDeviceList {
    std::string LibraryName; // what was loaded: QORKIV_FTD2XX, or libqorftd2xx.so
    bool LibraryLoaded = false;
    bool CanList = false; // FT_CreateDeviceInfoList resolved and returned FT_OK
    std::vector<FtdiDeviceEntry>
        Devices; // indices whose FT_GetDeviceInfoDetail failed are left out
};

// Loads the D2XX library exactly as TQorFtdi does (same name, same search), lists what it
// reports, and unloads it again.
FtdiDeviceList ListFtdiDevices();

// One numbered serial port in TQorCom's numbering: Port n is shown as COM n+1.
struct SerialPortEntry {
    int Port = 0;            // TQorCom Port value (0-based)
    int ComNumber = 1;       // Port + 1
    std::string Path;        // the terminal opened, e.g. /dev/ttyUSB0 or /dev/pts/7
    std::string Description; // registry description, USB product string, or a generic text
    bool Virtual = false;    // from the device registry
    bool Held = false;       // another handle holds the line (exclusive lock taken)
};

// Registry entries by file name, then the machine's real serial ports by device name.
std::vector<SerialPortEntry> ListSerialPorts();

} // namespace qordevice
