/*
 * Reads a programming file into memory and checks it, line by line, before anything is sent. Lines
 * end at a CR, and the character after each CR is skipped. LineAt, NextRecordLine and
 * CheckProgrammingBlock all step through lines the same way, so the records that the check counts
 * are the ones NextRecordLine later returns. The header line must match the signature, and its hex
 * pairs after the signature name the target. MakeRecordFrame turns each valid record line into a
 * frame, and ProgressPercent turns a line's end position into a share of the block.
 */
#include "ProgrammingFile.h"

#include "RegularFile.h"

#include <algorithm>
#include <string>

namespace {

constexpr std::uint8_t CarriageReturn = 13;
constexpr std::uint8_t LineFeed = 10;
constexpr std::uint8_t RecordMark = 'S';
// The character after a CR belongs to the line end whatever it is.
constexpr std::size_t LineEndSize = 2;
// The `S` and the type digit, which also go into each frame unchanged as characters.
constexpr std::size_t TypeCharacters = 2;

bool IsHexDigit(std::uint8_t c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
}

std::uint8_t HexValue(std::uint8_t c) {
    // Only given uppercase characters that IsHexDigit accepted; for example, 'C' gives 12.
    return c <= '9' ? c - '0' : c - 'A' + 10;
}

std::uint8_t AsciiLower(std::uint8_t c) {
    return (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c;
}

std::uint8_t AsciiUpper(std::uint8_t c) {
    return (c >= 'a' && c <= 'z') ? c - ('a' - 'A') : c;
}

// The header is compared ignoring letter case, so its pairs are read the same way.
bool IsHexDigitAnyCase(std::uint8_t c) {
    return IsHexDigit(AsciiUpper(c));
}

// The line ends at the end of the data, or with CR LF. The character after a CR is skipped
// whatever it is, so with anything but LF there the next line would lose its first character.
bool LineEndGood(std::span<const std::uint8_t> data, const TLine& line) {
    // The index of the character after the CR. A CR as the last byte gives `after == size`, and a
    // line ending at the end of the data gives `size + 1`; both are accepted.
    const std::size_t after = line.Begin + line.Length + 1;
    return after >= data.size() || data[after] == LineFeed;
}

} // namespace

TReadResult ReadProgrammingBlock(const std::filesystem::path& path, TProgrammingBlock& block) {
    // A TFileRead value not listed here also ends as ReadError.
    switch (qorline::ReadRegularFile(path, ProgrammingFileMax, block.Data)) {
    case qorline::TFileRead::Ok:
        return TReadResult::Ok;
    case qorline::TFileRead::CannotOpen:
        return TReadResult::CannotOpen;
    case qorline::TFileRead::NotAFile:
        return TReadResult::NotAFile;
    case qorline::TFileRead::TooLarge:
        return TReadResult::TooLarge;
    case qorline::TFileRead::ReadError:
        break;
    }
    return TReadResult::ReadError;
}

TLine LineAt(std::span<const std::uint8_t> data, std::size_t position) {
    TLine line;
    // Next may lie up to two past the end, so position is clamped; that case gives an empty line
    // at the end.
    line.Begin = std::min(position, data.size());
    const auto begin = data.begin() + static_cast<std::ptrdiff_t>(line.Begin);
    const auto end = std::find(begin, data.end(), CarriageReturn);
    line.Length = static_cast<std::size_t>(end - begin);
    // For example, "S9AB" then CR LF from 0 gives Length 4 and Next 6. Without any CR, Next is
    // `size + 2`.
    line.Next = line.Begin + line.Length + LineEndSize;
    return line;
}

bool HeaderMatches(std::span<const std::uint8_t> line) {
    if (line.size() < FileSignature.size()) return false;
    for (std::size_t i = 0; i < FileSignature.size(); ++i)
        if (AsciiLower(line[i]) != AsciiLower(static_cast<std::uint8_t>(FileSignature[i])))
            return false;
    return true;
}

bool IsHeaderRecord(std::span<const std::uint8_t> line) {
    if (line.size() < TypeCharacters || AsciiUpper(line[0]) != RecordMark || line[1] != '0')
        return false;
    // Unlike record lines, the header allows a lowercase `s` and lowercase digits; only the second
    // character must be exactly '0'.
    return std::all_of(line.begin() + TypeCharacters, line.end(), IsHexDigitAnyCase);
}

int HeaderTarget(std::span<const std::uint8_t> line) {
    if (line.size() <= FileSignature.size()) return ProgramTarget::None;
    std::string text;
    // Reads pairs until one is not hex or fewer than two characters remain, so an odd last
    // character is dropped.
    for (std::size_t i = FileSignature.size(); i + 1 < line.size(); i += 2) {
        const std::uint8_t hi = AsciiUpper(line[i]);
        const std::uint8_t lo = AsciiUpper(line[i + 1]);
        if (!IsHexDigit(hi) || !IsHexDigit(lo)) break;
        text.push_back(static_cast<char>(HexValue(hi) * 16 + HexValue(lo)));
    }
    // The first entry in table order whose name starts the decoded text wins; with no match the
    // result is None.
    for (const TTargetName& name : TargetNames)
        if (std::string_view(text).starts_with(name.Name)) return name.Target;
    return ProgramTarget::None;
}

int FileTarget(std::span<const std::uint8_t> data) {
    const TLine header = LineAt(data, 0);
    return HeaderTarget(data.subspan(header.Begin, header.Length));
}

bool NextRecordLine(std::span<const std::uint8_t> data, std::size_t& position, TLine& line) {
    while (position < data.size()) {
        line = LineAt(data, position);
        position = line.Next;
        // Empty lines are passed over, so true always comes with a non-empty line.
        if (line.Length != 0) return true;
    }
    return false;
}

bool IsRecordLineValid(std::span<const std::uint8_t> line) {
    if (line.size() < TypeCharacters || line.size() > RecordLineMax) return false;
    // Only uppercase `S` and digits are accepted here, even though the header allows lowercase.
    if (line[0] != RecordMark || line[1] < '0' || line[1] > '9') return false;
    return std::all_of(line.begin() + TypeCharacters, line.end(), IsHexDigit);
}

bool IsEndRecord(std::span<const std::uint8_t> line) {
    return line.size() >= TypeCharacters && line[0] == RecordMark && line[1] >= '7' &&
           line[1] <= '9';
}

std::size_t MakeRecordFrame(std::span<const std::uint8_t> line, std::span<std::uint8_t> out) {
    if (!IsRecordLineValid(line)) return 0;
    // For example, 10 characters give 2 + 4 = 6 bytes, 11 characters give 6 as well, and
    // RecordLineMax gives exactly RecordFrameMax.
    const std::size_t size = TypeCharacters + (line.size() / 2 - 1);
    if (size > out.size()) return 0;
    out[0] = line[0];
    out[1] = line[1];
    // Pair k is characters 2k and 2k+1; pair 1 goes to `out[2]`, just after the type characters.
    for (std::size_t k = 1; k < line.size() / 2; ++k)
        out[k + 1] =
            static_cast<std::uint8_t>(HexValue(line[2 * k]) * 16 + HexValue(line[2 * k + 1]));
    return size;
}

int CheckProgrammingBlock(std::span<const std::uint8_t> data, std::size_t* records) {
    if (records != nullptr) *records = 0;
    if (data.empty()) return ProgramResult::NoData;
    const TLine header = LineAt(data, 0);
    if (!HeaderMatches(data.subspan(header.Begin, header.Length)))
        return ProgramResult::WrongSignature;

    // A record line takes at least four bytes with its line end, so k stays far inside int for
    // any block the length field can describe.
    const auto refused = [](std::size_t k) {
        return ProgramResult::RecordRefused + static_cast<int>(k);
    };
    if (!LineEndGood(data, header)) return refused(1);
    std::size_t position = header.Next;
    std::size_t count = 0;
    bool ended = false;
    while (position < data.size()) {
        const TLine line = LineAt(data, position);
        position = line.Next;
        if (line.Length == 0) {
            // Empty lines are skipped and not numbered; a bad end shifts the next record.
            if (!LineEndGood(data, line)) return refused(count + 1);
            continue;
        }
        ++count;
        const auto text = data.subspan(line.Begin, line.Length);
        // The end record sets `ended`, so any later non-empty line is refused as itself.
        if (ended || !IsRecordLineValid(text) || !LineEndGood(data, line)) return refused(count);
        ended = IsEndRecord(text);
    }
    // A block holding only the header has no records to send.
    if (count == 0) return ProgramResult::NoData;
    if (!ended) return refused(count);
    if (records != nullptr) *records = count;
    return ProgramResult::Ok;
}

int ProgressPercent(std::size_t next, std::size_t length) {
    if (length == 0) return 100;
    // For example, next 50 and length 200 give (4 + 50) * 100 / 200 = 27. Since next can pass
    // length, the result is capped at 100.
    const std::int64_t done = BlockLengthFieldSize + static_cast<std::int64_t>(next);
    return static_cast<int>(
        std::min<std::int64_t>(100, done * 100 / static_cast<std::int64_t>(length)));
}
