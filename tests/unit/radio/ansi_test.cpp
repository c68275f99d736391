// UTF-8 at the interface, Latin-1 on the wire.
#include "Ansi.h"

#include <gtest/gtest.h>

namespace {

// One conversion case: the UTF-8 input and the single-byte text that AnsiFromUtf8 must give for
// it. The name labels the instantiated test.
struct AnsiCase {
    const char* name;
    std::string utf8;
    std::string ansi;
};

// Lets gtest print a case by its name rather than as a raw dump of the struct's bytes.
void PrintTo(const AnsiCase& c, std::ostream* os) {
    *os << c.name;
}

class ToAnsi : public ::testing::TestWithParam<AnsiCase> {};

TEST_P(ToAnsi, OneBytePerCharacter) {
    EXPECT_EQ(AnsiFromUtf8(GetParam().utf8), GetParam().ansi);
}

// Each case's name becomes its test name through the lambda below. Bytes that do not form valid
// UTF-8 come out as '?', and a following valid byte such as '(' is kept. The embedded zero
// survives because the strings carry explicit lengths.
INSTANTIATE_TEST_SUITE_P(
    Cases, ToAnsi,
    ::testing::Values(AnsiCase{"Ascii", "Node 7", "Node 7"},
                      AnsiCase{"Latin1", "Caf\xC3\xA9 \xC3\xBF\xC2\xA0", "Caf\xE9 \xFF\xA0"},
                      AnsiCase{"BeyondLatin1", "\xE2\x82\xAC\xF0\x9F\x98\x80!",
                               "?"
                               "?!"},
                      AnsiCase{"StrayContinuation",
                               "a\x80"
                               "b",
                               "a?b"},
                      AnsiCase{"CutShort", "ab\xC3", "ab?"},
                      AnsiCase{"BrokenSequence", "\xC3(", "?("},
                      AnsiCase{"OverlongAscii", "\xC1\x81\xE0\x81\x81", "???"},
                      AnsiCase{"ZeroKept", std::string("a\0b", 3), std::string("a\0b", 3)}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FromAnsi, EveryByteIsACharacter) {
    // Starts at 1, so the round trip covers every nonzero byte value.
    std::string all;
    for (int b = 1; b < 256; ++b)
        all += static_cast<char>(b);
    // Widening to UTF-8 and narrowing again must give back each of the 255 bytes unchanged.
    EXPECT_EQ(AnsiFromUtf8(Utf8FromAnsi(all)), all);
    EXPECT_EQ(Utf8FromAnsi("Caf\xE9"), "Caf\xC3\xA9");
}

TEST(FromAnsi, FieldEndsAtItsZeroOrItsSize) {
    // The field is ten bytes long. Everything after the first zero, including the 'x', must be
    // ignored.
    const char padded[10] = {'A', 'b', 0, 'x'};
    EXPECT_EQ(Utf8FromAnsiField(padded, sizeof padded), "Ab");
    // With no zero inside the three bytes, the conversion stops at the size. The high byte widens
    // to two UTF-8 bytes.
    const char full[3] = {'\xE9', 'a', 'b'};
    EXPECT_EQ(Utf8FromAnsiField(full, sizeof full), "\xC3\xA9"
                                                    "ab");
    // A null field gives an empty string, whatever size is passed.
    EXPECT_EQ(Utf8FromAnsiField(nullptr, 5), "");
}

} // namespace
