// A log of JSON lines, appended to: one line per link tick, per hop and (for a survey) per
// scan, each written out at once so that a night's log survives whatever ends the program.
#pragma once

#include "ChannelSurvey.h"
#include "LinkTick.h"

#include <QFile>
#include <QJsonObject>
#include <QString>

#include <cstdint>

namespace cli {

class TLogFile {
public:
    // Opens `path` for appending (or anew); Error() says why when it cannot. An empty path logs
    // nothing.
    explicit TLogFile(const QString& path, bool append = true);

    bool Ok() const { return Path.isEmpty() || File.isOpen(); }
    QString Error() const { return File.errorString(); }

    // `ms` since the start of the run; each line also has the wall-clock time.
    void Tick(std::int64_t ms, const TLinkTick& tick);
    void Scan(std::int64_t ms, const TEnergyScan& scan);
    // The dongle went away or came back: `event` holds its "ms" and what happened.
    void Dongle(const QJsonObject& event);

private:
    void Write(std::int64_t ms, QJsonObject line);
    QString Path;
    QFile File;
};

} // namespace cli
