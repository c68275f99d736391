// Programming files: encrypted S-record-style text. A header line names the kind and format
// version of the file; every later line is one record, sent to the boot loader as one frame.
// The record data are encrypted: lines are converted from hexadecimal and passed on unchanged.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string_view>
#include <vector>

// A whole programming file in memory, its bytes exactly as stored.
struct TProgrammingBlock {
    std::vector<std::uint8_t> Data;

    // Never more than ProgrammingFileMax, so it always fits the signed 32-bit length field.
    std::int32_t Length() const { return static_cast<std::int32_t>(Data.size()); }
};

// Who a programming run, or a file, is for.
namespace ProgramTarget {
inline constexpr int None = 0; // a file whose header names no target
inline constexpr int Dongle = 1;
inline constexpr int Remote = 2;
} // namespace ProgramTarget

// The S0 header line whose pairs spell ENCRYPTED_ECU_FILE_V_01. : the only kind of file accepted.
inline constexpr std::string_view FileSignature =
    "S0454E435259505445445F4543555F46494C455F565F30312E";

// What the header's pairs after the signature spell, for each target. Whatever follows the name
// (the line's own check pair) does not matter.
struct TTargetName {
    std::string_view Name;
    int Target;
};
inline constexpr std::array<TTargetName, 2> TargetNames = {{
    {"_DONGLE", ProgramTarget::Dongle},
    {"_REMOTE_UNIT", ProgramTarget::Remote},
}};

// The boot loader takes frames of at most 200 bytes: two type characters and 198 pairs.
inline constexpr std::size_t RecordFrameMax = 200;
inline constexpr std::size_t RecordLineMax = 2 * RecordFrameMax - 1;

// Progress counts the block's 32-bit length field in front of the data.
inline constexpr std::int64_t BlockLengthFieldSize = 4;

// Far above any firmware image, far below what would strain memory; the format allows 2^31 - 1.
inline constexpr std::size_t ProgrammingFileMax = std::size_t{256} << 20;

// Programming result codes of a run.
namespace ProgramResult {
inline constexpr int Ok = 0;
inline constexpr int NoData = 1;          // empty block, or no record line
inline constexpr int WrongSignature = 2;  // header is not the file signature
inline constexpr int NoBootLoader = 3;    // port did not open, or no boot loader answered
inline constexpr int InitFailed = 4;      // BootInit failed
inline constexpr int StartFailed = 5;     // BootStart failed
inline constexpr int RecordRefused = 100; // + record number, from 1
} // namespace ProgramResult

enum class TReadResult {
    Ok,
    CannotOpen,
    NotAFile,  // a directory, device or pipe: reading it could block or never end
    TooLarge,  // more than ProgrammingFileMax bytes
    ReadError, // the read failed, or memory ran out
};

// Reads a whole file into a block. On any result but Ok the block is left empty.
TReadResult ReadProgrammingBlock(const std::filesystem::path& path, TProgrammingBlock& block);

// A line of the block: `Length` bytes from `Begin`, up to the first CR or the end of the data.
// `Next` lies past the CR and the one character after it, whatever that is, so it may lie
// up to two beyond the end of the data.
struct TLine {
    std::size_t Begin = 0;
    std::size_t Length = 0;
    std::size_t Next = 0;
};

TLine LineAt(std::span<const std::uint8_t> data, std::size_t position);

// The header check: the first 50 characters of the line equal the signature, ignoring letter
// case. A shorter line never matches; characters after the 50th do not matter.
bool HeaderMatches(std::span<const std::uint8_t> line);

// Whether the line is an S-record header at all: S0 and hexadecimal digits, in either case. A
// file whose first line is not has nothing to do with programming files of any kind.
bool IsHeaderRecord(std::span<const std::uint8_t> line);

// The target the header line names after its first 50 characters (TargetNames), or
// ProgramTarget::None. The signature comparison itself never looks past the 50 characters.
int HeaderTarget(std::span<const std::uint8_t> line);
// The target the header line of a whole block names.
int FileTarget(std::span<const std::uint8_t> data);

// The next record line at or after `position`, skipping empty lines; false at the end of the
// data. `position` moves past the line returned.
bool NextRecordLine(std::span<const std::uint8_t> data, std::size_t& position, TLine& line);

// A record line can be sent when it starts with its two type characters, `S` and a digit, has
// at most RecordLineMax characters, and only the digits 0-9 and A-F after the type characters.
bool IsRecordLineValid(std::span<const std::uint8_t> line);

// S7, S8 or S9: the record that ends a file. The boot loader starts the new firmware after it.
bool IsEndRecord(std::span<const std::uint8_t> line);

// The frame of a record line: its two type characters unchanged, then one byte for each pair
// of digits (an odd last character is ignored). Returns the frame size, or 0 when the line is
// not valid or the frame would not fit `out`.
std::size_t MakeRecordFrame(std::span<const std::uint8_t> line, std::span<std::uint8_t> out);

// Checks a whole block before anything is sent: 0 when it can be sent, else the result code
// the run ends with (NoData, WrongSignature, RecordRefused + k for the first bad record k).
// Besides each record line on its own, the file as a whole: every line end is CR LF (a CR
// followed by anything else would shift the next line by one character: it is refused as that
// next record, or as the record it ends), and the last record line is the one end record (a
// file without one was cut short; it is refused as its last record line, and a record after the
// end record as itself). `records`, when given, receives the number of record lines of a file
// that can be sent, and 0 otherwise.
int CheckProgrammingBlock(std::span<const std::uint8_t> data, std::size_t* records = nullptr);

// Progress after the line that ends before `next`, in percent of the block; at most 100.
int ProgressPercent(std::size_t next, std::size_t length);
