#include "Trace.h"

#include "Output.h"

#include <unistd.h>

namespace cli {

QString TraceLine(const TTraceFrame& frame, std::chrono::steady_clock::time_point start) {
    const double seconds = std::chrono::duration<double>(frame.Time - start).count();
    const char* direction = frame.Direction == TTraceDirection::Sent       ? ">"
                            : frame.Direction == TTraceDirection::Received ? "<"
                                                                           : "x";
    QString bytes;
    bytes.reserve(static_cast<qsizetype>(frame.Bytes.size()) * 3);
    for (const std::uint8_t b : frame.Bytes)
        bytes += QStringLiteral(" %1").arg(b, 2, 16, QLatin1Char('0')).toUpper();
    if (frame.Withheld > 0) bytes += QStringLiteral(" (%1 more, withheld)").arg(frame.Withheld);
    return QStringLiteral("trace %1 %2 %3%4")
        .arg(seconds, 0, 'f', 4)
        .arg(QString::fromStdString(frame.Line), QLatin1String(direction), bytes);
}

TTrace::TTrace() {
    // On a terminal a progress bar may stand on the line: it goes, and comes back at its next
    // step below the trace.
    const QString clearLine = ::isatty(2) == 1 ? QStringLiteral("\r\x1b[K") : QString();
    SetFrameObserver(
        [start = std::chrono::steady_clock::now(), clearLine](const TTraceFrame& frame) {
            WriteErr(clearLine + TraceLine(frame, start) + QLatin1Char('\n'));
        });
}

TTrace::~TTrace() {
    SetFrameObserver({});
}

} // namespace cli
