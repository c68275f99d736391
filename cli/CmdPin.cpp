// pin change / pin remove: the PIN panel. No PIN is ever written anywhere: not in messages, not
// in usage errors, not in JSON.
#include "Commands.h"
#include "PinInput.h"
#include "PinOps.h"
#include "Session.h"
#include "Wipe.h"

#include <QJsonValue>

#include <string>

namespace cli {

namespace {

QString PinStateName(TPinState state) {
    switch (state) {
    case TPinState::Old:
        return QStringLiteral("previous");
    case TPinState::New:
        return QStringLiteral("new");
    case TPinState::NewUnsaved:
        return QStringLiteral("new-unsaved");
    case TPinState::Unknown:
        break;
    }
    return QStringLiteral("unknown");
}

} // namespace

int RunPin(const TInvocation& call) {
    const QString action = call.Args.value(0);
    const bool change = action == QStringLiteral("change") && call.Args.size() == 2;
    const bool remove = action == QStringLiteral("remove") && call.Args.size() == 1;
    if (!change && !remove)
        return call.UsageSynopsis(QStringLiteral("pin change NEW | pin remove"));

    std::string newPin;
    const TWiped wipeNewPin(newPin);
    if (change) {
        QString typed = call.Args.at(1);
        if (typed == QStringLiteral("-")) {
            std::string line;
            const TWiped wipeLine(line);
            if (!ReadNewPin(call.Out.Text(TText::PromptNewPin),
                            call.Out.Text(TText::PromptNewPinAgain), line))
                return call.Usage(TText::UsagePinsDiffer);
            typed = QString::fromStdString(line);
        }
        if (!IsTypablePin(typed)) {
            Wipe(typed);
            return call.Usage(TText::PinRule);
        }
        newPin = typed.toStdString();
        Wipe(typed);
        // An empty PIN would remove it: that is `pin remove`, never a change.
        if (IsNoPin(newPin)) return call.Usage(TText::UsagePinEmpty);
    }

    const bool dongleAlone = call.Parser.isSet("dongle-only");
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
        outcome.RemoteTookPart ? QJsonValue(PinStateName(outcome.RemotePin)) : QJsonValue();
    return outcome.Failed() ? ExitFailed : ExitOk;
}

} // namespace cli
