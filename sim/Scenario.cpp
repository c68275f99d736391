// The default world and the scenario file format.
#include "Engine.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace qorsim {

namespace {

// Builds a remote unit's spec with a fixed power code 0xBC, 9600 bit/s and a fixed firmware
// version; parseScenario also uses it for a remote line's defaults, with an empty id and name
// filled in afterwards.
DeviceSpec Unit(const char* id, const char* name, std::uint16_t address, std::uint8_t channel,
                double position, const char* pin) {
    DeviceSpec s;
    s.id = id;
    s.settings.name = name;
    s.settings.address = address;
    s.settings.channel = channel;
    s.settings.powerCode = 0xBC;
    s.settings.pin = pin;
    s.settings.baudRate = 9600;
    s.version = Version{3, 0, 7, 2};
    s.position = position;
    return s;
}

// Finite numbers only: "nan" and "inf" are no distance, time or level.
bool ParseDouble(const std::string& text, double* out) {
    // stod accepts leading white space and stops at the first character it cannot use, so checking
    // used rejects trailing text such as "3m". Out-of-range input like "1e400" throws, which also
    // gives false.
    if (text.empty()) return false;
    std::size_t used = 0;
    double v = 0;
    try {
        v = std::stod(text, &used);
    } catch (...) {
        return false;
    }
    if (used != text.size() || !std::isfinite(v)) return false;
    *out = v;
    return true;
}

// A time in milliseconds, 0..max.
bool ParseMs(const std::string& text, double max, double* out) {
    double v = 0;
    // Both bounds are inclusive: "10000" passes against DeviceTimeMaxMs and "10000.5" does not;
    // *out is left unchanged on failure.
    if (!ParseDouble(text, &v) || v < 0 || v > max) return false;
    *out = v;
    return true;
}

// A scenario file is small; anything larger is not one (say /dev/zero or a log by mistake).
constexpr std::size_t ScenarioMax = 1 << 20;
// Device times and the USB latency.
constexpr double DeviceTimeMaxMs = 10000;
constexpr double LatencyMaxMs = 1000;
constexpr int PacketMax = 4096;

// The comma expression stores the value and then returns true; on unknown text *out is not
// touched.
bool ParseOnOff(const std::string& text, bool* out) {
    if (text == "on" || text == "yes" || text == "1") return *out = true, true;
    if (text == "off" || text == "no" || text == "0") return *out = false, true;
    return false;
}

// Allows 1 to 40 characters from letters, digits, '-' and '_', so an id can never contain '/' or
// '.'.
bool ValidId(const std::string& id) {
    if (id.empty() || id.size() > 40) return false;
    for (char c : id)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_') return false;
    return true;
}

// Splits at the first '=', so "gap=1..2=3" gives key "gap" and value "1..2=3"; a token with no '='
// gets an empty value, which the number parsers reject.
std::pair<std::string, std::string> SplitKey(const std::string& token) {
    const std::size_t eq = token.find('=');
    if (eq == std::string::npos) return {token, ""};
    return {token.substr(0, eq), token.substr(eq + 1)};
}

} // namespace

// These words are what ParseRequestFault matches, so renaming one changes the scenario and control
// syntax; a value outside the enum gives "?".
const char* FailureWord(Failure failure) {
    switch (failure) {
    case Failure::Refuse:
        return "refuse";
    case Failure::LoseReply:
        return "lose";
    case Failure::ShortReply:
        return "short";
    case Failure::LateReply:
        return "late";
    }
    return "?";
}

// Base 0 lets stoll read decimal, 0x hex and leading-zero octal: "0x1001" is 4097, "010" is 8, and
// "08" stops after the 0 so used is 1 and the text is refused. Bounds are inclusive.
bool ParseInt(const std::string& text, long long min, long long max, long long* out) {
    if (text.empty()) return false;
    std::size_t used = 0;
    long long v = 0;
    try {
        v = std::stoll(text, &used, 0);
    } catch (...) {
        return false;
    }
    if (used != text.size() || v < min || v > max) return false;
    *out = v;
    return true;
}

