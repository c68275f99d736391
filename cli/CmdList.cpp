// list: what the device layer sees. Needs no dongle.
#include "Commands.h"
#include "PortList.h"
#include "QorFtdi.h"

#include <QJsonArray>

namespace cli {

int RunList(const TInvocation& call) {
    if (!call.Args.isEmpty()) return call.Usage(QStringLiteral("list takes no arguments"));
    TOutput& out = call.Out;

    const TFtdiDeviceList ftdi = TQorFtdi::ListDevices();
    QJsonArray ftdiJson;
    out.Print(QString("FTDI devices (%1%2):")
                  .arg(QString::fromStdString(ftdi.LibraryName),
                       ftdi.LibraryLoaded ? QString() : QStringLiteral(", not loaded")));
    if (ftdi.Devices.empty()) out.Print(QStringLiteral("  none"));
    for (const auto& device : ftdi.Devices) {
        const QString description = QString::fromStdString(device.Description);
        const QString serial = QString::fromStdString(device.Serial);
        out.Print(QString("  %1  %2  serial %3  location 0x%4%5")
                      .arg(device.Index)
                      .arg(description, serial)
                      .arg(device.Location, 4, 16, QLatin1Char('0'))
                      .arg(device.Opened() ? QStringLiteral("  (in use)") : QString()));
        ftdiJson.append(QJsonObject{{"index", device.Index},
                                    {"description", description},
                                    {"serial", serial},
                                    {"location", static_cast<qint64>(device.Location)},
                                    {"type", static_cast<qint64>(device.Type)},
                                    {"id", static_cast<qint64>(device.Id)},
                                    {"inUse", device.Opened()}});
    }

    const auto ports = qorline::ListSerialPorts();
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
                      .arg(port.Held ? QStringLiteral("  (in use)") : QString()));
        portsJson.append(QJsonObject{{"com", port.ComNumber},
                                     {"port", port.Port},
                                     {"path", path},
                                     {"description", description},
                                     {"virtual", port.Virtual},
                                     {"inUse", port.Held}});
    }

    out.Data()["ftdi"] = QJsonObject{{"library", QString::fromStdString(ftdi.LibraryName)},
                                     {"loaded", ftdi.LibraryLoaded},
                                     {"canList", ftdi.CanList},
                                     {"devices", ftdiJson}};
    out.Data()["ports"] = portsJson;
    return ExitOk;
}

} // namespace cli
