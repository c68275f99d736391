/*
 * Turns numbers, integers, times and strings into plain text for the reports and the command line,
 * reading no state but the constant tables inside them. Doubles and integers go through
 * std::to_chars; times go from epoch milliseconds to calendar fields by the platform's reentrant
 * conversion, then through strftime. FillArgs fills numbered placeholders, and the rest escapes
 * HTML, encodes Base64, splits and joins, pads by code points, trims ASCII and Unicode blanks and
 * carries UTF-8 names into paths and back.
 */
#include "TextFormat.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <ctime>
#include <map>

namespace qorfmt {

namespace {

// The text ends wherever to_chars stopped writing, so the result holds only the characters it
// produced.
std::string Chars(double value, std::chars_format format, int precision) {
    char buffer[400];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, format, precision);
    return std::string(buffer, result.ptr);
}

// Rounds toward minus infinity so a time before 1970 falls in the earlier second: -1 ms gives -1,
// -1000 gives -1, -1001 gives -2.
std::time_t SecondsOf(std::int64_t epochMs) {
    return static_cast<std::time_t>(epochMs >= 0 ? epochMs / 1000 : -((-epochMs + 999) / 1000));
}

// The calendar fields of a time, local or in UTC.
std::tm Fields(std::int64_t epochMs, bool local) {
    const std::time_t seconds = SecondsOf(epochMs);
    std::tm fields{};
#ifdef _WIN32
    local ? localtime_s(&fields, &seconds) : gmtime_s(&fields, &seconds);
#else
    local ? localtime_r(&seconds, &fields) : gmtime_r(&seconds, &fields);
#endif
    return fields;
}

std::string Formatted(const std::tm& fields, const char* format) {
    char buffer[128];
    // strftime returns 0 when the text does not fit the buffer, which gives an empty string.
    const std::size_t size = std::strftime(buffer, sizeof buffer, format, &fields);
    return std::string(buffer, size);
}

} // namespace

std::string Number(double value) {
    // Handled apart so that -0.0 is written as "0" as well.
    if (value == 0) return "0"; // never "-0"
    return Chars(value, std::chars_format::general, 6);
}

std::string Fixed(double value, int decimals) {
    return Chars(value, std::chars_format::fixed, decimals);
}

std::string Padded(long long value, int width, char fill, int base) {
    char buffer[80];
    // Negated as unsigned so the lowest long long still has a magnitude.
    const auto magnitude = value < 0 ? 0ULL - static_cast<unsigned long long>(value)
                                     : static_cast<unsigned long long>(value);
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, magnitude, base);
    std::string digits(buffer, result.ptr);
    // Zeros go between the sign and the digits, blanks before the sign.
    const std::size_t sign = value < 0 ? 1 : 0;
    // A width at or below the digits and sign, or a negative one, adds nothing: Padded(-5, 4)
    // gives "-005", and with fill ' ' gives "  -5".
    const std::size_t pad = digits.size() + sign < static_cast<std::size_t>(std::max(width, 0))
                                ? static_cast<std::size_t>(width) - digits.size() - sign
                                : 0;
    if (fill == '0') return std::string(sign, '-') + std::string(pad, '0') + digits;
    return std::string(pad, fill) + std::string(sign, '-') + digits;
}

// Example: "%2 of %1" with {"a", "b"} has the distinct numbers {1, 2}, so %1 takes "a" and %2
// takes "b", giving "b of a". Argument text is copied in and never scanned again.
std::string FillArgs(std::string_view pattern, const std::vector<std::string>& args) {
    // The placeholders present, lowest first, each given its argument.
    struct TPlace {
        std::size_t At, Length;
        int Number;
    };
    std::vector<TPlace> places;
    // Stops one short of the end, since a placeholder needs '%' and at least one digit.
    for (std::size_t i = 0; i + 1 < pattern.size(); ++i) {
        if (pattern[i] != '%' || pattern[i + 1] < '0' || pattern[i + 1] > '9') continue;
        int number = pattern[i + 1] - '0';
        std::size_t length = 2;
        if (i + 2 < pattern.size() && pattern[i + 2] >= '0' && pattern[i + 2] <= '9') {
            number = number * 10 + (pattern[i + 2] - '0');
            length = 3;
        }
        // "%0" and "%00" are left as text; the scan resumes at the next character.
        if (number == 0) continue;
        places.push_back({i, length, number});
        // Steps past the digits so they are not read as the start of another placeholder.
        i += length - 1;
    }
    std::vector<int> numbers;
    for (const TPlace& place : places)
        numbers.push_back(place.Number);
    // Sorted and made distinct, the k-th lowest number takes args[k]; arguments beyond the count
    // of numbers go unused.
    std::sort(numbers.begin(), numbers.end());
    numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
    std::map<int, const std::string*> given;
    for (std::size_t k = 0; k < numbers.size() && k < args.size(); ++k)
        given[numbers[k]] = &args[k];
    std::string out;
    std::size_t from = 0;
    for (const TPlace& place : places) {
        const auto found = given.find(place.Number);
        // A number without an argument is skipped, leaving `from` where it was, so its "%N" is
        // copied verbatim with the following text.
        if (found == given.end()) continue;
        out.append(pattern.substr(from, place.At - from));
        out += *found->second;
        from = place.At + place.Length;
    }
    out.append(pattern.substr(from));
    return out;
}