// Splits on spaces, tabs and line ends. Quotes may join text inside a token, so ab"c d"e becomes
// one token "abc de", and "" gives an empty token. A quote left open runs to the end of the line.
std::vector<std::string> Tokenize(std::string_view line) {
    std::vector<std::string> tokens;
    std::string current;
    bool inToken = false, quoted = false;
    for (char c : line) {
        if (quoted) {
            if (c == '"')
                quoted = false;
            else
                current.push_back(c);
            continue;
        }
        // '#' starts a comment only between tokens; inside a token, as in a#b, or inside quotes it
        // is kept as text.
        if (c == '#' && !inToken) break;
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
            if (inToken) tokens.push_back(current), current.clear(), inToken = false;
            continue;
        }
        inToken = true;
        if (c == '"')
            quoted = true;
        else
            current.push_back(c);
    }
    if (inToken) tokens.push_back(current);
    return tokens;
}

// Applies one KEY=VALUE to def and checks only that key's own value. "bound" on a remote unit or
// "partner" on the dongle falls through to the unknown-key error. On failure def may still hold
// earlier keys, and parseScenario then drops the whole line.
bool ApplyDeviceKey(DeviceSpec& def, bool isDongle, const std::string& key,
                    const std::string& value, std::string* error) {
    auto bad = [&](const char* what) {
        if (error) *error = key + "=" + value + ": " + what;
        return false;
    };
    long long n = 0;
    Settings& s = def.settings;
    if (key == "id") {
        if (!ValidId(value)) return bad("letters, digits, '-' and '_' only");
        def.id = value;
    } else if (key == "name") {
        // Up to 9 bytes from 0x20 to 0x7E, so spaces are allowed but tabs and non-ASCII are not.
        if (value.size() > 9) return bad("at most 9 characters");
        for (char c : value)
            if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E)
                return bad("printable ASCII only");
        s.name = value;
    } else if (key == "address") {
        // 0 and 0xFFFF are refused as device addresses; the bound and partner keys use 0xFFFF with
        // their own meaning.
        if (!ParseInt(value, 1, 0xFFFE, &n)) return bad("an address is 1..0xFFFE");
        s.address = static_cast<std::uint16_t>(n);
    } else if (key == "channel") {
        if (!ParseInt(value, 0, 15, &n)) return bad("a channel is 0..15");
        s.channel = static_cast<std::uint8_t>(n);
    } else if (key == "power") {
        if (!ParseInt(value, 0, 255, &n)) return bad("a power code is 0..255");
        s.powerCode = static_cast<std::uint8_t>(n);
    } else if (key == "pin") {
        // "none" sets NoPin; any other value of exactly four characters, digits or not, becomes
        // the PIN.
        if (value == "none")
            s.pin = NoPin;
        else if (value.size() == 4)
            s.pin = value;
        else
            return bad("a PIN has 4 characters (or: none)");
    } else if (key == "rate") {
        // ParseInt bounds the value before the cast to int, and proto::IsLineRate then picks out
        // the accepted rates.
        if (!ParseInt(value, 0, 115200, &n) || !proto::IsLineRate(static_cast<int>(n)))
            return bad("a rate is one of 1200 ... 115200");
        s.baudRate = static_cast<int>(n);
    } else if (key == "bound" && isDongle) {
        if (!ParseInt(value, 0, 0xFFFF, &n)) return bad("an address is 0..0xFFFF");
        s.boundAddress = static_cast<std::uint16_t>(n);
    } else if (key == "partner" && !isDongle) {
        if (value == "none")
            def.foreignPartner = 0xFFFF;
        else if (ParseInt(value, 1, 0xFFFE, &n))
            def.foreignPartner = static_cast<std::uint16_t>(n);
        else
            return bad("an address is 1..0xFFFE (or: none)");
    } else if (key == "version") {
        long long h = 0, f = 0, p = 0;
        std::istringstream in(value);
        std::string a, b, c;
        if (!std::getline(in, a, '.') || !std::getline(in, b, '.') || !std::getline(in, c) ||
            !ParseInt(a, 0, 255, &h) || !ParseInt(b, 0, 255, &f) || !ParseInt(c, 0, 255, &p))
            return bad("a version is H.F.P, each 0..255");
        def.version.h = static_cast<std::uint8_t>(h);
        def.version.f = static_cast<std::uint8_t>(f);
        def.version.p = static_cast<std::uint8_t>(p);
    } else if (key == "m") {
        if (!ParseInt(value, 0, 0xFFFF, &n)) return bad("M is 0..65535");
        def.version.m = static_cast<std::uint16_t>(n);
    } else if (key == "position") {
        double d = 0;
        if (!ParseDouble(value, &d) || d < 0 || d > PositionMax) return bad("metres, 0 to 100000");
        def.position = d;
    } else {
        if (error) *error = "unknown key " + key;
        return false;
    }
    return true;
}

