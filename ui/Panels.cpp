// The local and remote device panels: key filters, panel routines and the handlers that change
// names, addresses, power and the pair's channel.
#include "QorKivLight.h"

#include "Ansi.h"

#include <QTimer>

namespace {

// Power index sent for each item of the power lists.
constexpr std::array<std::int32_t, 3> PowerIndexOfItem = {7, 14, 21};

int ItemOfPowerIndex(int index) {
    if (index <= 10) return 0;
    if (index <= 17) return 1;
    return 2;
}

const QString ClearedVersion = QStringLiteral("H0 - F0 - M0 - P0");

template <typename Device> QString VersionText(const Device& d) {
    return QStringLiteral("H%1 - F%2 - M%3 - P%4")
        .arg(d.VersionH)
        .arg(d.VersionF)
        .arg(d.VersionM)
        .arg(d.VersionP);
}

template <std::size_t N> QString NameText(const char (&field)[N]) {
    return QString::fromStdString(Utf8FromAnsiField(field, N));
}

// Decimal text, 1 when it is not a number; the low 16 bits are the address.
std::uint16_t AddressFromText(const QString& text) {
    bool ok = false;
    int value = text.toInt(&ok);
    if (!ok) value = 1;
    return static_cast<std::uint16_t>(static_cast<unsigned>(value) & 0xFFFFu);
}

// Shows an item, text included: a text typed over the list would otherwise stay.
void ShowItem(QComboBox* combo, int item) {
    if (item < 0 || item >= combo->count()) item = -1;
    combo->setCurrentIndex(item);
    combo->setEditText(item < 0 ? QString() : combo->itemText(item));
    if (QLineEdit* edit = combo->lineEdit()) edit->setCursorPosition(0);
}

bool IsCharIn(char16_t c, char16_t first, char16_t last) {
    return c >= first && c <= last;
}

} // namespace

bool TQorKivFormLight::FilterDigitKey(QChar& key) {
    const char16_t c = key.unicode();
    if (c == 13) return true;
    if (c == 8 || c == 27 || IsCharIn(c, u'0', u'9')) return false;
    key = QChar();
    return false;
}

bool TQorKivFormLight::FilterNameKey(QChar& key) {
    const char16_t c = key.unicode();
    if (c == 13) return true;
    if (c == 8 || c == 27 || c == u' ' || c == u'-' || c == u'_' || IsCharIn(c, u'0', u'9') ||
        IsCharIn(c, u'A', u'Z') || IsCharIn(c, u'a', u'z'))
        return false;
    key = QChar();
    return false;
}

void TQorKivFormLight::ClearLocalPanel() {
    LabVersionDongle->setText(ClearedVersion);
    LabelEnergy->setText(QStringLiteral("Energy (0)"));
    ProgressBarEnergy->setValue(0);
    EditNomeDongle->clear();
    EditIndirizzoDongle->clear();
    ShowItem(ComboPotenzaDongle, -1);
    EditPin->clear();
}

void TQorKivFormLight::EnableLocalControls(bool on) {
    for (QWidget* control : std::initializer_list<QWidget*>{
             LabVersionDongle, LabelEnergy, ProgressBarEnergy, EditNomeDongle, EditIndirizzoDongle,
             ComboPotenzaDongle, ButtonRemovePin, ButtonChangePin, ButtonReadPin, EditPin,
             ButtonScanEnergy, ListDevice, ButtonScan, EditStartCh, EditEndCh})
        control->setEnabled(on);
}

void TQorKivFormLight::RefreshLocalPanel() {
    if (!DongleOpen()) {
        EnableLocalControls(false);
        ClearLocalPanel();
        return;
    }
    if (Dongle->ReadLocalInfo()) {
        EnableLocalControls(true);
        const TLocalDevice& local = Dongle->Local;
        LabVersionDongle->setText(VersionText(local));
        EditNomeDongle->setText(NameText(local.Name));
        EditIndirizzoDongle->setText(QString::number(local.Address));
        ShowItem(ComboPotenzaDongle, ItemOfPowerIndex(local.PowerIndex));
        return;
    }
    ShowMessage(LoadText(5) + QString::number(static_cast<std::int32_t>(DongleStatus)) +
                    QStringLiteral("."),
                QMessageBox::Critical);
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
    if (DongleOpen() && Dongle->Current != nullptr && Dongle->Current->Connected == 1 &&
        Dongle->ReadRemoteInfo()) {
        EnableRemoteControls(true);
        // Re-read after the exchange: the record is the one the dongle object holds now.
        const TRemoteDevice& remote = *Dongle->Current;
        LabVersionMcu->setText(VersionText(remote));
        EditNomeMcu->setText(NameText(remote.Name));
        EditIndirizzoMcu->setText(QString::number(remote.Address));
        ShowItem(ComboPotenzaMcu, ItemOfPowerIndex(remote.PowerIndex));
        ShowItem(ComboCanale, static_cast<int>(remote.Channel));
        return;
    }
    EnableRemoteControls(false);
    ClearRemotePanel();
}

