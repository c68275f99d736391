/*
 * Builds one listing of what is plugged in: the driver library's load state and its FTDI devices,
 * each matched by location to what the line layer sees (terminal, holding process) and by terminal
 * to a serial port number, plus the serial ports themselves.
 */
#include "PortListing.h"

#include "QorKiv.h"

TPortListing ListPorts() {
    TPortListing listing;
    const TFtdiDeviceList ftdi = TQorFtdi::ListDevices();
    listing.LibraryName = ftdi.LibraryName;
    listing.LibraryLoaded = ftdi.LibraryLoaded;
    listing.LoadError = ftdi.LoadError;
    listing.Ports = qorline::ListSerialPorts();
    // The driver library reports only whether a device is open; the line layer knows the
    // terminal behind it and who holds it.
    const std::vector<qorline::FtdiDevice> seen = qorline::ListFtdiDevices();
    const qorline::FtdiDevice* byDefault =
        DeviceToOpen(ftdi.Devices, TQorKiv::DongleDescription, TFtdiChoice{});
    for (const qorline::FtdiDevice& device : ftdi.Devices) {
        TListedFtdi listed;
        listed.Device = device;
        listed.Dongle = TQorKiv::IsDongle(device.Description);
        // Compared by address, so only the element of ftdi.Devices that DeviceToOpen returned is
        // marked, even when two devices look alike.
        listed.Default = &device == byDefault;
        for (const qorline::FtdiDevice& line : seen) {
            // No break: if several line entries share a location, the last one wins.
            if (line.Location != device.Location) continue;
            listed.Path = line.Path;
            listed.HolderPid = line.HolderPid;
            listed.HolderName = line.HolderName;
        }
        for (const qorline::SerialPort& port : listing.Ports)
            if (!listed.Path.empty() && port.Path == listed.Path) listed.ComNumber = port.ComNumber;
        listing.Ftdi.push_back(std::move(listed));
    }
    return listing;
}