// Checks a fault's repeat count and its parameter against the range for its kind; Silence takes no
// parameter, so any param passes.
bool CheckFault(const FaultSpec& f, std::string* error) {
    auto bad = [error](const std::string& why) {
        if (error) *error = why;
        return false;
    };
    if (f.times == 0 || f.times > FaultTimesMax)
        return bad("TIMES is 1 to " + std::to_string(FaultTimesMax) + " (none: until cleared)");
    switch (f.kind) {
    case Fault::Silence:
        return true;
    case Fault::DropByte:
    case Fault::CorruptByte:
    case Fault::WrongEcho:
        if (f.param < 0 || f.param > FaultByteMax)
            return bad("N is a byte position, 0 to " + std::to_string(FaultByteMax));
        return true;
    case Fault::GarbageBefore:
        if (f.param < 1 || f.param > GarbageMax)
            return bad("N is 1 to " + std::to_string(GarbageMax) + " bytes of noise");
        return true;
    case Fault::RefuseRecord:
        if (f.param < 1 || f.param > RecordNumberMax)
            return bad("N is a record number, 1 to " + std::to_string(RecordNumberMax));
        return true;
    case Fault::OtherRate:
        if (!proto::IsLineRate(f.param)) return bad("N is a line rate, 1200 to 115200 bit/s");
        return true;
    }
    return bad("unknown fault");
}

bool CheckRequestFault(const RequestFault& f, std::string* error) {
    auto bad = [error](const std::string& why) {
        if (error) *error = why;
        return false;
    };
    // code -1 means any request; only command, wired and record requests may name a code, and
    // record numbers go above 255.
    const int codeMax = f.request == Request::BootRecord ? RecordNumberMax : 255;
    const bool coded = f.request == Request::Command || f.request == Request::Wired ||
                       f.request == Request::BootRecord;
    if (f.code < -1 || f.code > codeMax || (!coded && f.code != -1))
        return bad(f.request == Request::BootRecord ? "a record number is 1 to 1000000 (or any)"
                                                    : "a command code is 0 to 255 (or any)");
    // The range check lets 0 through, so records get a separate check here because they count from
    // 1.
    if (f.request == Request::BootRecord && f.code == 0) return bad("records count from 1");
    if (f.nth < 1 || f.nth > FaultTimesMax) return bad("nth is 1 to 1000000");
    if (f.times == 0 || f.times > FaultTimesMax) return bad("times is 1 to 1000000 (or all)");
    // keep and delayMs allow -1, which is the value ParseRequestFault leaves when the option is
    // not given.
    if (f.keep < -1 || f.keep > proto::PayloadMax) return bad("keep is 0 to 108 bytes");
    if (f.delayMs < -1 || f.delayMs > LateMax) return bad("delay is 0 to 60000 ms");
    return true;
}

bool CheckTiming(const DeviceTiming& t, std::string* error) {
    // NaN fails every comparison, so without isfinite a NaN time would get past both v < 0 and v >
    // max.
    for (double v : {t.commandMs, t.radioMs, t.scanMs, t.recordMs, t.startupMs})
        if (!std::isfinite(v) || v < 0 || v > DeviceTimeMaxMs) {
            if (error) *error = "a device time is 0 to 10000 ms";
            return false;
        }
    return true;
}

bool CheckUsb(const UsbLatency& u, std::string* error) {
    if (!std::isfinite(u.latencyMs) || u.latencyMs < 0 || u.latencyMs > LatencyMaxMs) {
        if (error) *error = "the latency is 0 (off) to 1000 ms";
        return false;
    }
    if (u.packetBytes < 1 || u.packetBytes > PacketMax) {
        if (error) *error = "a packet holds 1 to 4096 bytes";
        return false;
    }
    return true;
}

