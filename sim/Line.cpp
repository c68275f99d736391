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

void World::Impl::input(Device& d, const std::uint8_t* bytes, std::size_t n,
                        Clock::time_point now) {
    if (!d.powered) return;
    // Bytes sent at another rate reach a UART as garbage: nothing the device could act on.
    if (d.pty->lineRate() != expectedRate(d)) {
        d.resetDecoders();
        return;
    }
    if (now - d.lastInput > RequestGap) {
        d.wiredDecoder.reset();
        d.bootDecoder.reset();
    }
    d.lastInput = now;
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint8_t b = bytes[i];
        if (d.mode == Mode::BootLoader) {
            // The boot loader echoes every byte as it comes in.
            Bytes echo{b};
            if (FaultState* f = fault(d, Fault::WrongEcho);
                f && d.bootDecoder.pending() == static_cast<std::size_t>(f->def.param))
                echo[0] = static_cast<std::uint8_t>(b ^ 0x01);
            emit(d, echo, Output::Echo);
            if (auto frame = d.bootDecoder.push(b)) {
                if (FaultState* f = fault(d, Fault::WrongEcho); f && f->left > 0) --f->left;
                bootFrame(d, *frame);
            }
            if (d.mode != Mode::BootLoader) d.resetDecoders(); // programming finished
        } else if (d.isDongle) {
            if (auto frame = d.dongleDecoder.push(b)) dongleFrame(d, std::move(*frame));
        } else {
            for (const proto::WiredFrame& f : d.wiredDecoder.push(b))
                wiredFrame(d, f);
        }
        if (!d.powered || !d.pty) return;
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
        const int count = std::max(1, f->def.param);
        for (int i = 0; i < count; ++i)
            noise.push_back(NoiseBytes[i % std::size(NoiseBytes)]);
        bytes.insert(bytes.begin(), noise.begin(), noise.end());
        use(f);
    }
}

void World::Impl::emit(Device& port, Bytes bytes, Output kind, Device* answering) {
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
    const Clock::time_point now = Clock::now();
    const int rate = std::max(1, expectedRate(port));
    // Ten bits per byte: start, eight data bits, stop.
    const auto byteTime = std::chrono::nanoseconds(10'000'000'000LL / rate);
    for (std::uint8_t b : bytes) {
        Clock::time_point due = now;
        if (paced) {
            due = std::max(now, port.lastDue) + byteTime;
            port.lastDue = due;
        }
        port.out.emplace_back(due, b);
    }
}

void World::Impl::flush(Device& d, Clock::time_point now) {
    if (!d.pty) {
        d.out.clear();
        return;
    }
    Bytes chunk;
    while (!d.out.empty() && d.out.front().first <= now) {
        chunk.push_back(d.out.front().second);
        d.out.pop_front();
    }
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
    for (const auto& d : devices)
        if (!d->out.empty() && (!next || d->out.front().first < *next)) next = d->out.front().first;
    return next;
}

} // namespace qorsim
