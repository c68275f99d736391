#include "ProfileOutput.h"

#include "PinInput.h"
#include "PinOps.h"
#include "ProfileFile.h"
#include "Texts.h"
#include "Wipe.h"

namespace cli {

// The largest --first-number: numbers past it would not fit a name.
constexpr long FirstMax = 999'999;

std::optional<TNumberingPlan> PlanOptions(const TInvocation& call, int pairs) {
    TNumberingPlan plan;
    const auto first = call.IntOption("first-number", 0, FirstMax, 1);
    if (!first) return std::nullopt;
    plan.First = static_cast<int>(*first);
    if (call.Parser.isSet("name")) {
        plan.Name = call.Parser.value("name").toStdString();
        if (plan.Name.empty()) {
            call.Usage(TText::ProfilePlanName);
            return std::nullopt;
        }
    }
    if (call.Parser.isSet("address-from")) {
        const auto from = call.AddressArg(call.Parser.value("address-from"));
        if (!from) return std::nullopt;
        plan.AddressFrom = *from;
    }
    // Every pair of the run is checked now; a run that waits for units checks each as it comes.
    const int last = plan.First + std::max(pairs, 1) - 1;
    for (const int n : {plan.First, last})
        if (const TMessage why = CheckPlan(plan, n)) {
            call.Usage(MessageText(why, call.Out.Language()));
            return std::nullopt;
        }
    return plan;
}

std::optional<TProfile> ProfileArg(const TInvocation& call, const QString& file) {
    const TProfileRead read = ReadProfile(EncodeArgument(file));
    if (read.Profile) return read.Profile;
    call.Out.ReportText(QString("Cannot read the profile %1: %2.").arg(file, read.Error), true);
    return std::nullopt;
}

std::optional<std::string> PinOption(const TInvocation& call, const TProfile& profile) {
    if (!call.Parser.isSet("pin")) return std::string();
    if (!profile.Pin) {
        call.Usage(TText::ProfilePinUnused);
        return std::nullopt;
    }
    // Only from standard input: a PIN among the words would show in the process list.
    if (call.Parser.value("pin") != QStringLiteral("-")) {
        call.Usage(QStringLiteral("--pin takes - (the PIN is read from standard input)"));
        return std::nullopt;
    }
    std::string pin;
    if (!ReadNewPin(call.Out.Text(TText::PromptNewPin), call.Out.Text(TText::PromptNewPinAgain),
                    pin)) {
        call.Usage(TText::UsagePinsDiffer);
        return std::nullopt;
    }
    if (!::IsTypablePin(pin) || IsNoPin(pin)) {
        Wipe(pin);
        call.Usage(TText::PinRule);
        return std::nullopt;
    }
    return pin;
}

void PrintSteps(TOutput& out, const TProfileOutcome& outcome) {
    for (const TProfileStepResult& step : outcome.Steps) {
        const QString from = QString::fromStdString(ProfileStepValue(step.Step, outcome.Before));
        const QString to = QString::fromStdString(ProfileStepValue(step.Step, outcome.After));
        out.Print(QString("  %1: %2 -> %3%4")
                      .arg(out.Text(ProfileStepEntry(step.Step)), from, to,
                           step.Done ? QString() : QStringLiteral(" (failed)")));
    }
}

QJsonObject ProfileOutcomeJson(const TProfileOutcome& outcome) {
    return {{"before", PairSettingsJson(outcome.Before)},
            {"after", PairSettingsJson(outcome.After)},
            {"steps", ProfileStepsJson(outcome.Steps)}};
}

QString MessageOf(const TOutput& out, const TMessage& message) {
    return message ? MessageText(message, out.Language()) : QString();
}

} // namespace cli
