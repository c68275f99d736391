// The PIN panel: changes or removes the PIN that the dongle and its remote device share. The
// current PIN is read from the dongle and used as the old one; it is never shown, and the copies
// made here are wiped once used.
#include "QorKivLight.h"

#include "PinOps.h"
#include "Wipe.h"

#include <QByteArray>

#include <string>
#include <string_view>

void TQorKivFormLight::ConnectPinHandlers() {
    connect(ButtonReadPin, &QPushButton::clicked, this, [this] { ButtonReadPinClick(); });
    connect(ButtonChangePin, &QPushButton::clicked, this, [this] { ButtonChangePinClick(); });
    connect(ButtonRemovePin, &QPushButton::clicked, this, [this] { ButtonRemovePinClick(); });
}

void TQorKivFormLight::ButtonChangePinClick() {
    const TDongleClaim claim(*this, TRunState::Handling);
    if (!claim) return;
    QByteArray typed = EditPin->text().toUtf8();
    const TWiped wipeTyped(typed);
    const std::string_view pin(typed.constData(), static_cast<std::size_t>(typed.size()));
    // An empty edit removes the PIN: that asks first, as the Remove button does.
    bool dongleAlone = false;
    if (!AskPinScope(IsNoPin(pin), dongleAlone)) return;
    // The edit keeps its text.
    ShowMessage(ChangePinFromDongle(*Dongle, pin, ToolRefresh(), dongleAlone).Message);
}

bool TQorKivFormLight::AskPinScope(bool removal, bool& dongleAlone) {
    // A dongle changed alone could no longer reach its remote device: the question names that.
    dongleAlone = PinRemoteUnreachable(*Dongle);
    if (dongleAlone)
        return AskYesNo(
            LoadText(removal ? TText::PinRemoveAskDongleOnly : TText::PinAskDongleOnly));
    return !removal || AskRemovePin();
}

bool TQorKivFormLight::AskRemovePin() {
    // The question names the devices the removal would write, as the dongle's record has them.
    return AskYesNo(LoadText(PinChangeTargets(*Dongle) == TDevices::Both
                                 ? TText::PinRemoveAskBoth
                                 : TText::PinRemoveAskLocal));
}

void TQorKivFormLight::ButtonRemovePinClick() {
    const TDongleClaim claim(*this, TRunState::Handling);
    if (!claim) return;
    bool dongleAlone = false;
    if (!AskPinScope(true, dongleAlone)) return;
    const TPinOutcome outcome = RemovePinFromDongle(*Dongle, ToolRefresh(), dongleAlone);
    if (!outcome.Failed()) EditPin->clear();
    ShowMessage(outcome.Message);
}

void TQorKivFormLight::ButtonReadPinClick() {
    const TDongleClaim claim(*this, TRunState::Handling);
    if (!claim) return;
    std::string pin;
    const TWiped wipePin(pin);
    if (Dongle->ReadPin(pin, TQorKiv::TargetDongle)) {
        std::string trimmed = TrimPin(pin);
        const TWiped wipeTrimmed(trimmed);
        // The edit masks every character; its button is never shown.
        EditPin->setText(QString::fromStdString(trimmed));
    } else {
        EditPin->clear();
        ShowMessage(TMessage::Failure(TText::PinReadFailed));
    }
}

void TQorKivFormLight::EditPinKeyPress(QChar& key) {
    FilterNameKey(key);
}
