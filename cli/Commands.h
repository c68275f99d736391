// The commands: each one's options, help text and handler.
#pragma once

#include "Options.h"
#include "Output.h"
#include "TextFormat.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace cli {

// What a handler gets: the words after the command name, its parsed options, and the output.
struct TInvocation {
    std::string Command;
    std::vector<std::string> Args;
    const TOptionParser& Parser;
    TOutput& Out;

    // An integer option within [min, max], or the default when absent; nullopt after reporting
    // a usage error.
    std::optional<long> IntOption(const std::string& name, long min, long max, long fallback) const;
    // An integer word within [min, max]; nullopt after reporting a usage error. `what` is the
    // word's name in the synopsis (N).
    std::optional<long> IntArg(const std::string& word, const std::string& what, long min,
                               long max) const;
    // A device address, in decimal or as 0x and hexadecimal digits, that the devices take;
    // nullopt after reporting a usage error with the range.
    std::optional<std::uint16_t> AddressArg(const std::string& word) const;
    // Reports a usage error; returns ExitUsage.
    int Usage(const std::string& reason) const { return Out.Usage(Command, reason); }
    // Reports a usage error worded by an entry of the table; returns ExitUsage.
    int Usage(TText entry) const { return Usage(Out.Text(entry)); }
    // The usage error of words that do not fit the synopsis ("set-name local|remote NAME").
    int UsageSynopsis(const std::string& synopsis) const {
        return Usage(qorfmt::Arg(Out.Text(TText::UsageSynopsis), synopsis));
    }
    // The usage error of a word that is none of the words it may be ("local, remote").
    int UsageNotOneOf(const std::string& word, const std::string& choices) const {
        return Usage(qorfmt::Arg(Out.Text(TText::UsageNotOneOf), word, choices));
    }
    // The word at `index`, empty past the last.
    std::string ArgAt(std::size_t index) const {
        return index < Args.size() ? Args[index] : std::string();
    }
};

using THandler = int (*)(const TInvocation&);

struct TCommand {
    std::string Name;
    std::vector<TOption> Options;
    THandler Handler;
    const char* Help; // NAME, SYNOPSIS, DESCRIPTION, OPTIONS of its own, EXAMPLES
};

const std::vector<TCommand>& Commands();
const TCommand* FindCommand(const std::string& name);

// The man-style help: the command's own text, then the options and exit status common to all.
std::string CommandHelp(const TCommand& command);
std::string GeneralHelp();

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
