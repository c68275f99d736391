/*
 * These tests cover JsonText, which writes a TJson value indented by default or compact when the
 * second argument is false. They check how numbers are written, the layout and key order of
 * indented output, and which string characters are escaped.
 */
#include "JsonText.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using qorfmt::JsonText;
using qorfmt::TJson;

// Each value is wrapped in a one-key object and written compactly. Numbers use the shortest digits
// that read back the same, with whole values written without a point. When the plain and exponent
// forms are the same length the plain form wins: 0.001 stays plain, but 0.0001 (six characters)
// becomes "1e-04" (five). Negative zero writes "0", and non-finite values write null.
TEST(JsonText, NumbersAreWrittenInTheirShortestFormWholeOnesWithoutAPoint) {
    const struct {
        double Value;
        const char* Text;
    } cases[] = {
        {0.0, "0"},
        {-0.0, "0"},
        {5.0, "5"},
        {1e6, "1000000"},
        {0.5, "0.5"},
        {1.0 / 3, "0.3333333333333333"},
        {0.1 + 0.2, "0.30000000000000004"},
        {0.001, "0.001"},     // as long as "1e-03": the plain form
        {0.0001, "1e-04"},    // shorter than "0.0001"
        {0.00012, "0.00012"}, // as long as "1.2e-04"
        {2.5e-10, "2.5e-10"}, //
        {9.3e18, "9.3e+18"},  // whole, but past 64 bits
        {9223372036854775808.0, "9223372036854775808"},
        {1e300, "1e+300"},
        {4503599627370495.5, "4503599627370495.5"},
        {std::numeric_limits<double>::infinity(), "null"},
        {std::nan(""), "null"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(JsonText(TJson{{"v", c.Value}}, false), std::string("{\"v\":") + c.Text + "}")
            << c.Text;
}

// "b" is inserted first but "a" is written first, so keys come out sorted. An indented empty
// container puts its closing bracket on the next line at the parent's indent, and the document
// ends with a newline. The compact form has no whitespace and no final newline.
TEST(JsonText, IndentedDocumentsHaveFourBlanksAKeyOrderAndEmptyContainersOnTwoLines) {
    const TJson document{{"b", TJson::array()},
                         {"a", TJson::object()},
                         {"c", TJson::array({1, TJson{{"x", nullptr}}, true})}};
    EXPECT_EQ(JsonText(document), "{\n"
                                  "    \"a\": {\n"
                                  "    },\n"
                                  "    \"b\": [\n"
                                  "    ],\n"
                                  "    \"c\": [\n"
                                  "        1,\n"
                                  "        {\n"
                                  "            \"x\": null\n"
                                  "        },\n"
                                  "        true\n"
                                  "    ]\n"
                                  "}\n");
    EXPECT_EQ(JsonText(TJson::object()), "{\n}\n");
    EXPECT_EQ(JsonText(document, false), "{\"a\":{},\"b\":[],\"c\":[1,{\"x\":null},true]}");
}

TEST(JsonText, TextIsUtf8WithOnlyWhatJsonNeedsEscaped) {
    const std::string text = "é\x01\x1f\x7f/\"\\\t\b\f\n\r<>&'\u2028";
    EXPECT_EQ(JsonText(TJson(text), false),
              "\"é\\u0001\\u001f\x7f/\\\"\\\\\\t\\b\\f\\n\\r<>&'\u2028\"");
    // A byte of no character (a file name need not be UTF-8) is the replacement character,
    // never a document that cannot be read.
    EXPECT_EQ(JsonText(TJson(std::string("a\xff"
                                         "b\xc3")),
                       false),
              "\"a\uFFFDb\uFFFD\"");
}
