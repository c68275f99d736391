// The command line's option parser: "--name", "-name", "--name=value" or "--name value" for an
// option that takes a value, "--" before words that are no options. Errors are worded by the
// text table, in the language asked.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace cli {

struct TOption {
    std::vector<std::string> Names; // without dashes
    std::string ValueName;          // empty: the option takes no value
    std::string Default;            // the value when the option is absent
};

class TOptionParser {
public:
    void Add(const std::vector<TOption>& options);
    // Every word after the first that is no option is an argument, options included.
    void StopAtFirstArgument() { StopAtArgument = true; }

    // Parses `words` (the program's name first). False on an unknown option, a missing value or
    // a value given to an option that takes none; the rest is still parsed.
    bool Parse(const std::vector<std::string>& words);
    std::string ErrorText(int language) const;

    bool IsSet(std::string_view name) const;
    // The last value given, or the default.
    std::string Value(std::string_view name) const;
    std::vector<std::string> Values(std::string_view name) const;
    const std::vector<std::string>& Arguments() const { return Positional; }

private:
    // The index of the option with `name`, or -1.
    int Find(std::string_view name) const;

    std::vector<TOption> Options;
    std::vector<std::vector<std::string>> Given; // per option, the values in order
    std::vector<bool> Seen;
    std::vector<std::string> Positional;
    std::vector<std::string> Unknown;
    std::string MissingAfter, UnexpectedAfter;
    bool StopAtArgument = false;
};

} // namespace cli
