// The commands: each one's options, help text and handler.
#pragma once

#include "Output.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <string>

namespace cli {

// What a handler gets: the words after the command name, its parsed options, and the output.
struct TInvocation {
    QString Command;
    QStringList Args;
    const QCommandLineParser& Parser;
    TOutput& Out;

    // An integer option within [min, max], or the default when absent; nullopt after reporting
    // a usage error.
    std::optional<long> IntOption(const QString& name, long min, long max, long fallback) const;
    // An integer word within [min, max]; nullopt after reporting a usage error. `what` is the
    // word's name in the synopsis (N).
    std::optional<long> IntArg(const QString& word, const QString& what, long min, long max) const;
    // A device address, in decimal or as 0x and hexadecimal digits, that the devices take;
    // nullopt after reporting a usage error with the range.
    std::optional<std::uint16_t> AddressArg(const QString& word) const;
    // Reports a usage error; returns ExitUsage.
    int Usage(const QString& reason) const { return Out.Usage(Command, reason); }
    // Reports a usage error worded by an entry of the table; returns ExitUsage.
    int Usage(TText entry) const { return Usage(Out.Text(entry)); }
    // The usage error of words that do not fit the synopsis ("set-name local|remote NAME").
    int UsageSynopsis(const QString& synopsis) const {
        return Usage(Out.Text(TText::UsageSynopsis).arg(synopsis));
    }
    // The usage error of a word that is none of the words it may be ("local, remote").
    int UsageNotOneOf(const QString& word, const QString& choices) const {
        return Usage(Out.Text(TText::UsageNotOneOf).arg(word, choices));
    }
};

using THandler = int (*)(const TInvocation&);

struct TCommand {
    QString Name;
    QList<QCommandLineOption> Options;
    THandler Handler;
    const char* Help; // NAME, SYNOPSIS, DESCRIPTION, OPTIONS of its own, EXAMPLES
};

// A word of the command line as the shell gave it: UTF-8, with each byte that is not part of a
// UTF-8 character kept as U+DC80 + (byte - 0x80), so that EncodeArgument gives the bytes back
// (a file name need not be UTF-8).
QString DecodeArgument(const char* word);
std::string EncodeArgument(const QString& word);

const QList<TCommand>& Commands();
const TCommand* FindCommand(const QString& name);

// The man-style help: the command's own text, then the options and exit status common to all.
QString CommandHelp(const TCommand& command);
QString GeneralHelp();

int RunList(const TInvocation& call);
int RunInfo(const TInvocation& call);
int RunSetName(const TInvocation& call);
int RunSetAddress(const TInvocation& call);
int RunSetPower(const TInvocation& call);
int RunSetChannel(const TInvocation& call);
int RunScan(const TInvocation& call);
int RunConnect(const TInvocation& call);
int RunDisconnect(const TInvocation& call);
int RunRecover(const TInvocation& call);
int RunPin(const TInvocation& call);
int RunSpectrum(const TInvocation& call);
int RunMonitor(const TInvocation& call);
int RunSurvey(const TInvocation& call);
int RunReport(const TInvocation& call);
int RunProgram(const TInvocation& call);
int RunProfile(const TInvocation& call);
int RunBatch(const TInvocation& call);

} // namespace cli
