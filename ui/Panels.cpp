// The local and remote device panels: key filters, panel routines and the handlers that change
// names, addresses, power and the pair's channel.
#include "QorKivLight.h"

#include "PanelOps.h"

#include <QTimer>
#include <QValidator>

#include <limits>
#include <optional>

namespace {

// Shown in the version label whenever a panel has no device read into it.
const QString ClearedVersion = QStringLiteral("H0 - F0 - M0 - P0");

// The device keeps its name in a fixed array of DeviceNameField chars; DeviceNameText turns it
// into a string before it becomes a QString.
QString NameText(const char (&field)[DeviceNameField]) {
    return QString::fromStdString(DeviceNameText(field));
}

// The address typed, never cut to 16 bits: a number too long to read stays out of range. None
// for an empty edit.
std::optional<std::int64_t> TypedAddress(const QString& text) {
    if (text.isEmpty()) return std::nullopt;
    bool ok = false;
    const qlonglong value = text.toLongLong(&ok);
    // A number too long for a 64-bit integer, such as twenty nines, fails toLongLong and is passed
    // on as the largest int64 value instead of 0.
    return ok ? value : std::numeric_limits<std::int64_t>::max();
}

// Shows a device's text. The device may hold characters the edit's filter refuses; shown through
// the filter they would mark the edit's text invalid, and Qt then lets the next change through
// unjudged.
void ShowDeviceText(QLineEdit* edit, const QString& text) {
    // The edit's own filter is saved, removed for the setText and then put back, so typing after
    // this is still filtered.
    const QValidator* filter = edit->validator();
    edit->setValidator(nullptr);
    edit->setText(text);
    edit->setValidator(filter);
}

// Shows an item, text included: a text typed over the list would otherwise stay.
void ShowItem(QComboBox* combo, int item) {
    // An index outside the list, such as a power index or channel the list does not hold, clears
    // the combo: no item and empty text.
    if (item < 0 || item >= combo->count()) item = -1;
    combo->setCurrentIndex(item);
    combo->setEditText(item < 0 ? QString() : combo->itemText(item));
    // Puts the cursor at the start so the beginning of the text is in view.
    if (QLineEdit* edit = combo->lineEdit()) edit->setCursorPosition(0);
}

// Maps the device's power index to the combo position. The change handlers cast the chosen
// position back to TPowerChoice, so the combo's items must stay in TPowerChoice order.
int PowerItem(std::uint8_t powerIndex) {
    return static_cast<int>(PowerChoiceOfIndex(powerIndex));
}

bool IsDigit(char16_t c) {
    return c >= u'0' && c <= u'9';
}

} // namespace

// Returns true only for Enter (13), which tells the caller to send the edit's text. Backspace,
// Escape and digits pass through unchanged. Any other key is replaced by a null character, so 'a'
// reaches the edit as nothing and the call returns false.
bool TQorKivFormLight::FilterDigitKey(QChar& key) {
    const char16_t c = key.unicode();
    if (c == 13) return true;
    if (c == 8 || c == 27 || IsDigit(c)) return false;
    key = QChar();
    return false;
}

// Works like FilterDigitKey, but the keys let through are the ones IsNameCharacter accepts instead
// of digits.
bool TQorKivFormLight::FilterNameKey(QChar& key) {
    const char16_t c = key.unicode();
    if (c == 13) return true;
    if (c == 8 || c == 27 || IsNameCharacter(c)) return false;
    key = QChar();
    return false;
}

// Also resets the energy bar and empties the PIN edit, not only the device fields.
void TQorKivFormLight::ClearLocalPanel() {
    LabVersionDongle->setText(ClearedVersion);
    LabelEnergy->setText(QStringLiteral("Energy (0)"));
    ProgressBarEnergy->setValue(0);
    EditNomeDongle->clear();
    EditIndirizzoDongle->clear();
    ShowItem(ComboPotenzaDongle, -1);
    EditPin->clear();
}

