// monitor: the link status timer's work, tick after tick.
#include "Commands.h"
#include "LinkTick.h"
#include "LogFile.h"
#include "Progress.h"
#include "Replug.h"
#include "Session.h"

#include <chrono>
#include <thread>

namespace cli {

namespace {

// "  12.5 s": a time of the run.
std::string At(double seconds) {
    return qorfmt::PadLeft(qorfmt::Fixed(seconds, 1), 7) + " s";
}

constexpr long SecondsTop = 7 * 24 * 3600;
// The next tick comes this long after the previous one has ended.
constexpr auto TickInterval = std::chrono::milliseconds(LinkTickIntervalMs);
// Ticks in a row a plugged-in dongle does not answer before the watch stops: it has failed.
constexpr int SilentTicksMax = 5;

} // namespace

int RunMonitor(const TInvocation& call) {
    if (!call.Args.empty()) return call.UsageSynopsis("monitor [--seconds S] [--log FILE]");
    const auto seconds = call.IntOption("seconds", 0, SecondsTop, 10);
    if (!seconds) return ExitUsage;
    TLogFile log(call.Parser.Value("log"));
    auto logFailed = [&call, &log](const char* what) {
        call.Out.ReportText(
            qorfmt::Arg("Cannot %1 the log %2: %3.", what, call.Parser.Value("log"), log.Error()),
            true);
        return ExitFailed;
    };
    // Checked before the dongle is touched; opened only once it answers.
    if (!log.Check()) return logFailed("open");
    TDongleSession session(call.Out);
    if (!session.Open()) return ExitNoDongle;
    if (!log.Open("monitor")) return logFailed("open");
    TQorKiv& dongle = session.Dongle();

    // A run until Ctrl-C keeps nothing: each tick and hop goes out as it happens (JSON lines
    // with --json), so that a long run does not grow in memory.
    const bool stream = *seconds == 0;
    if (stream) call.Out.StreamJson();
    auto keep = [&call, stream](TJson& list, TJson item, const char* event) {
        if (!stream) {
            list.push_back(std::move(item));
        } else if (call.Out.Json()) {
            item["event"] = event;
            call.Out.Line(item);
        }
    };
    TJson ticks = TJson::array();
    TJson hops = TJson::array();
    TJson links = TJson::array();
    TJson dongleEvents = TJson::array();
    std::int32_t lastHopCount = 0;
    TLinkSearch search;
    int silent = 0;
    // An unplugged dongle is closed and waited for; it is opened again once it is back.
    TReplug replug(session, call.Out);
    auto note = [&](const std::optional<TJson>& event) {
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
        const std::string at = At(ms / 1000.0);
        log.Tick(ms, tick);
        keep(ticks,
             TJson{{"ms", static_cast<std::int64_t>(ms)},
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
            call.Out.Print(at + "  no answer from the dongle");
        else if (tick.Open)
            call.Out.Print(qorfmt::Arg("%1  %2  Quality (%3)  Energy (%4)  channel %5", at,
                                       tick.Connected ? "connected    " : "not connected",
                                       tick.Quality, tick.Energy, tick.ChannelAfter));
        if (tick.Lost || tick.Reconnected) {
            keep(links,
                 TJson{{"ms", static_cast<std::int64_t>(ms)},
                       {"link", tick.Lost ? "lost" : "back"},
                       {"channel", tick.ChannelAfter}},
                 "link");
            call.Out.Print(tick.Lost
                               ? at + "  link lost: the remote device does not answer"
                               : qorfmt::Arg("%1  link back on channel %2", at, tick.ChannelAfter));
        }
        // One record per move of the pair, the channels passed on the way included.
        auto count = tick.HopCount - static_cast<std::int32_t>(tick.Hops.size());
        for (const TQorKiv::THopStep& hop : tick.Hops) {
            ++count;
            keep(hops,
                 TJson{{"ms", static_cast<std::int64_t>(ms)},
                       {"hopCount", count},
                       {"from", hop.From},
                       {"to", hop.To}},
                 "hop");
            call.Out.Print(qorfmt::Arg("%1  hop %2: channel %3 -> %4", At(ms / 1000.0), count,
                                       hop.From, hop.To));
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
        call.Out.ReportText(qorfmt::Arg("The dongle stopped answering (status word 0x%1).",
                                        qorfmt::Padded(session.Status(), 4, '0', 16)),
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
