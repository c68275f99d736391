/*
 * Turns the byte streams of three wire formats into requests and builds the bytes the devices send
 * back. Each decoder takes one byte per call and keeps its partial request between calls: the
 * dongle decoder as a state machine, the wired decoder as a buffer it rescans, the boot decoder as
 * the bytes of the request under way. Sum8 is both the wired requests' validity test and the boot
 * replies' check byte.
 */
#include "Protocol.h"

#include <algorithm>

namespace qorsim::proto {

namespace {

// Low byte first: 0x1234 goes out as 34 12.
void PutLe16(Bytes& out, std::uint16_t v) {
    out.push_back(static_cast<std::uint8_t>(v & 0xFF));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}

// Variable length: up to nine name bytes, a zero terminator, the PIN flag, then the four trailing
// bytes.
void PutName(Bytes& out, const std::string& name, bool pinSet,
             const std::array<std::uint8_t, 4>& trailing) {
    for (char c : WireName(name))
        out.push_back(static_cast<std::uint8_t>(c));
    out.push_back(0);
    out.push_back(pinSet ? 1 : 0);
    out.insert(out.end(), trailing.begin(), trailing.end());
}

// Ten bytes: three version bytes, m as two bytes low first, then the five info bytes.
void PutVersion(Bytes& out, const Identity& id) {
    out.push_back(id.version.h);
    out.push_back(id.version.f);
    out.push_back(id.version.p);
    PutLe16(out, id.version.m);
    out.insert(out.end(), id.info.begin(), id.info.end());
}

// The check byte is the 8-bit sum of everything before it: for BootInitReply(0), 53 + 01 + 00
// gives 54.
Bytes WithCheck(Bytes bytes) {
    bytes.push_back(Sum8(bytes));
    return bytes;
}

} // namespace

std::uint8_t Sum8(const Bytes& bytes) {
    unsigned sum = 0;
    for (std::uint8_t b : bytes)
        sum += b;
    return static_cast<std::uint8_t>(sum & 0xFF);
}

std::optional<DongleFrame> DongleFrameDecoder::push(std::uint8_t byte) {
    // Data bytes F0 travel escaped, so a raw F0 can only be the start of a frame.
    if (byte == StartByte) {
        state_ = State::Length;
        frame_ = DongleFrame{};
        return std::nullopt;
    }
    switch (state_) {
    case State::Idle:
        return std::nullopt;
    case State::Length:
        // The data length is L - 2 for data blocks and L - 3 for other commands, so L 5 with
        // command 3 means a target and two data bytes.
        if (byte < 2 || byte > FrameMax) {
            state_ = State::Idle;
            return std::nullopt;
        }
        length_ = byte;
        state_ = State::Command;
        return std::nullopt;
    case State::Command:
        frame_.command = byte;
        if (byte == Cmd::DataBlock) { // data blocks carry no target byte
            frame_.target = -1;
            // With L 2 no data follows, and the break lets the check below return the frame at
            // once; likewise L 3 finishes at the target byte.
            dataLeft_ = length_ - 2;
            state_ = State::Data;
            break;
        }
        if (length_ < 3) {
            state_ = State::Idle;
            return std::nullopt;
        }
        state_ = State::Target;
        return std::nullopt;
    case State::Target:
        if (byte > 1) {
            state_ = State::Idle;
            return std::nullopt;
        }
        frame_.target = byte;
        dataLeft_ = length_ - 3;
        state_ = State::Data;
        break;
    case State::Data:
        // EF 00 stands for EF and EF 01 for F0; any other byte after EF drops the frame. An
        // escaped pair counts as one data byte.
        if (byte == EscapePrefix) {
            state_ = State::Escape;
            return std::nullopt;
        }
        frame_.data.push_back(byte);
        --dataLeft_;
        break;
    case State::Escape:
        if (byte > 1) {
            state_ = State::Idle;
            return std::nullopt;
        }
        frame_.data.push_back(byte == 0 ? EscapePrefix : StartByte);
        --dataLeft_;
        state_ = State::Data;
        break;
    }
    if (state_ == State::Data && dataLeft_ <= 0) {
        state_ = State::Idle;
        return std::move(frame_);
    }
    return std::nullopt;
}

// The length byte is payload plus 2; cutting to PayloadMax keeps it at FrameMax or below.
Bytes DongleReply(const Bytes& payload) {
    const std::size_t n = std::min<std::size_t>(payload.size(), PayloadMax);
    Bytes out{ReplyMarker, static_cast<std::uint8_t>(n + 2)};
    out.insert(out.end(), payload.begin(), payload.begin() + static_cast<std::ptrdiff_t>(n));
    return out;
}

// The first byte is the request's whole length, check byte included, and a request is good when
// all its bytes sum to zero modulo 256: 03 01 FC is command 1 with no data. Skipping a stray byte
// can expose several buffered requests at once.
std::vector<WiredFrame> WiredFrameDecoder::push(std::uint8_t byte) {
    buffer_.push_back(byte);
    std::vector<WiredFrame> frames;
    for (;;) {
        if (buffer_.empty()) break;
        const std::size_t count = buffer_[0];
        // The wake-up byte 0x00 and other stray bytes cannot start a request.
        if (count < 3 || count > FrameMax) {
            buffer_.erase(buffer_.begin());
            continue;
        }
        // An incomplete candidate stays buffered until its count of bytes has arrived.
        if (buffer_.size() < count) break;
        const Bytes frame(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(count));
        if (Sum8(frame) != 0) { // not a request after all: look one byte further
            buffer_.erase(buffer_.begin());
            continue;
        }
        buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(count));
        frames.push_back(WiredFrame{frame[1], Bytes(frame.begin() + 2, frame.end() - 1)});
    }
    return frames;
}