// Covers the scan, list and PIN controls as well, since each of them needs an open dongle.
void TQorKivFormLight::EnableLocalControls(bool on) {
    for (QWidget* control : std::initializer_list<QWidget*>{
             LabVersionDongle, LabelEnergy, ProgressBarEnergy, EditNomeDongle, EditIndirizzoDongle,
             ComboPotenzaDongle, ButtonRemovePin, ButtonChangePin, ButtonReadPin, EditPin,
             ButtonScanEnergy, ListDevice, ButtonScan, EditStartCh, EditEndCh})
        control->setEnabled(on);
}

// Has three outcomes. A closed dongle disables and clears the panel with no message. A successful
// read fills the panel. A failed read shows the failure, then disables and clears the panel.
void TQorKivFormLight::RefreshLocalPanel() {
    if (!DongleOpen()) {
        EnableLocalControls(false);
        ClearLocalPanel();
        return;
    }
    if (Dongle->ReadLocalInfo()) {
        EnableLocalControls(true);
        const TLocalDevice& local = Dongle->Local;
        LabVersionDongle->setText(QString::fromStdString(VersionText(local)));
        ShowDeviceText(EditNomeDongle, NameText(local.Name));
        EditIndirizzoDongle->setText(QString::number(local.Address));
        ShowItem(ComboPotenzaDongle, PowerItem(local.PowerIndex));
        return;
    }
    ShowMessage(LocalReadFailure(DongleStatus));
    EnableLocalControls(false);
    ClearLocalPanel();
}

void TQorKivFormLight::ClearRemotePanel() {
    LabVersionMcu->setText(ClearedVersion);
    EditNomeMcu->clear();
    EditIndirizzoMcu->clear();
    ShowItem(ComboPotenzaMcu, -1);
    ShowItem(ComboCanale, -1);
}

void TQorKivFormLight::EnableRemoteControls(bool on) {
    for (QWidget* control :
         std::initializer_list<QWidget*>{LabVersionMcu, EditNomeMcu, EditIndirizzoMcu,
                                         ComboPotenzaMcu, ComboCanale, ProgressBarLink, LabelLink})
        control->setEnabled(on);
}

void TQorKivFormLight::RefreshRemotePanel() {
    // ReadRemotePanel runs only when the dongle is open; otherwise the panel is disabled and
    // cleared.
    if (DongleOpen() && ReadRemotePanel(*Dongle)) {
        EnableRemoteControls(true);
        // Re-read after the exchange: the record is the one the dongle object holds now.
        const TRemoteDevice& remote = *Dongle->Current;
        LabVersionMcu->setText(QString::fromStdString(VersionText(remote)));
        ShowDeviceText(EditNomeMcu, NameText(remote.Name));
        EditIndirizzoMcu->setText(QString::number(remote.Address));
        ShowItem(ComboPotenzaMcu, PowerItem(remote.PowerIndex));
        // The channel list starts at ChannelFirst, so channel ChannelFirst+3 shows item 3. A
        // channel below ChannelFirst gives a negative item, which ShowItem clears.
        ShowItem(ComboCanale, static_cast<int>(remote.Channel) - ChannelFirst);
        return;
    }
    EnableRemoteControls(false);
    ClearRemotePanel();
}

// activated is emitted only when the user picks an item, not by setCurrentIndex, so the ShowItem
// calls in the refresh routines send no change to the device.
void TQorKivFormLight::ConnectPanelHandlers() {
    connect(ComboPotenzaDongle, &QComboBox::activated, this,
            &TQorKivFormLight::ComboPotenzaDongleChange);
    connect(ComboPotenzaMcu, &QComboBox::activated, this, &TQorKivFormLight::ComboPotenzaMcuChange);
    connect(ComboCanale, &QComboBox::activated, this, &TQorKivFormLight::ComboCanaleChange);
}

// Reads the panel again under a claim; if another run holds the dongle, nothing is read.
void TQorKivFormLight::DongleExit() {
    const TDongleClaim claim(*this, TRunState::Handling);
    if (!claim) return;
    RefreshLocalPanel();
}

