// list: what the device layer sees, who holds what, and which dongle each --dongle choice
// picks. Needs no dongle.
#include "Commands.h"
#include "PortList.h"
#include "QorFtdi.h"
#include "QorKiv.h"
#include "Session.h"

namespace cli {

namespace {

// Empty when the device is free. When held with pid 0 no holder is known, so only "  (in use)" is
// shown. Otherwise the holder is named, e.g. pid 4120 gives "  (in use by NAME (pid 4120))".
std::string HeldText(bool held, int pid, const std::string& name) {
    if (!held) return {};
    if (pid == 0) return "  (in use)";
    return qorfmt::Arg("  (in use by %1 (pid %2))", name, pid);
}

// Null rather than an object when no holder pid is known (0), so JSON readers see "holder": null
// instead of a pid of 0.
TJson HolderJson(int pid, const std::string& name) {
    if (pid == 0) return nullptr;
    return {{"pid", pid}, {"name", name}};
}

// A substring match on the description, so FTDI devices that are not dongles are still listed but
// are never picked and get no --dongle words.
bool IsDongle(const qorline::FtdiDevice& d) {
    return d.Description.find(TQorKiv::DongleDescription) != std::string::npos;
}

// The dongle opening would take under `choice`: the first free one it admits.
const qorline::FtdiDevice* Picked(const std::vector<qorline::FtdiDevice>& devices,
                                  const TFtdiChoice& choice) {
    // List order decides: the first admitted dongle that is not already opened wins, and an opened
    // one is skipped even if the choice names it. Returns nullptr when none qualifies.
    for (const auto& d : devices)
        if (IsDongle(d) && !d.Opened() && choice.Admits(d)) return &d;
    return nullptr;
}

} // namespace

// Prints and records three sections in turn: FTDI devices enriched from the line layer, serial
// ports, then the dongle that opening would pick.
int RunList(const TInvocation& call) {
    if (!call.Args.empty()) return call.UsageSynopsis("list");
    TOutput& out = call.Out;

    const TFtdiDeviceList ftdi = TQorFtdi::ListDevices();
    // The driver library reports only whether a device is open; the line layer knows the
    // terminal behind it and who holds it.
    const auto lineDevices = qorline::ListFtdiDevices();
    // Matched by location only, first match wins. When nothing matches, the row gets no path,
    // holder or COM number.
    auto lineDevice = [&lineDevices](std::uint32_t location) -> const qorline::FtdiDevice* {
        for (const auto& d : lineDevices)
            if (d.Location == location) return &d;
        return nullptr;
    };
    const auto ports = qorline::ListSerialPorts();
    // An empty path never matches, and 0 stands for "no COM port known"; the JSON turns 0 into
    // null.
    auto comOf = [&ports](const std::string& path) {
        for (const auto& port : ports)
            if (!path.empty() && port.Path == path) return port.ComNumber;
        return 0;
    };

    // Worked out once with an empty choice. It marks the "(default)" row and is reused below when
    // --dongle is not given.
    const qorline::FtdiDevice* byDefault = Picked(ftdi.Devices, TFtdiChoice{});
    TJson ftdiJson = TJson::array();
    out.Print(qorfmt::Arg("FTDI devices (%1%2):", ftdi.LibraryName,
                          ftdi.LibraryLoaded ? "" : ", not loaded"));
    if (!ftdi.LibraryLoaded && !ftdi.LoadError.empty()) out.Print("  " + ftdi.LoadError);
    if (ftdi.Devices.empty()) out.Print("  none");
    for (const auto& device : ftdi.Devices) {
        // Holder, COM number and path all fall back to 0 or empty when the line layer does not see
        // this device.
        const qorline::FtdiDevice* seen = lineDevice(device.Location);
        const int pid = seen != nullptr ? seen->HolderPid : 0;
        const std::string name = seen != nullptr ? seen->HolderName : std::string();
        const int com = seen != nullptr ? comOf(seen->Path) : 0;
        const std::string path = seen != nullptr ? seen->Path : std::string();
        // The words of --dongle that pick this device when it is free.
        const std::vector<std::string> choices =
            IsDongle(device) ? DongleWords(device) : std::vector<std::string>();
        // A pointer comparison, which works because byDefault points into ftdi.Devices, the very
        // vector being walked.
        const bool isDefault = &device == byDefault;
        // The location is printed in hex, zero-padded to four digits, so location 0x12 shows as
        // "0x0012". The path, holder, --dongle words and default mark appear only when they exist.
        out.Print(qorfmt::Arg(
            "  %1  %2  serial %3  location 0x%4%5%6%7%8", device.Index, device.Description,
            device.Serial, qorfmt::Padded(device.Location, 4, '0', 16),
            path.empty() ? std::string() : "  " + path, HeldText(device.Opened(), pid, name),
            choices.empty() ? std::string() : "  --dongle " + qorfmt::Join(choices, " or "),
            isDefault ? "  (default)" : ""));
        // An unknown COM number or path becomes null, not 0 or an empty string. "choices" is an
        // empty array for devices that are not dongles.
        ftdiJson.push_back(TJson{{"index", device.Index},
                                 {"description", device.Description},
                                 {"serial", device.Serial},
                                 {"location", static_cast<std::int64_t>(device.Location)},
                                 {"type", static_cast<std::int64_t>(device.Type)},
                                 {"id", static_cast<std::int64_t>(device.Id)},
                                 {"inUse", device.Opened()},
                                 {"holder", HolderJson(pid, name)},
                                 {"com", com > 0 ? TJson(com) : TJson()},
                                 {"path", path.empty() ? TJson() : TJson(path)},
                                 {"choices", choices},
                                 {"default", isDefault}});
    }

    TJson portsJson = TJson::array();
    out.Print("Serial ports:");
    if (ports.empty()) out.Print("  none");
    for (const auto& port : ports) {
        out.Print(qorfmt::Arg("  COM%1  %2  %3%4%5", port.ComNumber, port.Path, port.Description,
                              port.Virtual ? "  (virtual)" : "",
                              HeldText(port.Held, port.HolderPid, port.HolderName)));
        // The "holder" field follows the same rule as the FTDI rows: null when the holder pid is
        // 0.
        portsJson.push_back(TJson{{"com", port.ComNumber},
                                  {"port", port.Port},
                                  {"path", port.Path},
                                  {"description", port.Description},
                                  {"virtual", port.Virtual},
                                  {"inUse", port.Held},
                                  {"holder", HolderJson(port.HolderPid, port.HolderName)}});
    }

    // What opening would take: by default, and under --dongle when it is given.
    const TFtdiChoice choice = DongleChoice();
    // Without --dongle (Any()) the default pick is reused. Otherwise the same first-free-admitted
    // rule runs under the given choice, and it may find nothing even when a default exists.
    const qorline::FtdiDevice* picked = choice.Any() ? byDefault : Picked(ftdi.Devices, choice);
    const std::string pickedText =
        picked == nullptr ? std::string("none")
                          : qorfmt::Arg("%1 (serial %2)", picked->Index, picked->Serial);
    // For example "Dongle: 2 (serial X)", or "Dongle (--dongle WORD): none" when the choice admits
    // no free dongle.
    out.Print(qorfmt::Arg("Dongle%1: %2",
                          choice.Any() ? std::string()
                                       : qorfmt::Arg(" (--dongle %1)", ChosenDongleWord()),
                          pickedText));

    out.Data()["ftdi"] = TJson{{"library", ftdi.LibraryName},
                               {"loaded", ftdi.LibraryLoaded},
                               {"canList", ftdi.CanList},
                               {"devices", ftdiJson}};
    out.Data()["ports"] = portsJson;
    // The picked device's index, or null when nothing would be opened.
    out.Data()["dongle"] = picked == nullptr ? TJson() : TJson(picked->Index);
    // Always ExitOk: an unloaded driver library or an empty list is reported in the output, not as
    // a failure.
    return ExitOk;
}

} // namespace cli
