// The device side of the wire formats: frame decoders fed one byte at a time, and the
// builders of every reply. Pure code, no I/O; the devices (Dongle.cpp, Boot.cpp) drive it.
#pragma once

#include "World.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qorsim::proto {

inline constexpr std::uint8_t StartByte = 0xF0;
inline constexpr std::uint8_t EscapePrefix = 0xEF;
inline constexpr std::uint8_t ReplyMarker = 0x64; // 'd'
inline constexpr int FrameMax = 110;
inline constexpr int PayloadMax = FrameMax - 2;
inline constexpr std::uint8_t AddressGuard = 0x5A;

// Dongle command codes, as the device firmware knows them.
namespace Cmd {
inline constexpr std::uint8_t DataBlock = 0;
inline constexpr std::uint8_t Identity = 1;
inline constexpr std::uint8_t SetRate = 2;
inline constexpr std::uint8_t SetChannel = 3;
inline constexpr std::uint8_t RadioSettings = 5;
inline constexpr std::uint8_t Probe = 6;
inline constexpr std::uint8_t Connect = 8;
inline constexpr std::uint8_t LinkStatus = 9;
inline constexpr std::uint8_t Bind = 10;
inline constexpr std::uint8_t GetChannel = 12;
inline constexpr std::uint8_t Disconnect = 13;
inline constexpr std::uint8_t Save = 14;
inline constexpr std::uint8_t SetName = 15;
inline constexpr std::uint8_t LinkQuality = 16;
inline constexpr std::uint8_t Energy = 17;
inline constexpr std::uint8_t SetPower = 19;
inline constexpr std::uint8_t SetAddress = 22;
inline constexpr std::uint8_t RequestBoot = 25;
inline constexpr std::uint8_t Checkup = 26;
inline constexpr std::uint8_t EnterBoot = 28;
inline constexpr std::uint8_t Ping = 31;
inline constexpr std::uint8_t Disable = 34;
inline constexpr std::uint8_t WritePin = 35;
inline constexpr std::uint8_t ReadPin = 36;
inline constexpr std::uint8_t EnergyScan = 41;
} // namespace Cmd

// Requests of the remote unit's wired port: count, command, data, complement.
namespace WiredCmd {
inline constexpr std::uint8_t Identity = 0x01;
inline constexpr std::uint8_t EnterBoot = 0x04;
inline constexpr std::uint8_t Checkup = 0x0F;
} // namespace WiredCmd

// Boot-loader reply codes.
inline constexpr std::uint8_t BootGood = 0x53;
inline constexpr std::uint8_t BootError = 0xCA;
inline constexpr std::uint8_t BootAck = 0xA7;
inline constexpr std::uint8_t BootModeCode = 3;
inline constexpr std::size_t RecordFrameMax = 200;

std::uint8_t Sum8(const Bytes& bytes);

// --- Dongle frames: F0, L, command, target (not for command 0), escaped data -----------------
struct DongleFrame {
    std::uint8_t command = 0;
    int target = -1; // -1: none (command 0)
    Bytes data;
};

class DongleFrameDecoder {
public:
    // A complete frame, or nothing yet. Malformed frames are dropped; a raw F0 always starts a
    // new frame, so the decoder resynchronises on the next start byte.
    std::optional<DongleFrame> push(std::uint8_t byte);
    void reset() { state_ = State::Idle; }
    bool idle() const { return state_ == State::Idle; }

private:
    enum class State { Idle, Length, Command, Target, Data, Escape };
    State state_ = State::Idle;
    int length_ = 0;
    int dataLeft_ = 0;
    DongleFrame frame_;
};

// 'd', L, payload (payload cut to PayloadMax).
Bytes DongleReply(const Bytes& payload);

// --- Remote unit's wired requests ---------------------------------------------------------
struct WiredFrame {
    std::uint8_t command = 0;
    Bytes data;
};

class WiredFrameDecoder {
public:
    // Every request the byte completes (stray bytes before them are skipped).
    std::vector<WiredFrame> push(std::uint8_t byte);
    void reset() { buffer_.clear(); }
    bool idle() const { return buffer_.empty(); }

private:
    Bytes buffer_;
};

// Count (code plus payload), 0x64, payload.
Bytes WiredReply(const Bytes& payload);

// --- Boot loader --------------------------------------------------------------------------
enum class BootRequest { Info, Init, Start, Record };

struct BootFrame {
    BootRequest request = BootRequest::Info;
    Bytes bytes; // the frame as received
};

class BootFrameDecoder {
public:
    // A complete request, or nothing yet. A byte that cannot continue the request under way
    // drops it and may start the next one.
    std::optional<BootFrame> push(std::uint8_t byte);
    void reset() { frame_.clear(); }
    bool idle() const { return frame_.empty(); }
    std::size_t pending() const { return frame_.size(); }

private:
    std::optional<BootFrame> extend(std::uint8_t byte, bool& broken);
    Bytes frame_;
    std::size_t need_ = 0; // record frames: total length once the count byte is known
};

// 53, 06, the six info bytes (mode 3, target type), check byte.
Bytes BootInfoReply(std::uint8_t targetType, std::uint8_t loaderVersion);
// 53, 01, result, check byte.
Bytes BootInitReply(std::uint8_t result);
// CA, 01, reason, check byte.
Bytes BootErrorReply(std::uint8_t reason);
Bytes BootAckReply();
// End records (S7, S8, S9) finish a programming run.
bool IsEndRecord(const Bytes& frame);

// --- Payloads -----------------------------------------------------------------------------
struct Identity {
    Version version;
    std::array<std::uint8_t, 5> info{};
    std::string name;
    bool pinSet = false;
    std::array<std::uint8_t, 4> trailing{};
};

// The name as sent: at most 9 printable characters.
std::string WireName(const std::string& name);
// The name carried by command 15's ten bytes: up to the first zero, at most 9 characters.
std::string NameFromRequest(const Bytes& data);

Bytes DongleIdentity(const Identity& id, std::uint16_t ownAddress);
Bytes RemoteIdentity(const Identity& id, std::uint16_t partner, std::uint16_t ownAddress);

struct RadioSettings {
    std::uint8_t flag0 = 1;
    std::uint8_t param1 = 2;
    std::uint8_t multiplier = 50;
    std::uint8_t stepTenths = 5;
    std::uint8_t flag4 = 0;
    int baudRate = 9600;
    std::uint8_t powerCode = 0;
    std::uint8_t param8 = 0;
};
Bytes RadioSettingsPayload(const RadioSettings& s);

Bytes LinkStatusPayload(std::uint16_t bound, bool linked);

struct ProbeInfo {
    std::uint16_t address = 0;
    bool connected = false;
    std::uint16_t partner = 0xFFFF;
    std::string name;
    bool pinSet = false;
    std::array<std::uint8_t, 4> trailing{};
};
Bytes ProbePayload(const ProbeInfo& p);

// A dBm value as commands 16 and 17 carry it: 65535 + value, 16 bits, low byte first.
Bytes LevelPayload(int dbm);
// Command 41: one byte per channel, the energy's magnitude in dBm (95 - byte is the tool's
// figure, so the byte never goes above 95).
Bytes EnergyScanPayload(const std::array<int, 16>& dbm);

// 16-bit little-endian value at `offset`, if present.
std::optional<std::uint16_t> Le16(const Bytes& data, std::size_t offset);

// Line rates a device can be set to (command 2).
bool IsLineRate(int rate);

} // namespace qorsim::proto
