/*
 * Checks the text table: the built-in tab-separated source must parse with no problems, each row
 * must be empty in every language or in none, sampled cells must match exact strings, and
 * translations must keep the English blanks, line breaks and tabs. Further cases give Parse
 * synthetic tables built by SyntheticTable, with one row replaced, to pin down cutting at 254
 * characters, unescaping, CRLF and byte-order-mark input, and the problems reported for malformed
 * files. The language code and name helpers come next. MessageText, which joins entries with
 * numbers, is checked last.
 */
#include "Texts.h"

#include <gtest/gtest.h>

#include <QString>

#include <ostream>
#include <set>
#include <string>

namespace {

// Entries below RangedEntriesFirst that must be empty in every language; both Absent and
// NamedEntriesHaveTexts check against this set.
const std::set<int> AbsentEntries = {4, 15, 25, 35, 48, 61, 68, 77};
// The rows after the first 148 are handed out in ranges, and the unused ones stay empty.
constexpr int RangedEntriesFirst = 148;

// True when an entry is expected to be empty: either it is listed above, or it is at or past 148
// and empty in English, so for the ranged rows English decides and every other language is then
// held to it.
bool Absent(int entry) {
    return AbsentEntries.count(entry) != 0 ||
           (entry >= RangedEntriesFirst && LoadText(entry, LanguageEnglish).isEmpty());
}

// A table in the file's format with every entry present; cell (entry, language) is "e<entry>l<n>"
// unless changed in the given row.
QByteArray SyntheticTable(int changedEntry = -1, const QByteArray& changedRow = {}) {
    // The header lists the language columns in language-number order, it as 0 through ru as 5,
    // which CodesAndNames also checks; MalformedFilesAreReported swaps two of them to show that
    // the order is enforced.
    QByteArray tsv = "entry\tit\ten\tfr\tde\tes\tru\n";
    for (int entry = 0; entry < TextEntryCount; ++entry) {
        // The replacement stands for the whole line, entry number included, so a caller can give a
        // wrong number, a duplicate entry or a wrong cell count.
        if (entry == changedEntry) {
            tsv += changedRow + "\n";
            continue;
        }
        // Row 7 reads 7, then e7l0 through e7l5, separated by tabs; the CRLF test expects e87l5
        // for entry 87 in Russian, language 5.
        tsv += QByteArray::number(entry);
        for (int language = 0; language < LanguageCount; ++language)
            tsv += "\te" + QByteArray::number(entry) + "l" + QByteArray::number(language);
        tsv += "\n";
    }
    return tsv;
}

} // namespace

TEST(TextTableFile, ParsesWithoutAProblem) {
    const QByteArray source = TextTable::BuiltinSource();
    // An empty built-in source would parse to nothing, so this is asserted before any problems are
    // counted.
    ASSERT_FALSE(source.isEmpty());
    QStringList problems;
    TextTable::Parse(source, &problems);
    // All problems are joined into the failure message so one run names every bad row.
    EXPECT_TRUE(problems.isEmpty()) << problems.join(u'\n').toStdString();
}

TEST(TextTableFile, AbsentEntriesAreAbsentInEveryLanguageAndAllOthersPresent) {
    for (int language = 0; language < LanguageCount; ++language) {
        // The window's own 88 entries hold 80 texts; every entry added after them has one.
        int present = 0;
        int absentCount = 0;
        for (int entry = 0; entry < TextEntryCount; ++entry) {
            const bool absent = Absent(entry);
            absentCount += absent ? 1 : 0;
            // A translation may neither fill an absent row nor leave a present row empty, so each
            // cell must agree with Absent.
            EXPECT_EQ(LoadText(entry, language).isEmpty(), absent)
                << "entry " << entry << " language " << language;
            // Counted separately so that a mismatch also shows up once as a total for each
            // language.
            present += LoadText(entry, language).isEmpty() ? 0 : 1;
        }
        EXPECT_EQ(present, TextEntryCount - absentCount) << "language " << language;
    }
}

