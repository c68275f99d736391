// The window's and the command line's Qt form of the text table (the table itself is checked in
// text_table_test.cpp): the same texts, in Qt's strings.
#include "Texts.h"

#include <gtest/gtest.h>

#include <QString>

namespace {

TEST(QtTexts, TextsAreTheTablesInQtStrings) {
    const struct {
        int Entry;
        int Language;
        const char16_t* Text;
    } cases[] = {
        {0, LanguageRussian, u"Русский"},
        {28, LanguageEnglish, u"\u00A0remote devices."},
        {38, LanguageItalian, u"Errata modalità di criptatura."},
        {5, LanguageGerman,
         u"Die Parameter der Vorrichtung können nicht geladen werden. \nFehler Nr. "},
        {TextEntryCount, LanguageItalian, u""},
        {5, LanguageCount, u""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(LoadText(c.Entry, c.Language), QString::fromUtf16(c.Text)) << c.Entry;
        EXPECT_EQ(TextTable::Builtin().Text(c.Entry, c.Language), QString::fromUtf16(c.Text));
    }
    EXPECT_EQ(MessageText(DevicesFoundMessage(3), LanguageEnglish),
              QString::fromUtf16(u"Have been identified 3\u00A0remote devices."));
    EXPECT_EQ(LanguageName(LanguageFrench), QString::fromUtf16(u"Français"));
    EXPECT_EQ(LanguageCode(LanguageSpanish), QStringLiteral("es"));
    EXPECT_EQ(LanguageFromCode(u"DE"), LanguageGerman);
    EXPECT_EQ(LanguageFromCode(u"д"), -1);
}

TEST(QtTexts, TheBuiltInSourceParsesAndProblemsComeAsQtStrings) {
    QStringList problems;
    TextTable::Parse(TextTable::BuiltinSource(), &problems);
    EXPECT_TRUE(problems.isEmpty()) << problems.join(u'\n').toStdString();

    const TextTable table =
        TextTable::Parse("entry\tit\ten\tfr\tde\tes\tru\n"
                         "7\tsette\tseven\tsept\tsieben\tsiete\t\xd1\x81\xd0\xb5\xd0\xbc\xd1\x8c\n"
                         "\xd1\x81\tx\tx\tx\tx\tx\tx\n",
                         &problems);
    EXPECT_EQ(table.Text(7, LanguageRussian), QString::fromUtf16(u"семь"));
    EXPECT_TRUE(problems.contains(QString::fromUtf16(u"line 3: bad entry number \"с\"")))
        << problems.join(u'\n').toStdString();
}

} // namespace
