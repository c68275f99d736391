#include "LogFile.h"

#include "Commands.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>

namespace cli {

TLogFile::TLogFile(const QString& path) : Path(path) {}

bool TLogFile::Check() {
    if (Path.isEmpty()) return true;
    Checked = qorline::CheckOutputPath(EncodeArgument(Path), qorline::TOutputMode::Append);
    return static_cast<bool>(Checked);
}

bool TLogFile::Open(const QString& command) {
    if (Path.isEmpty()) return true;
    Checked = File.Open(EncodeArgument(Path));
    if (!Checked) return false;
    Write(0, {{"event", "start"}, {"command", command}});
    return Ok();
}

QString TLogFile::Error() const {
    const qorline::TOutputCheck& failure = Checked ? File.Failure() : Checked;
    return QString::fromLocal8Bit(qorline::OutputRefusalText(failure).c_str());
}

bool TLogFile::Close() {
    return Path.isEmpty() || File.Close();
}

void TLogFile::Write(std::int64_t ms, QJsonObject line) {
    if (!File.IsOpen() || !Ok()) return;
    line["time"] = QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs);
    line["ms"] = static_cast<qint64>(ms);
    File.Append((QJsonDocument(line).toJson(QJsonDocument::Compact) + '\n').toStdString());
}

void TLogFile::Tick(std::int64_t ms, const TLinkTick& tick) {
    if (!tick.Open) {
        Write(ms, {{"event", "tick"}, {"open", false}});
        return;
    }
    // A tick the dongle did not answer measured nothing: not connected, whatever the record says.
    Write(ms, {{"event", "tick"},
               {"open", true},
               {"answered", tick.Answered},
               {"connected", tick.Connected && tick.Answered},
               {"channelBefore", tick.ChannelBefore},
               {"channel", tick.ChannelAfter},
               {"energyBefore", tick.EnergyBefore},
               {"energy", tick.Energy},
               {"quality", tick.Quality},
               {"hopCount", tick.HopCount}});
    // The supervision moves the pair only for noise: its reading on each channel it left was at
    // or above the hop threshold. One line per move, the channels passed on the way included.
    auto count = tick.HopCount - static_cast<std::int32_t>(tick.Hops.size());
    for (const TQorKiv::THopStep& hop : tick.Hops)
        Write(ms, {{"event", "hop"},
                   {"from", hop.From},
                   {"to", hop.To},
                   {"energyBefore", hop.EnergyBefore},
                   {"energyAfter", hop.EnergyAfter},
                   {"quality", tick.Quality},
                   {"reason", "noise"},
                   {"hopCount", ++count}});
    if (tick.Lost || tick.Reconnected)
        Write(ms, {{"event", "link"},
                   {"link", tick.Lost ? "lost" : "back"},
                   {"channel", tick.ChannelAfter}});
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
