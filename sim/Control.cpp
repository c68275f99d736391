// The control language of a running world (stdin and the control socket of qorkiv-sim).
#include "Engine.h"

#include <climits>
#include <cstdio>
#include <sstream>

namespace qorsim {

namespace {

// Upper-case hex with a 0x prefix, padded to `digits`: Hex(0x1A, 4) gives "0x001A". A value with
// more digits is printed whole, and buf has room for any 32-bit value.
std::string Hex(unsigned v, int digits) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%0*X", digits, v);
    return buf;
}

// Builds one status line per device: the live settings, then the state words. The version prints
// as h.f.p followed by M and the m field. "unsaved" appears when any of the seven compared fields
// differs between live and saved.
std::string Describe(const DeviceState& s) {
    std::ostringstream o;
    o << s.id << ": \"" << s.live.name << "\" address " << Hex(s.live.address, 4) << " channel "
      << int(s.live.channel) << " power " << Hex(s.live.powerCode, 2) << " pin "
      << (s.live.pin == NoPin ? std::string("none") : s.live.pin) << " rate " << s.live.baudRate;
    // Only the dongle has a bound address.
    if (s.isDongle) o << " bound " << Hex(s.live.boundAddress, 4);
    o << (s.linked ? " linked" : " not-linked");
    o << (s.mode == Mode::Application ? " application" : " boot-loader");
    o << " version " << int(s.version.h) << "." << int(s.version.f) << "." << int(s.version.p)
      << " M" << s.version.m;
    if (!s.powered) o << " off";
    if (s.starting) o << " starting";
    if (!(s.live.name == s.saved.name && s.live.address == s.saved.address &&
          s.live.channel == s.saved.channel && s.live.powerCode == s.saved.powerCode &&
          s.live.pin == s.saved.pin && s.live.baudRate == s.saved.baudRate &&
          s.live.boundAddress == s.saved.boundAddress))
        o << " unsaved";
    // The last word is the terminal path, or "unplugged".
    o << " " << (s.plugged ? s.path : std::string("unplugged"));
    return o.str();
}

// The match is exact and case-sensitive, so "Drop" gives nullopt and the command answers with its
// usage error.
std::optional<Fault> FaultNamed(const std::string& name) {
    static const std::pair<const char*, Fault> names[] = {
        {"silence", Fault::Silence},      {"drop", Fault::DropByte},
        {"corrupt", Fault::CorruptByte},  {"garbage", Fault::GarbageBefore},
        {"wrong-echo", Fault::WrongEcho}, {"refuse-record", Fault::RefuseRecord},
        {"other-rate", Fault::OtherRate}};
    for (const auto& [n, f] : names)
        if (name == n) return f;
    return std::nullopt;
}

// A whole number that fits an int: no wrap-around for a number too large.
bool ToInt(const std::string& text, int* out) {
    // ParseInt rejects anything outside the int range, so the narrowing cast cannot change the
    // value. On failure *out is left untouched, which keeps the caller's default.
    long long v = 0;
    if (!ParseInt(text, INT_MIN, INT_MAX, &v)) return false;
    *out = static_cast<int>(v);
    return true;
}

// Uses the stream's default formatting, so 400 prints as "400" and 2.5 as "2.5".
std::string Ms(double ms) {
    std::ostringstream o;
    o << ms;
    return o.str();
}

} // namespace

std::string World::controlHelp() {
    return R"(Control commands (stdin, or one per line on the control socket):
  status                      every device, one line each
  set ID KEY=VALUE ...        change live settings (keys as in scenario files)
  save ID                     keep the live settings, as command 14 does
  power-cycle ID              restart: unsaved settings are lost, the link goes down
  power ID on|off             switch a device on or off
  boot ID                     send a device to its boot loader
  link up|down                bring the dongle's link to its bound unit up or down
  fault ID KIND [N] [TIMES]   KIND: silence, drop (byte N), corrupt (byte N), garbage (N bytes,
                              1..4096), wrong-echo (byte N), refuse-record (record N), other-rate
                              (N bit/s); TIMES replies, 1..1000000 (default: until clear-faults)
  fail ID REQUEST HOW [nth=N] [times=N|all] [keep=N] [delay=MS]
                              one given request fails. REQUEST: command CODE|any (on the dongle:
                              its own commands; on a remote unit: those relayed to it), wired
                              CODE|any, info, init, start, record N|any (N: record number of the
                              run). HOW: refuse (not done; boot loaders answer an error), lose
                              (done, no reply), short (done, reply cut: keep=N payload bytes,
                              default none; boot and wired replies lose their last byte), late
                              (done, reply delay=MS later: default 400, boot loaders 2500).
                              nth=N: the Nth matching request from now (default 1); times=N|all
  clear-faults ID             remove every fault and failure of a device
  unplug ID | plug ID         close the terminal and remove its registry file / bring it back
  interferer CH DBM SECONDS   raise a channel's energy (0 seconds: until interferers off)
  interferers off             remove the interferers
  roving on|off               the interferer that visits the dongle's channel now and then
  noise DBM [JITTER]          noise floor and measurement jitter
  pacing on|off               bytes take their wire time both ways, devices their own time
  timing KEY=MS ...           device times: command, radio, scan, record, startup (paced only)
  usb latency=MS [packet=N] | usb off
                              the dongle's USB-serial chip holds replies up to MS (16: the
                              chip's default; 1: the udev rule's) or until N bytes wait
  send ID HEX...              a remote unit sends data to the dongle over the radio (at most
                              16384 bytes waiting on the dongle's line)
  data ID                     the data blocks delivered to a unit's wired port, in hex
  help                        this text
)";
}