// Works on a copy so that a bad word leaves *timing unchanged. Keys may come in any order, a
// repeated key takes its last value, and an unknown key gives a null field and an error: "radio=6
// scan=5" sets just those two times.
bool ParseTiming(const std::vector<std::string>& words, DeviceTiming* timing, std::string* error) {
    DeviceTiming t = *timing;
    for (const std::string& w : words) {
        const auto [key, value] = SplitKey(w);
        double* field = key == "command"   ? &t.commandMs
                        : key == "radio"   ? &t.radioMs
                        : key == "scan"    ? &t.scanMs
                        : key == "record"  ? &t.recordMs
                        : key == "startup" ? &t.startupMs
                                           : nullptr;
        if (!field || !ParseMs(value, DeviceTimeMaxMs, field)) {
            if (error)
                *error =
                    "timing: bad " + w + " (command, radio, scan, record, startup = 0 to 10000 ms)";
            return false;
        }
    }
    *timing = t;
    return true;
}

// Like ParseTiming it edits a copy and stores it only when every word is good. "off" sets the
// latency to 0 and leaves the packet size as it was; "latency=16 packet=62" sets both.
bool ParseUsb(const std::vector<std::string>& words, UsbLatency* usb, std::string* error) {
    UsbLatency u = *usb;
    for (const std::string& w : words) {
        const auto [key, value] = SplitKey(w);
        long long n = 0;
        if (w == "off")
            u.latencyMs = 0;
        else if (key == "packet" && ParseInt(value, 1, PacketMax, &n))
            u.packetBytes = static_cast<int>(n);
        else if (key != "latency" || !ParseMs(value, LatencyMaxMs, &u.latencyMs)) {
            if (error) *error = "usb: bad " + w + " (latency=0..1000 ms, packet=1..4096, off)";
            return false;
        }
    }
    *usb = u;
    return true;
}

// Reads words by position: the request, then a code for command, wired and record, then how it
// fails, then key=value options. next returns an empty string past the end, which matches no word.
// For example "command 0x10 late delay=200 times=3" gives Command, code 16, LateReply, a 200 ms
// delay and 3 times.
bool ParseRequestFault(const std::vector<std::string>& words, RequestFault* out,
                       std::string* error) {
    auto bad = [error](const std::string& why) {
        if (error) *error = why;
        return false;
    };
    RequestFault f;
    std::size_t i = 0;
    auto next = [&]() -> std::string { return i < words.size() ? words[i++] : std::string(); };
    const std::string what = next();
    static const std::pair<const char*, Request> requests[] = {
        {"command", Request::Command}, {"wired", Request::Wired},
        {"info", Request::BootInfo},   {"init", Request::BootInit},
        {"start", Request::BootStart}, {"record", Request::BootRecord}};
    const auto* r = std::find_if(std::begin(requests), std::end(requests),
                                 [&](const auto& p) { return what == p.first; });
    if (r == std::end(requests))
        return bad("which request: command CODE, wired CODE, info, init, start or record N");
    f.request = r->second;
    // info, init and start take no code, so the next word is read straight away as the failure.
    if (f.request == Request::Command || f.request == Request::Wired ||
        f.request == Request::BootRecord) {
        const std::string code = next();
        long long n = 0;
        const bool record = f.request == Request::BootRecord;
        if (code == "any")
            f.code = -1;
        else if (ParseInt(code, record ? 1 : 0, record ? RecordNumberMax : 255, &n))
            f.code = static_cast<int>(n);
        else
            return bad(record ? "record N: a record number from 1, or any"
                              : what + " CODE: a command code 0 to 255, or any");
    }
    const std::string how = next();
    const auto h = std::find_if(AllFailures.begin(), AllFailures.end(),
                                [&](Failure kind) { return how == FailureWord(kind); });
    if (h == AllFailures.end()) return bad("how it fails: refuse, lose, short or late");
    f.failure = *h;
    while (i < words.size()) {
        const std::string w = next();
        const auto [key, value] = SplitKey(w);
        long long n = 0;
        // keep is accepted only for short and delay only for late; with any other failure the
        // option falls to the error branch.
        if (key == "nth" && ParseInt(value, 1, FaultTimesMax, &n))
            f.nth = static_cast<int>(n);
        else if (key == "times" && value == "all")
            f.times = -1;
        else if (key == "times" && ParseInt(value, 1, FaultTimesMax, &n))
            f.times = static_cast<int>(n);
        else if (key == "keep" && f.failure == Failure::ShortReply &&
                 ParseInt(value, 0, proto::PayloadMax, &n))
            f.keep = static_cast<int>(n);
        else if (key == "delay" && f.failure == Failure::LateReply &&
                 ParseInt(value, 0, LateMax, &n))
            f.delayMs = static_cast<int>(n);
        else
            return bad("bad " + w +
                       " (nth=1.., times=N|all, keep=0..108 for short, "
                       "delay=0..60000 ms for late)");
    }
    *out = f;
    return true;
}