// One expected cell; Text is compared whole, blanks and line breaks included.
struct ExactText {
    int Entry;
    int Language;
    const char16_t* Text;
};

// gtest finds this PrintTo for ExactText, so a failing parameter is reported as entry and language
// instead of raw bytes.
void PrintTo(const ExactText& c, std::ostream* os) {
    *os << "entry " << c.Entry << " language " << c.Language;
}

class TextTableExact : public testing::TestWithParam<ExactText> {};

TEST_P(TextTableExact, TextIsExact) {
    const ExactText& c = GetParam();
    EXPECT_EQ(LoadText(c.Entry, c.Language), QString::fromUtf16(c.Text))
        << "entry " << c.Entry << " language " << c.Language;
}

// Names each instance from the entry and LanguageCode, for example entry5_it.
std::string ExactTextName(const testing::TestParamInfo<ExactText>& info) {
    return "entry" + std::to_string(info.param.Entry) + "_" +
           LanguageCode(info.param.Language).toStdString();
}

// Includes English entry 28, which opens with a no-break space, and Italian entry 26, which keeps
// a trailing blank that the English lacks.
INSTANTIATE_TEST_SUITE_P(
    ItalianAndEnglish, TextTableExact,
    testing::Values(
        ExactText{0, LanguageItalian, u"Italiano"}, ExactText{1, LanguageEnglish, u"1"},
        ExactText{2, LanguageItalian, u"1252"}, ExactText{3, LanguageEnglish, u"Language"},
        ExactText{5, LanguageEnglish, u"Unable to load the parameters of the device. \nError n. "},
        ExactText{5, LanguageItalian,
                  u"Impossibile caricare i parametri del dispositivo. \nErrore n. "},
        ExactText{6, LanguageEnglish, u"Unable to set the new name of the locale device."},
        ExactText{10, LanguageItalian,
                  u"Impossibile caricare i parametri del dispositivo remoto. \nErrore n. "},
        ExactText{18, LanguageEnglish, u"Unable to change the current pin. \nError: "},
        ExactText{18, LanguageItalian, u"Impossibile cambiare il pin corrente. \nErrore: "},
        ExactText{26, LanguageEnglish, u"Channel"}, ExactText{26, LanguageItalian, u"Canale "},
        ExactText{27, LanguageEnglish, u"Have been identified "},
        ExactText{27, LanguageItalian, u"Sono stati individuati "},
        ExactText{28, LanguageEnglish, u"\u00A0remote devices."},
        ExactText{28, LanguageItalian, u" dispositivi remoti."},
        ExactText{29, LanguageItalian, u"Nessun dispostivo remoto individuato."},
        ExactText{31, LanguageEnglish,
                  u"Unable to connect to the selected remote device. \nTry to change the PIN of "
                  u"the local device."},
        ExactText{38, LanguageItalian, u"Errata modalità di criptatura."},
        ExactText{41, LanguageEnglish, u"Programming error in the record n. "},
        ExactText{41, LanguageItalian, u"Errore nella programmazione del record n. "},
        ExactText{47, LanguageEnglish, u"Unable to locate a mcu device to be programmed."},
        ExactText{52, LanguageEnglish, u"Version"}, ExactText{53, LanguageItalian, u"Proprietà"},
        ExactText{60, LanguageEnglish, u"Browse..."}, ExactText{60, LanguageItalian, u"Sfoglia…"},
        ExactText{79, LanguageItalian, u"Esegui scansione"},
        ExactText{87, LanguageEnglish, u"Stop"}),
    ExactTextName);

