// What profile apply and batch share: the numbering plan's options, the profile read from its
// file, and what applying it did, in text and JSON.
#pragma once

#include "Commands.h"
#include "Profile.h"

#include <optional>

namespace cli {

// --name, --address-from and --first-number; nullopt after a usage error. `pairs` (0: not known
// yet) are checked against the plan now.
std::optional<TNumberingPlan> PlanOptions(const TInvocation& call, int pairs);
// The profile FILE names; nullopt after reporting why it cannot be read (status ExitFailed).
std::optional<TProfile> ProfileArg(const TInvocation& call, const std::string& file);
// --pin -: the PIN from standard input (empty without the option); nullopt after a usage error,
// also for a profile that sets no PIN.
std::optional<std::string> PinOption(const TInvocation& call, const TProfile& profile);

// "Channel of the pair: 5 -> 7" for each step tried, "(failed)" after one that failed.
void PrintSteps(TOutput& out, const TProfileOutcome& outcome);
// {"before", "after", "steps", "changed"}: the pair before and after, what was done.
TJson ProfileOutcomeJson(const TProfileOutcome& outcome);
// The message of an outcome in the language of `out`.
std::string MessageOf(const TOutput& out, const TMessage& message);

} // namespace cli