// The dongle is on channel 5 and bound to 0x2001, and the three remote units sit at 2, 6 and 10 m
// on channels 5, 9 and 12, so only unit1 shares the dongle's channel; unit3 has a PIN. The roving
// interferer is on, and seed 1 fixes the noise.
Scenario World::defaultScenario() {
    Scenario s;
    DeviceSpec& d = s.dongle;
    d.id = DongleId;
    d.settings.name = "Gateway";
    d.settings.address = 0x1001;
    d.settings.channel = 5;
    d.settings.powerCode = 0xBC;
    d.settings.pin = NoPin;
    d.settings.baudRate = 115200;
    d.settings.boundAddress = 0x2001;
    d.version = Version{2, 1, 4, 1};
    d.position = 0;
    s.remotes.push_back(Unit("unit1", "Station-A", 0x2001, 5, 2, NoPin));
    s.remotes.push_back(Unit("unit2", "Station-B", 0x2002, 9, 6, NoPin));
    s.remotes.push_back(Unit("unit3", "Station-C", 0x2003, 12, 10, "1234"));
    s.roving.enabled = true;
    s.seed = 1;
    return s;
}

std::optional<Scenario> World::parseScenario(std::string_view text, std::string* error) {
    // Starts from the default world without its remote units and roving interferer, so a file
    // lists every remote unit it wants, while noise, timing, USB and seed keep the defaults unless
    // set. Lines are read in order and the first bad one stops parsing, with its number in the
    // error.
    Scenario s = defaultScenario();
    s.remotes.clear();
    s.roving.enabled = false;
    bool boundGiven = false;
    std::vector<std::pair<int, std::string>> failureLines; // line and device of each `fail`
    std::istringstream in{std::string(text)};
    std::string line;
    int number = 0;
    auto fail = [&](const std::string& what) -> std::optional<Scenario> {
        if (error) *error = "line " + std::to_string(number) + ": " + what;
        return std::nullopt;
    };
    while (std::getline(in, line)) {
        ++number;
        const std::vector<std::string> t = Tokenize(line);
        if (t.empty()) continue;
        const std::string& what = t[0];
        std::string why;
        if (what == "dongle" || what == "remote") {
            const bool isDongle = what == "dongle";
            // Each dongle line starts from the dongle as it stands, so several dongle lines add
            // up; each remote line starts fresh.
            DeviceSpec def = isDongle ? s.dongle : DeviceSpec{};
            if (!isDongle) {
                // The nth remote unit defaults to address 0x2000 + n, the dongle's channel as set
                // so far, and 2n metres: the third gets 0x2003 at 6 m. A later dongle channel=
                // does not move remote units already read.
                const auto n = static_cast<std::uint16_t>(s.remotes.size() + 1);
                def = Unit("", "", static_cast<std::uint16_t>(0x2000 + n),
                           s.dongle.settings.channel, 2.0 * n, NoPin);
            }
            for (std::size_t i = 1; i < t.size(); ++i) {
                const auto [key, value] = SplitKey(t[i]);
                if (!ApplyDeviceKey(def, isDongle, key, value, &why)) return fail(why);
                // Recorded only after the key was accepted, so that a bound on any dongle line
                // stops the default binding at the end.
                if (key == "bound") boundGiven = true;
            }
            // A default id such as "unit2" can clash with an id given on another line; the check
            // after the loop catches that.
            if (def.id.empty() && !isDongle) def.id = "unit" + std::to_string(s.remotes.size() + 1);
            // An empty name, whether not given or given as "", is replaced by proto::WireName of
            // the id.
            if (def.settings.name.empty()) def.settings.name = proto::WireName(def.id);
            if (isDongle)
                s.dongle = def;
            else
                s.remotes.push_back(def);
        } else if (what == "interferer") {
            // Keys may come in any order and the InterfererSpec defaults cover the rest; level is
            // -120 to 0 dBm and the times may be 0.
            InterfererSpec i;
            for (std::size_t k = 1; k < t.size(); ++k) {
                const auto [key, value] = SplitKey(t[k]);
                long long n = 0;
                double d = 0;
                if (key == "channel" && ParseInt(value, 0, 15, &n))
                    i.channel = static_cast<int>(n);
                else if (key == "level" && ParseInt(value, -120, 0, &n))
                    i.levelDbm = static_cast<int>(n);
                else if (key == "start" && ParseDouble(value, &d) && d >= 0)
                    i.startSeconds = d;
                else if (key == "duration" && ParseDouble(value, &d) && d >= 0)
                    i.durationSeconds = d;
                else if (key == "period" && ParseDouble(value, &d) && d >= 0)
                    i.periodSeconds = d;
                else
                    return fail("interferer: bad " + t[k]);
            }
            s.interferers.push_back(i);
        } else if (what == "roving") {
            // The second word must be on or off; options follow and only the ones given replace
            // the current roving settings.
            if (t.size() < 2 || !ParseOnOff(t[1], &s.roving.enabled))
                return fail("roving on|off ...");
            for (std::size_t k = 2; k < t.size(); ++k) {
                const auto [key, value] = SplitKey(t[k]);
                long long n = 0;
                double d = 0;
                if (key == "level" && ParseInt(value, -120, 0, &n))
                    s.roving.levelDbm = static_cast<int>(n);
                else if (key == "first" && ParseDouble(value, &d) && d >= 0)
                    s.roving.firstSeconds = d;
                else if (key == "duration" && ParseDouble(value, &d) && d > 0)
                    s.roving.durationSeconds = d;
                else if (key == "gap") {
                    // "gap=5..30" splits at the first ".." into 5 and 30; the minimum must be
                    // above 0 and the maximum at least the minimum.
                    const std::size_t dots = value.find("..");
                    double lo = 0, hi = 0;
                    if (dots == std::string::npos || !ParseDouble(value.substr(0, dots), &lo) ||
                        !ParseDouble(value.substr(dots + 2), &hi) || lo <= 0 || hi < lo)
                        return fail("roving: gap=MIN..MAX seconds");
                    s.roving.minGapSeconds = lo;
                    s.roving.maxGapSeconds = hi;
                } else
                    return fail("roving: bad " + t[k]);
            }
        } else if (what == "noise") {
            for (std::size_t k = 1; k < t.size(); ++k) {
                const auto [key, value] = SplitKey(t[k]);
                long long n = 0;
                if (key == "floor" && ParseInt(value, LevelMin, 0, &n))
                    s.noiseFloorDbm = static_cast<int>(n);
                else if (key == "jitter" && ParseInt(value, 0, JitterMax, &n))
                    s.jitterDb = static_cast<int>(n);
                else
                    return fail("noise: bad " + t[k]);
            }
        } else if (what == "timing") {
            if (!ParseTiming({t.begin() + 1, t.end()}, &s.timing, &why)) return fail(why);
        } else if (what == "usb") {
            if (!ParseUsb({t.begin() + 1, t.end()}, &s.usb, &why)) return fail(why);
        } else if (what == "fail") {
            // The device id is not checked here, since remote units may be listed after the fail
            // line; failureLines keeps the line so the later check can point at it.
            if (t.size() < 2) return fail("fail ID REQUEST HOW ...");
            ScenarioFailure f{t[1], {}};
            if (!ParseRequestFault({t.begin() + 2, t.end()}, &f.fault, &why))
                return fail("fail: " + why);
            failureLines.emplace_back(number, f.deviceId);
            s.failures.push_back(f);
        } else if (what == "seed") {
            long long n = 0;
            // 0xFFFFFFFF is the largest value accepted, so the cast to 32 bits never cuts the
            // number.
            if (t.size() != 2 || !ParseInt(t[1], 0, 0xFFFFFFFF, &n)) return fail("seed NUMBER");
            s.seed = static_cast<std::uint32_t>(n);
        } else {
            return fail("unknown line '" + what + "'");
        }
    }
    // Ids name the registry files: two alike would take each other's place.
    std::vector<std::string> ids{s.dongle.id};
    // The dongle's id is in the list from the start, so a remote unit cannot reuse it either; the
    // first repeat found is reported.
    for (const DeviceSpec& r : s.remotes) {
        for (const std::string& id : ids)
            if (id == r.id) return fail("id " + r.id + " used twice");
        ids.push_back(r.id);
    }
    for (const auto& [line, id] : failureLines) {
        if (std::find(ids.begin(), ids.end(), id) != ids.end()) continue;
        // number is set back to the fail line so that the error names where the unknown device was
        // used, not the end of the file.
        number = line;
        return fail("fail: no device " + id);
    }
    // Without a bound key the dongle binds to the first remote unit's address, or to 0xFFFF when
    // there are none; a first unit at 0x2005 gives a bound address of 0x2005.
    if (!boundGiven)
        s.dongle.settings.boundAddress = s.remotes.empty() ? 0xFFFF : s.remotes[0].settings.address;
    return s;
}

