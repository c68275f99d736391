/*
 * Holds a table of options, each with its names, value name and default, and reads the command
 * words against it. Parse sizes Seen and Given to the table, so Add must come first. Parse then
 * marks the options seen, gathers their values, and keeps positional words along with unknown
 * names and value errors. IsSet, Value and Values answer by table index afterwards. ErrorText
 * turns the recorded errors into one message.
 */
#include "Options.h"

#include "TextFormat.h"
#include "TextTable.h"

namespace cli {

void TOptionParser::Add(const std::vector<TOption>& options) {
    Options.insert(Options.end(), options.begin(), options.end());
}

// This is a linear search in which the first option listing the name wins, and -1 means no option
// matched.
int TOptionParser::Find(std::string_view name) const {
    for (std::size_t i = 0; i < Options.size(); ++i)
        for (const std::string& known : Options[i].Names)
            if (known == name) return static_cast<int>(i);
    return -1;
}

bool TOptionParser::Parse(const std::vector<std::string>& words) {
    Given.assign(Options.size(), {});
    Seen.assign(Options.size(), false);
    bool error = false;
    bool positional = false;
    // words[0] is skipped.
    for (std::size_t i = 1; i < words.size(); ++i) {
        const std::string& word = words[i];
        // A bare "-" counts as positional. With StopAtArgument, the first positional word makes
        // every later word positional too.
        if (positional || word.size() < 2 || word[0] != '-') {
            Positional.push_back(word);
            positional = positional || StopAtArgument;
            continue;
        }
        // The "--" itself is not kept.
        if (word == "--") {
            positional = true;
            continue;
        }
        // "-x" and "--x" look up the same table. Example: "--count=5" gives dashes 2, assign 7 and
        // name "count".
        const std::size_t dashes = word[1] == '-' ? 2 : 1;
        const std::size_t assign = word.find('=');
        const std::string name =
            word.substr(dashes, assign == std::string::npos ? std::string::npos : assign - dashes);
        const int index = Find(name);
        if (index < 0) {
            Unknown.push_back(name);
            error = true;
            continue;
        }
        const auto k = static_cast<std::size_t>(index);
        Seen[k] = true;
        // An option without a value that is written with "=" records the word up to the '=' as the
        // error.
        if (Options[k].ValueName.empty()) {
            if (assign != std::string::npos) {
                UnexpectedAfter = word.substr(0, assign);
                error = true;
            }
        } else if (assign != std::string::npos) {
            Given[k].push_back(word.substr(assign + 1));
        } else if (i + 1 < words.size()) {
            // The next word is taken even if it starts with '-', so "--name -x" gives "-x".
            Given[k].push_back(words[++i]);
        } else {
            MissingAfter = word;
            error = true;
        }
    }
    return !error;
}

// A missing value is reported before an unexpected one, and either is reported before unknown
// names. An empty string means there was no error.
std::string TOptionParser::ErrorText(int language) const {
    const auto text = [language](TText entry, const std::string& what) {
        return qorfmt::Arg(qortext::LoadText(entry, language), what);
    };
    // The last of these found is the one told, as the words were read.
    if (!UnexpectedAfter.empty() || !MissingAfter.empty())
        return !MissingAfter.empty() ? text(TText::UsageMissingValue, MissingAfter)
                                     : text(TText::UsageUnexpectedValue, UnexpectedAfter);
    if (Unknown.size() == 1) return text(TText::UsageUnknownOption, Unknown.front());
    if (Unknown.size() > 1) return text(TText::UsageUnknownOptions, qorfmt::Join(Unknown, ", "));
    return {};
}

bool TOptionParser::IsSet(std::string_view name) const {
    const int index = Find(name);
    // The size check covers calls made before Parse.
    return index >= 0 && static_cast<std::size_t>(index) < Seen.size() &&
           Seen[static_cast<std::size_t>(index)];
}

std::string TOptionParser::Value(std::string_view name) const {
    const int index = Find(name);
    if (index < 0) return {};
    const auto k = static_cast<std::size_t>(index);
    // When an option is repeated, its last value wins, so "--x 1 --x 2" gives "2". An unset
    // option, or any option before Parse, gives its Default.
    if (k < Given.size() && !Given[k].empty()) return Given[k].back();
    return Options[k].Default;
}

std::vector<std::string> TOptionParser::Values(std::string_view name) const {
    const int index = Find(name);
    // Every given value comes back in order, and the result is empty when the option was not given
    // or Parse has not run.
    if (index < 0 || static_cast<std::size_t>(index) >= Given.size()) return {};
    return Given[static_cast<std::size_t>(index)];
}

} // namespace cli
