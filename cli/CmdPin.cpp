// pin change / pin remove: the PIN panel. No PIN is ever written anywhere: not in messages, not
// in usage errors, not in JSON.
#include "Commands.h"
#include "PinInput.h"
#include "PinOps.h"
#include "Session.h"
#include "Wipe.h"

#include <string>

namespace cli {

namespace {

const char* PinStateName(TPinState state) {
    switch (state) {
    case TPinState::Old:
        return "previous";
    case TPinState::New:
        return "new";
    case TPinState::NewUnsaved:
        return "new-unsaved";
    case TPinState::Unknown:
        break;
    }
    return "unknown";
}

} // namespace

int RunPin(const TInvocation& call) {
    const std::string action = call.ArgAt(0);
    const bool change = action == "change" && call.Args.size() == 2;
    const bool remove = action == "remove" && call.Args.size() == 1;
    if (!change && !remove) return call.UsageSynopsis("pin change NEW | pin remove");

    std::string newPin;
    const TWiped wipeNewPin(newPin);
    if (change) {
        if (call.Args[1] == "-") {
            if (!ReadNewPin(call.Out.Text(TText::PromptNewPin),
                            call.Out.Text(TText::PromptNewPinAgain), newPin))
                return call.Usage(TText::UsagePinsDiffer);
        } else {
            newPin = call.Args[1];
        }
        if (!IsTypablePin(newPin)) return call.Usage(TText::PinRule);
        // An empty PIN would remove it: that is `pin remove`, never a change.
        if (IsNoPin(newPin)) return call.Usage(TText::UsagePinEmpty);
    }

    const bool dongleAlone = call.Parser.IsSet("dongle-only");
    TDongleSession session(call.Out);
    if (!session.Open()) return ExitNoDongle;
    const TPinOutcome outcome =
        change ? ChangePinFromDongle(session.Dongle(), newPin, session.Refresh(), dongleAlone)
               : RemovePinFromDongle(session.Dongle(), session.Refresh(), dongleAlone);
    Wipe(newPin);
    call.Out.Report(outcome.Message);
    call.Out.Data()["action"] = action;
    call.Out.Data()["remoteChanged"] = outcome.RemoteChanged();
    // Which PIN each device holds now, in words; never the PIN.
    call.Out.Data()["donglePin"] = PinStateName(outcome.DonglePin);
    call.Out.Data()["remotePin"] =
        outcome.RemoteTookPart ? TJson(PinStateName(outcome.RemotePin)) : TJson();
    return outcome.Failed() ? ExitFailed : ExitOk;
}

} // namespace cli
