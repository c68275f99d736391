// "Save profile..." and "Apply profile...": hidden tools of the devices tab, on its context menu
// and on Ctrl+Shift+S / Ctrl+Shift+A, named in the tab's tip. The sequences are the command line's
// (ops/Profile.h); the window adds the file dialogs and the question naming what will change.
#include "QorKivLight.h"

#include "Profile.h"
#include "ProfileFile.h"
#include "Texts.h"

#include <QFile>
#include <QFileDialog>
#include <QMenu>
#include <QShortcut>

namespace {

const QKeySequence SaveProfileKeys(Qt::CTRL | Qt::SHIFT | Qt::Key_S);
const QKeySequence ApplyProfileKeys(Qt::CTRL | Qt::SHIFT | Qt::Key_A);

} // namespace

void TQorKivFormLight::SetUpProfileTools() {
    ProfileMenu = new QMenu(this);
    ProfileMenu->setObjectName(QStringLiteral("ProfileMenu"));
    ActionSaveProfile = ProfileMenu->addAction(QString());
    ActionApplyProfile = ProfileMenu->addAction(QString());
    // Shown beside the items; the window's own shortcuts below do the work.
    for (const auto& [action, keys] :
         {std::pair{ActionSaveProfile, SaveProfileKeys}, {ActionApplyProfile, ApplyProfileKeys}}) {
        action->setShortcut(keys);
        action->setShortcutContext(Qt::WidgetShortcut);
    }
    connect(ActionSaveProfile, &QAction::triggered, this, [this] { SaveProfileClick(); });
    connect(ActionApplyProfile, &QAction::triggered, this, [this] { ApplyProfileClick(); });
    TabDevices->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(TabDevices, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        ActionSaveProfile->setText(LoadText(TText::MenuSaveProfile));
        ActionApplyProfile->setText(LoadText(TText::MenuApplyProfile));
        ProfileMenu->popup(TabDevices->mapToGlobal(at));
    });
    auto* save = new QShortcut(SaveProfileKeys, this);
    connect(save, &QShortcut::activated, this, [this] { SaveProfileClick(); });
    auto* apply = new QShortcut(ApplyProfileKeys, this);
    connect(apply, &QShortcut::activated, this, [this] { ApplyProfileClick(); });

    ProfileDialog = new QFileDialog(this);
    ProfileDialog->setObjectName(QStringLiteral("ProfileDialog"));
    ProfileDialog->setNameFilter(QStringLiteral("JSON (*.json)"));
    ProfileDialog->setDefaultSuffix(QStringLiteral("json"));
}

std::optional<QString> TQorKivFormLight::AskProfileFile(bool save) {
    ProfileDialog->setWindowTitle(
        LoadText(save ? TText::MenuSaveProfile : TText::MenuApplyProfile));
    ProfileDialog->setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    ProfileDialog->setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    if (ProfileDialog->exec() != QDialog::Accepted) return std::nullopt;
    const QStringList files = ProfileDialog->selectedFiles();
    if (files.isEmpty()) return std::nullopt;
    return files.first();
}

void TQorKivFormLight::SaveProfileClick() {
    // A modal dialog opened from inside a run's event processing would hold the run up.
    if (!DongleClaimable() || !Dongle) return;
    const auto file = AskProfileFile(true);
    if (!file) return;
    TPairSettings pair;
    {
        const TDongleClaim claim(*this, TRunState::Handling);
        if (!claim) return;
        pair = ReadPairSettings(*Dongle);
    }
    if (!pair.Read || !pair.HasRemote) {
        ShowMessage(TMessage::Failure(pair.Read ? TText::ProfileNoPair : TText::ProfileReadFailed));
        return;
    }
    std::string error;
    if (!WriteProfile(QFile::encodeName(*file).toStdString(), ProfileOfPair(pair), &error)) {
        ShowMessage(LoadText(TText::ProfileWriteFailed).arg(*file, QString::fromLocal8Bit(error)),
                    QMessageBox::Critical);
        return;
    }
    ShowMessage(TMessage::Success(TText::ProfileSaved));
}

QString TQorKivFormLight::ProfileQuestion(const std::vector<TProfileStep>& steps,
                                          const TProfile& profile,
                                          const TPairSettings& pair) const {
    QString text = LoadText(TText::ProfileConfirm);
    for (const TProfileStep step : steps)
        text += QStringLiteral("\n%1: %2 \u2192 %3")
                    .arg(LoadText(ProfileStepEntry(step)),
                         QString::fromStdString(ProfileStepValue(step, pair)),
                         QString::fromStdString(ProfileStepTarget(step, profile, {})));
    return text;
}

void TQorKivFormLight::ApplyProfileClick() {
    if (!DongleClaimable() || !Dongle) return;
    const auto file = AskProfileFile(false);
    if (!file) return;
    const TProfileRead read = ReadProfile(QFile::encodeName(*file).toStdString());
    if (!read.Profile) {
        ShowMessage(
            LoadText(TText::ProfileFileUnreadable).arg(*file, QString::fromLocal8Bit(read.Error)),
            QMessageBox::Critical);
        return;
    }
    const TProfile& profile = *read.Profile;
    // A programming run holds the window as the program buttons' runs do.
    const bool firmware =
        !profile.Dongle.FirmwareFile.empty() || !profile.Remote.FirmwareFile.empty();
    const TDongleClaim claim(*this, firmware ? TRunState::Programming : TRunState::Handling);
    if (!claim) return;
    const TPairSettings pair = ReadPairSettings(*Dongle);
    const std::vector<TProfileStep> steps = PlanProfile(profile, pair, {}, false);
    // Names and addresses stay; the PIN panel sets a PIN the profile needs, and nothing is asked
    // of a profile that would be refused for it.
    const bool pinMissing = profile.Pin && !(pair.Dongle.Pin && pair.Remote.Pin);
    if (!steps.empty() && !pinMissing && !AskYesNo(ProfileQuestion(steps, profile, pair))) return;
    TProfileOutcome outcome;
    {
        TWaitCursor wait;
        outcome = ApplyProfile(*Dongle, profile, {}, {}, &ProgrammerStatus);
    }
    RefreshLocalPanel();
    RefreshRemotePanel();
    ShowMessage(outcome.Message);
}
