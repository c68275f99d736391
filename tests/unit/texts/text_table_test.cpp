// The text table in its plain form, as every program carries it (built and run on every
// platform).
#include "TextTable.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <set>
#include <string>
#include <vector>

using namespace qortext;

namespace {

// Puts each problem on its own line for a failure message; an empty list gives an empty string.
std::string Joined(const std::vector<std::string>& lines) {
    std::string all;
    for (const auto& l : lines)
        all += l + "\n";
    return all;
}

// Entry numbers below FirstBlockEntry that have no text in any language; the named-entry test also
// requires that no name falls in this set.
const std::set<int> AbsentEntries = {4, 15, 25, 35, 48, 61, 68, 77};

// A table in the file's format with every entry present; cell (entry, language) is "e<entry>l<n>"
// unless changed in the given row.
std::string SyntheticTable(int changedEntry = -1, const std::string& changedRow = {}) {
    // Header row: the entry column, then the six language codes in the order the parser requires;
    // swapping two of them is reported as malformed.
    std::string tsv = "entry\tit\ten\tfr\tde\tes\tru\n";
    // One row for each entry from 0 to TextEntryCount - 1, so the default table is complete and
    // has no duplicates.
    for (int entry = 0; entry < TextEntryCount; ++entry) {
        // The given row is written as is, so a test can put a bad cell count, a bad entry number
        // or a duplicate in place of one row while every other row stays well formed.
        if (entry == changedEntry) {
            tsv += changedRow + "\n";
            continue;
        }
        tsv += std::to_string(entry);
        for (int language = 0; language < LanguageCount; ++language)
            tsv += "\te" + std::to_string(entry) + "l" + std::to_string(language);
        tsv += "\n";
    }
    return tsv;
}

} // namespace

TEST(TextTableFile, ParsesWithoutAProblem) {
    // An empty source would parse with no problems at all, so it is ruled out before the parse is
    // judged.
    const std::string_view source = TTextTable::BuiltinSource();
    ASSERT_FALSE(source.empty());
    std::vector<std::string> problems;
    TTextTable::Parse(source, &problems);
    EXPECT_TRUE(problems.empty()) << Joined(problems);
}

// Up to this entry every number has a row; after it entries come in blocks with gaps between.
constexpr int FirstBlockEntry = 148;

TEST(TextTableFile, AbsentEntriesAreAbsentInEveryLanguageAndAllOthersPresent) {
    for (int entry = 0; entry < TextEntryCount; ++entry) {
        int present = 0;
        for (int language = 0; language < LanguageCount; ++language)
            present += LoadText(entry, language).empty() ? 0 : 1;
        // Below FirstBlockEntry an entry is either one of the eight AbsentEntries, with no text
        // anywhere, or present in all LanguageCount languages. Later entries may be absent, but
        // never translated into only some languages.
        if (entry < FirstBlockEntry) {
            // The window's own 88 entries hold 80 texts; every entry added after them has one.
            EXPECT_EQ(present, AbsentEntries.count(entry) != 0 ? 0 : LanguageCount)
                << "entry " << entry;
        } else {
            EXPECT_TRUE(present == 0 || present == LanguageCount)
                << "entry " << entry << " is in " << present << " languages";
        }
    }
}

// One expected cell: the exact bytes LoadText must return for this entry and language.
struct ExactText {
    int Entry;
    int Language;
    const char* Text;
};

// Lets googletest print a failing parameter as its entry and language rather than as raw bytes.
void PrintTo(const ExactText& c, std::ostream* os) {
    *os << "entry " << c.Entry << " language " << c.Language;
}

class TextTableExact : public testing::TestWithParam<ExactText> {};

TEST_P(TextTableExact, TextIsExact) {
    const ExactText& c = GetParam();
    EXPECT_EQ(LoadText(c.Entry, c.Language), c.Text)
        << "entry " << c.Entry << " language " << c.Language;
}

// Builds each case's name from its entry and language code, e.g. entry 5 in Italian becomes
// "entry5_it"; names must be unique within a suite, so no pair may repeat.
std::string ExactTextName(const testing::TestParamInfo<ExactText>& info) {
    return "entry" + std::to_string(info.param.Entry) + "_" + LanguageCode(info.param.Language);
}

