/*
 * Writes the run's JSON log lines through qorline::TAppendFile. Check tests the path before the
 * run, and Open opens the file and writes a start line. Tick, Scan and Dongle build lines and hand
 * them to Write, which stamps them and appends each one, and Close flushes. An empty Path makes
 * every call succeed without writing. Checked holds the result of the last check or open. Once
 * File reports a failure, Ok turns false and Write drops every later line.
 */
#include "LogFile.h"

#include "TextFormat.h"

namespace cli {

TLogFile::TLogFile(std::string path) : Path(std::move(path)) {}

bool TLogFile::Check() {
    if (Path.empty()) return true;
    Checked = qorline::CheckOutputPath(Path, qorline::TOutputMode::Append);
    return static_cast<bool>(Checked);
}

bool TLogFile::Open(const std::string& command) {
    if (Path.empty()) return true;
    Checked = File.Open(Path);
    if (!Checked) return false;
    // A failed start line makes Open return false, through Ok().
    Write(0, {{"event", "start"}, {"command", command}});
    return Ok();
}

std::string TLogFile::Error() const {
    // When the check and the open passed, any refusal comes from a later write, held in
    // File.Failure(). Otherwise it comes from Checked itself.
    const qorline::TOutputCheck& failure = Checked ? File.Failure() : Checked;
    return qorline::OutputRefusalText(failure);
}

bool TLogFile::Close() {
    return Path.empty() || File.Close();
}

void TLogFile::Write(std::int64_t ms, TJson line) {
    if (!File.IsOpen() || !Ok()) return;
    line["time"] = qorfmt::UtcIsoTimeMs(qorfmt::NowEpochMs());
    line["ms"] = ms;
    File.Append(qorfmt::JsonText(line, false) + '\n');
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
    // Lost wins over Reconnected when both are set.
    if (tick.Lost || tick.Reconnected)
        Write(ms, {{"event", "link"},
                   {"link", tick.Lost ? "lost" : "back"},
                   {"channel", tick.ChannelAfter}});
}

void TLogFile::Scan(std::int64_t ms, const TEnergyScan& scan) {
    TJson line{{"event", "scan"}, {"ok", scan.Ok}};
    if (scan.Ok) {
        TJson energy = TJson::array();
        // Each byte is written as a JSON number.
        for (const std::uint8_t v : scan.Values)
            energy.push_back(v);
        line["energy"] = energy;
    }
    Write(ms, line);
}

void TLogFile::Dongle(const TJson& event) {
    TJson line = event;
    line["event"] = "dongle";
    // The event's own "ms" times the line, or 0 when it has none. Its "event" key is overwritten
    // with "dongle".
    Write(event.value("ms", std::int64_t{0}), line);
}

} // namespace cli