void TQorKivFormLight::McuExit() {
    const TDongleClaim claim(*this, TRunState::Handling);
    if (!claim) return;
    RefreshRemotePanel();
}

// The change sequences are shared with the command line; the window shows their message first
// and then reads the panels again, each panel as its handler needs.

void TQorKivFormLight::EditNomeDongleKeyPress(QChar& key) {
    // Only Enter gets past here; every other key is filtered and sends nothing.
    if (!FilterNameKey(key)) return;
    const TDongleClaim claim(*this, TRunState::Handling);
    if (!claim) return;
    ShowMessage(ChangeName(*Dongle, TQorKiv::TargetDongle, EditNomeDongle->text().toStdString(), {})
                    .Message);
    RefreshLocalPanel();
}

void TQorKivFormLight::EditIndirizzoDongleKeyPress(QChar& key) {
    if (!FilterDigitKey(key)) return;
    const TDongleClaim claim(*this, TRunState::Handling);
    if (!claim) return;
    const auto address = TypedAddress(EditIndirizzoDongle->text());
    if (!address) {
        // Nothing typed: nothing to send, the device's address is shown again.
        if (DongleOpen()) EditIndirizzoDongle->setText(QString::number(Dongle->Local.Address));
        return;
    }
    ShowMessage(ChangeAddress(*Dongle, TQorKiv::TargetDongle, *address, {}).Message);
    RefreshLocalPanel();
    RefreshRemotePanel();
}

void TQorKivFormLight::ComboPotenzaDongleChange() {
    const int item = ComboPotenzaDongle->currentIndex();
    // An index of -1 means no item is chosen, for example after a clear, so nothing is sent.
    if (item < 0) return;
    const TDongleClaim claim(*this, TRunState::Handling);
    if (!claim) return;
    ShowMessage(
        ChangePower(*Dongle, TQorKiv::TargetDongle, static_cast<TPowerChoice>(item), {}).Message);
    RefreshLocalPanel();
}

void TQorKivFormLight::EditNomeMcuKeyPress(QChar& key) {
    if (!FilterNameKey(key)) return;
    const TDongleClaim claim(*this, TRunState::Handling);
    if (!claim) return;
    ShowMessage(
        ChangeName(*Dongle, TQorKiv::TargetRemote, EditNomeMcu->text().toStdString(), {}).Message);
    RefreshRemotePanel();
}

void TQorKivFormLight::EditIndirizzoMcuKeyPress(QChar& key) {
    if (!FilterDigitKey(key)) return;
    const TDongleClaim claim(*this, TRunState::Handling);
    if (!claim) return;
    const auto address = TypedAddress(EditIndirizzoMcu->text());
    if (!address) {
        // Current is dereferenced, so the address is refilled only while a remote device is
        // connected.
        if (DongleOpen() && Dongle->RemoteConnected())
            EditIndirizzoMcu->setText(QString::number(Dongle->Current->Address));
        return;
    }
    ShowMessage(ChangeAddress(*Dongle, TQorKiv::TargetRemote, *address, {}).Message);
    RefreshLocalPanel();
    RefreshRemotePanel();
}

void TQorKivFormLight::ComboPotenzaMcuChange() {
    const int item = ComboPotenzaMcu->currentIndex();
    if (item < 0) return;
    const TDongleClaim claim(*this, TRunState::Handling);
    if (!claim) return;
    ShowMessage(
        ChangePower(*Dongle, TQorKiv::TargetRemote, static_cast<TPowerChoice>(item), {}).Message);
    RefreshRemotePanel();
}

void TQorKivFormLight::ComboCanaleChange() {
    const int item = ComboCanale->currentIndex();
    if (item < 0) return;
    const TDongleClaim claim(*this, TRunState::Handling);
    if (!claim) return;
    // The reverse of the mapping used in RefreshRemotePanel: item 3 sends channel ChannelFirst+3.
    ShowMessage(ChangeChannel(*Dongle, ChannelFirst + item, {}).Message);
    RefreshLocalPanel();
    RefreshRemotePanel();
}