// Expectations keep their exact blanks, e.g. Italian "Canale " ends with a space where English
// "Channel" does not.
INSTANTIATE_TEST_SUITE_P(
    ItalianAndEnglish, TextTableExact,
    testing::Values(
        ExactText{0, LanguageItalian, "Italiano"}, ExactText{1, LanguageEnglish, "1"},
        ExactText{2, LanguageItalian, "1252"}, ExactText{3, LanguageEnglish, "Language"},
        ExactText{5, LanguageEnglish, "Unable to load the parameters of the device. \nError n. "},
        ExactText{5, LanguageItalian,
                  "Impossibile caricare i parametri del dispositivo. \nErrore n. "},
        ExactText{6, LanguageEnglish, "Unable to set the new name of the locale device."},
        ExactText{10, LanguageItalian,
                  "Impossibile caricare i parametri del dispositivo remoto. \nErrore n. "},
        ExactText{18, LanguageEnglish, "Unable to change the current pin. \nError: "},
        ExactText{18, LanguageItalian, "Impossibile cambiare il pin corrente. \nErrore: "},
        ExactText{26, LanguageEnglish, "Channel"}, ExactText{26, LanguageItalian, "Canale "},
        ExactText{27, LanguageEnglish, "Have been identified "},
        ExactText{27, LanguageItalian, "Sono stati individuati "},
        ExactText{28, LanguageEnglish, "\u00A0remote devices."},
        ExactText{28, LanguageItalian, " dispositivi remoti."},
        ExactText{29, LanguageItalian, "Nessun dispostivo remoto individuato."},
        ExactText{31, LanguageEnglish,
                  "Unable to connect to the selected remote device. \nTry to change the PIN of "
                  "the local device."},
        ExactText{38, LanguageItalian, "Errata modalità di criptatura."},
        ExactText{41, LanguageEnglish, "Programming error in the record n. "},
        ExactText{41, LanguageItalian, "Errore nella programmazione del record n. "},
        ExactText{47, LanguageEnglish, "Unable to locate a mcu device to be programmed."},
        ExactText{52, LanguageEnglish, "Version"}, ExactText{53, LanguageItalian, "Proprietà"},
        ExactText{60, LanguageEnglish, "Browse..."}, ExactText{60, LanguageItalian, "Sfoglia…"},
        ExactText{79, LanguageItalian, "Esegui scansione"}, ExactText{87, LanguageEnglish, "Stop"}),
    ExactTextName);

INSTANTIATE_TEST_SUITE_P(
    OtherLanguages, TextTableExact,
    testing::Values(
        ExactText{0, LanguageRussian, "Русский"}, ExactText{3, LanguageSpanish, "Idioma"},
        ExactText{5, LanguageFrench,
                  "Impossible de charger les paramètres du dispositif. \nErreur n° "},
        ExactText{5, LanguageGerman,
                  "Die Parameter der Vorrichtung können nicht geladen werden. \nFehler Nr. "},
        ExactText{5, LanguageRussian, "Невозможно загрузить параметры устройства. \nОшибка № "},
        ExactText{26, LanguageFrench, "Canal"}, ExactText{26, LanguageSpanish, "Canal "},
        ExactText{28, LanguageGerman, " gefunden."},
        ExactText{28, LanguageRussian, " дистанционные устройства."},
        ExactText{49, LanguageGerman, "Verwaltung der lokalen Vorrichtung/Remote-Vorrichtung"},
        ExactText{69, LanguageSpanish, "Gestión red"},
        ExactText{79, LanguageFrench, "Effectuer scansion"},
        ExactText{85, LanguageRussian, "Анализатор спектра"}),
    ExactTextName);

