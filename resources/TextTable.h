// The localised texts, plain C++: the entries named in Message.h in each of six languages, from
// texts.tsv compiled into the program at build time (EmbedFile.cmake). Texts are UTF-8. The
// window's Qt API (Texts.h) and the command line stand on this one table.
#pragma once

#include "Message.h"

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

inline constexpr int LanguageCount = 6;
// Texts are cut to this many UTF-16 units, as a 255-character buffer with its terminator would.
inline constexpr int TextMaxLength = 254;

// Language numbers, in the order of the table's columns.
enum TextLanguage : int {
    LanguageItalian = 0,
    LanguageEnglish = 1,
    LanguageFrench = 2,
    LanguageGerman = 3,
    LanguageSpanish = 4,
    LanguageRussian = 5,
};

namespace qortext {

// One parsed table. The compiled-in one is checked by the unit tests, so at run time a
// malformed row can only lose its own texts.
class TTextTable {
public:
    // Reads the tab-separated form of texts.tsv. Every departure from the format is described
    // in problems (when given) and otherwise skipped.
    static TTextTable Parse(std::string_view tsv, std::vector<std::string>* problems = nullptr);
    // The table compiled into the program, parsed at its first use.
    static const TTextTable& Builtin();
    // The file the built-in table is read from, as it was at build time.
    static std::string_view BuiltinSource();

    // Empty for an absent entry or a number out of range; cut to TextMaxLength.
    const std::string& Text(int entry, int language) const;

private:
    std::array<std::array<std::string, LanguageCount>, TextEntryCount> Cells;
};

// Text of entry in language; empty for an absent entry or a number out of range.
std::string LoadText(int entry, int language);
std::string LoadText(TText entry, int language);
// The whole text of a message: its entry, then its number followed by its After entry or ".".
std::string MessageText(const TMessage& message, int language);
// "it", "en", "fr", "de", "es", "ru" by language number; empty out of range.
std::string LanguageCode(int language);
// The language number of a code (ASCII case ignored), or -1.
int LanguageFromCode(std::string_view code);
// The language's own name ("Italiano", "English", ...); empty out of range.
std::string LanguageName(int language);

} // namespace qortext
