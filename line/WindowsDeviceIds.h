// The Windows names of serial ports and USB devices, read as text: pure functions, built on
// every platform so that their tests run everywhere. The Windows listing (PortListWin32.cpp)
// feeds them what SetupAPI and the configuration manager report.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace qorline {

// The number of a port name, "COM11" or "\\.\COM11" (letters in any case): 11; 0 for any other
// text (COM0, a number with a sign or leading blank, a name that goes on after the digits).
int ComNumberOf(std::string_view name);
// "COM<n>".
std::string ComName(int number);

// What a device instance identifier says about a USB device.
struct UsbIdentity {
    std::uint16_t Vendor = 0;
    std::uint16_t Product = 0;
    int Interface = -1; // MI_xx of a composite device's function; -1 when none
    std::string Serial; // empty when the identifier carries none (a generated instance part)
};

// "USB\VID_0403&PID_6001\A50285BI" (a device with a serial number),
// "USB\VID_0403&PID_6010&MI_01\6&2c4f&0&0001" (a function of a composite device, no serial) or
// the FTDI bus driver's "FTDIBUS\VID_0403+PID_6001+A50285BIA\0000" (the serial with the
// channel letter, which single-channel chips report without). False for anything else.
bool ParseUsbInstanceId(std::string_view id, UsbIdentity* out);

// The location id of a USB port from its location text "Port_#0002.Hub_#0003":
// hub << 8 | port << 4; 0 when the text is not in that form.
std::uint32_t LocationFromLocationInfo(std::string_view info);

} // namespace qorline
