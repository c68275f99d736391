/*
 * Parses the embedded texts.tsv into a fixed grid of UTF-8 strings, one per entry and language,
 * and answers lookups from it. Parse cleans the whole input with CleanUtf8, splits it into lines
 * and cells, checks the header against the language codes, and stores each cell after Unescape and
 * Cut. Every stored text is therefore well-formed UTF-8 of at most TextMaxLength UTF-16 units.
 * Builtin parses the embedded bytes once, and LoadText, MessageText and LanguageName all read from
 * that table.
 */
#include "TextTable.h"

#include <cstdint>

// texts.tsv, written into a source file by EmbedFile.cmake when the program is built.
extern const unsigned char QorkivTextsTsv[];
extern const std::size_t QorkivTextsTsvSize;

namespace qortext {

namespace {

// Column order after the entry column, indexed by language number; the header check and the code
// lookups both use it.
constexpr std::array<const char*, LanguageCount> LanguageCodes = {"it", "en", "fr",
                                                                  "de", "es", "ru"};
// U+FFFD, written for every malformed byte and every surrogate code point.
constexpr char32_t Replacement = 0xFFFD;

// Encodes one code point as 1 to 4 bytes by its range; U+00E9 gives 0xC0|(0xE9>>6) = 0xC3, then
// 0x80|(0xE9&0x3F) = 0xA9.
void AppendUtf8(std::string& out, char32_t c) {
    if (c >= 0xD800 && c <= 0xDFFF) c = Replacement; // a lone half of a pair
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// One character of UTF-8 from `at`; a malformed sequence is one replacement character for its
// first byte.
char32_t NextCodePoint(std::string_view text, std::size_t& at, bool* bad) {
    // Precondition: at < text.size() and bad is non-null; at is moved past what was read.
    const auto c = static_cast<unsigned char>(text[at]);
    int more = 0;
    char32_t cp = 0;
    if (c < 0x80) {
        ++at;
        return c;
    }
    if ((c & 0xE0) == 0xC0) {
        more = 1;
        cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
        more = 2;
        cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
        more = 3;
        cp = c & 0x07;
    } else {
        // A continuation byte, or a byte from 0xF8 up, cannot start a character.
        more = -1;
    }
    bool ok = more > 0;
    for (int k = 1; ok && k <= more; ++k) {
        // A sequence cut short by the end of the text is malformed.
        if (at + static_cast<std::size_t>(k) >= text.size()) {
            ok = false;
            break;
        }
        const auto d = static_cast<unsigned char>(text[at + static_cast<std::size_t>(k)]);
        if ((d & 0xC0) != 0x80) ok = false;
        cp = (cp << 6) | (d & 0x3F);
    }
    // Rejects overlong forms, values above U+10FFFF and surrogates; C0 80 decodes to 0 with more
    // 1, below 0x80, so it is refused.
    if (ok && ((more == 1 && cp < 0x80) || (more == 2 && cp < 0x800) ||
               (more == 3 && cp < 0x10000) || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)))
        ok = false;
    if (!ok) {
        *bad = true;
        // Only the lead byte is consumed, so the following bytes are read again; for C0 80 the
        // 0x80 then gives a second replacement.
        ++at;
        return Replacement;
    }
    at += static_cast<std::size_t>(more) + 1;
    return cp;
}

// The text as well-formed UTF-8 (malformed bytes replaced), without a leading byte-order mark.
std::string CleanUtf8(std::string_view text, bool* bad) {
    // Removed first so the mark cannot stick to the first cell of the first line.
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    std::string out;
    out.reserve(text.size());
    // Decoding and re-encoding each character is what makes the result well-formed.
    for (std::size_t at = 0; at < text.size();)
        AppendUtf8(out, NextCodePoint(text, at, bad));
    return out;
}

bool IsHex(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Undoes the escapes of a cell: \n, \t, \\ and \uXXXX. An unknown or broken escape is kept as
// written.
std::string Unescape(std::string_view cell, int line, std::vector<std::string>* problems) {
    const auto report = [&](const std::string& what) {
        if (problems) problems->push_back("line " + std::to_string(line) + ": " + what);
    };
    std::string out;
    out.reserve(cell.size());
    for (std::size_t i = 0; i < cell.size(); ++i) {
        const char c = cell[i];
        // A plain character, or a backslash that ends the cell, is copied as it is.
        if (c != '\\' || i + 1 >= cell.size()) {
            if (c == '\\') report("lone backslash at the end");
            out += c;
            continue;
        }
        const char next = cell[i + 1];
        if (next == 'n') {
            out += '\n';
            ++i;
        } else if (next == 't') {
            out += '\t';
            ++i;
        } else if (next == '\\') {
            out += '\\';
            ++i;
        } else if (next == 'u') {
            // substr stops at the cell's end, so fewer than four characters left makes the escape
            // broken.
            const std::string_view hex = cell.substr(i + 2, 4);
            bool ok = hex.size() == 4;
            for (char h : hex)
                ok = ok && IsHex(h);
            if (ok) {
                AppendUtf8(out, static_cast<char32_t>(std::stoul(std::string(hex), nullptr, 16)));
                i += 5;
            } else {
                report("broken \\u escape");
                // Only the backslash is kept; the characters after it are copied as plain text on
                // the next rounds.
                out += c;
            }
        } else {
            report(std::string("unknown escape \\") + next);
            // So \q stays \q.
            out += c;
        }
    }
    return out;
}

// The first TextMaxLength UTF-16 units of a well-formed UTF-8 text.
std::string Cut(const std::string& text) {
    // Walks characters, not bytes, so the cut never falls inside a UTF-8 sequence.
    std::size_t at = 0;
    int units = 0;
    bool bad = false;
    while (at < text.size()) {
        const std::size_t start = at;
        // Code points from U+10000 take a surrogate pair in UTF-16, so they count as two units.
        const int width = NextCodePoint(text, at, &bad) >= 0x10000 ? 2 : 1;
        // With 253 units taken, a two-unit character would make 255 > 254, so the text ends before
        // it.
        if (units + width > TextMaxLength) return text.substr(0, start);
        units += width;
    }
    return text;
}

// The views point into text, which must outlive them; an empty text gives one empty part, and a
// trailing separator gives an empty last part.
std::vector<std::string_view> Split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    for (;;) {
        const std::size_t at = text.find(separator);
        parts.push_back(text.substr(0, at));
        if (at == std::string_view::npos) return parts;
        text.remove_prefix(at + 1);
    }
}

bool EntryNumber(std::string_view cell, int* entry) {
    // What QString::toInt takes: an optional sign and decimal digits.
    std::size_t i = 0;
    bool negative = false;
    if (!cell.empty() && (cell[0] == '+' || cell[0] == '-')) {
        negative = cell[0] == '-';
        i = 1;
    }
    // At most nine digits, so 999999999 still fits an int and v cannot overflow; a bare sign or an
    // empty cell is refused.
    if (i >= cell.size() || cell.size() - i > 9) return false;
    int v = 0;
    for (; i < cell.size(); ++i) {
        if (cell[i] < '0' || cell[i] > '9') return false;
        v = v * 10 + (cell[i] - '0');
    }
    *entry = negative ? -v : v;
    return true;
}

const std::string Empty;

} // namespace

TTextTable TTextTable::Parse(std::string_view tsv, std::vector<std::string>* problems) {
    TTextTable table;
    const auto report = [problems](const std::string& text) {
        if (problems) problems->push_back(text);
    };
    std::array<bool, TextEntryCount> seen{};
    bool headerSeen = false;
    int lineNumber = 0;
    bool bad = false;
    // Cleaning the whole input first keeps line numbers counting every line of the file, comments
    // and blank lines included.
    const std::string text = CleanUtf8(tsv, &bad);
    if (bad) report("the file is not valid UTF-8");
    for (std::string_view line : Split(text, '\n')) {
        ++lineNumber;
        // Accepts files saved with CRLF line ends.
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.empty() || line.front() == '#') continue;
        const std::vector<std::string_view> cells = Split(line, '\t');
        // The first line that is neither blank nor a comment is the header; it is consumed even
        // when wrong, so a bad header costs a report, not a row.
        if (!headerSeen) {
            headerSeen = true;
            std::vector<std::string_view> expected{"entry"};
            std::string joined = "entry";
            for (const char* code : LanguageCodes) {
                expected.push_back(code);
                joined += std::string(" ") + code;
            }
            if (cells != expected)
                report("line " + std::to_string(lineNumber) + ": the header must be \"" + joined +
                       "\"");
            continue;
        }
        // Reported, yet the row is still read: missing languages stay empty and extra cells are
        // ignored by the loop below.
        if (cells.size() != LanguageCount + 1)
            report("line " + std::to_string(lineNumber) + ": " + std::to_string(cells.size()) +
                   " cells instead of " + std::to_string(LanguageCount + 1));
        int entry = -1;
        // A row without a usable number cannot be placed and is dropped whole.
        if (!EntryNumber(cells[0], &entry) || entry < 0 || entry >= TextEntryCount) {
            report("line " + std::to_string(lineNumber) + ": bad entry number \"" +
                   std::string(cells[0]) + "\"");
            continue;
        }
        // A repeated entry is reported, and its later row overwrites the earlier texts for the
        // columns it has.
        if (seen[entry])
            report("line " + std::to_string(lineNumber) + ": entry " + std::to_string(entry) +
                   " given twice");
        seen[entry] = true;
        for (int language = 0;
             language < LanguageCount && static_cast<std::size_t>(language) + 1 < cells.size();
             ++language)
            table.Cells[entry][language] =
                Cut(Unescape(cells[static_cast<std::size_t>(language) + 1], lineNumber, problems));
    }
    if (!headerSeen) report("the header row is missing");
    // Entries are numbered in blocks with gaps between them: a number without a row is an
    // absent entry, like one whose cells are all empty.
    return table;
}