// Runs one control line and returns the whole answer. The answer is "ok" with optional words, or
// "error: " with a reason, each ending in a newline; help and status add lines after the ok. An
// empty or comment-only line gives a bare ok. The second token is taken as the device id even for
// commands that take none.
std::string World::control(const std::string& line) {
    const std::vector<std::string> t = Tokenize(line);
    auto ok = [](const std::string& more = "") {
        return more.empty() ? "ok\n" : "ok " + more + "\n";
    };
    auto error = [](const std::string& why) { return "error: " + why + "\n"; };
    if (t.empty()) return ok();
    const std::string& c = t[0];
    const std::string id = t.size() > 1 ? t[1] : std::string();
    // Used before the API calls whose result says nothing about an unknown id.
    auto known = [&] { return device(id).has_value(); };
    bool on = false;
    // Takes on/up as true and off/down as false, leaving the answer in `on`. A missing or other
    // word gives false, so "link on" and "power ID up" are accepted as well.
    auto onOff = [&](std::size_t i) {
        if (t.size() <= i) return false;
        if (t[i] == "on" || t[i] == "up") return on = true, true;
        if (t[i] == "off" || t[i] == "down") return on = false, true;
        return false;
    };

    if (c == "help") return ok() + controlHelp();
    // Each id is looked up again, and one that yields no state is left out of the listing.
    if (c == "status") {
        std::string out = ok();
        for (const std::string& d : deviceIds())
            if (auto s = device(d)) out += Describe(*s) + "\n";
        return out;
    }
    if (c == "set") {
        // The edit works on the Device itself under the world's lock. Every KEY=VALUE is first
        // applied to the copy in def. Only when all of them succeed are the live settings,
        // version, position and foreign partner written back, so one bad word leaves the device
        // unchanged.
        std::lock_guard<std::mutex> lock(impl_->mutex);
        Device* d = impl_->find(id);
        if (!d) return error("no device " + id);
        DeviceSpec def{d->id,     d->live,    d->version, d->position, d->foreignPartner,
                       d->serial, d->location};
        for (std::size_t i = 2; i < t.size(); ++i) {
            const std::size_t eq = t[i].find('=');
            std::string why;
            if (eq == std::string::npos) return error(t[i] + ": KEY=VALUE expected");
            const std::string key = t[i].substr(0, eq);
            if (key == "id") return error("the id cannot change");
            if (!ApplyDeviceKey(def, d->isDongle, key, t[i].substr(eq + 1), &why))
                return error(why);
        }
        d->live = def.settings;
        d->version = def.version;
        d->position = def.position;
        d->foreignPartner = def.foreignPartner;
        // Wakes whatever waits for a change of state.
        impl_->touched();
        return ok();
    }
    if (c == "save") return save(id) ? ok() : error("no device " + id);
    if (c == "power-cycle") return powerCycle(id) ? ok() : error("no device " + id);
    if (c == "power") {
        if (!known() || !onOff(2)) return error("power ID on|off");
        setPowered(id, on);
        return ok();
    }
    if (c == "boot") return enterBootLoader(id) ? ok() : error("no device " + id);
    if (c == "link") {
        if (!onOff(1)) return error("link up|down");
        return setLinked(on) ? ok() : error("no remote unit has the bound address");
    }
    // Also accepted as injectFault. At most five tokens are allowed: the command, ID, KIND, N and
    // TIMES.
    if (c == "fault" || c == "injectFault") {
        FaultSpec f;
        const auto kind = t.size() > 2 ? FaultNamed(t[2]) : std::nullopt;
        if (!known() || !kind || t.size() > 5) return error("fault ID KIND [N] [TIMES]");
        f.kind = *kind;
        // Garbage needs at least one byte; the other kinds take N = 0 when it is left out.
        if (f.kind == Fault::GarbageBefore) f.param = 1;
        // A given N replaces the default: "fault R1 garbage" injects one byte of garbage, "fault
        // R1 garbage 8" eight.
        if (t.size() > 3 && !ToInt(t[3], &f.param)) return error("N is a number");
        // Left out, TIMES is "until cleared"; given, it counts.
        if (t.size() > 4 && (!ToInt(t[4], &f.times) || f.times < 1))
            return error("TIMES is 1 to " + std::to_string(FaultTimesMax) +
                         " (left out: until clear-faults)");
        std::string why;
        // The same bounds the API applies, such as garbage 1..4096 and TIMES up to FaultTimesMax,
        // are checked here with their reason.
        if (!CheckFault(f, &why)) return error(why);
        injectFault(id, f);
        return ok();
    }
    if (c == "fail") {
        RequestFault f;
        std::string why;
        if (!known()) return error("fail ID REQUEST HOW [nth=N] [times=N|all] [keep=N] [delay=MS]");
        // Every word after the id goes to the parser that scenario files also use.
        if (!ParseRequestFault({t.begin() + 2, t.end()}, &f, &why)) return error(why);
        failRequest(id, f);
        return ok();
    }
    if (c == "timing") {
        // Starts from the current times, so keys left out keep their values. The reply lists all
        // five times as they are now set.
        DeviceTiming timing = this->timing();
        std::string why;
        if (!ParseTiming({t.begin() + 1, t.end()}, &timing, &why)) return error(why);
        setTiming(timing);
        return ok("command=" + Ms(timing.commandMs) + " radio=" + Ms(timing.radioMs) +
                  " scan=" + Ms(timing.scanMs) + " record=" + Ms(timing.recordMs) +
                  " startup=" + Ms(timing.startupMs));
    }
    if (c == "usb") {
        // Starts from the current setting. The reply is "ok off" when the latency ends up 0, and
        // otherwise names latency and packet size.
        UsbLatency usb = usbLatency();
        std::string why;
        if (!ParseUsb({t.begin() + 1, t.end()}, &usb, &why)) return error(why);
        setUsbLatency(usb);
        return ok(usb.latencyMs > 0 ? "latency=" + Ms(usb.latencyMs) +
                                          " packet=" + std::to_string(usb.packetBytes)
                                    : std::string("off"));
    }
    if (c == "clear-faults") return clearFaults(id) ? ok() : error("no device " + id);
    if (c == "unplug") return unplug(id) ? ok() : error("no device " + id);
    // A successful plug answers with the device's terminal path.
    if (c == "plug") return plug(id) ? ok(portPath(id)) : error("cannot plug " + id);
    if (c == "interferer") {
        int channel = 0, level = 0, seconds = 0;
        // All three numbers are required, and an interferer's level may not exceed 0 dBm.
        // "interferer 11 -40 30" raises channel 11 to -40 dBm for 30 seconds, and the reply
        // carries the new interferer's id.
        if (t.size() != 4 || !ToInt(t[1], &channel) || !ToInt(t[2], &level) ||
            !ToInt(t[3], &seconds) || channel < 0 || channel >= ChannelCount || level < LevelMin ||
            level > 0 || seconds < 0 || seconds > 86400)
            return error("interferer CH DBM SECONDS (channel 0..15, -120..0 dBm, 0..86400 s)");
        return ok(std::to_string(addInterferer(channel, level, std::chrono::seconds(seconds))));
    }
    if (c == "interferers") {
        // Only "interferers off" is valid: "on" parses but is refused here.
        if (!onOff(1) || on) return error("interferers off");
        clearInterferers();
        return ok();
    }
    if (c == "roving") {
        if (!onOff(1)) return error("roving on|off");
        setRovingInterferer(on);
        return ok();
    }
    if (c == "noise") {
        // Jitter is 1 dB when it is left out. setNoiseFloor does the range check, and its refusal
        // gives the same usage error.
        int floor = 0, jitter = 1;
        if (t.size() < 2 || t.size() > 3 || !ToInt(t[1], &floor) ||
            (t.size() > 2 && !ToInt(t[2], &jitter)) || !setNoiseFloor(floor, jitter))
            return error("noise DBM [JITTER] (floor -120..0 dBm, jitter 0..20 dB)");
        return ok();
    }
    if (c == "pacing") {
        if (!onOff(1)) return error("pacing on|off");
        setPaced(on);
        return ok();
    }
    // Each word after the id is one byte in hex, without a prefix: "send R1 01 ff" sends 0x01
    // 0xFF. Only the value is checked, so "0ff" also passes as 255. With no bytes, sendFromRemote
    // decides.
    if (c == "send") {
        Bytes bytes;
        for (std::size_t i = 2; i < t.size(); ++i) {
            int v = 0;
            if (!ToInt("0x" + t[i], &v) || v < 0 || v > 255)
                return error(t[i] + ": not a hex byte");
            bytes.push_back(static_cast<std::uint8_t>(v));
        }
        std::string why;
        return sendFromRemote(id, bytes, &why) ? ok() : error(why);
    }
    // The bytes wiredData returns, as space-separated upper-case hex. b holds two digits, a space
    // and the terminator. The trailing space is dropped, and no data gives a bare ok.
    if (c == "data") {
        if (!known()) return error("no device " + id);
        std::string out;
        char b[4];
        for (std::uint8_t v : wiredData(id))
            std::snprintf(b, sizeof b, "%02X ", v), out += b;
        if (!out.empty()) out.pop_back();
        return ok(out);
    }
    return error("unknown command " + c + " (try help)");
}

} // namespace qorsim
