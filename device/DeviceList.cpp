/*
 * Lists what the device layer can see without opening a line. FTDI devices come from loading the
 * D2XX library by the shared name and search, reading its device list and unloading it again.
 * Serial ports come from qorports, numbered in TQorCom's scheme and marked with whether another
 * handle holds them.
 */
#include "DeviceList.h"

#include "D2xxLibrary.h"
#include "PortList.h"
#include "SerialLine.h"
#include "ftd2xx_api.h"

#include <dlfcn.h>

namespace qordevice {

FtdiDeviceList ListFtdiDevices() {
    FtdiDeviceList list;
    list.LibraryName = detail::D2xxLibraryName();
    void* library = detail::LoadD2xxLibrary();
    // When the library cannot be loaded, only LibraryName is filled and both flags stay false.
    if (!library) return list;
    list.LibraryLoaded = true;
    auto create =
        reinterpret_cast<PFN_FT_CreateDeviceInfoList>(::dlsym(library, "FT_CreateDeviceInfoList"));
    auto detail =
        reinterpret_cast<PFN_FT_GetDeviceInfoDetail>(::dlsym(library, "FT_GetDeviceInfoDetail"));
    DWORD count = 0;
    if (create && create(&count) == FT_OK) {
        list.CanList = true;
        // A missing FT_GetDeviceInfoDetail leaves CanList true with no devices.
        for (DWORD i = 0; i < count && detail; ++i) {
            DWORD flags = 0, type = 0, id = 0, loc = 0;
            char serial[16] = {};
            char description[64] = {};
            FT_HANDLE h = nullptr;
            if (detail(i, &flags, &type, &id, &loc, serial, description, &h) != FT_OK) continue;
            // Forces a terminating zero in case the library filled the whole field.
            serial[sizeof serial - 1] = 0;
            description[sizeof description - 1] = 0;
            FtdiDeviceEntry e;
            e.Index = static_cast<int>(i);
            e.Flags = flags;
            e.Type = type;
            e.Id = id;
            e.Location = loc;
            e.Serial = serial;
            e.Description = description;
            list.Devices.push_back(std::move(e));
        }
    }
    // Unloaded before returning, so nothing from the library outlives this call; the entries hold
    // copies of its strings.
    detail::UnloadD2xxLibrary(library);
    return list;
}

std::vector<SerialPortEntry> ListSerialPorts() {
    std::vector<SerialPortEntry> out;
    int n = 0;
    for (const auto& p : qorports::ListSerialPorts()) {
        SerialPortEntry e;
        // The nth port listed gets Port n and ComNumber n + 1, so the first is COM1, in the order
        // qorports returns them.
        e.Port = n;
        e.ComNumber = n + 1;
        e.Path = p.Path;
        e.Description = p.Description;
        e.Virtual = p.Virtual;
        e.Held = TSerialLine::IsHeld(p.Path);
        out.push_back(std::move(e));
        ++n;
    }
    return out;
}

} // namespace qordevice
