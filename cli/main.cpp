// qorkiv-cli: the window's jobs from a shell. The words before the command may hold only the
// common options; each command then parses its own words with its own options.
#include "Commands.h"
#include "Console.h"
#include "QorkivVersion.h"
#include "Session.h"
#include "TextTable.h"
#include "Trace.h"

#include <algorithm>
#include <csignal>
#include <optional>

namespace {

using namespace cli;

std::vector<TOption> CommonOptions() {
    return {
        {{"json"}, {}, {}},  {{"lang"}, "LANG", "en"}, {{"dongle"}, "SERIAL|COMn|PATH", {}},
        {{"trace"}, {}, {}}, {{"h", "help"}, {}, {}},
    };
}

// A word that is a negative number is an argument, not an option: "-5" must reach the command,
// which names the argument it does not take, instead of being an unknown option "5". Marked
// with a character no option starts with while the parser looks, unmarked afterwards.
constexpr std::string_view NumberMark = "\xEE\x80\x80"; // U+E000, private use

bool IsNegativeNumber(const std::string& word) {
    return word.size() > 1 && word[0] == '-' &&
           std::all_of(word.begin() + 1, word.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::vector<std::string> MarkNegativeNumbers(std::vector<std::string> words) {
    for (std::string& word : words)
        if (IsNegativeNumber(word)) word.insert(0, NumberMark);
    return words;
}

std::vector<std::string> Unmarked(std::vector<std::string> words) {
    for (std::string& word : words)
        if (qorfmt::StartsWith(word, NumberMark)) word.erase(0, NumberMark.size());
    return words;
}

// The help or the version as text, or as the one JSON document.
int Show(const std::string& command, const char* key, const std::string& text, bool json) {
    if (!json) {
        WriteOut(!text.empty() && text.back() == '\n' ? text : text + '\n');
        return ExitOk;
    }
    TOutput out(true, LanguageEnglish);
    out.Data()[key] = text;
    return out.Finish(command, ExitOk);
}

int Run(const std::vector<std::string>& words);

// The language of the last --lang among the words, for what is said before the words are
// parsed (their parser's own errors included); English when none names one.
int LanguageBeforeParsing(const std::vector<std::string>& words) {
    int language = LanguageEnglish;
    for (std::size_t i = 1; i < words.size(); ++i) {
        std::string code;
        if ((words[i] == "--lang" || words[i] == "-lang") && i + 1 < words.size())
            code = words[i + 1];
        else if (qorfmt::StartsWith(words[i], "--lang="))
            code = words[i].substr(7);
        const int named = qortext::LanguageFromCode(code);
        if (named >= 0) language = named;
    }
    return language;
}

// The language of --lang, given after the command or else before it.
int LanguageOf(const TOptionParser& before, const TOptionParser* after) {
    std::string code = before.Value("lang");
    if (after != nullptr && after->IsSet("lang")) code = after->Value("lang");
    return qortext::LanguageFromCode(code);
}

} // namespace

int main(int argc, char* argv[]) {
    const std::vector<std::string> words = ProgramWords(argc, argv);
#ifdef SIGXFSZ
    // A file-size limit then fails the write, which ends the run with a message, instead of
    // killing the program half-way through a line.
    std::signal(SIGXFSZ, SIG_IGN);
#endif
    return CheckOutputWritten(Run(words));
}

namespace {

int Run(const std::vector<std::string>& words) {
    const bool jsonWanted = std::find(words.begin(), words.end(), "--json") != words.end();
    const int early = LanguageBeforeParsing(words);

    TOptionParser before;
    before.Add(CommonOptions());
    before.Add({{{"version"}, {}, {}}});
    // Everything from the command name on is the command's.
    before.StopAtFirstArgument();
    if (!before.Parse(words)) {
        TOutput out(jsonWanted, early);
        return out.Finish({}, out.Usage({}, before.ErrorText(early)));
    }
    const std::vector<std::string>& rest = before.Arguments();
    if (before.IsSet("version"))
        return Show({}, "version", qorfmt::Arg("qorkiv-cli %1", QorkivVersion), jsonWanted);
    if (rest.empty() || rest.front() == "help") {
        const TCommand* asked = rest.size() > 1 ? FindCommand(rest[1]) : nullptr;
        if (rest.size() > 1 && asked == nullptr) {
            TOutput out(jsonWanted, early);
            return out.Finish(
                {}, out.Usage({}, qorfmt::Arg(out.Text(TText::UsageUnknownCommand), rest[1])));
        }
        if (before.IsSet("help") || !rest.empty())
            return Show(asked != nullptr ? asked->Name : std::string(), "help",
                        asked != nullptr ? CommandHelp(*asked) : GeneralHelp(), jsonWanted);
        TOutput out(jsonWanted, early);
        return out.Finish({}, out.Usage({}, out.Text(TText::UsageNoCommand)));
    }

    const std::string& name = rest.front();
    const TCommand* command = FindCommand(name);
    if (command == nullptr) {
        TOutput out(jsonWanted, early);
        return out.Finish({},
                          out.Usage({}, qorfmt::Arg(out.Text(TText::UsageUnknownCommand), name)));
    }

    TOptionParser parser;
    parser.Add(CommonOptions());
    parser.Add(command->Options);
    std::vector<std::string> commandWords = MarkNegativeNumbers(rest);
    commandWords.insert(commandWords.begin(), words.front());
    const bool parsed = parser.Parse(commandWords);
    const bool json =
        before.IsSet("json") || (parsed && parser.IsSet("json")) || (!parsed && jsonWanted);
    if (parsed && (before.IsSet("help") || parser.IsSet("help")))
        return Show(name, "help", CommandHelp(*command), json);
    // Words the parser refused may still hold a --lang.
    const int language = parsed ? LanguageOf(before, &parser) : early;
    TOutput out(json, language < 0 ? early : language);
    if (!parsed) {
        // The words may hold a PIN: the parser's message would repeat it.
        const std::string reason = name == "pin" ? qorfmt::Arg(out.Text(TText::UsageSynopsis),
                                                               "pin change NEW | pin remove")
                                                 : parser.ErrorText(early);
        return out.Finish(name, out.Usage(name, reason));
    }
    if (language < 0)
        return out.Finish(name, out.Usage(name, "--lang takes it, en, fr, de, es or ru"));

    const std::string dongle =
        parser.IsSet("dongle") ? parser.Value("dongle") : before.Value("dongle");
    if ((parser.IsSet("dongle") || before.IsSet("dongle")) && !ChooseDongle(dongle))
        return out.Finish(name, out.Usage(name, out.Text(TText::UsageDongleWord)));

    std::optional<TTrace> trace;
    if (before.IsSet("trace") || parser.IsSet("trace")) trace.emplace();
    // The command's name is the first of the parser's arguments.
    std::vector<std::string> arguments = Unmarked(parser.Arguments());
    arguments.erase(arguments.begin());
    const TInvocation call{name, arguments, parser, out};
    return out.Finish(name, command->Handler(call));
}

} // namespace
