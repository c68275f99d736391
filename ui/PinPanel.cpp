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
    // The edit keeps its text.
    ShowMessage(ChangePinFromDongle(
                    *Dongle,
                    std::string_view(typed.constData(), static_cast<std::size_t>(typed.size())),
                    ToolRefresh())
                    .Message);
}

void TQorKivFormLight::ButtonRemovePinClick() {
    const TDongleClaim claim(*this, TRunState::Handling);
    if (!claim) return;
    const TPinOutcome outcome = RemovePinFromDongle(*Dongle, ToolRefresh());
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
