// What the window says about itself: the hints for its hidden tools, and Qt's own texts (the
// buttons of a question, the file dialog) in the language of the flags.
#include "WindowFixture.h"

#include "CommandCodes.h"
#include "WaterfallView.h"

#include <QDialogButtonBox>
#include <QFileDialog>
#include <QHelpEvent>
#include <QToolTip>
#include <QtCharts/QChart>

namespace {

using qortest::RunningWindow;

using WindowHints = RunningWindow;

void ClickFlag(QLabel* flag) {
    QTest::mouseClick(flag, Qt::LeftButton);
}

// The tip the chart shows where the mouse rests on it.
QString ChartTipShown(TQorKivFormLight& window) {
    window.PageControl->setCurrentWidget(window.TabTest);
    QWidget* viewport = window.ChartScan->viewport();
    const QPoint middle = viewport->rect().center();
    QHelpEvent rest(QEvent::ToolTip, middle, viewport->mapToGlobal(middle));
    QApplication::sendEvent(viewport, &rest);
    return QToolTip::text();
}

TEST_F(WindowHints, TheChartAndTheDeviceTabNameTheirHiddenTools) {
    for (QLabel* flag : {Window->ImageIta, Window->ImageEng, Window->ImageRus}) {
        ClickFlag(flag);
        SCOPED_TRACE(Window->Language);
        const QString chart = Text(static_cast<int>(TText::HintChartMenu));
        EXPECT_EQ(ChartTipShown(*Window), chart);
        EXPECT_EQ(Window->Waterfall->toolTip(), chart);
        EXPECT_EQ(Window->ChartScan->statusTip(), chart);

        const QString shortcuts = Text(static_cast<int>(TText::HintProgramShortcuts)) + ' ' +
                                  Text(static_cast<int>(TText::HintProfileTools));
        for (const char* key : {"+P", "+S", "+A"})
            EXPECT_TRUE(shortcuts.contains(QString("Ctrl+Shift") + key) ||
                        shortcuts.contains(QString("Ctrl+Maiusc") + key))
                << shortcuts.toStdString();
        const int tab = Window->PageControl->indexOf(Window->TabDevices);
        EXPECT_EQ(Window->PageControl->tabToolTip(tab), shortcuts);
        EXPECT_EQ(Window->TabDevices->statusTip(), shortcuts);
    }
    // The captions of the table are the table's.
    EXPECT_EQ(Window->PageControl->tabText(Window->PageControl->indexOf(Window->TabTest)),
              Text(static_cast<int>(TText::CaptionTabSpectrum)));
}

// The question before a PIN is removed, asked in a real box: its buttons in the language of the
// flags, from the start in Italian. No keeps the PIN.
TEST_F(WindowHints, TheQuestionsButtonsSpeakTheChosenLanguage) {
    ASSERT_TRUE(World->setPin(qorsim::DongleId, "7777"));
    Window->QuestionHook = nullptr;
    const struct {
        QLabel* Flag;
        const char* Yes;
        const char* No;
    } cases[] = {
        {nullptr, "&S\u00EC", "&No"}, // as the window starts
        {Window->ImageGer, "&Ja", "&Nein"},
        {Window->ImageFra, "&Oui", "&Non"},
        {Window->ImageEng, "&Yes", "&No"},
    };
    for (const auto& c : cases) {
        if (c.Flag != nullptr) ClickFlag(c.Flag);
        SCOPED_TRACE(Window->Language);
        QString yes;
        QString no;
        QTimer::singleShot(0, Window.get(), [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            ASSERT_NE(box, nullptr);
            yes = box->button(QMessageBox::Yes)->text();
            no = box->button(QMessageBox::No)->text();
            box->button(QMessageBox::No)->click();
        });
        Click(Window->ButtonRemovePin);
        EXPECT_EQ(yes, QString::fromUtf8(c.Yes));
        EXPECT_EQ(no, QString::fromUtf8(c.No));
    }
    EXPECT_EQ(World->dongle().live.pin, "7777");
    EXPECT_EQ(CommandCount(KivCommand::WritePin), 0);
}

// The file dialog of Browse follows the flags too.
TEST_F(WindowHints, TheFileDialogSpeaksTheChosenLanguage) {
    Window->ToggleProgramPanels();
    const struct {
        QLabel* Flag;
        const char* Cancel;
    } cases[] = {
        {Window->ImageGer, "Abbrechen"},
        {Window->ImageSpa, "Cancelar"},
        {Window->ImageEng, "Cancel"},
    };
    for (const auto& c : cases) {
        ClickFlag(c.Flag);
        SCOPED_TRACE(Window->Language);
        QStringList buttons;
        QTimer::singleShot(0, Window.get(), [&] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            ASSERT_NE(dialog, nullptr);
            if (auto* box = dialog->findChild<QDialogButtonBox*>())
                for (QAbstractButton* button : box->buttons())
                    buttons << button->text();
            dialog->reject();
        });
        Click(Window->ButtonSfogliaDongle);
        EXPECT_TRUE(buttons.contains(QString::fromUtf8(c.Cancel)))
            << buttons.join(", ").toStdString();
    }
}

} // namespace
