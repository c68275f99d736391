/*
 * Turns the options shared by profile apply and batch into a numbering plan, a read profile and a
 * PIN. Each comes back as an optional, and nullopt means the failure is already reported. The rest
 * prints or lists what applying a profile did.
 */
#include "ProfileOutput.h"

#include "PinInput.h"
#include "PinOps.h"
#include "ProfileFile.h"
#include "TextTable.h"
#include "Wipe.h"

namespace cli {

// The largest --first-number: numbers past it would not fit a name.
constexpr long FirstMax = 999'999;

std::optional<TNumberingPlan> PlanOptions(const TInvocation& call, int pairs) {
    TNumberingPlan plan;
    const auto first = call.IntOption("first-number", 0, FirstMax, 1);
    // Passed on as it stands, with no message of its own added here.
    if (!first) return std::nullopt;
    plan.First = static_cast<int>(*first);
    if (call.Parser.IsSet("name")) {
        plan.Name = call.Parser.Value("name");
        // A --name that is given but empty is a usage error; without the option the plan keeps its
        // own name.
        if (plan.Name.empty()) {
            call.Usage(TText::ProfilePlanName);
            return std::nullopt;
        }
    }
    if (call.Parser.IsSet("address-from")) {
        const auto from = call.AddressArg(call.Parser.Value("address-from"));
        if (!from) return std::nullopt;
        plan.AddressFrom = *from;
    }
    // Every pair of the run is checked now; a run that waits for units checks each as it comes.
    const int last = plan.First + std::max(pairs, 1) - 1;
    for (const int n : {plan.First, last})
        if (const TMessage why = CheckPlan(plan, n)) {
            call.Usage(qortext::MessageText(why, call.Out.Language()));
            return std::nullopt;
        }
    return plan;
}

std::optional<TProfile> ProfileArg(const TInvocation& call, const std::string& file) {
    const TProfileRead read = ReadProfile(file);
    if (read.Profile) return read.Profile;
    // Reported as an error, so Failed() turns true; the words here do not come from the text
    // table.
    call.Out.ReportText(qorfmt::Arg("Cannot read the profile %1: %2.", file, read.Error), true);
    return std::nullopt;
}

std::optional<std::string> PinOption(const TInvocation& call, const TProfile& profile) {
    // Without --pin the result is the empty string, not nullopt, so the caller goes on.
    if (!call.Parser.IsSet("pin")) return std::string();
    if (!profile.Pin) {
        call.Usage(TText::ProfilePinUnused);
        return std::nullopt;
    }
    // Only from standard input: a PIN among the words would show in the process list.
    if (call.Parser.Value("pin") != "-") {
        call.Usage("--pin takes - (the PIN is read from standard input)");
        return std::nullopt;
    }
    std::string pin;
    if (!ReadNewPin(call.Out.Text(TText::PromptNewPin), call.Out.Text(TText::PromptNewPinAgain),
                    pin)) {
        call.Usage(TText::UsagePinsDiffer);
        return std::nullopt;
    }
    // The rejected PIN is wiped before the usage error is reported.
    if (!::IsTypablePin(pin) || IsNoPin(pin)) {
        Wipe(pin);
        call.Usage(TText::PinRule);
        return std::nullopt;
    }
    return pin;
}

void PrintSteps(TOutput& out, const TProfileOutcome& outcome) {
    for (const TProfileStepResult& step : outcome.Steps) {
        // Both values come from the outcome's Before and After, so a failed step shows what it
        // left, followed by "(failed)".
        out.Print(qorfmt::Arg("  %1: %2 -> %3%4", out.Text(ProfileStepEntry(step.Step)),
                              ProfileStepValue(step.Step, outcome.Before),
                              ProfileStepValue(step.Step, outcome.After),
                              step.Done ? "" : " (failed)"));
    }
}

TJson ProfileOutcomeJson(const TProfileOutcome& outcome) {
    return {{"before", PairSettingsJson(outcome.Before)},
            {"after", PairSettingsJson(outcome.After)},
            {"steps", ProfileStepsJson(outcome.Steps)}};
}

std::string MessageOf(const TOutput& out, const TMessage& message) {
    // A message that tests false gives the empty string instead of a table text.
    return message ? qortext::MessageText(message, out.Language()) : std::string();
}

} // namespace cli
