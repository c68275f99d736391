// The default world and the scenario file format.
#include "Engine.h"

#include <cctype>
#include <fstream>
#include <sstream>

namespace qorsim {

namespace {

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

bool ParseDouble(const std::string& text, double* out) {
    if (text.empty()) return false;
    std::size_t used = 0;
    try {
        *out = std::stod(text, &used);
    } catch (...) {
        return false;
    }
    return used == text.size();
}

bool ParseOnOff(const std::string& text, bool* out) {
    if (text == "on" || text == "yes" || text == "1") return *out = true, true;
    if (text == "off" || text == "no" || text == "0") return *out = false, true;
    return false;
}

bool ValidId(const std::string& id) {
    if (id.empty() || id.size() > 40) return false;
    for (char c : id)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_') return false;
    return true;
}

std::pair<std::string, std::string> SplitKey(const std::string& token) {
    const std::size_t eq = token.find('=');
    if (eq == std::string::npos) return {token, ""};
    return {token.substr(0, eq), token.substr(eq + 1)};
}

} // namespace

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
        if (value.size() > 9) return bad("at most 9 characters");
        for (char c : value)
            if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E)
                return bad("printable ASCII only");
        s.name = value;
    } else if (key == "address") {
        if (!ParseInt(value, 1, 0xFFFE, &n)) return bad("an address is 1..0xFFFE");
        s.address = static_cast<std::uint16_t>(n);
    } else if (key == "channel") {
        if (!ParseInt(value, 0, 15, &n)) return bad("a channel is 0..15");
        s.channel = static_cast<std::uint8_t>(n);
    } else if (key == "power") {
        if (!ParseInt(value, 0, 255, &n)) return bad("a power code is 0..255");
        s.powerCode = static_cast<std::uint8_t>(n);
    } else if (key == "pin") {
        if (value == "none")
            s.pin = NoPin;
        else if (value.size() == 4)
            s.pin = value;
        else
            return bad("a PIN has 4 characters (or: none)");
    } else if (key == "rate") {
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
        if (!ParseDouble(value, &d) || d < 0 || d > 100000) return bad("metres, 0 or more");
        def.position = d;
    } else {
        if (error) *error = "unknown key " + key;
        return false;
    }
    return true;
}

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
    Scenario s = defaultScenario();
    s.remotes.clear();
    s.roving.enabled = false;
    bool boundGiven = false;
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
            DeviceSpec def = isDongle ? s.dongle : DeviceSpec{};
            if (!isDongle) {
                const auto n = static_cast<std::uint16_t>(s.remotes.size() + 1);
                def = Unit("", "", static_cast<std::uint16_t>(0x2000 + n),
                           s.dongle.settings.channel, 2.0 * n, NoPin);
            }
            for (std::size_t i = 1; i < t.size(); ++i) {
                const auto [key, value] = SplitKey(t[i]);
                if (!ApplyDeviceKey(def, isDongle, key, value, &why)) return fail(why);
                if (key == "bound") boundGiven = true;
            }
            if (def.id.empty() && !isDongle) def.id = "unit" + std::to_string(s.remotes.size() + 1);
            if (def.settings.name.empty()) def.settings.name = proto::WireName(def.id);
            if (isDongle)
                s.dongle = def;
            else
                s.remotes.push_back(def);
        } else if (what == "interferer") {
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
                if (key == "floor" && ParseInt(value, -120, 0, &n))
                    s.noiseFloorDbm = static_cast<int>(n);
                else if (key == "jitter" && ParseInt(value, 0, 20, &n))
                    s.jitterDb = static_cast<int>(n);
                else
                    return fail("noise: bad " + t[k]);
            }
        } else if (what == "seed") {
            long long n = 0;
            if (t.size() != 2 || !ParseInt(t[1], 0, 0xFFFFFFFF, &n)) return fail("seed NUMBER");
            s.seed = static_cast<std::uint32_t>(n);
        } else {
            return fail("unknown line '" + what + "'");
        }
    }
    // Ids name the registry files: two alike would take each other's place.
    std::vector<std::string> ids{s.dongle.id};
    for (const DeviceSpec& r : s.remotes) {
        for (const std::string& id : ids)
            if (id == r.id) return fail("id " + r.id + " used twice");
        ids.push_back(r.id);
    }
    if (!boundGiven)
        s.dongle.settings.boundAddress = s.remotes.empty() ? 0xFFFF : s.remotes[0].settings.address;
    return s;
}

std::optional<Scenario> World::loadScenario(const std::string& path, std::string* error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        if (error) *error = path + ": cannot be read";
        return std::nullopt;
    }
    std::ostringstream text;
    text << in.rdbuf();
    std::string why;
    auto s = parseScenario(text.str(), &why);
    if (!s && error) *error = path + ": " + why;
    return s;
}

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
    position=M     distance from the dongle in metres
    bound=N        dongle only: address of the bound unit (default: the first remote unit)
    partner=N      remote unit only: connected to a dongle outside this world (or none)
  interferer channel=N level=DBM start=S duration=S [period=S]
  roving on|off [level=DBM] [first=S] [gap=MIN..MAX] [duration=S]
                             an interferer that visits the dongle's present channel
  noise floor=DBM jitter=DB  noise floor (default -94) and measurement jitter (default 1)
  seed N                     makes noise and the roving interferer repeatable
Example:
  dongle name=Gateway address=0x1001 channel=5 rate=115200 bound=0x2001
  remote id=unit1 name=Pump address=0x2001 channel=5 position=3
  remote id=unit2 name=Valve address=0x2002 channel=9 pin=1234 position=8
  interferer channel=9 level=-60 start=5 duration=3 period=20
)";
}

} // namespace qorsim