// Texts are joined with numbers, so a translation must open and close with a blank exactly where
// the English does, and break lines as often. Entry 26 is the one whose closing blank differs
// by language.
TEST(TextTableFile, TranslationsKeepTheBlanksAndLineBreaksOfTheEnglish) {
    // A blank: space, line break, tab or the no-break space (U+00A0, "\xc2\xa0").
    const auto trailingBlank = [](const std::string& s) {
        // The no-break space is two bytes in UTF-8, so it is found by comparing the last two
        // bytes; space, line break and tab are single bytes.
        return !s.empty() && (s.back() == ' ' || s.back() == '\n' || s.back() == '\t' ||
                              (s.size() >= 2 && s.substr(s.size() - 2) == "\xc2\xa0"));
    };
    const auto leadingBlank = [](const std::string& s) {
        return !s.empty() && (s.front() == ' ' || s.front() == '\n' || s.front() == '\t' ||
                              s.substr(0, 2) == "\xc2\xa0");
    };
    // Counts the occurrences of one byte; it is used for line breaks, backslashes and tabs.
    const auto count = [](const std::string& s, char c) {
        return std::count(s.begin(), s.end(), c);
    };
    for (int entry = 0; entry < TextEntryCount; ++entry) {
        // English is the reference, so when the inner loop reaches English it compares the text
        // with itself.
        const std::string english = LoadText(entry, LanguageEnglish);
        for (int language = 0; language < LanguageCount; ++language) {
            const std::string text = LoadText(entry, language);
            EXPECT_EQ(leadingBlank(text), leadingBlank(english))
                << "entry " << entry << " language " << language;
            EXPECT_EQ(count(text, '\n'), count(english, '\n'))
                << "entry " << entry << " language " << language;
            // Entry 26 is left out of the closing-blank check because its English "Channel" has no
            // closing blank while the Italian and Spanish cells do.
            if (entry != 26) {
                EXPECT_EQ(trailingBlank(text), trailingBlank(english))
                    << "entry " << entry << " language " << language;
            }
            // After unescaping, no text in the built-in table may hold a backslash, although an
            // escaped one would parse into a single backslash.
            EXPECT_EQ(count(text, '\\'), 0) << "entry " << entry << " language " << language;
            // A list of labels has as many in every language.
            EXPECT_EQ(count(text, '\t'), count(english, '\t'))
                << "entry " << entry << " language " << language;
        }
    }
}

TEST(LoadText, NumbersOutOfRangeGiveEmptyText) {
    // Entries and languages below zero, at their count or far beyond it must all give empty text.
    const std::pair<int, int> cases[] = {{-1, LanguageItalian},
                                         {TextEntryCount, LanguageItalian},
                                         {5 + TextEntryCount, LanguageItalian},
                                         {5, -1},
                                         {5, LanguageCount},
                                         {527, 0},
                                         {0, 527}};
    for (const auto& [entry, language] : cases)
        EXPECT_TRUE(LoadText(entry, language).empty()) << entry << ", " << language;
}