INSTANTIATE_TEST_SUITE_P(
    OtherLanguages, TextTableExact,
    testing::Values(
        ExactText{0, LanguageRussian, u"Русский"}, ExactText{3, LanguageSpanish, u"Idioma"},
        ExactText{5, LanguageFrench,
                  u"Impossible de charger les paramètres du dispositif. \nErreur n° "},
        ExactText{5, LanguageGerman,
                  u"Die Parameter der Vorrichtung können nicht geladen werden. \nFehler Nr. "},
        ExactText{5, LanguageRussian, u"Невозможно загрузить параметры устройства. \nОшибка № "},
        ExactText{26, LanguageFrench, u"Canal"}, ExactText{26, LanguageSpanish, u"Canal "},
        ExactText{28, LanguageGerman, u" gefunden."},
        ExactText{28, LanguageRussian, u" дистанционные устройства."},
        ExactText{49, LanguageGerman, u"Verwaltung der lokalen Vorrichtung/Remote-Vorrichtung"},
        ExactText{69, LanguageSpanish, u"Gestión red"},
        ExactText{79, LanguageFrench, u"Effectuer scansion"},
        ExactText{85, LanguageRussian, u"Анализатор спектра"}),
    ExactTextName);

// Texts are joined with numbers, so a translation must open and close with a blank exactly where
// the English does, and break lines as often. Entry 26 is the one whose closing blank differs
// by language.
TEST(TextTableFile, TranslationsKeepTheBlanksAndLineBreaksOfTheEnglish) {
    // Both treat an empty text as having no blank, so an absent row matches an absent English row.
    const auto trailingBlank = [](const QString& s) { return !s.isEmpty() && s.back().isSpace(); };
    const auto leadingBlank = [](const QString& s) { return !s.isEmpty() && s.front().isSpace(); };
    for (int entry = 0; entry < TextEntryCount; ++entry) {
        const QString english = LoadText(entry, LanguageEnglish);
        for (int language = 0; language < LanguageCount; ++language) {
            const QString text = LoadText(entry, language);
            EXPECT_EQ(leadingBlank(text), leadingBlank(english))
                << "entry " << entry << " language " << language;
            EXPECT_EQ(text.count(u'\n'), english.count(u'\n'))
                << "entry " << entry << " language " << language;
            // Only the trailing check is skipped for this entry; its leading blank, line breaks
            // and tabs must still match.
            if (entry != 26) {
                EXPECT_EQ(trailingBlank(text), trailingBlank(english))
                    << "entry " << entry << " language " << language;
            }
            // A backslash left in a loaded text would be an escape that Parse did not turn into
            // its character.
            EXPECT_FALSE(text.contains(u'\\')) << "entry " << entry << " language " << language;
            // A list of labels has as many in every language.
            EXPECT_EQ(text.count(u'\t'), english.count(u'\t'))
                << "entry " << entry << " language " << language;
        }
    }
}

TEST(LoadText, NumbersOutOfRangeGiveEmptyText) {
    // Negative, just past the end and far past the end on each axis; 527 tests large values for
    // entry and for language alike.
    const std::pair<int, int> cases[] = {{-1, LanguageItalian},
                                         {TextEntryCount, LanguageItalian},
                                         {5 + TextEntryCount, LanguageItalian},
                                         {5, -1},
                                         {5, LanguageCount},
                                         {527, 0},
                                         {0, 527}};
    for (const auto& [entry, language] : cases)
        EXPECT_TRUE(LoadText(entry, language).isEmpty()) << entry << ", " << language;
}

TEST(TextTable, LongTextsAreCutTo254Characters) {
    const struct {
        int Length;
        int Expected;
    } cases[] = {{253, 253}, {254, 254}, {255, 254}, {400, 254}};
    for (const auto& c : cases) {
        QString text;
        // Letters a to z repeat, so a prefix cut at the wrong length cannot compare equal.
        for (int i = 0; i < c.Length; ++i)
            text += QChar(u'a' + i % 26);
        // The long text sits in the English column, the second cell after the entry number; the
        // other cells are x.
        const QByteArray row = "7\tx\t" + text.toUtf8() + "\tx\tx\tx\tx";
        QStringList problems;
        const TextTable table = TextTable::Parse(SyntheticTable(7, row), &problems);
        ASSERT_TRUE(problems.isEmpty()) << problems.join(u'\n').toStdString();
        EXPECT_EQ(table.Text(7, LanguageEnglish), text.left(c.Expected)) << c.Length;
    }
}

