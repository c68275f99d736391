/*
 * Reads texts.tsv from the program's Qt resources, decodes it with QStringDecoder and parses the
 * same tab-separated format into QString cells, one per entry and language. Parse treats lines,
 * the header, entry numbers and rows as the UTF-8 table does, with Unescape undoing cell escapes.
 * Builtin parses the resource once, and LoadText, MessageText and LanguageName read from that
 * table. The length cut happens in Text at each lookup, not during parsing.
 */
#include "Texts.h"

#include <QFile>
#include <QStringDecoder>

#include <algorithm>

namespace {

constexpr std::array<const char*, LanguageCount> LanguageCodes = {"it", "en", "fr",
                                                                  "de", "es", "ru"};

// If this resource cannot be opened, BuiltinSource returns nothing and every lookup is empty.
constexpr const char* BuiltinPath = ":/texts/texts.tsv";

// Undoes the escapes of a cell: \n, \t, \\ and \uXXXX. An unknown or broken escape is kept as
// written.
QString Unescape(const QString& cell, int line, QStringList* problems) {
    QString out;
    out.reserve(cell.size());
    for (qsizetype i = 0; i < cell.size(); ++i) {
        const QChar c = cell[i];
        // Same rules as the UTF-8 Unescape, applied to UTF-16 units.
        if (c != u'\\' || i + 1 >= cell.size()) {
            if (c == u'\\' && problems)
                problems->append(QStringLiteral("line %1: lone backslash at the end").arg(line));
            out.append(c);
            continue;
        }
        const QChar next = cell[i + 1];
        if (next == u'n') {
            out.append(u'\n');
            ++i;
        } else if (next == u't') {
            out.append(u'\t');
            ++i;
        } else if (next == u'\\') {
            out.append(u'\\');
            ++i;
        } else if (next == u'u') {
            const QString hex = cell.mid(i + 2, 4);
            const bool ok = hex.size() == 4 && std::all_of(hex.begin(), hex.end(), [](QChar h) {
                                const char16_t l = h.toLower().unicode();
                                return (l >= u'0' && l <= u'9') || (l >= u'a' && l <= u'f');
                            });
            if (ok) {
                out.append(QChar(char16_t(hex.toUShort(nullptr, 16))));
                i += 5;
            } else {
                if (problems)
                    problems->append(QStringLiteral("line %1: broken \\u escape").arg(line));
                // Only the backslash is kept; what follows it is copied literally on the next
                // rounds.
                out.append(c);
            }
        } else {
            if (problems)
                problems->append(
                    QStringLiteral("line %1: unknown escape \\%2").arg(line).arg(next));
            out.append(c);
        }
    }
    return out;
}

} // namespace

TextTable TextTable::Parse(QByteArrayView tsv, QStringList* problems) {
    TextTable table;
    const auto report = [problems](const QString& text) {
        if (problems) problems->append(text);
    };
    std::array<bool, TextEntryCount> seen{};
    bool headerSeen = false;
    int lineNumber = 0;
    // The decoder also drops the byte-order mark some editors write.
    QStringDecoder decoder(QStringDecoder::Utf8);
    // Decoding the whole input at once keeps line numbers counting every line of the file.
    const QString text = decoder(tsv);
    // Parsing goes on after this report, over whatever the decoder produced.
    if (decoder.hasError()) report(QStringLiteral("the file is not valid UTF-8"));
    for (QString line : text.split(u'\n')) {
        ++lineNumber;
        if (line.endsWith(u'\r')) line.chop(1);
        if (line.isEmpty() || line.startsWith(u'#')) continue;
        const QStringList cells = line.split(u'\t');
        if (!headerSeen) {
            headerSeen = true;
            QStringList expected{QStringLiteral("entry")};
            for (const char* code : LanguageCodes)
                expected.append(QString::fromLatin1(code));
            // The header is consumed even when it differs, so a wrong header costs a report and
            // not a row.
            if (cells != expected)
                report(QStringLiteral("line %1: the header must be \"%2\"")
                           .arg(lineNumber)
                           .arg(expected.join(u' ')));
            continue;
        }
        // Reported, yet the row is still read: missing columns stay empty and extra ones are
        // ignored.
        if (cells.size() != LanguageCount + 1)
            report(QStringLiteral("line %1: %2 cells instead of %3")
                       .arg(lineNumber)
                       .arg(cells.size())
                       .arg(LanguageCount + 1));
        bool ok = false;
        // toInt sets ok to false for a cell that is not a number; such rows, like out-of-range
        // ones, are dropped.
        const int entry = cells[0].toInt(&ok);
        if (!ok || entry < 0 || entry >= TextEntryCount) {
            report(
                QStringLiteral("line %1: bad entry number \"%2\"").arg(lineNumber).arg(cells[0]));
            continue;
        }
        if (seen[entry])
            report(QStringLiteral("line %1: entry %2 given twice").arg(lineNumber).arg(entry));
        seen[entry] = true;
        // A repeated entry overwrites the earlier row's texts for the columns it has.
        for (int language = 0; language < LanguageCount && language + 1 < cells.size(); ++language)
            table.Cells[entry][language] = Unescape(cells[language + 1], lineNumber, problems);
    }
    if (!headerSeen) report(QStringLiteral("the header row is missing"));
    // An entry without a row is absent, as one whose cells are all empty: rows are handed out in
    // ranges, and a range's unused rows may be left out. The tests check that every named entry
    // has its texts.
    return table;
}

QByteArray TextTable::BuiltinSource() {
    QFile file(QString::fromLatin1(BuiltinPath));
    // An unopenable resource gives empty bytes; Parse then finds no header and the table stays
    // empty.
    if (!file.open(QIODevice::ReadOnly)) return {};
    return file.readAll();
}

const TextTable& TextTable::Builtin() {
    // Parsed once, on first use, without collecting problems.
    static const TextTable table = Parse(BuiltinSource());
    return table;
}

QString TextTable::Text(int entry, int language) const {
    if (entry < 0 || entry >= TextEntryCount || language < 0 || language >= LanguageCount)
        return {};
    // Cuts to TextMaxLength UTF-16 units on every call.
    return Cells[entry][language].left(TextMaxLength);
}

QString LoadText(int entry, int language) {
    return TextTable::Builtin().Text(entry, language);
}

QString LoadText(TText entry, int language) {
    return LoadText(static_cast<int>(entry), language);
}

QString MessageText(const TMessage& message, int language) {
    QString text = LoadText(message.Entry, language);
    if (message.Number) {
        text += QString::number(*message.Number);
        // With Number 3 and no After entry, the text ends in "3.".
        text +=
            message.After == TText::None ? QStringLiteral(".") : LoadText(message.After, language);
    }
    return text;
}

QString LanguageCode(int language) {
    if (language < 0 || language >= LanguageCount) return {};
    return QString::fromLatin1(LanguageCodes[language]);
}

int LanguageFromCode(QStringView code) {
    for (int language = 0; language < LanguageCount; ++language)
        if (code.compare(QLatin1String(LanguageCodes[language]), Qt::CaseInsensitive) == 0)
            return language;
    return -1;
}

QString LanguageName(int language) {
    return LoadText(TText::LanguageName, language);
}
