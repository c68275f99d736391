// Captions and messages in the window's current language.
#include "QorKivLight.h"

#include "QtTranslations.h"
#include "Texts.h"
#include "WaterfallView.h"

#include <QtCharts/QChart>

namespace {

// Finds the tab by the page it holds rather than by a fixed position, so each caption lands on its
// own page whatever order the tabs are in.
void SetPageCaption(QTabWidget* tabs, QWidget* page, const QString& text) {
    tabs->setTabText(tabs->indexOf(page), text);
}

} // namespace

// Reads Language at every call, so once ImageLanguageClick has changed it, every later text comes
// in the new language.
QString TQorKivFormLight::LoadText(TText entry) const {
    return ::LoadText(entry, Language);
}

// Rewrites every caption from the current Language. The pages are spread over several tab widgets
// (PageControl, PageDongle, PageRemote, PagePin, PageLink), and each caption is set on the widget
// that holds that page.
void TQorKivFormLight::ApplyLanguage() {
    SetPageCaption(PageControl, TabDevices, LoadText(TText::CaptionTabDevices));
    SetPageCaption(PageDongle, TabSettingsDongle, LoadText(TText::CaptionLocalDevice));
    GroupPropertyDongle->setTitle(LoadText(TText::CaptionProperties));
    LabelVersionDongle->setText(LoadText(TText::CaptionVersion));
    LabelNomeDongle->setText(LoadText(TText::CaptionDeviceName));
    LabelIndirizzoDongle->setText(LoadText(TText::CaptionAddress));
    LabelPotenzaDongle->setText(LoadText(TText::CaptionPower));
    GroupProgramDongle->setTitle(LoadText(TText::CaptionReprogramming));
    LabelFileDongle->setText(LoadText(TText::CaptionProgrammingFile));
    ButtonProgramDongle->setText(LoadText(TText::CaptionProgram));
    ButtonSfogliaDongle->setText(LoadText(TText::CaptionBrowse));
    SetPageCaption(PageRemote, TabSettingsMcu, LoadText(TText::CaptionRemoteDevice));
    GroupPropertyMcu->setTitle(LoadText(TText::CaptionProperties));
    LabelVersionMcu->setText(LoadText(TText::CaptionVersion));
    LabelNomeMcu->setText(LoadText(TText::CaptionDeviceName));
    LabelIndirizzoMcu->setText(LoadText(TText::CaptionAddress));
    LabelPotenzaMcu->setText(LoadText(TText::CaptionPower));
    GroupProgramMcu->setTitle(LoadText(TText::CaptionReprogramming));
    LabelFileMcu->setText(LoadText(TText::CaptionProgrammingFile));
    ButtonProgramMcu->setText(LoadText(TText::CaptionProgram));
    ButtonSfogliaMcu->setText(LoadText(TText::CaptionBrowse));
    SetPageCaption(PagePin, TabPin, LoadText(TText::CaptionTabPin));
    ButtonRemovePin->setText(LoadText(TText::CaptionRemovePin));
    ButtonChangePin->setText(LoadText(TText::CaptionChangePin));

    ButtonReadPin->setText(LoadText(TText::CaptionReadPin));
    SetPageCaption(PageLink, TabLink, LoadText(TText::CaptionTabLink));
    LabelCanale->setText(LoadText(TText::CaptionChannel));
    SetPageCaption(PageControl, TabScansione, LoadText(TText::CaptionTabNetwork));
    GroupDevice->setTitle(LoadText(TText::CaptionDeviceList));
    QTreeWidgetItem* header = ListDevice->headerItem();
    // The order here is the header's column order: name, address, channel, connection. It matches
    // the columns RefreshDeviceList fills, and the loop's bound of 4 must stay equal to this
    // array's size.
    const TText columns[] = {TText::CaptionColumnName, TText::CaptionColumnAddress,
                             TText::CaptionColumnChannel, TText::CaptionColumnConnection};
    for (int column = 0; column < 4; ++column)
        header->setText(column, LoadText(columns[column]));
    ButtonConnectMcu->setText(LoadText(TText::CaptionConnect));
    ButtonDisconnectMcu->setText(LoadText(TText::CaptionDisconnect));
    GroupScan->setTitle(LoadText(TText::CaptionScanGroup));
    ButtonScan->setText(LoadText(TText::CaptionScan));
    LabelStartCh->setText(LoadText(TText::CaptionFirstChannel));
    LabelEndCh->setText(LoadText(TText::CaptionLastChannel));
    LabelCanali->setText(LoadText(TText::CaptionScanChannel));
    LabelScan->setText(LoadText(TText::CaptionScanProgress));
    ButtonAbort->setText(LoadText(TText::CaptionAbort));
    SetPageCaption(PageControl, TabTest, LoadText(TText::CaptionTabSpectrum));
    ButtonScanEnergy->setText(LoadText(TText::CaptionScanEnergy));
    ButtonStopEnergy->setText(LoadText(TText::CaptionStopEnergy));

    // Hints for the tools nothing else in the window shows: the chart's menu (the chart is a
    // scene item, whose own tip is the one its view shows) and the two shortcuts.
    const QString chartHint = LoadText(TText::HintChartMenu);
    // The chart inside the view can be null; then only the view widgets below get the hint.
    if (QChart* chart = ChartScan->chart()) chart->setToolTip(chartHint);
    // Each widget gets the hint both as a tooltip and as a status-bar tip. A widget that is null
    // is skipped.
    for (QWidget* chart : std::initializer_list<QWidget*>{ChartScan, Waterfall}) {
        if (chart == nullptr) continue;
        chart->setToolTip(chartHint);
        chart->setStatusTip(chartHint);
    }
    // The two hints are joined by a single space into one text, which serves as both the tab's
    // tooltip and the page's status tip.
    const QString shortcuts = LoadText(TText::HintProgramShortcuts) + QLatin1Char(' ') +
                              LoadText(TText::HintProfileTools);
    PageControl->setTabToolTip(PageControl->indexOf(TabDevices), shortcuts);
    TabDevices->setStatusTip(shortcuts);
    // Qt's own texts: the buttons of the questions, the file dialogs.
    UseQtTranslations(Language);
    // Called last, so the dongle status is shown again after all the captions have changed.
    ShowDongleStatus();
}

void TQorKivFormLight::ImageLanguageClick(QObject* sender) {
    // The tag is taken as it stands: a number outside 0..5 only gives empty captions.
    Language = sender->property("tag").toInt();
    // Language is set before this call because every LoadText inside ApplyLanguage reads it.
    ApplyLanguage();
}