// Every error is prefixed with the path, and the Closer closes fd on every return path. Parse
// errors come out as "PATH: line N: ...".
std::optional<Scenario> World::loadScenario(const std::string& path, std::string* error) {
    auto failed = [&](const std::string& why) -> std::optional<Scenario> {
        if (error) *error = path + ": " + why;
        return std::nullopt;
    };
    // Not blocking: opening a FIFO for reading would wait for a writer.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return failed(std::strerror(errno));
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat st {};
    if (::fstat(fd, &st) != 0) return failed(std::strerror(errno));
    // Only the type of the opened file is checked, so a directory, device or FIFO is refused
    // before any read; O_NOCTTY keeps a terminal from becoming the controlling one.
    if (S_ISDIR(st.st_mode)) return failed("a directory, not a scenario file");
    if (!S_ISREG(st.st_mode)) return failed("not a regular file");
    std::string text;
    char buf[65536];
    for (;;) {
        // Reads in 64 KiB chunks until end of file, retrying after EINTR.
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return failed(std::strerror(errno));
        if (n == 0) break;
        text.append(buf, static_cast<std::size_t>(n));
        // A file that grows while it is read is held to the same bound.
        if (text.size() > ScenarioMax) return failed("larger than 1 MiB, not a scenario file");
    }
    std::string why;
    auto s = parseScenario(text, &why);
    if (!s) return failed(why);
    return s;
}