TEST(TextTable, CellsAreUnescaped) {
    const struct {
        QByteArray Cell;
        QString Text;
    } cases[] = {
        {"a\\nb", QStringLiteral("a\nb")},           {" both ends ", QStringLiteral(" both ends ")},
        {"\\u00A0x", QString(QChar(0xA0)) + u'x'},   {"\\u00a0x", QString(QChar(0xA0)) + u'x'},
        {"tab\\there", QStringLiteral("tab\there")}, {"back\\\\n", QStringLiteral("back\\n")},
        {"\xc2\xa0x", QString(QChar(0xA0)) + u'x'},  {"caf\xc3\xa9", QStringLiteral("caf\u00e9")},
    };
    for (const auto& c : cases) {
        QStringList problems;
        const TextTable table =
            TextTable::Parse(SyntheticTable(9, "9\t" + c.Cell + "\tx\tx\tx\tx\tx"), &problems);
        EXPECT_TRUE(problems.isEmpty()) << c.Cell.toStdString();
        EXPECT_EQ(table.Text(9, LanguageItalian), c.Text) << c.Cell.toStdString();
    }
}

TEST(TextTable, WindowsLineEndingsAndAByteOrderMarkAreAccepted) {
    // A UTF-8 byte-order mark is put in front and every line ending becomes CRLF; the Russian cell
    // ends its row, so it must come out with no carriage return left on it.
    QByteArray tsv = "\xef\xbb\xbf" + SyntheticTable();
    tsv.replace("\n", "\r\n");
    QStringList problems;
    const TextTable table = TextTable::Parse(tsv, &problems);
    EXPECT_TRUE(problems.isEmpty()) << problems.join(u'\n').toStdString();
    EXPECT_EQ(table.Text(87, LanguageRussian), QStringLiteral("e87l5"));
}

TEST(TextTable, MalformedFilesAreReported) {
    const struct {
        const char* What;
        QByteArray Tsv;
    } cases[] = {
        {"columns out of order", QByteArray(SyntheticTable()).replace("it\ten", "en\tit")},
        {"no header", SyntheticTable().mid(SyntheticTable().indexOf('\n') + 1)},
        {"a cell too few", SyntheticTable(3, "3\ta\tb\tc\td\te")},
        {"a cell too many", SyntheticTable(3, "3\ta\tb\tc\td\te\tf\tg")},
        {"entry out of range",
         SyntheticTable(3, QByteArray::number(TextEntryCount) + "\ta\tb\tc\td\te\tf")},
        {"entry not a number", SyntheticTable(3, "three\ta\tb\tc\td\te\tf")},
        {"entry twice", SyntheticTable(3, "2\ta\tb\tc\td\te\tf")},
        {"unknown escape", SyntheticTable(3, "3\ta\\qb\tb\tc\td\te\tf")},
        {"short \\u escape", SyntheticTable(3, "3\ta\\u0Ab\tb\tc\td\te\tf")},
        {"\\u escape with a non-ASCII digit", SyntheticTable(3, "3\ta\\u00\xd9\xa1"
                                                                "b\tb\tc\td\te\tf")},
        {"not UTF-8", SyntheticTable(3, "3\ta\xff\tb\tc\td\te\tf")},
    };
    // Only that some problem is reported is checked, not its wording.
    for (const auto& c : cases) {
        QStringList problems;
        TextTable::Parse(c.Tsv, &problems);
        EXPECT_FALSE(problems.isEmpty()) << c.What;
    }
}

