// Command codes of the dongle frame protocol, and the fixed bytes some commands carry.
#pragma once

#include <array>
#include <cstdint>

namespace KivCommand {
// Every frame begins with this byte; it is escaped wherever else it stands.
inline constexpr std::uint8_t FrameStart = 0xF0;
// The target byte of a request to the dongle itself.
inline constexpr std::uint8_t ToDongle = 0;

inline constexpr std::uint8_t DataBlock = 0;         // to the remote device, no reply awaited
inline constexpr std::uint8_t ReadInfo = 1;          // identity: versions, address, name
inline constexpr std::uint8_t SetBaudRate = 2;       // rate / 2, 16 bits
inline constexpr std::uint8_t SetChannel = 3;        // channel, 1 byte
inline constexpr std::uint8_t ReadRadioSettings = 5; // rate, power code and further settings
inline constexpr std::uint8_t Probe = 6;             // discovery probe
inline constexpr std::uint8_t Connect = 8;           // remote address, 16 bits
inline constexpr std::uint8_t ReadLinkStatus = 9;    // bound address, link flag
inline constexpr std::uint8_t BindAddress = 10;      // remote address, 16 bits
inline constexpr std::uint8_t GetChannel = 12;       // channel, 1 byte
inline constexpr std::uint8_t Disconnect = 13;
inline constexpr std::uint8_t SaveSettings = 14;    // makes the device keep its settings
inline constexpr std::uint8_t SetName = 15;         // 10 bytes, zero-padded
inline constexpr std::uint8_t ReadLinkQuality = 16; // 16-bit value
inline constexpr std::uint8_t ReadEnergyLevel = 17; // 16-bit value
inline constexpr std::uint8_t SetPower = 19;        // power code, 1 byte
inline constexpr std::uint8_t SetAddress = 22;      // guard byte, address (16 bits)
inline constexpr std::uint8_t RequestBoot = 25;
inline constexpr std::uint8_t WriteCheckupRegister = 26; // 2 bytes
inline constexpr std::uint8_t EnterBootLoader = 28;
inline constexpr std::uint8_t Ping = 31;
inline constexpr std::uint8_t SetRemoteDisabled = 34; // 1 byte
inline constexpr std::uint8_t WritePin = 35;          // old PIN, new PIN: 4 bytes each
inline constexpr std::uint8_t ReadPin = 36;           // reply: 4 PIN characters
inline constexpr std::uint8_t ScanEnergy = 41;        // reply: one byte per channel

// The devices take a new address only behind this byte, so that a stray frame cannot
// renumber them.
inline constexpr std::uint8_t AddressGuard = 0x5A;

// 16-bit values travel low byte first.
inline constexpr std::array<std::uint8_t, 2> LowHigh(std::uint32_t value) {
    return {static_cast<std::uint8_t>(value & 0xFF),
            static_cast<std::uint8_t>((value >> 8) & 0xFF)};
}

// A request without data to the dongle itself, as it goes on the line before its check byte:
// start byte, length (counting itself, the command and the target), command, target.
inline constexpr std::array<std::uint8_t, 4> DongleRequest(std::uint8_t command) {
    return {FrameStart, 3, command, ToDongle};
}
} // namespace KivCommand