// Fixed text kept by hand beside ApplyDeviceKey and parseScenario; nothing here is taken from the
// parser, so a key or range changed there must be changed here too.
std::string World::scenarioHelp() {
    return R"(Scenario files: one item per line, '#' starts a comment, values may be "quoted".
  dongle KEY=VALUE ...       the dongle (defaults: the default world's dongle)
  remote KEY=VALUE ...       a remote unit; as many as wanted, in registry order
    id=ID          registry file ID.port (dongle: dongle; remote units: unit1, unit2, ...)
    name=TEXT      device name, at most 9 characters
    address=N      network address 1..0xFFFE (decimal or 0x hex)
    channel=N      radio channel 0..15
    power=N        transmit power code 0..255 (0x4C low, 0xBC medium, 0xFF high)
    pin=XXXX       four-character PIN, or none
    rate=N         dongle: its line rate; remote unit: its wired port (1200 ... 115200)
    version=H.F.P  firmware version (M is the mode: 1 dongle, 2 remote unit; m=N changes it)
    position=M     distance from the dongle in metres, 0 to 100000
    bound=N        dongle only: address of the bound unit (default: the first remote unit)
    partner=N      remote unit only: connected to a dongle outside this world (or none)
  interferer channel=N level=DBM start=S duration=S [period=S]
  roving on|off [level=DBM] [first=S] [gap=MIN..MAX] [duration=S]
                             an interferer that visits the dongle's present channel
  noise floor=DBM jitter=DB  noise floor (default -94) and measurement jitter (default 1)
  timing command=MS radio=MS scan=MS record=MS startup=MS
                             device times with pacing on (defaults 0.5, 6, 5, 4, 600): the
                             dongle's own command, a command relayed to a remote unit and back,
                             one energy scan of 16 channels, one boot-loader record, and the
                             start after plug-in or power-on, when a device answers nothing
  usb latency=MS [packet=N]  the dongle's USB-serial chip holds replies up to MS or until N
                             bytes (default 62) wait; 16 is the chip's default, 1 the udev
                             rule's (default: off)
  fail ID REQUEST HOW ...    one request fails from the start (see the control command fail)
  seed N                     makes noise and the roving interferer repeatable
A scenario file is a regular file of at most 1 MiB.
Example:
  dongle name=Gateway address=0x1001 channel=5 rate=115200 bound=0x2001
  remote id=unit1 name=Pump address=0x2001 channel=5 position=3
  remote id=unit2 name=Valve address=0x2002 channel=9 pin=1234 position=8
  interferer channel=9 level=-60 start=5 duration=3 period=20
)";
}

} // namespace qorsim
