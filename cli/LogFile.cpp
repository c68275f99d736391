#include "LogFile.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>

namespace cli {

TLogFile::TLogFile(const QString& path, bool append) : Path(path), File(path) {
    if (!Path.isEmpty())
        File.open(QIODevice::WriteOnly | QIODevice::Text |
                  (append ? QIODevice::Append : QIODevice::Truncate));
}

void TLogFile::Write(std::int64_t ms, QJsonObject line) {
    if (!File.isOpen()) return;
    line["time"] = QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs);
    line["ms"] = static_cast<qint64>(ms);
    File.write(QJsonDocument(line).toJson(QJsonDocument::Compact) + '\n');
    File.flush();
}

void TLogFile::Tick(std::int64_t ms, const TLinkTick& tick) {
    if (!tick.Open) {
        Write(ms, {{"event", "tick"}, {"open", false}});
        return;
    }
    Write(ms, {{"event", "tick"},
               {"open", true},
               {"connected", tick.Connected},
               {"channelBefore", tick.ChannelBefore},
               {"channel", tick.ChannelAfter},
               {"energyBefore", tick.EnergyBefore},
               {"energy", tick.Energy},
               {"quality", tick.Quality},
               {"hopCount", tick.HopCount}});
    // The supervision moves the pair only for noise: its first reading on the channel it left
    // was at or above the hop threshold.
    if (tick.Hopped)
        Write(ms, {{"event", "hop"},
                   {"from", tick.ChannelBefore},
                   {"to", tick.ChannelAfter},
                   {"energyBefore", tick.EnergyBefore},
                   {"energyAfter", tick.Energy},
                   {"quality", tick.Quality},
                   {"reason", "noise"},
                   {"hopCount", tick.HopCount}});
}

void TLogFile::Scan(std::int64_t ms, const TEnergyScan& scan) {
    QJsonObject line{{"event", "scan"}, {"ok", scan.Ok}};
    if (scan.Ok) {
        QJsonArray energy;
        for (const std::uint8_t v : scan.Values)
            energy.append(v);
        line["energy"] = energy;
    }
    Write(ms, line);
}

void TLogFile::Dongle(const QJsonObject& event) {
    QJsonObject line = event;
    line["event"] = "dongle";
    Write(event["ms"].toInteger(), line);
}

} // namespace cli
