// The two reprogramming panels: choosing a programming file and sending it to the dongle or to
// the remote unit, with a progress bar and the outcome in a message box. Ctrl+Shift+P shows and
// hides both panels.
#include "QorKivLight.h"

#include "ReprogrammingRun.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QKeySequence>
#include <QShortcut>

#include <algorithm>
#include <filesystem>

namespace {

constexpr int ProgressMaximum = 100;

} // namespace

void TQorKivFormLight::ConnectReprogrammingHandlers() {
    connect(ButtonSfogliaDongle, &QPushButton::clicked, this,
            [this] { ButtonSfogliaDongleClick(); });
    connect(ButtonProgramDongle, &QPushButton::clicked, this,
            [this] { ButtonProgramDongleClick(); });
    connect(ButtonSfogliaMcu, &QPushButton::clicked, this, [this] { ButtonSfogliaMcuClick(); });
    connect(ButtonProgramMcu, &QPushButton::clicked, this, [this] { ButtonProgramMcuClick(); });
    auto* toggle = new QShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_P), this);
    connect(toggle, &QShortcut::activated, this, [this] { ToggleProgramPanels(); });
}

void TQorKivFormLight::ToggleProgramPanels() {
    const bool show = GroupProgramDongle->isHidden();
    GroupProgramDongle->setVisible(show);
    GroupProgramMcu->setVisible(show);
}

void TQorKivFormLight::ButtonSfogliaDongleClick() {
    BrowseProgrammingFile(*EditFileNameDongle);
}

void TQorKivFormLight::ButtonSfogliaMcuClick() {
    BrowseProgrammingFile(*EditFileNameMcu);
}

void TQorKivFormLight::BrowseProgrammingFile(QLineEdit& edit) {
    // A dialog opened from inside a run's event processing would hold the run up.
    if (!DongleClaimable()) return;
    OpenDialog->setNameFilters(
        {LoadText(TText::FilterProgrammingFiles), LoadText(TText::FilterAllFiles)});
    OpenDialog->selectFile(QString());
    OpenDialog->setDirectory(QDir(QCoreApplication::applicationDirPath()).filePath("Firmware"));
    if (OpenDialog->exec() != QDialog::Accepted) return;
    const QStringList files = OpenDialog->selectedFiles();
    if (!files.isEmpty()) edit.setText(QFileInfo(files.first()).absoluteFilePath());
}

void TQorKivFormLight::ButtonProgramDongleClick() {
    RunProgramming(ProgramTarget::Dongle);
}

void TQorKivFormLight::ButtonProgramMcuClick() {
    RunProgramming(ProgramTarget::Remote);
}

QString TQorKivFormLight::ProgrammingQuestion(int targetType, const QString& fileName,
                                              int fileTarget) const {
    const bool dongleRun = targetType == ProgramTarget::Dongle;
    QString name;
    QString version = LoadText(TText::VersionUnknown);
    if (dongleRun && DongleOpen()) {
        name = QString::fromStdString(DeviceNameText(Dongle->Local.Name));
        version = QString::fromStdString(VersionText(Dongle->Local));
    } else if (!dongleRun && DongleOpen() && Dongle->RemoteConnected()) {
        const TRemoteDevice& remote = *Dongle->Current;
        name = QString::fromStdString(DeviceNameText(remote.Name));
        version = QString::fromStdString(VersionText(remote));
    }
    QString text = LoadText(dongleRun ? TText::ConfirmProgramLocal : TText::ConfirmProgramRemote);
    text += QStringLiteral("\n");
    if (!name.isEmpty())
        text += QStringLiteral("\n%1: %2").arg(LoadText(TText::CaptionDeviceName), name);
    text += QStringLiteral("\n%1: %2").arg(LoadText(TText::CaptionProgrammingFile), fileName);
    text += QStringLiteral("\n%1: %2").arg(LoadText(TText::CaptionVersion), version);
    // A file for the other target never gets this far: the run refuses it.
    text += QStringLiteral("\n\n") +
            LoadText(fileTarget == ProgramTarget::Dongle   ? TText::ProgramFileForDongle
                     : fileTarget == ProgramTarget::Remote ? TText::ProgramFileForRemote
                                                           : TText::ProgramFileNamesNoTarget);
    return text;
}

void TQorKivFormLight::RunProgramming(int targetType) {
    // Close requests are refused and other dongle work is turned away until the run ends.
    const TDongleClaim claim(*this, TRunState::Programming);
    if (!claim) return;
    repaint();

    const bool dongleRun = targetType == ProgramTarget::Dongle;
    const QString fileName = (dongleRun ? EditFileNameDongle : EditFileNameMcu)->text();
    const std::filesystem::path path = QFile::encodeName(fileName).toStdString();
    // A file the run would refuse is reported by the run itself, with nothing to ask about.
    const TFileCheck file = CheckReprogrammingFile(path, targetType, false);
    if (!file.Refusal && !AskYesNo(ProgrammingQuestion(targetType, fileName, file.FileTarget)))
        return;
    QProgressBar& bar = dongleRun ? *ProgressBarDongle : *ProgressBarMcu;

    TReprogrammingHooks hooks;
    hooks.Prepared = [this, dongleRun] {
        if (dongleRun) {
            EnableLocalControls(false);
            ClearLocalPanel();
        }
        EnableRemoteControls(false);
        ClearRemotePanel();
        repaint();
    };
    // The bar says the step in words; the window repaints and sees a signal meanwhile.
    hooks.Step = [this, &bar](const TReprogrammingStep& step) {
        QString words = LoadText(StepEntry(step.Kind));
        if (step.Kind == TStepKind::Record)
            words = words.arg(step.Record).arg(step.Records);
        else if (step.Port >= 0)
            words = words.arg(step.Port + 1);
        // The bar's value is the transfer's: before it the bar only carries the words.
        if (step.Kind < TStepKind::Record) bar.setValue(0);
        bar.setFormat(words);
        bar.setVisible(true);
        QCoreApplication::processEvents();
        repaint();
    };
    hooks.Transfer = [this, &bar](bool running) {
        if (running) bar.setValue(0);
        bar.setVisible(true);
        repaint();
    };
    hooks.Progress = [this](int percent) {
        QCoreApplication::postEvent(this, new TProgramProgressEvent(percent));
        // The run holds the event loop: deliver the report now.
        QCoreApplication::sendPostedEvents(this, ProgramProgressEventType);
    };
    hooks.Result = [this, &bar](const TMessage& message) {
        bar.hide();
        repaint();
        ShowMessage(message);
    };
    hooks.Refresh = ToolRefresh();
    // Only a signal ends a run early, and only while nothing has been sent. It reaches the window
    // through the event loop, so pending events are handled first.
    hooks.StopRequested = [this] {
        QCoreApplication::processEvents();
        return CloseWhenFree();
    };

    const TReprogrammingOutcome outcome =
        RunReprogramming(*Dongle, targetType, path, &ProgrammerStatus, hooks);
    bar.setFormat(QStringLiteral("%p%"));
    bar.hide();
    // A run stopped by a signal ends with the window; its message would hold the closing up.
    if (!outcome.Transferred && !outcome.Stopped) ShowMessage(outcome.Message);
}

void TQorKivFormLight::ProgressMessage(const TProgramProgressEvent& message) {
    const int position = std::clamp(message.Position, 0, ProgressMaximum);
    if (!ProgressBarDongle->isHidden()) ProgressBarDongle->setValue(position);
    if (!ProgressBarMcu->isHidden()) ProgressBarMcu->setValue(position);
    QCoreApplication::processEvents();
    repaint();
}