TEST(Languages, CodesAndNames) {
    const struct {
        const char* Code;
        int Language;
        const char16_t* Name;
    } cases[] = {{"it", 0, u"Italiano"}, {"en", 1, u"English"}, {"fr", 2, u"Français"},
                 {"de", 3, u"Deutsch"},  {"es", 4, u"Español"}, {"ru", 5, u"Русский"}};
    for (const auto& c : cases) {
        EXPECT_EQ(LanguageFromCode(QString::fromLatin1(c.Code)), c.Language);
        // Codes match without regard to letter case.
        EXPECT_EQ(LanguageFromCode(QString::fromLatin1(c.Code).toUpper()), c.Language);
        EXPECT_EQ(LanguageCode(c.Language), QString::fromLatin1(c.Code));
        EXPECT_EQ(LanguageName(c.Language), QString::fromUtf16(c.Name));
    }
    // An unknown or empty code gives -1, and a language number past the end gives an empty code.
    EXPECT_EQ(LanguageFromCode(u"xx"), -1);
    EXPECT_EQ(LanguageFromCode(u""), -1);
    EXPECT_TRUE(LanguageCode(LanguageCount).isEmpty());
}

namespace {

// Both front ends show a message in these words.
TEST(MessageText, EntryNumberAndTail) {
    struct TCase {
        TMessage Message;
        int Language;
        std::u16string Text;
    };
    // FailureWithNumber places the number and a full stop after the entry's text;
    // DevicesFoundMessage(0) gives its own text instead of a count of 0, and an empty TMessage
    // gives empty text.
    const TCase cases[] = {
        {TMessage::Success(TText::ProgramSuccess), LanguageEnglish, u"Programming successful."},
        {TMessage::FailureWithNumber(TText::ProgramRecordRefused, 3), LanguageEnglish,
         u"Programming error in the record n. 3."},
        {TMessage::FailureWithNumber(TText::LocalReadFailed, -2), LanguageItalian,
         u"Impossibile caricare i parametri del dispositivo. \nErrore n. -2."},
        // The count goes between two entries; English has a no-break space after it.
        {DevicesFoundMessage(3), LanguageEnglish, u"Have been identified 3\u00A0remote devices."},
        {DevicesFoundMessage(2), LanguageGerman, u"Remote-Vorrichtungen: 2 gefunden."},
        {DevicesFoundMessage(0), LanguageEnglish, u"No remote devices found."},
        {TMessage{}, LanguageEnglish, u""},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(MessageText(c.Message, c.Language), QString::fromStdU16String(c.Text))
            << static_cast<int>(c.Message.Entry);
}

// Every name stands for a row that has texts; the rows without a name are the absent ones.
TEST(MessageText, NamedEntriesHaveTexts) {
    for (const TText entry :
         {TText::LanguageName, TText::LocalReadFailed, TText::ChannelFailed, TText::PinReadFailed,
          TText::PinRemovedLocal, TText::ScanChannel, TText::DisconnectFailed, TText::ProgramNoFile,
          TText::ProgramSuccess, TText::ProgramNoRemote, TText::CaptionTabDevices,
          TText::CaptionStopEnergy, TText::ProgramWaitsInBootLoader, TText::VersionUnknown,
          TText::ReportTitle, TText::ChartNoneLeft}) {
        // A name is checked against the set and through LoadText, so the check also catches an
        // empty ranged row past 148.
        EXPECT_FALSE(AbsentEntries.count(static_cast<int>(entry))) << static_cast<int>(entry);
        EXPECT_FALSE(LoadText(entry, LanguageEnglish).isEmpty()) << static_cast<int>(entry);
    }
    // The site survey's block is named from its first to its last row.
    for (int entry = static_cast<int>(TText::ReportTitle);
         entry <= static_cast<int>(TText::ChartBestChannel); ++entry)
        EXPECT_FALSE(LoadText(entry, LanguageEnglish).isEmpty()) << entry;
}

} // namespace