// The count is payload plus 1 and no check byte follows; a payload over FrameMax - 1 is cut.
Bytes WiredReply(const Bytes& payload) {
    const std::size_t n = std::min<std::size_t>(payload.size(), FrameMax - 1);
    Bytes out{static_cast<std::uint8_t>(n + 1), ReplyMarker};
    out.insert(out.end(), payload.begin(), payload.begin() + static_cast<std::ptrdiff_t>(n));
    return out;
}

std::optional<BootFrame> BootFrameDecoder::push(std::uint8_t byte) {
    if (!frame_.empty()) {
        bool broken = false;
        auto frame = extend(byte, broken);
        if (!broken) return frame;
        frame_.clear(); // the byte broke the request: it may start the next one
    }
    // Outside a request only 00, 93 and 'S' can start one; any other byte is dropped.
    if (byte == 0x00 || byte == 0x93 || byte == 'S') frame_.push_back(byte);
    return std::nullopt;
}

std::optional<BootFrame> BootFrameDecoder::extend(std::uint8_t byte, bool& broken) {
    auto done = [this](BootRequest request) -> std::optional<BootFrame> {
        BootFrame f{request, std::move(frame_)};
        frame_.clear();
        return f;
    };
    // 00 requests are 00, command 02 (info) or 09 (init), then the command again as check; 93
    // requests are 93 93.
    const std::uint8_t first = frame_[0];
    if (first == 0x00) {
        if (frame_.size() == 1) {
            broken = byte != 0x02 && byte != 0x09;
            if (!broken) frame_.push_back(byte);
            return std::nullopt;
        }
        broken = byte != frame_[1]; // check byte: 00 + command
        if (broken) return std::nullopt;
        frame_.push_back(byte);
        return done(frame_[1] == 0x02 ? BootRequest::Info : BootRequest::Init);
    }
    if (first == 0x93) {
        broken = byte != 0x93;
        if (broken) return std::nullopt;
        frame_.push_back(byte);
        return done(BootRequest::Start);
    }
    // Record frames: 'S', the type digit, the record's own count, then that many bytes.
    if (frame_.size() == 1) {
        broken = byte < '0' || byte > '9';
        if (!broken) frame_.push_back(byte);
        return std::nullopt;
    }
    if (frame_.size() == 2) {
        // The count byte is binary, and the frame is 3 + count bytes: count 37 means 40 bytes. A
        // zero count or a total over RecordFrameMax drops it.
        broken = byte == 0 || 3u + byte > RecordFrameMax;
        if (broken) return std::nullopt;
        frame_.push_back(byte);
        need_ = 3u + byte;
        return std::nullopt;
    }
    frame_.push_back(byte);
    if (frame_.size() >= need_) return done(BootRequest::Record);
    return std::nullopt;
}