std::string_view TTextTable::BuiltinSource() {
    // The embedded bytes have static storage, so the view stays valid for the whole run.
    return {reinterpret_cast<const char*>(QorkivTextsTsv), QorkivTextsTsvSize};
}

const TTextTable& TTextTable::Builtin() {
    // Parsed once, on the first call, without collecting problems, so a malformed row only leaves
    // its own texts empty.
    static const TTextTable table = Parse(BuiltinSource());
    return table;
}

const std::string& TTextTable::Text(int entry, int language) const {
    // Out-of-range numbers get the static Empty string, so the returned reference is always valid.
    if (entry < 0 || entry >= TextEntryCount || language < 0 || language >= LanguageCount)
        return Empty;
    return Cells[entry][language];
}

std::string LoadText(int entry, int language) {
    return TTextTable::Builtin().Text(entry, language);
}

std::string LoadText(TText entry, int language) {
    return LoadText(static_cast<int>(entry), language);
}

std::string MessageText(const TMessage& message, int language) {
    std::string text = LoadText(message.Entry, language);
    if (message.Number) {
        text += std::to_string(*message.Number);
        // With Number 3 and no After entry, the entry's text is followed by "3.".
        text += message.After == TText::None ? std::string(".") : LoadText(message.After, language);
    }
    // Then goes on a line of its own, and only after some text, so an absent entry does not start
    // with a blank line.
    if (message.Then != TText::None && !text.empty())
        text += '\n' + LoadText(message.Then, language);
    return text;
}

std::string LanguageCode(int language) {
    if (language < 0 || language >= LanguageCount) return {};
    return LanguageCodes[language];
}

int LanguageFromCode(std::string_view code) {
    for (int language = 0; language < LanguageCount; ++language) {
        const std::string_view known = LanguageCodes[language];
        bool same = code.size() == known.size();
        for (std::size_t i = 0; same && i < code.size(); ++i) {
            char c = code[i];
            // Only ASCII letters are lowered, which is enough for the all-ASCII codes; "EN" gives
            // 1, while "eng" fails on its length.
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
            same = c == known[i];
        }
        if (same) return language;
    }
    return -1;
}

std::string LanguageName(int language) {
    return LoadText(TText::LanguageName, language);
}

} // namespace qortext
