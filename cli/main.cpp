// qorkiv-cli: the window's jobs from a shell. The words before the command may hold only the
// common options; each command then parses its own words with its own options.
#include "Commands.h"
#include "QorkivVersion.h"
#include "QtTranslations.h"
#include "Session.h"
#include "Texts.h"
#include "Trace.h"

#include <QCoreApplication>
#include <QRegularExpression>

#include <csignal>
#include <optional>

namespace {

using namespace cli;

QList<QCommandLineOption> CommonOptions() {
    return {
        QCommandLineOption("json", "Write one JSON document on standard output."),
        QCommandLineOption("lang", "Language of the messages.", "LANG", "en"),
        QCommandLineOption("dongle", "The dongle to open.", "SERIAL|COMn|PATH"),
        QCommandLineOption("trace", "Every frame sent and received, on standard error."),
        QCommandLineOption({"h", "help"}, "Show the help."),
    };
}

// A word that is a negative number is an argument, not an option: "-5" must reach the command,
// which names the argument it does not take, instead of being an unknown option "5". Marked
// with a character no option starts with while the parser looks, unmarked afterwards.
constexpr char16_t NumberMark = u'\uE000';

QStringList MarkNegativeNumbers(QStringList words) {
    static const QRegularExpression negative(QStringLiteral("^-[0-9]+$"));
    for (QString& word : words)
        if (negative.match(word).hasMatch()) word.prepend(QChar(NumberMark));
    return words;
}

QStringList Unmarked(QStringList words) {
    for (QString& word : words)
        if (word.startsWith(QChar(NumberMark))) word.remove(0, 1);
    return words;
}

// The help or the version as text, or as the one JSON document.
int Show(const QString& command, const QString& key, const QString& text, bool json) {
    if (!json) {
        WriteOut(text.endsWith(QLatin1Char('\n')) ? text : text + QLatin1Char('\n'));
        return ExitOk;
    }
    TOutput out(true, LanguageEnglish);
    out.Data()[key] = text;
    return out.Finish(command, ExitOk);
}

int Run(const QStringList& words);

// The language of the last --lang among the words, for what is said before the words are
// parsed (their parser's own errors are Qt's texts); English when none names one.
int LanguageBeforeParsing(const QStringList& words) {
    int language = LanguageEnglish;
    for (qsizetype i = 1; i < words.size(); ++i) {
        QString code;
        if ((words[i] == QStringLiteral("--lang") || words[i] == QStringLiteral("-lang")) &&
            i + 1 < words.size())
            code = words[i + 1];
        else if (words[i].startsWith(QStringLiteral("--lang=")))
            code = words[i].mid(7);
        const int named = LanguageFromCode(code);
        if (named >= 0) language = named;
    }
    return language;
}

// The language of --lang, given after the command or else before it.
int LanguageOf(const QCommandLineParser& before, const QCommandLineParser* after) {
    QString code = before.value("lang");
    if (after != nullptr && after->isSet("lang")) code = after->value("lang");
    return LanguageFromCode(code);
}

bool ParseUnder(QCommandLineParser& parser, const QStringList& words) {
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    return parser.parse(words);
}

} // namespace

int main(int argc, char* argv[]) {
    // Qt decodes the arguments lossily; a file name need not be UTF-8.
    QStringList words;
    for (int i = 0; i < argc; ++i)
        words << DecodeArgument(argv[i]);
    QCoreApplication app(argc, argv);
    // A file-size limit then fails the write, which ends the run with a message, instead of
    // killing the program half-way through a line.
    std::signal(SIGXFSZ, SIG_IGN);
    return CheckOutputWritten(Run(words));
}

namespace {

int Run(const QStringList& words) {
    const bool jsonWanted = words.contains(QStringLiteral("--json"));
    const int early = LanguageBeforeParsing(words);
    UseQtTranslations(early);

    QCommandLineParser before;
    before.addOptions(CommonOptions());
    before.addOption(QCommandLineOption("version", "Show the version."));
    // Everything from the command name on is the command's.
    before.setOptionsAfterPositionalArgumentsMode(QCommandLineParser::ParseAsPositionalArguments);
    if (!ParseUnder(before, words)) {
        TOutput out(jsonWanted, early);
        return out.Finish({}, out.Usage({}, before.errorText()));
    }
    const QStringList rest = before.positionalArguments();
    if (before.isSet("version"))
        return Show({}, QStringLiteral("version"), QString("qorkiv-cli %1").arg(QorkivVersion),
                    jsonWanted);
    if (rest.isEmpty() || rest.first() == QStringLiteral("help")) {
        const TCommand* asked = rest.size() > 1 ? FindCommand(rest.at(1)) : nullptr;
        if (rest.size() > 1 && asked == nullptr) {
            TOutput out(jsonWanted, early);
            return out.Finish({},
                              out.Usage({}, out.Text(TText::UsageUnknownCommand).arg(rest.at(1))));
        }
        if (before.isSet("help") || !rest.isEmpty())
            return Show(asked != nullptr ? asked->Name : QString(), QStringLiteral("help"),
                        asked != nullptr ? CommandHelp(*asked) : GeneralHelp(), jsonWanted);
        TOutput out(jsonWanted, early);
        return out.Finish({}, out.Usage({}, out.Text(TText::UsageNoCommand)));
    }

    const QString name = rest.first();
    const TCommand* command = FindCommand(name);
    if (command == nullptr) {
        TOutput out(jsonWanted, early);
        return out.Finish({}, out.Usage({}, out.Text(TText::UsageUnknownCommand).arg(name)));
    }

    QCommandLineParser parser;
    parser.addOptions(CommonOptions());
    parser.addOptions(command->Options);
    parser.addPositionalArgument("command", "The command.");
    const bool parsed = ParseUnder(parser, QStringList{words.first()} + MarkNegativeNumbers(rest));
    const bool json =
        before.isSet("json") || (parsed && parser.isSet("json")) || (!parsed && jsonWanted);
    if (parsed && (before.isSet("help") || parser.isSet("help")))
        return Show(name, QStringLiteral("help"), CommandHelp(*command), json);
    // Words the parser refused may still hold a --lang.
    const int language = parsed ? LanguageOf(before, &parser) : early;
    TOutput out(json, language < 0 ? early : language);
    if (!parsed) {
        // The words may hold a PIN: the parser's message would repeat it.
        const QString reason =
            name == QStringLiteral("pin")
                ? out.Text(TText::UsageSynopsis).arg(QStringLiteral("pin change NEW | pin remove"))
                : parser.errorText();
        return out.Finish(name, out.Usage(name, reason));
    }
    if (language < 0)
        return out.Finish(name,
                          out.Usage(name, QStringLiteral("--lang takes it, en, fr, de, es or ru")));

    const QString dongle = parser.isSet("dongle") ? parser.value("dongle") : before.value("dongle");
    if ((parser.isSet("dongle") || before.isSet("dongle")) && !ChooseDongle(dongle))
        return out.Finish(name, out.Usage(name, out.Text(TText::UsageDongleWord)));

    std::optional<TTrace> trace;
    if (before.isSet("trace") || parser.isSet("trace")) trace.emplace();
    const TInvocation call{name, Unmarked(parser.positionalArguments().mid(1)), parser, out};
    return out.Finish(name, command->Handler(call));
}

} // namespace
