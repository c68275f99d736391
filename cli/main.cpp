// qorkiv-cli: the window's jobs from a shell. The words before the command may hold only the
// common options; each command then parses its own words with its own options.
#include "Commands.h"
#include "QorkivVersion.h"
#include "Texts.h"

#include <QCoreApplication>

namespace {

using namespace cli;

QList<QCommandLineOption> CommonOptions() {
    return {
        QCommandLineOption("json", "Write one JSON document on standard output."),
        QCommandLineOption("lang", "Language of the messages.", "LANG", "en"),
        QCommandLineOption({"h", "help"}, "Show the help."),
    };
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
    QCoreApplication app(argc, argv);
    const QStringList words = app.arguments();
    const bool jsonWanted = words.contains(QStringLiteral("--json"));

    QCommandLineParser before;
    before.addOptions(CommonOptions());
    before.addOption(QCommandLineOption("version", "Show the version."));
    // Everything from the command name on is the command's.
    before.setOptionsAfterPositionalArgumentsMode(QCommandLineParser::ParseAsPositionalArguments);
    if (!ParseUnder(before, words)) {
        TOutput out(jsonWanted, LanguageEnglish);
        return out.Finish({}, out.Usage({}, before.errorText()));
    }
    const QStringList rest = before.positionalArguments();
    if (before.isSet("version")) {
        WriteOut(QString("qorkiv-cli %1\n").arg(QorkivVersion));
        return ExitOk;
    }
    if (rest.isEmpty() || rest.first() == QStringLiteral("help")) {
        const TCommand* asked = rest.size() > 1 ? FindCommand(rest.at(1)) : nullptr;
        if (before.isSet("help") || !rest.isEmpty()) {
            WriteOut(asked != nullptr ? CommandHelp(*asked) : GeneralHelp());
            return ExitOk;
        }
        TOutput out(jsonWanted, LanguageEnglish);
        return out.Finish({}, out.Usage({}, QStringLiteral("a command is needed")));
    }

    const QString name = rest.first();
    const TCommand* command = FindCommand(name);
    if (command == nullptr) {
        TOutput out(jsonWanted, LanguageEnglish);
        return out.Finish({}, out.Usage({}, QString("unknown command '%1'").arg(name)));
    }

    QCommandLineParser parser;
    parser.addOptions(CommonOptions());
    parser.addOptions(command->Options);
    parser.addPositionalArgument("command", "The command.");
    const bool parsed = ParseUnder(parser, QStringList{words.first()} + rest);
    const bool json =
        before.isSet("json") || (parsed && parser.isSet("json")) || (!parsed && jsonWanted);
    if (parsed && (before.isSet("help") || parser.isSet("help"))) {
        WriteOut(CommandHelp(*command));
        return ExitOk;
    }
    const int language = parsed ? LanguageOf(before, &parser) : LanguageOf(before, nullptr);
    TOutput out(json, language < 0 ? LanguageEnglish : language);
    if (!parsed) {
        // The words may hold a PIN: the parser's message would repeat it.
        const QString reason = name == QStringLiteral("pin") ? QStringLiteral("invalid arguments")
                                                             : parser.errorText();
        return out.Finish(name, out.Usage(name, reason));
    }
    if (language < 0)
        return out.Finish(name,
                          out.Usage(name, QStringLiteral("--lang takes it, en, fr, de, es or ru")));

    const TInvocation call{name, parser.positionalArguments().mid(1), parser, out};
    return out.Finish(name, command->Handler(call));
}
