// The application side of the dongle protocol: the dongle's own commands, the commands it
// relays to the remote unit at the other end of its link, probes and data blocks.
#include "Engine.h"

namespace qorsim {

using namespace proto;

namespace {

// Replies whose content the tool does not read carry the command code back.
Reply Ack(std::uint8_t command, std::function<void()> after = {}) {
    return Reply{Bytes{command}, std::move(after)};
}

// No payload, so nothing is sent and the tool runs into its time-out.
Reply Silence() {
    return Reply{};
}

// 0 and 0xFFFF are refused as a new address. 0xFFFF also stands for "no partner" in partnerOf and
// the probe answer.
bool IsAddress(std::uint16_t a) {
    return a != 0 && a != 0xFFFF;
}

// Always four upper-case digits: Hex4(0x12) gives "0x0012". Bits above the lowest sixteen are
// ignored.
std::string Hex4(unsigned v) {
    static const char* digits = "0123456789ABCDEF";
    std::string s = "0x";
    for (int shift = 12; shift >= 0; shift -= 4)
        s.push_back(digits[(v >> shift) & 0xF]);
    return s;
}

} // namespace

// The info bytes are fixed. pinSet is true whenever the PIN is not NoPin.
proto::Identity World::Impl::identityOf(const Device& d) const {
    proto::Identity id;
    id.version = d.version;
    id.info = {0x01, 0x00, 0x00, 0x00, 0x00};
    id.name = d.live.name;
    id.pinSet = d.live.pin != NoPin;
    return id;
}

// The linked unit names the dongle's address as its partner; any other unit names its
// foreignPartner.
std::uint16_t World::Impl::partnerOf(const Device& unit) const {
    if (linked >= 0 && devices[static_cast<std::size_t>(linked)].get() == &unit)
        return dongle().live.address;
    return unit.foreignPartner;
}

// The link counts only while the linked unit still has the bound address and is reachable now.
// Otherwise the result is null but linked is kept, so the same unit counts again once both hold.
Device* World::Impl::linkedUnit() {
    if (linked < 0) return nullptr;
    Device& unit = *devices[static_cast<std::size_t>(linked)];
    if (unit.live.address != dongle().live.boundAddress) return nullptr;
    return reachable(unit, Clock::now()) ? &unit : nullptr;
}

// Target 0 addresses the dongle itself; any other target means the frame goes over the radio.
// Every frame is written to commandLog, including one that nobody handles or that is refused, and
// answered records whether a reply payload was sent unlost.
void World::Impl::dongleFrame(Device& d, DongleFrame frame, Clock::time_point at) {
    Command record{frame.command, frame.target, frame.data, false, false};
    const Clock::time_point now = Clock::now();
    // The device that handles the frame: the dongle itself, or the remote unit that hears it.
    Device* handler = nullptr;
    if (frame.command == Cmd::DataBlock) {
        handler = linkedUnit();
    } else if (frame.target == 0) {
        handler = &d;
    } else if (frame.command == Cmd::Probe) {
        // Every unit on the channel hears the probe; one answer gets through, in turn.
        std::vector<Device*> heard;
        for (std::size_t i = 1; i < devices.size(); ++i)
            if (reachable(*devices[i], now)) heard.push_back(devices[i].get());
        // Index 0 is the dongle and is skipped. probeTurn rotates among the units heard: with A
        // and B reachable, successive probes are answered by A, B, A, and so on. It only advances
        // when someone hears the probe.
        if (!heard.empty()) handler = heard[probeTurn++ % heard.size()];
    } else if (frame.command == Cmd::Connect) {
        // A unit answers only if its address equals both the requested address and the dongle's
        // bound address, it is reachable, and its PIN equals the dongle's. Otherwise there is no
        // handler and no reply.
        const auto address = Le16(frame.data, 0);
        for (std::size_t i = 1; address && i < devices.size(); ++i) {
            Device& unit = *devices[i];
            if (unit.live.address == *address && *address == d.live.boundAddress &&
                reachable(unit, now) && unit.live.pin == d.live.pin) {
                handler = &unit;
                break;
            }
        }
    } else {
        handler = linkedUnit();
    }
    // The fault is looked up on the handler, so a fault set on a remote unit fails the commands
    // relayed to it. A frame without a handler counts towards no fault.
    const RequestFault* fail =
        handler ? failure(*handler, Request::Command, frame.command) : nullptr;
    record.failed = fail != nullptr;
    if (!handler || (fail && fail->failure == Failure::Refuse)) {
        commandLog.push_back(std::move(record));
        return;
    }

    Reply answer;
    if (frame.command == Cmd::DataBlock) {
        // The first byte goes into the block's first field, and the rest is emitted on the unit's
        // wired port. An empty block is dropped. A data block is never answered.
        if (!frame.data.empty()) {
            DataBlock block{frame.data[0], Bytes(frame.data.begin() + 1, frame.data.end())};
            emit(*handler, block.data, Output::Data);
            handler->blocks.push_back(std::move(block));
        }
    } else if (handler == &d) {
        answer = dongleCommand(d, frame.command, frame.data);
    } else if (frame.command == Cmd::Probe) {
        Device& unit = *handler;
        const std::uint16_t partner = partnerOf(unit);
        // A partner of 0xFFFF means none, so the second field is false.
        ProbeInfo p{unit.live.address,
                    partner != 0xFFFF,
                    partner,
                    unit.live.name,
                    unit.live.pin != NoPin,
                    {unit.live.channel, unit.live.powerCode, 0, 0}};
        answer.payload = ProbePayload(p);
    } else if (frame.command == Cmd::Connect) {
        Device& unit = *handler;
        const int index = indexOf(unit);
        // The link comes up only in after, once the ack is queued. Clearing foreignPartner makes
        // partnerOf report the dongle for this unit.
        answer = Ack(frame.command, [this, index, &unit] {
            if (linked != index) event(dongle().id + ": link up to " + unit.id);
            linked = index;
            unit.foreignPartner = 0xFFFF;
        });
    } else {
        answer = unitCommand(*handler, frame.command, frame.data);
    }
    // A relayed command crosses the radio both ways; a scan listens on every channel in turn.
    const DeviceTiming& t = scenario.timing;
    // A relayed LinkQuality waits radioMs, the dongle's own EnergyScan waits scanMs, and its
    // Identity waits commandMs.
    const double ms = handler != &d                      ? t.radioMs
                      : frame.command == Cmd::EnergyScan ? t.scanMs
                                                         : t.commandMs;
    // A Lose fault still runs the command; only the reply is affected, and the log marks it
    // unanswered.
    const bool lost = fail && fail->failure == Failure::LoseReply;
    record.answered = answer.payload.has_value() && !lost;
    commandLog.push_back(std::move(record));
    if (answer.payload)
        reply(d, std::move(*answer.payload), handler, at + deviceTime(ms), fail, true);
    // after runs even when the reply is lost or cut, so the command takes effect either way.
    if (answer.after) answer.after();
}

// Commands both kinds of device understand in the same way.
Reply World::Impl::commonCommand(Device& d, std::uint8_t command, const Bytes& data) {
    switch (command) {
    case Cmd::SetChannel:
        // The channel must be below ChannelCount. It changes only in after, so the ack still goes
        // out on the old channel.
        if (data.empty() || data[0] >= ChannelCount) return Silence();
        return Ack(command, [this, &d, c = data[0]] {
            if (d.live.channel != c) event(d.id + ": channel " + std::to_string(c));
            d.live.channel = c;
        });
    case Cmd::Save:
        // saved is what a power-cycle keeps; live settings not saved are lost.
        return Ack(command, [this, &d] {
            d.saved = d.live;
            event(d.id + ": settings saved");
        });
    case Cmd::SetName:
        if (data.empty()) return Silence();
        // Unlike channel or address, the name and power code change at once, before the ack is
        // queued.
        d.live.name = NameFromRequest(data);
        return Ack(command);
    case Cmd::SetPower:
        if (data.empty()) return Silence();
        d.live.powerCode = data[0];
        return Ack(command);
    case Cmd::SetAddress: {
        // data[0] must be AddressGuard, followed by the address in bytes 1 and 2, low byte first.
        // The address must be neither 0 nor 0xFFFF, and it takes effect after the ack.
        const auto address = Le16(data, 1);
        if (data.empty() || data[0] != AddressGuard || !address || !IsAddress(*address))
            return Silence();
        return Ack(command, [this, &d, a = *address] {
            d.live.address = a;
            event(d.id + ": address " + Hex4(a));
        });
    }
    case Cmd::RequestBoot:
    case Cmd::EnterBoot:
        // Both codes send the device to its boot loader once the ack is queued.
        return Ack(command, [this, &d] { enterBoot(d); });
    case Cmd::Checkup:
        if (data.size() < 2) return Silence();
        d.live.checkup = {data[0], data[1]};
        return Ack(command);
    case Cmd::Ping:
        return Ack(command);
    case Cmd::Disable:
        if (data.empty()) return Silence();
        d.live.disabled = data[0] != 0;
        return Ack(command);
    case Cmd::WritePin: {
        if (data.size() < 8) return Silence();
        // Eight bytes: the current four-character PIN, then the new one.
        const std::string oldPin(data.begin(), data.begin() + 4);
        const std::string newPin(data.begin() + 4, data.begin() + 8);
        // A wrong old PIN gets no answer, so that guessing costs a time-out each time.
        if (oldPin != d.live.pin) return Silence();
        d.live.pin = newPin;
        event(d.id + ": PIN changed");
        return Ack(command);
    }
    case Cmd::ReadPin:
        // The PIN's bytes are returned as stored, with no check.
        return Reply{Bytes(d.live.pin.begin(), d.live.pin.end()), {}};
    default:
        return Silence();
    }
}

// Handles the dongle's own commands; any code not listed falls through to commonCommand.
Reply World::Impl::dongleCommand(Device& d, std::uint8_t command, const Bytes& data) {
    const Clock::time_point now = Clock::now();
    switch (command) {
    case Cmd::Identity:
        return Reply{DongleIdentity(identityOf(d), d.live.address), {}};
    case Cmd::SetRate: {
        // The rate comes halved in 16 bits: 19200 (0x4B00) asks for 38400 baud, and IsLineRate
        // must allow the result. The decoders are reset along with the rate change.
        const auto half = Le16(data, 0);
        if (!half || !IsLineRate(*half * 2)) return Silence();
        // The reply still goes out at the old rate.
        return Ack(command, [this, &d, rate = *half * 2] {
            d.live.baudRate = rate;
            d.resetDecoders();
            event(d.id + ": line rate " + std::to_string(rate));
        });
    }
    case Cmd::RadioSettings: {
        RadioSettings s;
        s.flag0 = 1;
        s.baudRate = d.live.baudRate;
        s.powerCode = d.live.powerCode;
        return Reply{RadioSettingsPayload(s), {}};
    }
    case Cmd::LinkStatus:
        // The bound address, and whether linkedUnit reaches a unit right now.
        return Reply{LinkStatusPayload(d.live.boundAddress, linkedUnit() != nullptr), {}};
    case Cmd::Bind: {
        const auto address = Le16(data, 0);
        if (!address) return Silence();
        // Rebinding drops the link only when the linked unit's address differs from the new
        // binding.
        return Ack(command, [this, &d, a = *address] {
            d.live.boundAddress = a;
            if (linked >= 0 && devices[static_cast<std::size_t>(linked)]->live.address != a) {
                event(d.id + ": link down");
                linked = -1;
            }
        });
    }
    case Cmd::GetChannel:
        return Reply{Bytes{d.live.channel}, {}};
    case Cmd::Disconnect:
        return Ack(command, [this, &d] {
            if (linked >= 0) event(d.id + ": link down");
            linked = -1;
        });
    case Cmd::LinkQuality: {
        const Device* unit = linkedUnit();
        // With a reachable linked unit, this is the signal from that unit at the dongle; otherwise
        // it is the energy on the dongle's own channel.
        const int value = unit ? measureSignal(*unit, d) : measureEnergy(d.live.channel, now);
        return Reply{LevelPayload(value), {}};
    }
    case Cmd::Energy:
        return Reply{LevelPayload(measureEnergy(d.live.channel, now)), {}};
    case Cmd::EnergyScan: {
        // Entries past ChannelCount stay 0.
        std::array<int, 16> energy{};
        for (int c = 0; c < ChannelCount; ++c)
            energy[static_cast<std::size_t>(c)] = measureEnergy(c, now);
        return Reply{EnergyScanPayload(energy), {}};
    }
    default:
        return commonCommand(d, command, data);
    }
}

// A remote unit's answers to relayed commands: SetRate here sets its wired port, and Disconnect
// drops the link from the unit's side.
Reply World::Impl::unitCommand(Device& unit, std::uint8_t command, const Bytes& data) {
    const Clock::time_point now = Clock::now();
    switch (command) {
    case Cmd::Identity:
        return Reply{RemoteIdentity(identityOf(unit), partnerOf(unit), unit.live.address), {}};
    case Cmd::SetRate: { // the rate of the unit's wired port
        const auto half = Le16(data, 0);
        if (!half || !IsLineRate(*half * 2)) return Silence();
        return Ack(command, [this, &unit, rate = *half * 2] {
            unit.live.baudRate = rate;
            unit.resetDecoders();
            event(unit.id + ": wired rate " + std::to_string(rate));
        });
    }
    case Cmd::RadioSettings: {
        RadioSettings s;
        s.flag0 = 0;
        // flag4 reports the unit's disabled setting. flag0 is 0 here, where the dongle's reply
        // sets it to 1.
        s.flag4 = unit.live.disabled ? 1 : 0;
        s.baudRate = unit.live.baudRate;
        s.powerCode = unit.live.powerCode;
        return Reply{RadioSettingsPayload(s), {}};
    }
    case Cmd::Disconnect:
        // Unlike the dongle's own Disconnect, this always logs a link down: the unit handling it
        // was reached through linkedUnit.
        return Ack(command, [this, &unit] {
            event(dongle().id + ": link down (" + unit.id + " disconnected)");
            linked = -1;
        });
    case Cmd::LinkQuality:
        // Measured from the dongle to the unit, the reverse direction of the dongle's own
        // LinkQuality.
        return Reply{LevelPayload(measureSignal(dongle(), unit)), {}};
    case Cmd::Energy:
        return Reply{LevelPayload(measureEnergy(unit.live.channel, now)), {}};
    case Cmd::GetChannel:
        return Reply{Bytes{unit.live.channel}, {}};
    default:
        return commonCommand(unit, command, data);
    }
}

} // namespace qorsim
