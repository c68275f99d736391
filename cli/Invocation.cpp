/*
 * Turns command-line words into bounded numbers for a TInvocation: IntOption reads a named option
 * through Parser, IntArg a positional word, and AddressArg a device address written in decimal or
 * with a 0x prefix. Each path that refuses a word shows a usage message through Usage, then
 * returns std::nullopt.
 */
#include "Commands.h"
#include "PanelOps.h"

#include <algorithm>
#include <charconv>

namespace cli {

namespace {

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// A decimal number, blanks around it and a sign allowed.
std::optional<long> Parse(const std::string& word, long min, long max) {
    std::size_t from = 0, to = word.size();
    while (from < to && IsBlank(word[from]))
        ++from;
    while (to > from && IsBlank(word[to - 1]))
        --to;
    // std::from_chars takes no leading '+', so a lone '+' before the digits is stepped over. "+-5"
    // keeps its '+' and fails, and so does "+" by itself. Example: " +42 " trims to "+42", skips
    // the '+', and parses 42.
    if (from < to && word[from] == '+' && to - from > 1 && word[from + 1] != '-') ++from;
    long value = 0;
    const auto [end, error] = std::from_chars(word.data() + from, word.data() + to, value, 10);
    // from == to refuses an empty or all-blank word. end != to refuses trailing text such as
    // "12a". A value too large for long comes back from from_chars as an error.
    if (from == to || error != std::errc() || end != word.data() + to || value < min || value > max)
        return std::nullopt;
    return value;
}

// Digits of `base` only, at least one and at most `most`.
bool AllDigits(std::string_view text, int base, std::size_t most) {
    return !text.empty() && text.size() <= most &&
           std::all_of(text.begin(), text.end(), [base](char c) {
               const bool decimal = c >= '0' && c <= '9';
               const bool hex = (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
               return decimal || (base == 16 && hex);
           });
}

} // namespace

std::optional<long> TInvocation::IntOption(const std::string& name, long min, long max,
                                           long fallback) const {
    // An option that was not given yields the fallback, which is never range-checked.
    if (!Parser.IsSet(name)) return fallback;
    const auto value = Parse(Parser.Value(name), min, max);
    if (!value) Usage(qorfmt::Arg(Out.Text(TText::UsageNumberRange), "--" + name, min, max));
    return value;
}

std::optional<long> TInvocation::IntArg(const std::string& word, const std::string& what, long min,
                                        long max) const {
    const auto value = Parse(word, min, max);
    if (!value) Usage(qorfmt::Arg(Out.Text(TText::UsageNumberRange), what, min, max));
    return value;
}

std::optional<std::uint16_t> TInvocation::AddressArg(const std::string& word) const {
    // The devices' labels and the simulator write addresses in hexadecimal.
    const bool hex = word.size() > 2 && word[0] == '0' && (word[1] == 'x' || word[1] == 'X');
    // value stays -1 whenever the word is not all digits of its base, including a bare "0x", which
    // is too short to count as hex. A long long holds any 8 hex or 10 decimal digits.
    long long value = -1;
    if (hex && AllDigits(std::string_view(word).substr(2), 16, 8))
        std::from_chars(word.data() + 2, word.data() + word.size(), value, 16);
    else if (!hex && AllDigits(word, 10, 10))
        std::from_chars(word.data(), word.data() + word.size(), value, 10);
    if (!IsDeviceAddress(value)) {
        Usage(TText::AddressRange);
        return std::nullopt;
    }
    return static_cast<std::uint16_t>(value);
}

} // namespace cli
