// monitor: the link status timer's work, tick after tick.
#include "Commands.h"
#include "LinkTick.h"
#include "Progress.h"
#include "Session.h"

#include <QJsonArray>

#include <chrono>
#include <thread>

namespace cli {

namespace {

constexpr long SecondsTop = 7 * 24 * 3600;
// The next tick comes this long after the previous one has ended.
constexpr auto TickInterval = std::chrono::milliseconds(100);

} // namespace

int RunMonitor(const TInvocation& call) {
    if (!call.Args.isEmpty()) return call.Usage(QStringLiteral("monitor takes only options"));
    const auto seconds = call.IntOption("seconds", 0, SecondsTop, 10);
    if (!seconds) return ExitUsage;
    TDongleSession session(call.Out);
    if (!session.Open()) return ExitNoDongle;
    TQorKiv& dongle = session.Dongle();

    TInterrupt interrupt;
    // A run until Ctrl-C keeps nothing: each tick and hop goes out as it happens (JSON lines
    // with --json), so that a long run does not grow in memory.
    const bool stream = *seconds == 0;
    if (stream) call.Out.StreamJson();
    auto keep = [&call, stream](QJsonArray& list, QJsonObject item, const char* event) {
        if (!stream) {
            list.append(item);
        } else if (call.Out.Json()) {
            item["event"] = QLatin1String(event);
            call.Out.Line(item);
        }
    };
    QJsonArray ticks;
    QJsonArray hops;
    std::int32_t lastHopCount = 0;
    const auto start = std::chrono::steady_clock::now();
    const auto end = start + std::chrono::seconds(*seconds);
    while (!TInterrupt::Requested()) {
        const TLinkTick tick = RunLinkTick(dongle, lastHopCount, session.Refresh());
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::steady_clock::now() - start)
                            .count();
        keep(ticks,
             QJsonObject{{"ms", static_cast<qint64>(ms)},
                         {"open", tick.Open},
                         {"connected", tick.Connected},
                         {"quality", tick.Quality},
                         {"energy", tick.Energy},
                         {"channel", tick.ChannelAfter}},
             "tick");
        call.Out.Print(QString("%1 s  %2  Quality (%3)  Energy (%4)  channel %5")
                           .arg(ms / 1000.0, 7, 'f', 1)
                           .arg(tick.Connected ? QStringLiteral("connected    ")
                                               : QStringLiteral("not connected"))
                           .arg(tick.Quality)
                           .arg(tick.Energy)
                           .arg(tick.ChannelAfter));
        if (tick.Hopped) {
            keep(hops,
                 QJsonObject{{"ms", static_cast<qint64>(ms)},
                             {"hopCount", tick.HopCount},
                             {"from", tick.ChannelBefore},
                             {"to", tick.ChannelAfter}},
                 "hop");
            call.Out.Print(QString("%1 s  hop %2: channel %3 -> %4")
                               .arg(ms / 1000.0, 7, 'f', 1)
                               .arg(tick.HopCount)
                               .arg(tick.ChannelBefore)
                               .arg(tick.ChannelAfter));
        }
        if (*seconds > 0 && std::chrono::steady_clock::now() + TickInterval > end) break;
        std::this_thread::sleep_for(TickInterval);
    }
    if (!stream) {
        call.Out.Data()["ticks"] = ticks;
        call.Out.Data()["hops"] = hops;
    }
    call.Out.Data()["interrupted"] = TInterrupt::Requested();
    return call.Out.Failed() ? ExitFailed : ExitOk;
}

} // namespace cli