// Other characters, the single quote and UTF-8 bytes among them, are copied unchanged.
std::string HtmlEscaped(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        switch (c) {
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '&':
            out += "&amp;";
            break;
        case '"':
            out += "&quot;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

// Each group of up to three bytes is packed into a 24-bit word with zero bytes after the end; n
// real bytes give n + 1 digits and '=' for the rest, so "M" becomes "TQ==".
std::string Base64(std::string_view bytes) {
    static constexpr char Digits[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        const std::size_t n = std::min<std::size_t>(3, bytes.size() - i);
        std::uint32_t word = 0;
        for (std::size_t k = 0; k < 3; ++k)
            word = word << 8 | (k < n ? static_cast<unsigned char>(bytes[i + k]) : 0u);
        for (std::size_t k = 0; k < 4; ++k)
            out += k <= n ? Digits[(word >> (18 - 6 * k)) & 0x3F] : '=';
    }
    return out;
}

// n separators give n + 1 parts, empty ones kept: "a,,b" gives "a", "", "b", and empty text gives
// one empty part.
std::vector<std::string> Split(std::string_view text, char separator) {
    std::vector<std::string> parts;
    std::size_t from = 0;
    while (true) {
        const std::size_t at = text.find(separator, from);
        // With no separator left, npos as the count takes the rest of the text.
        parts.emplace_back(text.substr(from, at == std::string_view::npos ? at : at - from));
        if (at == std::string_view::npos) return parts;
        from = at + 1;
    }
}

std::string Join(const std::vector<std::string>& parts, std::string_view separator) {
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) out += separator;
        out += parts[i];
    }
    return out;
}

bool StartsWith(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

// Counts each byte that is not a continuation byte (10xxxxxx), so "é", two bytes, counts as one.
std::size_t Utf8Length(std::string_view text) {
    return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) {
        return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }));
}

// Text already as wide as `width` or wider comes back unchanged.
std::string PadLeft(std::string_view text, std::size_t width, char fill) {
    const std::size_t length = Utf8Length(text);
    return std::string(length < width ? width - length : 0, fill) + std::string(text);
}

std::string PadRight(std::string_view text, std::size_t width) {
    const std::size_t length = Utf8Length(text);
    return std::string(text) + std::string(length < width ? width - length : 0, ' ');
}

std::string Trimmed(std::string_view text) {
    // The blanks past ASCII, in UTF-8.
    static constexpr std::string_view Wide[] = {
        "\xC2\x85",     "\xC2\xA0",     "\xE1\x9A\x80", "\xE2\x80\x80", "\xE2\x80\x81",
        "\xE2\x80\x82", "\xE2\x80\x83", "\xE2\x80\x84", "\xE2\x80\x85", "\xE2\x80\x86",
        "\xE2\x80\x87", "\xE2\x80\x88", "\xE2\x80\x89", "\xE2\x80\x8A", "\xE2\x80\xA8",
        "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F", "\xE3\x80\x80"};
    auto leading = [](std::string_view s) -> std::size_t {
        if (s.empty()) return 0;
        if (std::string_view(" \t\n\r\v\f").find(s.front()) != std::string_view::npos) return 1;
        for (const std::string_view blank : Wide)
            if (s.substr(0, blank.size()) == blank) return blank.size();
        return 0;
    };
    // Matches the blanks of the table as suffixes, so a multi-byte blank at the end goes whole.
    auto trailing = [](std::string_view s) -> std::size_t {
        if (s.empty()) return 0;
        if (std::string_view(" \t\n\r\v\f").find(s.back()) != std::string_view::npos) return 1;
        for (const std::string_view blank : Wide)
            if (s.size() >= blank.size() && s.substr(s.size() - blank.size()) == blank)
                return blank.size();
        return 0;
    };
    // Repeats until neither end starts or ends with a blank; an empty view stops both loops.
    while (const std::size_t n = leading(text))
        text.remove_prefix(n);
    while (const std::size_t n = trailing(text))
        text.remove_suffix(n);
    return std::string(text);
}

// Bytes outside 'a' to 'z', multi-byte characters included, are left as they are.
std::string Upper(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
}

std::filesystem::path PathOfUtf8(const std::string& name) {
    // The bytes go in as char8_t, so the path reads them as UTF-8 and not in the system's narrow
    // encoding.
    return std::filesystem::path(std::u8string(name.begin(), name.end()));
}

std::string Utf8OfPath(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

std::int64_t NowEpochMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

std::string LocalTime(std::int64_t epochMs, const char* format) {
    return Formatted(Fields(epochMs, true), format);
}

std::string UtcTime(std::int64_t epochMs, const char* format) {
    return Formatted(Fields(epochMs, false), format);
}

std::string UtcIsoTimeMs(std::int64_t epochMs) {
    // The remainder is folded into 0 to 999 to match SecondsOf's rounding: -1 ms gives 23:59:59 of
    // the day before 1970 and ".999Z".
    return UtcTime(epochMs, "%Y-%m-%dT%H:%M:%S.") + Padded((epochMs % 1000 + 1000) % 1000, 3) + "Z";
}

// Example: where the local clock shows 14:00 at 12:00 UTC, the local fields read as UTC are 7200 s
// later, giving 7200.
int UtcOffsetSeconds(std::int64_t epochMs) {
    // The local fields read back as if they were UTC, less the time itself.
    const std::tm fields = Fields(epochMs, true);
    const std::int64_t seconds = SecondsOf(epochMs);
    const int days = [&] {
        // Days from 1970-01-01 to the local date (civil calendar).
        const int y = fields.tm_year + 1900 - (fields.tm_mon < 2 ? 1 : 0);
        const int era = (y >= 0 ? y : y - 399) / 400;
        const int yoe = y - era * 400;
        const int m = fields.tm_mon + 1;
        const int doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + fields.tm_mday - 1;
        const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
        return era * 146097 + doe - 719468;
    }();
    const std::int64_t local =
        std::int64_t{days} * 86400 + fields.tm_hour * 3600 + fields.tm_min * 60 + fields.tm_sec;
    return static_cast<int>(local - seconds);
}

} // namespace qorfmt
