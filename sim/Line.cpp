// What goes in and out of a device's terminal: the rate check, the decoders, pacing and the
// faults that spoil a reply.
#include "Engine.h"

#include <algorithm>
#include <cerrno>
#include <unistd.h>

namespace qorsim {

namespace {

// A request is written whole, so a pause this long inside one means the bytes before it
// were noise; the wired and boot-loader decoders start afresh.
constexpr auto RequestGap = std::chrono::milliseconds(50);

constexpr std::uint8_t NoiseBytes[] = {0x00, 0xFF, 0x13, 0x5A, 0xA5, 0x7E, 0x01, 0xC3};

// Bytes the tool wrote that have not arrived yet: past this the simulator stops reading the
// terminal, so that the tool's writes wait as they would on a real line.
constexpr std::size_t InboundMax = 4096;
// Bytes waiting to go out to the tool.
constexpr std::size_t OutboundMax = 65536;

// Ten bits per byte: start, eight data bits, stop.
Clock::duration ByteTime(int rate) {
    return std::chrono::nanoseconds(10'000'000'000LL / std::max(1, rate));
}

} // namespace

int World::Impl::expectedRate(const Device& d) const {
    for (const FaultState& f : d.faults)
        if (f.def.kind == Fault::OtherRate && f.left != 0) return f.def.param;
    if (d.mode == Mode::BootLoader) return BootLoaderRate;
    return d.live.baudRate;
}

bool World::Impl::silenced(const Device& d) const {
    return std::any_of(d.faults.begin(), d.faults.end(), [](const FaultState& f) {
        return f.def.kind == Fault::Silence && f.left != 0;
    });
}

FaultState* World::Impl::fault(Device& d, Fault kind) {
    for (FaultState& f : d.faults)
        if (f.def.kind == kind && f.left != 0) return &f;
    return nullptr;
}

Clock::duration World::Impl::deviceTime(double ms) const {
    if (!paced) return Clock::duration::zero();
    return std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double, std::milli>(ms));
}

bool World::Impl::inboundFull(const Device& d) const {
    return d.in.size() >= InboundMax;
}

void World::Impl::receive(Device& d, const std::uint8_t* bytes, std::size_t n,
                          Clock::time_point now) {
    // The rate the tool has set decides how long its bytes take, and whether the device's
    // UART, at its own rate, makes sense of them when they arrive.
    const int rate = d.pty->lineRate();
    const auto byteTime = ByteTime(rate > 0 ? rate : expectedRate(d));
    for (std::size_t i = 0; i < n; ++i) {
        Clock::time_point due = now;
        if (paced) due = std::max(now, d.lastInDue) + byteTime;
        d.lastInDue = due;
        d.in.push_back(Inbound{due, bytes[i], rate});
    }
}

void World::Impl::deliver(Device& d, Clock::time_point now) {
    while (!d.in.empty() && d.in.front().due <= now) {
        const Inbound b = d.in.front();
        d.in.pop_front();
        input(d, b);
        if (!d.pty) return; // unplugged by what the byte did
    }
}

void World::Impl::input(Device& d, const Inbound& in) {
    if (!d.powered || !awake(d, in.due)) return;
    // Bytes sent at another rate reach a UART as garbage: nothing the device could act on.
    if (in.rate != expectedRate(d)) {
        d.resetDecoders();
        return;
    }
    const Clock::time_point at = in.due;
    if (at - d.lastInput > RequestGap) {
        d.wiredDecoder.reset();
        d.bootDecoder.reset();
    }
    d.lastInput = at;
    const std::uint8_t b = in.byte;
    if (d.mode == Mode::BootLoader) {
        // The boot loader echoes every byte as it comes in.
        Bytes echo{b};
        if (FaultState* f = fault(d, Fault::WrongEcho);
            f && d.bootDecoder.pending() == static_cast<std::size_t>(f->def.param))
            echo[0] = static_cast<std::uint8_t>(b ^ 0x01);
        emit(d, echo, Output::Echo, nullptr, at);
        if (auto frame = d.bootDecoder.push(b)) {
            if (FaultState* f = fault(d, Fault::WrongEcho); f && f->left > 0) --f->left;
            bootFrame(d, *frame, at);
        }
        if (d.mode != Mode::BootLoader) d.resetDecoders(); // programming finished
    } else if (d.isDongle) {
        if (auto frame = d.dongleDecoder.push(b)) dongleFrame(d, std::move(*frame), at);
    } else {
        for (const proto::WiredFrame& f : d.wiredDecoder.push(b))
            wiredFrame(d, f, at);
    }
}

void World::Impl::applyReplyFaults(Device& d, Bytes& bytes) {
    auto use = [](FaultState* f) {
        if (f && f->left > 0) --f->left;
    };
    if (FaultState* f = fault(d, Fault::DropByte)) {
        if (f->def.param >= 0 && static_cast<std::size_t>(f->def.param) < bytes.size())
            bytes.erase(bytes.begin() + f->def.param);
        use(f);
    }
    if (FaultState* f = fault(d, Fault::CorruptByte)) {
        if (f->def.param >= 0 && static_cast<std::size_t>(f->def.param) < bytes.size())
            bytes[static_cast<std::size_t>(f->def.param)] ^= 0xFF;
        use(f);
    }
    if (FaultState* f = fault(d, Fault::GarbageBefore)) {
        Bytes noise;
        const int count = std::clamp(f->def.param, 1, GarbageMax);
        for (int i = 0; i < count; ++i)
            noise.push_back(NoiseBytes[i % std::size(NoiseBytes)]);
        bytes.insert(bytes.begin(), noise.begin(), noise.end());
        use(f);
    }
}

void World::Impl::emit(Device& port, Bytes bytes, Output kind, Device* answering,
                       std::optional<Clock::time_point> start) {
    if (!port.pty || !port.powered) return;
    if (kind != Output::Data) {
        // A silent device neither echoes nor answers; a reply uses up one count.
        for (Device* d : {answering, &port}) {
            if (!d) continue;
            if (FaultState* f = fault(*d, Fault::Silence)) {
                if (kind == Output::Reply && f->left > 0) --f->left;
                return;
            }
        }
    }
    if (kind == Output::Reply) {
        if (answering && answering != &port) applyReplyFaults(*answering, bytes);
        applyReplyFaults(port, bytes);
    }
    // What nobody reads is lost, as on a wire: the queue never holds more than this.
    if (port.out.size() + bytes.size() > OutboundMax) return;
    const Clock::time_point from = start.value_or(Clock::now());
    const auto byteTime = ByteTime(expectedRate(port));
    for (std::uint8_t b : bytes) {
        // Bytes leave in order: never before what is already on the wire.
        Clock::time_point due = std::max(from, port.lastDue);
        if (paced) due += byteTime;
        port.lastDue = due;
        port.out.emplace_back(due, b);
    }
}

void World::Impl::flush(Device& d, Clock::time_point now) {
    if (!d.pty) {
        d.out.clear();
        d.usb.clear();
        return;
    }
    Bytes chunk;
    while (!d.out.empty() && d.out.front().first <= now) {
        d.usb.push(d.out.front().first, d.out.front().second, chunk);
        d.out.pop_front();
    }
    d.usb.release(now, chunk);
    std::size_t done = 0;
    while (done < chunk.size()) {
        const ssize_t n = ::write(d.pty->master(), chunk.data() + done, chunk.size() - done);
        if (n < 0 && errno == EINTR) continue;
        // A full queue on the tool's side: the bytes are lost, as on a wire nobody reads.
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
}

std::optional<Clock::time_point> World::Impl::nextDue() const {
    std::optional<Clock::time_point> next;
    auto consider = [&next](Clock::time_point t) {
        if (!next || t < *next) next = t;
    };
    for (const auto& d : devices) {
        if (!d->in.empty()) consider(d->in.front().due);
        if (!d->out.empty()) consider(d->out.front().first);
        if (auto t = d->usb.nextRelease()) consider(*t);
        if (d->starting) consider(d->awakeAt);
    }
    return next;
}

void World::Impl::configureUsb() {
    // Only the dongle sits behind a USB-serial chip.
    const UsbLatency& u = scenario.usb;
    dongle().usb.configure(std::chrono::duration_cast<Clock::duration>(
                               std::chrono::duration<double, std::milli>(u.latencyMs)),
                           static_cast<std::size_t>(u.packetBytes));
}

} // namespace qorsim
