// The PIN panel: changes or removes the PIN that the dongle and its remote device share. The
// current PIN is read from the dongle and used as the old one; it is never shown, and the copies
// made here are wiped once used.
#include "QorKivLight.h"

#include <cstring>
#include <string>

namespace {

constexpr int EntryReadFailed = 16;
constexpr int EntryChangeReadFailed = 17;
constexpr int EntryChangeFailed = 18;
constexpr int EntryChangedBoth = 19;
constexpr int EntryChangedLocal = 20;
constexpr int EntryRemoveReadFailed = 21;
constexpr int EntryRemoveFailed = 22;
constexpr int EntryRemovedBoth = 23;
constexpr int EntryRemovedLocal = 24;

// A PIN held only as long as a handler needs it.
class TPin {
public:
    TPin() = default;
    explicit TPin(std::string text) : Text(std::move(text)) {}
    ~TPin() { Wipe(); }
    TPin(const TPin&) = delete;
    TPin& operator=(const TPin&) = delete;

    std::string& Value() { return Text; }
    const std::string& Value() const { return Text; }

    // Leading and trailing blanks and control characters go; four blanks is no PIN at all.
    void Trim() {
        std::size_t begin = 0;
        std::size_t end = Text.size();
        while (begin < end && static_cast<unsigned char>(Text[begin]) <= ' ')
            ++begin;
        while (end > begin && static_cast<unsigned char>(Text[end - 1]) <= ' ')
            --end;
        std::string trimmed = Text.substr(begin, end - begin);
        Wipe();
        Text = std::move(trimmed);
    }

private:
    void Wipe() {
        if (!Text.empty()) explicit_bzero(Text.data(), Text.size());
        Text.clear();
    }

    std::string Text;
};

// The result code follows the text, then a full stop.
QString WithCode(const QString& text, int code) {
    return text + QString::number(code) + '.';
}

} // namespace

void TQorKivFormLight::ConnectPinHandlers() {
    connect(ButtonReadPin, &QPushButton::clicked, this, [this] { ButtonReadPinClick(); });
    connect(ButtonChangePin, &QPushButton::clicked, this, [this] { ButtonChangePinClick(); });
    connect(ButtonRemovePin, &QPushButton::clicked, this, [this] { ButtonRemovePinClick(); });
}

bool TQorKivFormLight::CurrentConnected() const {
    return Dongle && Dongle->Current != nullptr && Dongle->Current->Connected != 0;
}

void TQorKivFormLight::ButtonChangePinClick() {
    if (DongleClaimed()) return;
    TimerHold hold(*this);
    TPin old;
    if (!Dongle->ReadPin(old.Value(), TQorKiv::TargetDongle)) {
        ShowMessage(LoadText(EntryChangeReadFailed), QMessageBox::Critical);
        return;
    }
    old.Trim();
    TPin typed(EditPin->text().toStdString());
    typed.Trim();
    const std::int32_t code = Dongle->ChangePin(old.Value(), typed.Value());
    if (code != 0) {
        ShowMessage(WithCode(LoadText(EntryChangeFailed), code), QMessageBox::Critical);
    } else if (CurrentConnected()) {
        ShowMessage(LoadText(EntryChangedBoth), QMessageBox::Information);
        RefreshRemotePanel();
    } else {
        ShowMessage(LoadText(EntryChangedLocal), QMessageBox::Information);
    }
}

void TQorKivFormLight::ButtonRemovePinClick() {
    if (DongleClaimed()) return;
    TimerHold hold(*this);
    TPin old;
    if (!Dongle->ReadPin(old.Value(), TQorKiv::TargetDongle)) {
        ShowMessage(LoadText(EntryRemoveReadFailed), QMessageBox::Critical);
        return;
    }
    old.Trim();
    const std::int32_t code = Dongle->RemovePin(old.Value());
    if (code != 0) {
        ShowMessage(WithCode(LoadText(EntryRemoveFailed), code), QMessageBox::Critical);
        return;
    }
    EditPin->clear();
    if (CurrentConnected()) {
        ShowMessage(LoadText(EntryRemovedBoth), QMessageBox::Information);
        RefreshRemotePanel();
    } else {
        ShowMessage(LoadText(EntryRemovedLocal), QMessageBox::Information);
    }
}

void TQorKivFormLight::ButtonReadPinClick() {
    if (DongleClaimed()) return;
    TimerHold hold(*this);
    TPin pin;
    if (Dongle->ReadPin(pin.Value(), TQorKiv::TargetDongle)) {
        pin.Trim();
        // The edit masks every character; its button is never shown.
        EditPin->setText(QString::fromStdString(pin.Value()));
    } else {
        EditPin->clear();
        ShowMessage(LoadText(EntryReadFailed), QMessageBox::Critical);
    }
}

void TQorKivFormLight::EditPinKeyPress(QChar& key) {
    FilterNameKey(key);
}
