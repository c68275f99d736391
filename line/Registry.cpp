/*
 * Reads the device registry: ReadRegistry takes the platform's list of `*.port` files, sorts the
 * names, parses each file's text, then keeps an entry only if the platform still finds it served
 * and its path is a terminal. A single bad line refuses the whole file, so a partly malformed file
 * yields no entry; the helpers above ParseRegistryFile serve only the parser.
 */
#include "Registry.h"

#include "RegistryPlatform.h"

#include "SerialLine.h"

#include <algorithm>
#include <cstdlib>
#include <string_view>

namespace qorline {

namespace {

// Only spaces, tabs and carriage returns are stripped; newlines are split off before this is
// called, and the carriage return covers files with CRLF line ends.
std::string Trim(const std::string& s) {
    std::size_t b = 0, e = s.size();
    while (b < e && (s[b] == ' ' || s[b] == '\t' || s[b] == '\r'))
        ++b;
    while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\r'))
        --e;
    return s.substr(b, e - b);
}

// Accepts only shortest-form UTF-8 of at most four bytes; overlong forms, surrogates, values above
// 0x10FFFF and sequences cut off by the end of the text fail. For example C3 A9 gives (0x03 << 6)
// | 0x29 = 0xE9, at least 0x80, and passes; C0 80 gives 0 and fails.
bool ValidUtf8(const std::string& s) {
    std::size_t i = 0;
    while (i < s.size()) {
        const auto c = static_cast<unsigned char>(s[i]);
        int more = 0;
        std::uint32_t cp = 0;
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            more = 1;
            cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            more = 2;
            cp = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            more = 3;
            cp = c & 0x07;
        } else {
            return false;
        }
        if (i + static_cast<std::size_t>(more) >= s.size()) return false;
        for (int k = 1; k <= more; ++k) {
            const auto d = static_cast<unsigned char>(s[i + k]);
            if ((d & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (d & 0x3F);
        }
        if ((more == 1 && cp < 0x80) || (more == 2 && cp < 0x800) || (more == 3 && cp < 0x10000) ||
            cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += static_cast<std::size_t>(more) + 1;
    }
    return true;
}

// Decimal, or hexadecimal after 0x or 0X, with no sign or blanks; the 12-character cap keeps the
// 64-bit sum from overflowing, and the check after every digit refuses anything above 0xFFFFFFFF.
// "0x" alone is read as decimal and fails on the x.
bool ParseLocation(const std::string& text, std::uint32_t* out) {
    if (text.empty() || text.size() > 12) return false;
    int base = 10;
    std::size_t i = 0;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        i = 2;
    }
    std::uint64_t v = 0;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        int d;
        if (c >= '0' && c <= '9')
            d = c - '0';
        else if (base == 16 && c >= 'a' && c <= 'f')
            d = c - 'a' + 10;
        else if (base == 16 && c >= 'A' && c <= 'F')
            d = c - 'A' + 10;
        else
            return false;
        v = v * static_cast<unsigned>(base) + static_cast<unsigned>(d);
        if (v > 0xFFFFFFFFull) return false;
    }
    *out = static_cast<std::uint32_t>(v);
    return true;
}

} // namespace

// The text-wide checks run before any line is read; for a repeated key the later line wins, and
// `out` is written only on success.
bool ParseRegistryFile(const std::string& fileName, const std::string& text, RegistryEntry* out) {
    if (text.size() > RegistryFileLimit || !ValidUtf8(text)) return false;
    for (char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if ((c < 0x20 && c != '\n' && c != '\r' && c != '\t') || c == 0x7F) return false;
    }
    RegistryEntry e;
    e.FileName = fileName;
    bool havePath = false, haveLocation = false;
    std::size_t pos = 0;
    // The bound includes the size so that a last line without a newline is still read; a text
    // ending in a newline gets one more empty pass, which is skipped.
    while (pos <= text.size()) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        std::string line = Trim(text.substr(pos, end - pos));
        pos = end + 1;
        if (line.empty() || line[0] == '#') continue;
        // A '#' after a blank starts a comment.
        for (std::size_t i = 1; i < line.size(); ++i)
            if (line[i] == '#' && (line[i - 1] == ' ' || line[i - 1] == '\t')) {
                line = Trim(line.substr(0, i));
                break;
            }
        const std::size_t eq = line.find('=');
        if (eq == std::string::npos || eq == 0) return false;
        const std::string key = Trim(line.substr(0, eq));
        const std::string value = Trim(line.substr(eq + 1));
        if (key == "path") {
            if (value.empty()) return false;
            e.Path = value;
            havePath = true;
        } else if (key == "description") {
            e.Description = value;
            e.HasDescription = true;
        } else if (key == "serial") {
            e.Serial = value;
        } else if (key == "pid") {
            const char* begin = value.c_str();
            char* end = nullptr;
            const long pid = std::strtol(begin, &end, 10);
            // `end` must reach the terminating NUL, so trailing text such as "12x" fails.
            if (value.empty() || *end != '\0' || pid <= 0 || pid > 0x3FFFFFFF) return false;
            e.Pid = static_cast<int>(pid);
        } else if (key == "location") {
            if (!ParseLocation(value, &e.Location)) return false;
            haveLocation = true;
        }
        // Other keys are left for later versions.
    }
    if (!havePath) return false;
    if (!haveLocation) e.Location = LocationFromFileName(fileName);
    *out = std::move(e);
    return true;
}

// Hashes the name's bytes with 32-bit FNV-1a and forces the top bit, so a name always maps to the
// same id, between 0x80000000 and 0xFFFFFFFE, and never to 0.
std::uint32_t LocationFromFileName(const std::string& fileName) {
    std::uint32_t h = 2166136261u; // FNV-1a
    for (char c : fileName) {
        h ^= static_cast<unsigned char>(c);
        h *= 16777619u;
    }
    h |= 0x80000000u;
    if (h == 0xFFFFFFFFu) h = 0xFFFFFFFEu; // never the invalid-handle value
    return h;
}

// Sorting makes the result follow the byte order of file names whatever order the directory
// returns; a file failing any step is skipped without a report.
std::vector<RegistryEntry> ReadRegistry() {
    std::vector<RegistryEntry> entries;
    const std::string dir = RegistryDirectory();
    if (!RegistryDirectoryUsable(dir)) return entries;
    std::vector<std::string> names = platform::RegistryFileNames(dir);
    std::sort(names.begin(), names.end());
    for (const auto& name : names) {
        std::string text;
        const std::string file = platform::RegistryFilePath(dir, name);
        if (!platform::ReadRegistryFile(file, &text)) continue;
        RegistryEntry e;
        if (!ParseRegistryFile(name, text, &e)) continue;
        if (!platform::RegistryEntryServed(file, e)) continue;
        if (!TSerialLine::IsTerminalPath(e.Path)) continue; // missing, or not a terminal
        entries.push_back(std::move(e));
    }
    return entries;
}

// For example "a.port" qualifies; ".port" and "a.ports" do not.
bool IsRegistryFileName(std::string_view name) {
    constexpr std::string_view Suffix = ".port";
    return name.size() > Suffix.size() && name.substr(name.size() - Suffix.size()) == Suffix;
}

} // namespace qorline
