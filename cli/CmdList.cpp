// list: what the device layer sees, who holds what, and which dongle each --dongle choice
// picks. Needs no dongle.
#include "Commands.h"
#include "PortList.h"
#include "QorFtdi.h"
#include "QorKiv.h"
#include "Session.h"

#include <QJsonArray>

namespace cli {

namespace {

QString HeldText(bool held, int pid, const std::string& name) {
    if (!held) return {};
    if (pid == 0) return QStringLiteral("  (in use)");
    return QString("  (in use by %1 (pid %2))").arg(QString::fromStdString(name)).arg(pid);
}

QJsonValue HolderJson(int pid, const std::string& name) {
    if (pid == 0) return QJsonValue::Null;
    return QJsonObject{{"pid", pid}, {"name", QString::fromStdString(name)}};
}

bool IsDongle(const qorline::FtdiDevice& d) {
    return d.Description.find(TQorKiv::DongleDescription) != std::string::npos;
}

// The dongle opening would take under `choice`: the first free one it admits.
const qorline::FtdiDevice* Picked(const std::vector<qorline::FtdiDevice>& devices,
                                  const TFtdiChoice& choice) {
    for (const auto& d : devices)
        if (IsDongle(d) && !d.Opened() && choice.Admits(d)) return &d;
    return nullptr;
}

} // namespace

int RunList(const TInvocation& call) {
    if (!call.Args.isEmpty()) return call.UsageSynopsis(QStringLiteral("list"));
    TOutput& out = call.Out;

    const TFtdiDeviceList ftdi = TQorFtdi::ListDevices();
    // The driver library reports only whether a device is open; the line layer knows the
    // terminal behind it and who holds it.
    const auto lineDevices = qorline::ListFtdiDevices();
    auto lineDevice = [&lineDevices](std::uint32_t location) -> const qorline::FtdiDevice* {
        for (const auto& d : lineDevices)
            if (d.Location == location) return &d;
        return nullptr;
    };
    const auto ports = qorline::ListSerialPorts();
    auto comOf = [&ports](const std::string& path) {
        for (const auto& port : ports)
            if (!path.empty() && port.Path == path) return port.ComNumber;
        return 0;
    };

    const qorline::FtdiDevice* byDefault = Picked(ftdi.Devices, TFtdiChoice{});
    QJsonArray ftdiJson;
    out.Print(QString("FTDI devices (%1%2):")
                  .arg(QString::fromStdString(ftdi.LibraryName),
                       ftdi.LibraryLoaded ? QString() : QStringLiteral(", not loaded")));
    if (!ftdi.LibraryLoaded && !ftdi.LoadError.empty())
        out.Print(QString("  %1").arg(QString::fromLocal8Bit(ftdi.LoadError.c_str())));
    if (ftdi.Devices.empty()) out.Print(QStringLiteral("  none"));
    for (const auto& device : ftdi.Devices) {
        const QString description = QString::fromStdString(device.Description);
        const QString serial = QString::fromStdString(device.Serial);
        const qorline::FtdiDevice* seen = lineDevice(device.Location);
        const int pid = seen != nullptr ? seen->HolderPid : 0;
        const std::string name = seen != nullptr ? seen->HolderName : std::string();
        const int com = seen != nullptr ? comOf(seen->Path) : 0;
        const QString path = seen != nullptr ? QString::fromStdString(seen->Path) : QString();
        // The words of --dongle that pick this device when it is free.
        const QStringList choices = IsDongle(device) ? DongleWords(device) : QStringList();
        const bool isDefault = &device == byDefault;
        out.Print(QString("  %1  %2  serial %3  location 0x%4%5%6%7%8")
                      .arg(device.Index)
                      .arg(description, serial)
                      .arg(device.Location, 4, 16, QLatin1Char('0'))
                      .arg(path.isEmpty() ? QString() : QStringLiteral("  ") + path)
                      .arg(HeldText(device.Opened(), pid, name))
                      .arg(choices.isEmpty() ? QString()
                                             : QStringLiteral("  --dongle ") +
                                                   choices.join(QStringLiteral(" or ")))
                      .arg(isDefault ? QStringLiteral("  (default)") : QString()));
        ftdiJson.append(QJsonObject{{"index", device.Index},
                                    {"description", description},
                                    {"serial", serial},
                                    {"location", static_cast<qint64>(device.Location)},
                                    {"type", static_cast<qint64>(device.Type)},
                                    {"id", static_cast<qint64>(device.Id)},
                                    {"inUse", device.Opened()},
                                    {"holder", HolderJson(pid, name)},
                                    {"com", com > 0 ? QJsonValue(com) : QJsonValue::Null},
                                    {"path", path.isEmpty() ? QJsonValue::Null : QJsonValue(path)},
                                    {"choices", QJsonArray::fromStringList(choices)},
                                    {"default", isDefault}});
    }

    QJsonArray portsJson;
    out.Print(QStringLiteral("Serial ports:"));
    if (ports.empty()) out.Print(QStringLiteral("  none"));
    for (const auto& port : ports) {
        const QString path = QString::fromStdString(port.Path);
        const QString description = QString::fromStdString(port.Description);
        out.Print(QString("  COM%1  %2  %3%4%5")
                      .arg(port.ComNumber)
                      .arg(path, description)
                      .arg(port.Virtual ? QStringLiteral("  (virtual)") : QString())
                      .arg(HeldText(port.Held, port.HolderPid, port.HolderName)));
        portsJson.append(QJsonObject{{"com", port.ComNumber},
                                     {"port", port.Port},
                                     {"path", path},
                                     {"description", description},
                                     {"virtual", port.Virtual},
                                     {"inUse", port.Held},
                                     {"holder", HolderJson(port.HolderPid, port.HolderName)}});
    }

    // What opening would take: by default, and under --dongle when it is given.
    const TFtdiChoice choice = DongleChoice();
    const qorline::FtdiDevice* picked = choice.Any() ? byDefault : Picked(ftdi.Devices, choice);
    const QString pickedText = picked == nullptr ? QStringLiteral("none")
                                                 : QString("%1 (serial %2)")
                                                       .arg(picked->Index)
                                                       .arg(QString::fromStdString(picked->Serial));
    out.Print(QString("Dongle%1: %2")
                  .arg(choice.Any() ? QString() : QString(" (--dongle %1)").arg(ChosenDongleWord()),
                       pickedText));

    out.Data()["ftdi"] = QJsonObject{{"library", QString::fromStdString(ftdi.LibraryName)},
                                     {"loaded", ftdi.LibraryLoaded},
                                     {"canList", ftdi.CanList},
                                     {"devices", ftdiJson}};
    out.Data()["ports"] = portsJson;
    out.Data()["dongle"] = picked == nullptr ? QJsonValue::Null : QJsonValue(picked->Index);
    return ExitOk;
}

} // namespace cli
