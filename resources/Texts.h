// The localised texts of the window and the command-line front end: the entries named in
// Message.h in each of six languages, compiled in from texts.tsv.
#pragma once

#include "Message.h"

#include <QByteArrayView>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <array>

inline constexpr int LanguageCount = 6;
// Texts are cut to this many characters, as a 255-character buffer with its terminator would.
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

// Text of entry in language; empty for an absent entry or a number out of range.
QString LoadText(int entry, int language);
QString LoadText(TText entry, int language);
// The whole text of a message: its entry, then its number followed by its After entry or ".".
// Both front ends show messages in these words.
QString MessageText(const TMessage& message, int language);

// "it", "en", "fr", "de", "es", "ru" by language number; empty out of range.
QString LanguageCode(int language);
// The language number of a code (case ignored), or -1.
int LanguageFromCode(QStringView code);
// The language's own name ("Italiano", "English", ...); empty out of range.
QString LanguageName(int language);

// One parsed table. The compiled-in one is checked by the unit tests, so at run time a
// malformed row can only lose its own texts.
class TextTable {
public:
    // Reads the tab-separated form of texts.tsv. Every departure from the format is described
    // in problems (when given) and otherwise skipped.
    static TextTable Parse(QByteArrayView tsv, QStringList* problems = nullptr);
    // The table compiled into the program.
    static const TextTable& Builtin();
    // The file the built-in table is read from.
    static QByteArray BuiltinSource();

    // Empty for an absent entry or a number out of range; cut to TextMaxLength.
    QString Text(int entry, int language) const;

private:
    std::array<std::array<QString, LanguageCount>, TextEntryCount> Cells;
};
