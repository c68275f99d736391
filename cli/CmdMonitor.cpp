// monitor: the link status timer's work, tick after tick.
#include "Commands.h"
#include "LinkTick.h"
#include "LogFile.h"
#include "Progress.h"
#include "Replug.h"
#include "Session.h"

#include <QJsonArray>

#include <chrono>
#include <thread>

namespace cli {

namespace {

constexpr long SecondsTop = 7 * 24 * 3600;
// The next tick comes this long after the previous one has ended.
constexpr auto TickInterval = std::chrono::milliseconds(LinkTickIntervalMs);
// Ticks in a row a plugged-in dongle does not answer before the watch stops: it has failed.
constexpr int SilentTicksMax = 5;

} // namespace

int RunMonitor(const TInvocation& call) {
    if (!call.Args.isEmpty())
        return call.UsageSynopsis(QStringLiteral("monitor [--seconds S] [--log FILE]"));
    const auto seconds = call.IntOption("seconds", 0, SecondsTop, 10);
    if (!seconds) return ExitUsage;
    TLogFile log(call.Parser.value("log"));
    auto logFailed = [&call, &log](const char* what) {
        call.Out.ReportText(
            QString("Cannot %1 the log %2: %3.").arg(what, call.Parser.value("log"), log.Error()),
            true);
        return ExitFailed;
    };
    // Checked before the dongle is touched; opened only once it answers.
    if (!log.Check()) return logFailed("open");
    TDongleSession session(call.Out);
    if (!session.Open()) return ExitNoDongle;
    if (!log.Open(QStringLiteral("monitor"))) return logFailed("open");
    TQorKiv& dongle = session.Dongle();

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
    QJsonArray links;
    QJsonArray dongleEvents;
    std::int32_t lastHopCount = 0;
    TLinkSearch search;
    int silent = 0;
    // An unplugged dongle is closed and waited for; it is opened again once it is back.
    TReplug replug(session, call.Out);
    auto note = [&](const std::optional<QJsonObject>& event) {
        if (!event) return;
        log.Dongle(*event);
        keep(dongleEvents, *event, "dongle");
    };
    const auto start = std::chrono::steady_clock::now();
    const auto end = start + std::chrono::seconds(*seconds);
    while (!TInterrupt::Requested()) {
        const auto since = [&start] {
            return std::chrono::duration_cast<std::chrono::milliseconds>(
                       std::chrono::steady_clock::now() - start)
                .count();
        };
        note(replug.Service(since()));
        const TLinkTick tick = RunLinkTick(dongle, lastHopCount, session.Refresh(), &search);
        const auto ms = since();
        const QString at = QString("%1 s").arg(ms / 1000.0, 7, 'f', 1);
        log.Tick(ms, tick);
        keep(ticks,
             QJsonObject{{"ms", static_cast<qint64>(ms)},
                         {"open", tick.Open},
                         {"answered", tick.Answered},
                         {"connected", tick.Connected && tick.Answered},
                         {"quality", tick.Quality},
                         {"energy", tick.Energy},
                         {"channel", tick.ChannelAfter}},
             "tick");
        // A dongle that says nothing shows nothing: no "connected" from a record nobody read. One
        // that is away was said so once.
        silent = tick.Open && !tick.Answered ? silent + 1 : 0;
        if (tick.Open && !tick.Answered)
            call.Out.Print(QString("%1  no answer from the dongle").arg(at));
        else if (tick.Open)
            call.Out.Print(QString("%1  %2  Quality (%3)  Energy (%4)  channel %5")
                               .arg(at)
                               .arg(tick.Connected ? QStringLiteral("connected    ")
                                                   : QStringLiteral("not connected"))
                               .arg(tick.Quality)
                               .arg(tick.Energy)
                               .arg(tick.ChannelAfter));
        if (tick.Lost || tick.Reconnected) {
            keep(links,
                 QJsonObject{{"ms", static_cast<qint64>(ms)},
                             {"link", tick.Lost ? "lost" : "back"},
                             {"channel", tick.ChannelAfter}},
                 "link");
            call.Out.Print(
                tick.Lost ? QString("%1  link lost: the remote device does not answer").arg(at)
                          : QString("%1  link back on channel %2").arg(at).arg(tick.ChannelAfter));
        }
        // One record per move of the pair, the channels passed on the way included.
        auto count = tick.HopCount - static_cast<std::int32_t>(tick.Hops.size());
        for (const TQorKiv::THopStep& hop : tick.Hops) {
            ++count;
            keep(hops,
                 QJsonObject{{"ms", static_cast<qint64>(ms)},
                             {"hopCount", count},
                             {"from", hop.From},
                             {"to", hop.To}},
                 "hop");
            call.Out.Print(QString("%1 s  hop %2: channel %3 -> %4")
                               .arg(ms / 1000.0, 7, 'f', 1)
                               .arg(count)
                               .arg(hop.From)
                               .arg(hop.To));
        }
        if (tick.Open) note(replug.LineChecked(ms));
        if (silent >= SilentTicksMax || !log.Ok()) break;
        if (*seconds > 0 && std::chrono::steady_clock::now() + TickInterval > end) break;
        std::this_thread::sleep_for(TickInterval);
    }
    if (!stream) {
        call.Out.Data()["ticks"] = ticks;
        call.Out.Data()["hops"] = hops;
        call.Out.Data()["links"] = links;
        call.Out.Data()["dongleEvents"] = dongleEvents;
    }
    call.Out.Data()["interrupted"] = TInterrupt::Requested();
    if (!log.Close()) return logFailed("write");
    if (silent >= SilentTicksMax) {
        call.Out.ReportText(QString("The dongle stopped answering (status word 0x%1).")
                                .arg(session.Status(), 4, 16, QLatin1Char('0')),
                            true);
        return ExitFailed;
    }
    if (!replug.Open()) {
        replug.ReportAway();
        return ExitFailed;
    }
    return call.Out.Failed() ? ExitFailed : ExitOk;
}

} // namespace cli
