/*
 * Converts between UTF-8 text and single-byte Latin-1. Decoding checks each lead byte's length,
 * the following continuation bytes, and the smallest code point that length may carry. Anything
 * malformed, overlong or above Latin-1 becomes '?'. Encoding writes bytes from 0x80 up as two-byte
 * sequences. A zero-padded field is cut at its first zero byte.
 */
#include "Ansi.h"

#include <cstdint>
#include <cstring>

namespace {

// Length of the UTF-8 sequence a lead byte announces, 0 for a byte that cannot lead one.
int SequenceLength(std::uint8_t lead) {
    if (lead < 0x80) return 1;
    // 0xC0 and 0xC1 are rejected here, because they could only start overlong two-byte forms;
    // bytes from 0xF5 up are rejected too.
    if (lead >= 0xC2 && lead <= 0xDF) return 2;
    if (lead >= 0xE0 && lead <= 0xEF) return 3;
    if (lead >= 0xF0 && lead <= 0xF4) return 4;
    return 0;
}

bool IsContinuation(std::uint8_t byte) {
    return (byte & 0xC0) == 0x80;
}

} // namespace

std::string AnsiFromUtf8(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    std::size_t i = 0;
    while (i < utf8.size()) {
        const auto lead = static_cast<std::uint8_t>(utf8[i]);
        const int length = SequenceLength(lead);
        if (length == 1) {
            out += static_cast<char>(lead);
            ++i;
            continue;
        }
        // A malformed sequence costs one '?' per byte that cannot start a character.
        int valid = 0;
        // A sequence cut off by the end of the input counts as malformed.
        if (length > 0 && i + static_cast<std::size_t>(length) <= utf8.size()) {
            valid = 1;
            for (int k = 1; k < length; ++k)
                if (!IsContinuation(static_cast<std::uint8_t>(utf8[i + k]))) valid = 0;
        }
        // Only the lead byte is skipped. Any continuation bytes after it then lead nothing and
        // each give their own '?'; for example C3 41 gives "?A".
        if (!valid) {
            out += '?';
            ++i;
            continue;
        }
        // The mask keeps the lead's payload bits: 0x1F for 2 bytes, 0x0F for 3, 0x07 for 4.
        // Example: C3 A9 gives 0x03<<6 | 0x29 = 0xE9.
        std::uint32_t code = lead & (0x7F >> length);
        for (int k = 1; k < length; ++k)
            code = (code << 6) | (static_cast<std::uint8_t>(utf8[i + k]) & 0x3F);
        // Overlong forms would smuggle in ASCII; like every character beyond Latin-1 they
        // give '?'.
        static constexpr std::uint32_t Smallest[5] = {0, 0, 0x80, 0x800, 0x10000};
        // E0 81 81 decodes to 0x41, which is below 0x800, so it gives '?' rather than 'A'.
        const bool latin1 = code <= 0xFF && code >= Smallest[length];
        out += latin1 ? static_cast<char>(code) : '?';
        i += static_cast<std::size_t>(length);
    }
    return out;
}

std::string Utf8FromAnsi(std::string_view ansi) {
    std::string out;
    out.reserve(ansi.size() * 2);
    for (char c : ansi) {
        const auto byte = static_cast<std::uint8_t>(c);
        if (byte < 0x80) {
            out += c;
        } else {
            // 0xE9 becomes C3 A9: the top two bits go into the lead byte, and the low six bits go
            // into the continuation byte.
            out += static_cast<char>(0xC0 | (byte >> 6));
            out += static_cast<char>(0x80 | (byte & 0x3F));
        }
    }
    return out;
}

std::string Utf8FromAnsiField(const char* field, std::size_t size) {
    if (field == nullptr) return {};
    // The search for a zero byte never reads past size; a field with no zero is taken whole.
    const void* end = std::memchr(field, 0, size);
    const std::size_t length =
        end ? static_cast<std::size_t>(static_cast<const char*>(end) - field) : size;
    return Utf8FromAnsi(std::string_view(field, length));
}
