// Captions and messages in the window's current language.
#include "QorKivLight.h"

#include "Texts.h"

namespace {

void SetPageCaption(QTabWidget* tabs, QWidget* page, const QString& text) {
    tabs->setTabText(tabs->indexOf(page), text);
}

} // namespace

QString TQorKivFormLight::LoadText(int entry) const {
    return ::LoadText(entry, Language);
}

void TQorKivFormLight::ApplyLanguage() {
    SetPageCaption(PageControl, TabDevices, LoadText(49));
    SetPageCaption(PageDongle, TabSettingsDongle, LoadText(50));
    GroupPropertyDongle->setTitle(LoadText(53));
    LabelVersionDongle->setText(LoadText(52));
    LabelNomeDongle->setText(LoadText(54));
    LabelIndirizzoDongle->setText(LoadText(55));
    LabelPotenzaDongle->setText(LoadText(56));
    GroupProgramDongle->setTitle(LoadText(57));
    LabelFileDongle->setText(LoadText(58));
    ButtonProgramDongle->setText(LoadText(59));
    ButtonSfogliaDongle->setText(LoadText(60));
    SetPageCaption(PageRemote, TabSettingsMcu, LoadText(51));
    GroupPropertyMcu->setTitle(LoadText(53));
    LabelVersionMcu->setText(LoadText(52));
    LabelNomeMcu->setText(LoadText(54));
    LabelIndirizzoMcu->setText(LoadText(55));
    LabelPotenzaMcu->setText(LoadText(56));
    GroupProgramMcu->setTitle(LoadText(57));
    LabelFileMcu->setText(LoadText(58));
    ButtonProgramMcu->setText(LoadText(59));
    ButtonSfogliaMcu->setText(LoadText(60));
    SetPageCaption(PagePin, TabPin, LoadText(62));
    ButtonRemovePin->setText(LoadText(63));
    ButtonChangePin->setText(LoadText(64));

    ButtonReadPin->setText(LoadText(65));
    SetPageCaption(PageLink, TabLink, LoadText(66));
    LabelCanale->setText(LoadText(67));
    SetPageCaption(PageControl, TabScansione, LoadText(69));
    GroupDevice->setTitle(LoadText(70));
    QTreeWidgetItem* header = ListDevice->headerItem();
    for (int column = 0; column < 4; ++column)
        header->setText(column, LoadText(71 + column));
    ButtonConnectMcu->setText(LoadText(75));
    ButtonDisconnectMcu->setText(LoadText(76));
    GroupScan->setTitle(LoadText(78));
    ButtonScan->setText(LoadText(79));
    LabelStartCh->setText(LoadText(80));
    LabelEndCh->setText(LoadText(81));
    LabelCanali->setText(LoadText(82));
    LabelScan->setText(LoadText(83));
    ButtonAbort->setText(LoadText(84));
    SetPageCaption(PageControl, TabTest, LoadText(85));
    ButtonScanEnergy->setText(LoadText(86));
    ButtonStopEnergy->setText(LoadText(87));
}

void TQorKivFormLight::ImageLanguageClick(QObject* sender) {
    // The tag is taken as it stands: a number outside 0..5 only gives empty captions.
    Language = sender->property("tag").toInt();
    ApplyLanguage();
}