void TQorKivFormLight::ConnectPanelHandlers() {
    connect(ComboPotenzaDongle, &QComboBox::activated, this,
            &TQorKivFormLight::ComboPotenzaDongleChange);
    connect(ComboPotenzaMcu, &QComboBox::activated, this, &TQorKivFormLight::ComboPotenzaMcuChange);
    connect(ComboCanale, &QComboBox::activated, this, &TQorKivFormLight::ComboCanaleChange);
}

void TQorKivFormLight::DongleExit() {
    if (DongleClaimed()) return;
    const TimerHold hold(*this);
    RefreshLocalPanel();
}

void TQorKivFormLight::McuExit() {
    if (DongleClaimed()) return;
    const TimerHold hold(*this);
    RefreshRemotePanel();
}

void TQorKivFormLight::EditNomeDongleKeyPress(QChar& key) {
    if (!FilterNameKey(key)) return;
    if (DongleClaimed()) return;
    const TimerHold hold(*this);
    if (Dongle->SetDeviceName(EditNomeDongle->text().toStdString(), TQorKiv::TargetDongle))
        Dongle->SaveLocalSettings();
    else
        ShowMessage(LoadText(6), QMessageBox::Critical);
    RefreshLocalPanel();
}

void TQorKivFormLight::EditIndirizzoDongleKeyPress(QChar& key) {
    if (!FilterDigitKey(key)) return;
    if (DongleClaimed()) return;
    const TimerHold hold(*this);
    if (Dongle->SetLocalAddress(AddressFromText(EditIndirizzoDongle->text()))) {
        if (Dongle->Current != nullptr && Dongle->Current->Connected == 1) {
            if (Dongle->ConnectRemote(false)) {
                Dongle->SaveLocalSettings();
                Dongle->SaveRemoteSettings();
            } else {
                ShowMessage(LoadText(7), QMessageBox::Critical);
            }
        }
    } else {
        ShowMessage(LoadText(8), QMessageBox::Critical);
    }
    RefreshLocalPanel();
    RefreshRemotePanel();
}

void TQorKivFormLight::ComboPotenzaDongleChange() {
    const int item = ComboPotenzaDongle->currentIndex();
    if (item < 0) return;
    if (DongleClaimed()) return;
    const TimerHold hold(*this);
    if (Dongle->SetPower(PowerIndexOfItem[static_cast<std::size_t>(item)], TQorKiv::TargetDongle))
        Dongle->SaveLocalSettings();
    else
        ShowMessage(LoadText(9), QMessageBox::Critical);
    RefreshLocalPanel();
}

void TQorKivFormLight::EditNomeMcuKeyPress(QChar& key) {
    if (!FilterNameKey(key)) return;
    if (DongleClaimed()) return;
    const TimerHold hold(*this);
    if (Dongle->SetDeviceName(EditNomeMcu->text().toStdString(), TQorKiv::TargetRemote))
        Dongle->SaveRemoteSettings();
    else
        ShowMessage(LoadText(11), QMessageBox::Critical);
    RefreshRemotePanel();
}

void TQorKivFormLight::EditIndirizzoMcuKeyPress(QChar& key) {
    if (!FilterDigitKey(key)) return;
    if (DongleClaimed()) return;
    const TimerHold hold(*this);
    // Saves and rebinds by itself.
    if (!Dongle->SetRemoteAddress(AddressFromText(EditIndirizzoMcu->text())))
        ShowMessage(LoadText(12), QMessageBox::Critical);
    RefreshLocalPanel();
    RefreshRemotePanel();
}

void TQorKivFormLight::ComboPotenzaMcuChange() {
    const int item = ComboPotenzaMcu->currentIndex();
    if (item < 0) return;
    if (DongleClaimed()) return;
    const TimerHold hold(*this);
    if (Dongle->SetPower(PowerIndexOfItem[static_cast<std::size_t>(item)], TQorKiv::TargetRemote))
        Dongle->SaveRemoteSettings();
    else
        ShowMessage(LoadText(13), QMessageBox::Critical);
    RefreshRemotePanel();
}

void TQorKivFormLight::ComboCanaleChange() {
    const int item = ComboCanale->currentIndex();
    if (item < 0) return;
    if (DongleClaimed()) return;
    const TimerHold hold(*this);
    if (!Dongle->ChangePairChannel(item)) ShowMessage(LoadText(14), QMessageBox::Critical);
    RefreshLocalPanel();
    RefreshRemotePanel();
}