TEST(TextTable, LongTextsAreCutTo254Utf16Units) {
    // "𝄞" (U+1D11E) is one character of two UTF-16 units: it never ends a cut text in half.
    const std::string clef = "\xf0\x9d\x84\x9e";
    // Each case puts Cell in entry 7's English column and expects the text left after the cut at
    // 254 UTF-16 units.
    const struct {
        std::string Cell;
        std::string Expected;
    } cases[] = {
        {std::string(253, 'a'), std::string(253, 'a')},
        {std::string(254, 'a'), std::string(254, 'a')},
        {std::string(255, 'a'), std::string(254, 'a')},
        {std::string(400, 'a'), std::string(254, 'a')},
        {std::string(252, 'a') + clef, std::string(252, 'a') + clef},
        {std::string(253, 'a') + clef, std::string(253, 'a')},
        {std::string(253, 'a') + "\xc3\xa9\xc3\xa9", std::string(253, 'a') + "\xc3\xa9"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> problems;
        const TTextTable table =
            TTextTable::Parse(SyntheticTable(7, "7\tx\t" + c.Cell + "\tx\tx\tx\tx"), &problems);
        ASSERT_TRUE(problems.empty()) << Joined(problems);
        EXPECT_EQ(table.Text(7, LanguageEnglish), c.Expected) << c.Cell.size();
    }
}

TEST(TextTable, CellsAreUnescaped) {
    const struct {
        std::string Cell;
        std::string Text;
    } cases[] = {
        {"a\\nb", "a\nb"},
        {" both ends ", " both ends "},
        {"\\u00A0x", "\xc2\xa0x"},
        {"\\u00a0x", "\xc2\xa0x"},
        {"tab\\there", "tab\there"},
        {"back\\\\n", "back\\n"},
        {"\xc2\xa0x", "\xc2\xa0x"},
        {"caf\xc3\xa9", "caf\xc3\xa9"},
        {"\\u20ACx", "\xe2\x82\xac"
                     "x"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> problems;
        const TTextTable table =
            TTextTable::Parse(SyntheticTable(9, "9\t" + c.Cell + "\tx\tx\tx\tx\tx"), &problems);
        EXPECT_TRUE(problems.empty()) << c.Cell;
        EXPECT_EQ(table.Text(9, LanguageItalian), c.Text) << c.Cell;
    }
}

TEST(TextTable, WindowsLineEndingsAndAByteOrderMarkAreAccepted) {
    std::string tsv;
    // Prepends the byte order mark and puts a carriage return before every line feed, turning the
    // whole table into Windows line endings.
    for (const char c : "\xef\xbb\xbf" + SyntheticTable()) {
        if (c == '\n') tsv += '\r';
        tsv += c;
    }
    std::vector<std::string> problems;
    const TTextTable table = TTextTable::Parse(tsv, &problems);
    EXPECT_TRUE(problems.empty()) << Joined(problems);
    // The last cell of a row reads without a trailing carriage return, so both the mark and the
    // returns are stripped.
    EXPECT_EQ(table.Text(87, LanguageRussian), "e87l5");
}

// Other rows than the table's own are welcome: whatever rows the file has, those the names know
// are read.
TEST(TextTable, MalformedFilesAreReported) {
    std::string swapped = SyntheticTable();
    // Swaps the five characters "it\ten" for "en\tit" in the header, putting English before
    // Italian.
    swapped.replace(swapped.find("it\ten"), 5, "en\tit");
    // Drops everything up to and including the first line feed, so the table starts at entry 0's
    // data row.
    const std::string noHeader = SyntheticTable().substr(SyntheticTable().find('\n') + 1);
    const struct {
        const char* What;
        std::string Tsv;
    } cases[] = {
        {"columns out of order", swapped},
        {"no header", noHeader},
        {"a cell too few", SyntheticTable(3, "3\ta\tb\tc\td\te")},
        {"a cell too many", SyntheticTable(3, "3\ta\tb\tc\td\te\tf\tg")},
        {"entry out of range",
         SyntheticTable(3, std::to_string(TextEntryCount) + "\ta\tb\tc\td\te\tf")},
        {"entry not a number", SyntheticTable(3, "three\ta\tb\tc\td\te\tf")},
        {"entry twice", SyntheticTable(3, "2\ta\tb\tc\td\te\tf")},
        {"unknown escape", SyntheticTable(3, "3\ta\\qb\tb\tc\td\te\tf")},
        {"short \\u escape", SyntheticTable(3, "3\ta\\u0Ab\tb\tc\td\te\tf")},
        {"\\u escape with a non-ASCII digit", SyntheticTable(3, "3\ta\\u00\xd9\xa1"
                                                                "b\tb\tc\td\te\tf")},
        {"not UTF-8", SyntheticTable(3, "3\ta\xff\tb\tc\td\te\tf")},
    };
    // Each malformed table must yield at least one problem; the table returned is not examined
    // here.
    for (const auto& c : cases) {
        std::vector<std::string> problems;
        TTextTable::Parse(c.Tsv, &problems);
        EXPECT_FALSE(problems.empty()) << c.What;
    }
    // A malformed byte loses only itself.
    const TTextTable table = TTextTable::Parse(SyntheticTable(3, "3\ta\xff"
                                                                 "b\tb\tc\td\te\tf"));
    // Called without a problems vector, Parse still reads the table; the invalid byte between "a"
    // and "b" becomes a three-byte sequence while the rest of the cell survives.
    EXPECT_EQ(table.Text(3, LanguageItalian), "a\xef\xbf\xbd"
                                              "b");
    // The row after the damaged one reads normally, so a bad byte does not stop the parse.
    EXPECT_EQ(table.Text(4, LanguageItalian), "e4l0");
}

// LanguageFromCode ignores letter case, as "En" and "eS" show, but needs an exact two-letter code:
// "xx", "" and "itx" all give -1.
TEST(Languages, CodesAndNames) {
    const struct {
        const char* Code;
        const char* Upper;
        int Language;
        const char* Name;
    } cases[] = {{"it", "IT", 0, "Italiano"}, {"en", "En", 1, "English"},
                 {"fr", "FR", 2, "Français"}, {"de", "DE", 3, "Deutsch"},
                 {"es", "eS", 4, "Español"},  {"ru", "RU", 5, "Русский"}};
    for (const auto& c : cases) {
        EXPECT_EQ(LanguageFromCode(c.Code), c.Language);
        EXPECT_EQ(LanguageFromCode(c.Upper), c.Language);
        EXPECT_EQ(LanguageCode(c.Language), c.Code);
        EXPECT_EQ(LanguageName(c.Language), c.Name);
    }
    EXPECT_EQ(LanguageFromCode("xx"), -1);
    EXPECT_EQ(LanguageFromCode(""), -1);
    EXPECT_EQ(LanguageFromCode("itx"), -1);
    EXPECT_TRUE(LanguageCode(LanguageCount).empty());
    EXPECT_TRUE(LanguageCode(-1).empty());
}

// Both front ends show a message in these words.
TEST(MessageText, EntryNumberAndTail) {
    struct TCase {
        TMessage Message;
        int Language;
        std::string Text;
    };
    // A number is followed by a full stop, e.g. the number -2 after "Errore n. " gives "Errore n.
    // -2."; a count of zero gives a sentence of its own instead of the count between two entries.
    const TCase cases[] = {
        {TMessage::Success(TText::ProgramSuccess), LanguageEnglish, "Programming successful."},
        {TMessage::FailureWithNumber(TText::ProgramRecordRefused, 3), LanguageEnglish,
         "Programming error in the record n. 3."},
        {TMessage::FailureWithNumber(TText::LocalReadFailed, -2), LanguageItalian,
         "Impossibile caricare i parametri del dispositivo. \nErrore n. -2."},
        // The count goes between two entries; English has a no-break space after it.
        {DevicesFoundMessage(3), LanguageEnglish, "Have been identified 3\u00A0remote devices."},
        {DevicesFoundMessage(2), LanguageGerman, "Remote-Vorrichtungen: 2 gefunden."},
        {DevicesFoundMessage(0), LanguageEnglish, "No remote devices found."},
        {TMessage{}, LanguageEnglish, ""},
        // A sentence of its own on the next line, after the number and its tail.
        {{TText::ProgramRecordRefused, true, 54, TText::None, TText::ProgramWaitsInBootLoader},
         LanguageEnglish,
         "Programming error in the record n. 54.\nThe device is waiting in its boot loader. "
         "Program it again with a good programming file to complete its firmware."},
        {{TText::ProgramLineLost, true, 7, TText::ProgramLineLostAfter, TText::None},
         LanguageEnglish,
         "The connection to the device was lost during programming, at record 7.\nIt waits in "
         "its boot loader: reconnect it (the dongle, or the remote device's serial cable) and "
         "program it again with the same file."},
        {{TText::ProgramNoRemote, true, std::nullopt, TText::None, TText::ProgramThenUntouched},
         LanguageItalian,
         "Impossibile individuare un dispositivo mcu da programmare.\nIl dispositivo esegue la "
         "sua applicazione come prima: riprovare."},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(MessageText(c.Message, c.Language), c.Text) << static_cast<int>(c.Message.Entry);
}

// Every name stands for a row that has texts; the rows without a name are the absent ones.
TEST(MessageText, NamedEntriesHaveTexts) {
    // The names are spread from the first entry to the last block, so a renumbering that moved a
    // name onto an absent row would show up here.
    for (const TText entry : {TText::LanguageName,
                              TText::LocalReadFailed,
                              TText::ChannelFailed,
                              TText::PinReadFailed,
                              TText::PinRemovedLocal,
                              TText::ScanChannel,
                              TText::DisconnectFailed,
                              TText::ProgramNoFile,
                              TText::ProgramSuccess,
                              TText::ProgramNoRemote,
                              TText::CaptionTabDevices,
                              TText::CaptionStopEnergy,
                              TText::ProgramWaitsInBootLoader,
                              TText::VersionUnknown,
                              TText::ProgramFileForDongle,
                              TText::ProgramThenNotFound,
                              TText::StepRecord,
                              TText::FilterAllFiles,
                              TText::PinRemoteUnreachable,
                              TText::ChannelLostDongleStayed,
                              TText::ReportTitle,
                              TText::ChartNoneLeft,
                              TText::ReportAwayUntil}) {
        // A name inside AbsentEntries would point at a row that has no text in any language.
        EXPECT_FALSE(AbsentEntries.count(static_cast<int>(entry))) << static_cast<int>(entry);
        EXPECT_FALSE(LoadText(entry, LanguageEnglish).empty()) << static_cast<int>(entry);
    }
    // The site survey's block is named from its first to its last row.
    for (int entry = static_cast<int>(TText::ReportTitle);
         entry <= static_cast<int>(TText::ReportAwayUntil); ++entry)
        EXPECT_FALSE(LoadText(entry, LanguageEnglish).empty()) << entry;
    // The last name before Count has its row.
    EXPECT_FALSE(LoadText(TextEntryCount - 1, LanguageEnglish).empty());
}
