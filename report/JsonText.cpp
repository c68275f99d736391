/*
 * Writes a JSON value as text by walking it recursively. Containers open, list their members with
 * optional four-blank indentation, and close. Strings pass through a UTF-8 check that replaces
 * stray bytes and escapes only what JSON requires. Floating-point values print whole numbers as
 * integers and others in their shortest round-trip form.
 */
#include "JsonText.h"

#include <charconv>
#include <cmath>

namespace qorfmt {

namespace {

constexpr int IndentWidth = 4;

std::string NumberText(double value) {
    // Infinity and NaN have no JSON form and become null. A whole value in [-2^63, 2^63), such as
    // 3.0, prints as "3"; 2^63 itself is excluded because it does not fit a long long. A value
    // such as 2.5 falls through to to_chars.
    if (!std::isfinite(value)) return "null";
    // Whole numbers within 64 bits are written as integers.
    if (value == std::trunc(value) && value >= -9223372036854775808.0 &&
        value < 9223372036854775808.0)
        return std::to_string(static_cast<long long>(value));
    // The shortest text that reads back as the same number; the plain form on a tie in length.
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

// The length of the UTF-8 character at text[at], or 0 when the bytes there are not one.
std::size_t CharLength(const std::string& text, std::size_t at) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char c = byte(at);
    std::size_t more = 0;
    char32_t cp = 0;
    if (c < 0x80) return 1;
    // The lead byte gives the number of continuation bytes and its payload bits. For "é" (C3 A9),
    // C3 gives more = 1 and cp = 3, then A9 makes cp = 3 << 6 | 0x29 = 0xE9, so the length is 2.
    if ((c & 0xE0) == 0xC0) {
        more = 1;
        cp = c & 0x1Fu;
    } else if ((c & 0xF0) == 0xE0) {
        more = 2;
        cp = c & 0x0Fu;
    } else if ((c & 0xF8) == 0xF0) {
        more = 3;
        cp = c & 0x07u;
    } else {
        return 0;
    }
    // The last continuation byte must lie inside the text, so a multi-byte lead as the final byte
    // gives 0.
    if (at + more >= text.size()) return 0;
    for (std::size_t k = 1; k <= more; ++k) {
        if ((byte(at + k) & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (byte(at + k) & 0x3Fu);
    }
    const bool overlong =
        (more == 1 && cp < 0x80) || (more == 2 && cp < 0x800) || (more == 3 && cp < 0x10000);
    // Overlong forms such as C0 80, values past U+10FFFF and UTF-16 surrogate halves are refused
    // like stray bytes.
    if (overlong || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return more + 1;
}

void StringText(const std::string& text, std::string& out) {
    static constexpr char Hex[] = "0123456789abcdef";
    out += '"';
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t length = CharLength(text, i);
        // Only the one bad byte is replaced and scanning resumes at the next byte. So E2 82
        // followed by 'a' yields two replacement characters, then 'a'.
        if (length == 0) {
            out += "\xEF\xBF\xBD"; // a byte of no character: the replacement character
            ++i;
            continue;
        }
        if (length > 1) {
            out.append(text, i, length);
            i += length;
            continue;
        }
        const char c = text[i++];
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\f':
            out += "\\f";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (static_cast<unsigned char>(c) < 0x20) {
                out += "\\u00";
                out += Hex[(c >> 4) & 0xF];
                out += Hex[c & 0xF];
            } else {
                out += c;
            }
        }
    }
    out += '"';
}

void ValueText(const TJson& value, int indent, bool indented, std::string& out) {
    const std::string inner(indented ? static_cast<std::size_t>(IndentWidth * (indent + 1)) : 0,
                            ' ');
    switch (value.type()) {
    case TJson::value_t::object:
    case TJson::value_t::array: {
        const bool object = value.is_object();
        out += object ? '{' : '[';
        if (indented) out += '\n';
        bool first = true;
        for (auto member = value.begin(); member != value.end(); ++member) {
            if (!first) out += indented ? ",\n" : ",";
            first = false;
            out += inner;
            if (object) {
                StringText(member.key(), out);
                out += indented ? ": " : ":";
            }
            ValueText(*member, indent + 1, indented, out);
        }
        // The closing line break comes only after at least one member. An empty container is "{",
        // a line break, its depth's indentation and "}" when indented ("{\n}" at the top), and
        // "{}" when compact.
        if (indented && !first) out += '\n';
        if (indented) out.append(static_cast<std::size_t>(IndentWidth * indent), ' ');
        out += object ? '}' : ']';
        return;
    }
    case TJson::value_t::string:
        StringText(value.get_ref<const std::string&>(), out);
        return;
    case TJson::value_t::boolean:
        out += value.get<bool>() ? "true" : "false";
        return;
    case TJson::value_t::number_integer:
        out += std::to_string(value.get<std::int64_t>());
        return;
    case TJson::value_t::number_unsigned:
        out += std::to_string(value.get<std::uint64_t>());
        return;
    case TJson::value_t::number_float:
        out += NumberText(value.get<double>());
        return;
    // null and any other type are written as null.
    default:
        out += "null";
    }
}

} // namespace

std::string JsonText(const TJson& value, bool indented) {
    std::string out;
    ValueText(value, 0, indented, out);
    if (indented) out += '\n';
    return out;
}

} // namespace qorfmt