// Six info bytes: loader version, mode 3, two zeros, target type, zero.
Bytes BootInfoReply(std::uint8_t targetType, std::uint8_t loaderVersion) {
    return WithCheck({BootGood, 6, loaderVersion, BootModeCode, 0, 0, targetType, 0});
}

Bytes BootInitReply(std::uint8_t result) {
    return WithCheck({BootGood, 1, result});
}

Bytes BootErrorReply(std::uint8_t reason) {
    return WithCheck({BootError, 1, reason});
}

Bytes BootAckReply() {
    return {BootAck, BootAck};
}

bool IsEndRecord(const Bytes& frame) {
    return frame.size() >= 2 && frame[0] == 'S' && frame[1] >= '7' && frame[1] <= '9';
}

std::string WireName(const std::string& name) {
    std::string out;
    for (char c : name) {
        // The limit counts bytes, so each byte of a multibyte UTF-8 character becomes its own '?'.
        if (out.size() == 9) break;
        const auto u = static_cast<unsigned char>(c);
        out.push_back(u >= 0x20 && u <= 0x7E ? c : '?');
    }
    return out;
}

std::string NameFromRequest(const Bytes& data) {
    std::string name;
    for (std::uint8_t b : data) {
        if (b == 0 || name.size() == 9) break;
        name.push_back(static_cast<char>(b >= 0x20 && b <= 0x7E ? b : '?'));
    }
    return name;
}

Bytes DongleIdentity(const Identity& id, std::uint16_t ownAddress) {
    Bytes out;
    PutVersion(out, id);
    PutLe16(out, ownAddress);
    PutName(out, id.name, id.pinSet, id.trailing);
    return out;
}

// Unlike the dongle's identity, the partner address comes before the unit's own.
Bytes RemoteIdentity(const Identity& id, std::uint16_t partner, std::uint16_t ownAddress) {
    Bytes out;
    PutVersion(out, id);
    PutLe16(out, partner);
    PutLe16(out, ownAddress);
    PutName(out, id.name, id.pinSet, id.trailing);
    return out;
}

Bytes RadioSettingsPayload(const RadioSettings& s) {
    Bytes out{s.flag0, s.param1, s.multiplier, s.stepTenths, s.flag4};
    // The rate is sent halved to fit 16 bits: 115200 goes out as 57600, bytes 00 E1.
    PutLe16(out, static_cast<std::uint16_t>(s.baudRate / 2));
    out.push_back(s.powerCode);
    out.push_back(s.param8);
    return out;
}

Bytes LinkStatusPayload(std::uint16_t bound, bool linked) {
    Bytes out;
    PutLe16(out, bound);
    out.push_back(linked ? 1 : 0);
    return out;
}

Bytes ProbePayload(const ProbeInfo& p) {
    Bytes out;
    PutLe16(out, p.address);
    out.push_back(p.connected ? 1 : 0);
    // A unit that is not connected reports partner FFFF, whatever partner holds.
    PutLe16(out, p.connected ? p.partner : 0xFFFF);
    PutName(out, p.name, p.pinSet, p.trailing);
    return out;
}

Bytes LevelPayload(int dbm) {
    // -70 dBm becomes 65465, sent as B9 FF; values above 0 clamp to 65535.
    const int v = std::clamp(65535 + dbm, 0, 65535);
    Bytes out;
    PutLe16(out, static_cast<std::uint16_t>(v));
    return out;
}

Bytes EnergyScanPayload(const std::array<int, 16>& dbm) {
    Bytes out;
    for (int e : dbm)
        out.push_back(static_cast<std::uint8_t>(std::clamp(-e, 0, 95)));
    return out;
}

std::optional<std::uint16_t> Le16(const Bytes& data, std::size_t offset) {
    if (data.size() < offset + 2) return std::nullopt;
    return static_cast<std::uint16_t>(data[offset] | (data[offset + 1] << 8));
}

bool IsLineRate(int rate) {
    static constexpr std::array<int, 8> rates{1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200};
    return std::find(rates.begin(), rates.end(), rate) != rates.end();
}

} // namespace qorsim::proto
