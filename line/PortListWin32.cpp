// The machine's serial ports through SetupAPI: every present device of the Ports class whose
// port name is a COM port, with its friendly name, and the USB identity of the device behind it
// (the port's own instance, or its parent's for the FTDI bus driver and composite devices).
#include <initguid.h> // defines the GUID and property keys below in this unit

#include "PortList.h"

#include "PortListPlatform.h"
#include "Registry.h"
#include "SerialLine.h"
#include "WinText.h"
#include "WindowsDeviceIds.h"

#include <windows.h>

#include <cfgmgr32.h>
#include <devguid.h>
#include <devpkey.h>
#include <setupapi.h>

#include <algorithm>
#include <map>

namespace qorline {

namespace {

// The length in characters every text read here is held to.
constexpr DWORD TextChars = 512;

std::string PortNameOf(HDEVINFO set, SP_DEVINFO_DATA* device) {
    const HKEY key = ::SetupDiOpenDevRegKey(set, device, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_READ);
    if (key == INVALID_HANDLE_VALUE) return {};
    wchar_t name[TextChars] = {};
    DWORD size = sizeof name - sizeof(wchar_t), type = 0;
    const LSTATUS got =
        ::RegQueryValueExW(key, L"PortName", nullptr, &type, reinterpret_cast<BYTE*>(name), &size);
    ::RegCloseKey(key);
    if (got != ERROR_SUCCESS || type != REG_SZ) return {};
    return win::Utf8(name);
}

std::string FriendlyName(HDEVINFO set, SP_DEVINFO_DATA* device) {
    wchar_t name[TextChars] = {};
    if (!::SetupDiGetDeviceRegistryPropertyW(set, device, SPDRP_FRIENDLYNAME, nullptr,
                                             reinterpret_cast<BYTE*>(name),
                                             sizeof name - sizeof(wchar_t), nullptr))
        return {};
    return win::Utf8(name);
}

std::string InstanceId(DEVINST node) {
    wchar_t id[MAX_DEVICE_ID_LEN + 1] = {};
    if (::CM_Get_Device_IDW(node, id, MAX_DEVICE_ID_LEN, 0) != CR_SUCCESS) return {};
    return win::Utf8(id);
}

std::string TextProperty(DEVINST node, const DEVPROPKEY& key) {
    wchar_t text[TextChars] = {};
    DEVPROPTYPE type = 0;
    ULONG size = sizeof text - sizeof(wchar_t);
    if (::CM_Get_DevNode_PropertyW(node, &key, &type, reinterpret_cast<BYTE*>(text), &size, 0) !=
            CR_SUCCESS ||
        type != DEVPROP_TYPE_STRING)
        return {};
    return win::Utf8(text);
}

// Fills the USB side of `port` from the first of the port's node and its parent that names a
// USB device: the description the chip reports (the D2XX description), serial and location.
void AddUsbIdentity(DEVINST node, RealPort* port) {
    DEVINST parent = 0;
    const bool hasParent = ::CM_Get_Parent(&parent, node, 0) == CR_SUCCESS;
    for (DEVINST at : {node, parent}) {
        if (at == parent && !hasParent) break;
        UsbIdentity usb;
        if (!ParseUsbInstanceId(InstanceId(at), &usb)) continue;
        port->Usb = true;
        port->Vendor = usb.Vendor;
        port->Product = usb.Product;
        if (port->Serial.empty()) port->Serial = usb.Serial;
        // The parent of an FTDI bus port is the USB device: its serial has no channel letter.
        if (at == parent && !usb.Serial.empty()) port->Serial = usb.Serial;
        const std::string reported = TextProperty(at, DEVPKEY_Device_BusReportedDeviceDesc);
        if (!reported.empty()) port->Description = reported;
        std::uint32_t location =
            LocationFromLocationInfo(TextProperty(at, DEVPKEY_Device_LocationInfo));
        if (location != 0 && usb.Interface > 0)
            location |= static_cast<std::uint32_t>(usb.Interface) & 0xF;
        if (location != 0) port->Location = location;
        if (at == node && hasParent) continue; // the parent may still say more
        break;
    }
    if (port->Usb && port->Location == 0)
        port->Location = LocationFromFileName(port->Name); // unique, stable while plugged in
}

} // namespace

std::vector<RealPort> ListRealPorts() {
    std::vector<RealPort> ports;
    if (!RealPortsEnabled()) return ports;
    const HDEVINFO set =
        ::SetupDiGetClassDevsW(&GUID_DEVCLASS_PORTS, nullptr, nullptr, DIGCF_PRESENT);
    if (set == INVALID_HANDLE_VALUE) return ports;
    SP_DEVINFO_DATA device{};
    device.cbSize = sizeof device;
    for (DWORD i = 0; ::SetupDiEnumDeviceInfo(set, i, &device); ++i) {
        const std::string name = PortNameOf(set, &device);
        const int number = ComNumberOf(name);
        if (number == 0) continue; // a printer port, or no port name
        RealPort p;
        p.Name = ComName(number);
        p.Path = p.Name;
        p.Description = FriendlyName(set, &device);
        AddUsbIdentity(device.DevInst, &p);
        if (p.Description.empty()) p.Description = "Serial port";
        ports.push_back(std::move(p));
    }
    ::SetupDiDestroyDeviceInfoList(set);
    std::sort(ports.begin(), ports.end(), [](const RealPort& a, const RealPort& b) {
        return ComNumberOf(a.Name) < ComNumberOf(b.Name);
    });
    return ports;
}

namespace platform {

// Held when one of our programs holds the port. A registry port may also be opened for a moment:
// a refusal then tells that any program holds it. A real port is never opened here: that would
// pulse its modem lines.
std::vector<LineHold> FindHolds(const std::vector<HoldQuery>& lines) {
    std::vector<LineHold> holds(lines.size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
        holds[i].Held = TSerialLine::IsHeld(lines[i].Path);
        if (!holds[i].Held && lines[i].Virtual) {
            TLineOpenError error = TLineOpenError::None;
            holds[i].Held =
                !TSerialLine::Open(lines[i].Path, &error) && error == TLineOpenError::Busy;
        }
    }
    return holds;
}

// One port per COM number, the first of a number kept (registry entries come first).
void NumberPorts(std::vector<SerialPort>* ports) {
    std::map<int, SerialPort> byNumber;
    for (auto& p : *ports) {
        const int number = ComNumberOf(p.Path);
        if (number == 0) continue;
        p.ComNumber = number;
        p.Port = number - 1;
        p.Path = ComName(number);
        byNumber.emplace(number, std::move(p));
    }
    ports->clear();
    for (auto& [number, p] : byNumber)
        ports->push_back(std::move(p));
}

std::string SerialPortPath(int port) {
    if (port < 0) return {};
    if (RealPortsEnabled()) return ComName(port + 1);
    for (const auto& e : ReadRegistry())
        if (ComNumberOf(e.Path) == port + 1) return ComName(port + 1);
    return {};
}

} // namespace platform

} // namespace qorline
