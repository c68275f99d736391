// The PIN panel: changes or removes the PIN that the dongle and its remote device share. The
// current PIN is read from the dongle and used as the old one; it is never shown, and the copies
// made here are wiped once used.
#include "QorKivLight.h"

#include "PinOps.h"

#include <QByteArray>

#include <algorithm>
#include <string>
#include <string_view>

namespace {

constexpr int EntryReadFailed = 16;

// Overwrites a copy of a PIN before its memory is given back.
template <typename Text> class TWiped {
public:
    explicit TWiped(Text& text) : Value(text) {}
    ~TWiped() { std::fill(Value.begin(), Value.end(), '\0'); }
    TWiped(const TWiped&) = delete;
    TWiped& operator=(const TWiped&) = delete;

private:
    Text& Value;
};

} // namespace

void TQorKivFormLight::ConnectPinHandlers() {
    connect(ButtonReadPin, &QPushButton::clicked, this, [this] { ButtonReadPinClick(); });
    connect(ButtonChangePin, &QPushButton::clicked, this, [this] { ButtonChangePinClick(); });
    connect(ButtonRemovePin, &QPushButton::clicked, this, [this] { ButtonRemovePinClick(); });
}

void TQorKivFormLight::ButtonChangePinClick() {
    if (DongleClaimed()) return;
    TimerHold hold(*this);
    QByteArray typed = EditPin->text().toUtf8();
    TWiped wipeTyped(typed);
    // The edit keeps its text.
    ShowToolMessage(ChangePinFromDongle(
        *Dongle, std::string_view(typed.constData(), static_cast<std::size_t>(typed.size())),
        ToolRefresh()));
}

void TQorKivFormLight::ButtonRemovePinClick() {
    if (DongleClaimed()) return;
    TimerHold hold(*this);
    const TPanelMessage message = RemovePinFromDongle(*Dongle, ToolRefresh());
    if (!message.IsError) EditPin->clear();
    ShowToolMessage(message);
}

void TQorKivFormLight::ButtonReadPinClick() {
    if (DongleClaimed()) return;
    TimerHold hold(*this);
    std::string pin;
    TWiped wipePin(pin);
    if (Dongle->ReadPin(pin, TQorKiv::TargetDongle)) {
        std::string trimmed = TrimPin(pin);
        TWiped wipeTrimmed(trimmed);
        // The edit masks every character; its button is never shown.
        EditPin->setText(QString::fromStdString(trimmed));
    } else {
        EditPin->clear();
        ShowMessage(LoadText(EntryReadFailed), QMessageBox::Critical);
    }
}

void TQorKivFormLight::EditPinKeyPress(QChar& key) {
    FilterNameKey(key);
}
