// The localised texts in Qt's strings, for the window and the command line: a thin wrapper over
// the one table in TextTable.h.
#pragma once

#include "Message.h"
#include "TextTable.h"

#include <QByteArrayView>
#include <QString>
#include <QStringList>
#include <QStringView>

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

// A parsed table (qortext::TTextTable) with Qt's strings.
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
    qortext::TTextTable Table;
};
