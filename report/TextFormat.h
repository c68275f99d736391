// Plain C++ text formatting for the command line and the reports, worded and numbered exactly as
// the texts of the table expect: "%1".."%99" filled in as the window's Qt strings fill them, and
// numbers written as those strings write them.
#pragma once

#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace qorfmt {

// A double in the shortest of "%g"'s forms with six significant digits ("0.333333", "1e+06").
std::string Number(double value);
// A double with `decimals` digits after the point ("3.14").
std::string Fixed(double value, int decimals);
// An integer in `base` (lower-case digits), padded at the left with `fill` to `width`.
std::string Padded(long long value, int width, char fill = '0', int base = 10);

inline std::string ToText(std::string_view text) {
    return std::string(text);
}
inline std::string ToText(const char* text) {
    return std::string(text);
}
inline std::string ToText(const std::string& text) {
    return text;
}
inline std::string ToText(char c) {
    return std::string(1, c);
}
template <typename T>
requires std::is_integral_v<T> &&(!std::is_same_v<T, char>)std::string ToText(T value) {
    if constexpr (std::is_same_v<T, bool>)
        return value ? "1" : "0";
    else
        return std::to_string(value);
}
inline std::string ToText(double value) {
    return Number(value);
}

// Fills the placeholders of `pattern`: the lowest-numbered "%N" (every occurrence of it) takes the
// first argument, the next lowest the second, and so on; placeholders left over stay as they are.
std::string FillArgs(std::string_view pattern, const std::vector<std::string>& args);
template <typename... T> std::string Arg(std::string_view pattern, const T&... args) {
    return FillArgs(pattern, {ToText(args)...});
}

// <, >, & and " as HTML entities.
std::string HtmlEscaped(std::string_view text);
std::string Base64(std::string_view bytes);
std::vector<std::string> Split(std::string_view text, char separator);
std::string Join(const std::vector<std::string>& parts, std::string_view separator);
bool StartsWith(std::string_view text, std::string_view prefix);
// The count of characters of UTF-8 text (of code points: what the terminal shows).
std::size_t Utf8Length(std::string_view text);
// Text padded with blanks to `width` characters, at its left (aligned right) or its right.
std::string PadLeft(std::string_view text, std::size_t width, char fill = ' ');
std::string PadRight(std::string_view text, std::size_t width);
// Without the blanks at either end (Unicode's spaces included, as the no-break space).
std::string Trimmed(std::string_view text);
// ASCII letters in upper case.
std::string Upper(std::string_view text);

// A file name in UTF-8 as a path and back, the same on every system (std::filesystem's narrow
// strings are the code page's on Windows).
std::filesystem::path PathOfUtf8(const std::string& name);
std::string Utf8OfPath(const std::filesystem::path& path);

// The wall clock in milliseconds since 1970.
std::int64_t NowEpochMs();
// A time of the local clock as strftime writes it ("%H:%M:%S").
std::string LocalTime(std::int64_t epochMs, const char* format);
// A time in UTC as strftime writes it.
std::string UtcTime(std::int64_t epochMs, const char* format);
// "2026-03-01T12:00:00.250Z": ISO 8601 in UTC, to the millisecond.
std::string UtcIsoTimeMs(std::int64_t epochMs);
// The local clock's offset from UTC at that time, in seconds east.
int UtcOffsetSeconds(std::int64_t epochMs);

} // namespace qorfmt
