/*
 * These tests cover the qorfmt text helpers: placeholder filling, number writing, padding and
 * trimming measured in characters, Base64, HTML escaping and UTC timestamps.
 */
#include "TextFormat.h"

#include <gtest/gtest.h>

using namespace qorfmt;

// A placeholder with no matching argument stays literal, as %10 does with two arguments.
// Substituted text is not scanned again, and a '%' without a digit after it is kept.
TEST(TextFormat, PlaceholdersAreFilledLowestFirstAndOnlyOnce) {
    EXPECT_EQ(Arg("%2 %1 %1 %3", "a", "b", "c"), "b a a c");
    EXPECT_EQ(Arg("%2 %1 %10", "x", "y"), "y x %10");
    // A value that holds a placeholder itself is not filled again.
    EXPECT_EQ(Arg("%1 (pid %2)", "prog%2", 42), "prog%2 (pid 42)");
    EXPECT_EQ(Arg("busy %1 %, load %2", 5, 1.5), "busy 5 %, load 1.5");
    EXPECT_EQ(Arg("100%"), "100%");
}

// Six significant digits, with exponent form for large or tiny values (1e6 gives "1e+06"), and
// 99.99999999 rounds up to "100". Fixed rounds the stored binary value, and it keeps the sign of a
// negative result that rounds to zero. Padded counts the sign in the width: -7 at width 3 gives
// "-07".
TEST(TextFormat, NumbersAreWrittenAsTheWindowWritesThem) {
    const struct {
        double Value;
        const char* General; // six significant digits
    } cases[] = {{0, "0"},
                 {-0.0, "0"},
                 {5, "5"},
                 {1.0 / 3, "0.333333"},
                 {123.456789, "123.457"},
                 {1e6, "1e+06"},
                 {1234567.25, "1.23457e+06"},
                 {0.00001, "1e-05"},
                 {99.99999999, "100"}};
    for (const auto& c : cases)
        EXPECT_EQ(Number(c.Value), c.General) << c.General;
    EXPECT_EQ(Fixed(2.25, 1), "2.2"); // the binary value lies below the half
    EXPECT_EQ(Fixed(-0.04, 1), "-0.0");
    EXPECT_EQ(Padded(0x1a, 4, '0', 16), "001a");
    EXPECT_EQ(Padded(-7, 3), "-07");
}

// "абв" is six bytes but three characters, so two blanks are added. Text longer than the width is
// left whole. Trimmed also removes the no-break space U+00A0 and the ideographic space U+3000.
TEST(TextFormat, WidthsCountCharactersNotBytes) {
    EXPECT_EQ(PadRight("абв", 5), "абв  ");
    EXPECT_EQ(PadLeft("é", 3), "  é");
    EXPECT_EQ(PadRight("toolong", 3), "toolong");
    EXPECT_EQ(Trimmed("\u00A0 Canale \t"), "Canale");
    EXPECT_EQ(Trimmed(" \u3000 "), "");
}

// Base64 pads with '=' up to a multiple of four characters. HtmlEscaped leaves single quotes
// unchanged.
TEST(TextFormat, Base64AndHtmlEscapes) {
    EXPECT_EQ(Base64(""), "");
    EXPECT_EQ(Base64("f"), "Zg==");
    EXPECT_EQ(Base64("fo"), "Zm8=");
    EXPECT_EQ(Base64("foo"), "Zm9v");
    EXPECT_EQ(Base64("\xff\xfe"), "//4=");
    EXPECT_EQ(HtmlEscaped("<a href='x'>&\""), "&lt;a href='x'&gt;&amp;&quot;");
}

// The argument is milliseconds since the Unix epoch; the last three digits become the fraction.
TEST(TextFormat, UtcTimesToTheMillisecond) {
    EXPECT_EQ(UtcIsoTimeMs(0), "1970-01-01T00:00:00.000Z");
    EXPECT_EQ(UtcIsoTimeMs(1'700'000'000'123), "2023-11-14T22:13:20.123Z");
}
