// The status line under the tabs: what the tool sees of the dongle (none, held by another
// program, in its boot loader, silent, coming back), of the link and of the pair, with the
// recover action while the pair is split; the status tip of the control under the pointer.
#include "QorKivLight.h"

#include "Ansi.h"
#include "DongleWatch.h"
#include "PinOps.h"
#include "Recover.h"
#include "Wipe.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QInputDialog>
#include <QLineEdit>
#include <QResizeEvent>
#include <QStatusBar>

namespace {

// The supervision's search for a lost remote device tries the present channel and the hop
// channel in turn; once both were tried, the pair is taken as split.
constexpr int SplitAfterLooks = 2;

// One line however long the text: what does not fit ends in "...", and the whole text is the
// label's tool tip.
class TElidedLabel final : public QLabel {
public:
    using QLabel::QLabel;
    void SetFullText(const QString& text) {
        if (text == Full) return;
        Full = text;
        setToolTip(text);
        Elide();
    }
    const QString& FullText() const { return Full; }

protected:
    void resizeEvent(QResizeEvent* e) override {
        QLabel::resizeEvent(e);
        Elide();
    }
    QSize minimumSizeHint() const override { return {0, QLabel::minimumSizeHint().height()}; }

private:
    void Elide() { setText(fontMetrics().elidedText(Full, Qt::ElideRight, width())); }
    QString Full;
};

} // namespace

void TQorKivFormLight::SetUpStatusLine() {
    StatusLine = new QStatusBar(this);
    StatusLine->setObjectName(QStringLiteral("StatusLine"));
    StatusLine->setSizeGripEnabled(false);
    auto* label = new TElidedLabel(StatusLine);
    LabelStatus = label;
    LabelStatus->setObjectName(QStringLiteral("LabelStatus"));
    StatusLine->addWidget(LabelStatus, 1);
    ButtonRecover = new QPushButton(StatusLine);
    ButtonRecover->setObjectName(QStringLiteral("ButtonRecover"));
    StatusLine->addWidget(ButtonRecover);
    connect(ButtonRecover, &QPushButton::clicked, this, [this] { ButtonRecoverClick(); });
    // The bar's own height with the button in it, so that showing the button moves nothing.
    const int height = StatusLine->sizeHint().height();
    ButtonRecover->hide();
    // Under the tabs, whose places stay as designed: the window grows by the bar.
    const QRect tabs = PageControl->geometry();
    StatusLine->setGeometry(0, tabs.bottom() + 1, tabs.width(), height);
    setFixedSize(width(), tabs.bottom() + 1 + height);
}

void TQorKivFormLight::ShowDongleStatus() {
    if (!StatusLine || !Watch) return;
    bool split = false;
    static_cast<TElidedLabel*>(LabelStatus)->SetFullText(StatusText(split));
    ButtonRecover->setText(LoadText(TText::StatusRecoverAction));
    ButtonRecover->setVisible(split);
    ButtonRecover->setEnabled(DongleClaimable());
}

QString TQorKivFormLight::StatusText(bool& split) const {
    const TDongleDiagnosis& why = Watch->Diagnosis();
    switch (Watch->State()) {
    case TDongleState::Unplugged:
        return LoadText(TText::StatusDongleUnplugged);
    case TDongleState::Opening:
        return LoadText(TText::StatusDongleOpening);
    case TDongleState::Absent:
        switch (why.Problem) {
        case TDongleProblem::None:
            return LoadText(TText::StatusFindingOut);
        case TDongleProblem::DriverNotLoaded:
            return LoadText(TText::StatusDriverNotLoaded)
                .arg(QString::fromStdString(why.LibraryName),
                     QString::fromLocal8Bit(why.LoadError.c_str()));
        case TDongleProblem::NotFound:
            return LoadText(TText::StatusNoDongle);
        case TDongleProblem::InUse:
            if (why.HolderPid == 0) return LoadText(TText::StatusDongleInUse);
            // In one go: a program's name may hold "%2" itself.
            return LoadText(TText::StatusDongleInUseBy)
                .arg(QString::fromStdString(why.HolderName), QString::number(why.HolderPid));
        case TDongleProblem::BootLoader:
            return LoadText(TText::StatusDongleInBootLoader);
        case TDongleProblem::Silent:
            return LoadText(TText::StatusDongleSilent);
        }
        break;
    case TDongleState::Open:
        break;
    }
    if (Dongle->RemoteConnected())
        return LoadText(TText::StatusConnected)
            .arg(QString::fromStdString(
                     Utf8FromAnsiField(Dongle->Current->Name, sizeof Dongle->Current->Name)),
                 QString::number(Dongle->Local.Channel));
    if (LinkSearch.Active && LinkSearch.Looks < SplitAfterLooks)
        return LoadText(TText::StatusLinkLost);
    if (LinkSearch.Active || ReconnectFailed) {
        split = true;
        return LoadText(TText::StatusPairSplit).arg(Dongle->Local.Channel);
    }
    return LoadText(TText::StatusNoRemote);
}

void TQorKivFormLight::ButtonRecoverClick() {
    TRecoverOutcome outcome;
    bool closeAfter = false;
    {
        // Every channel is probed: the window stays alive and a close request stops the search,
        // as during a device scan.
        const TDongleClaim claim(*this, TRunState::Scanning);
        if (!claim || !DongleOpen()) return;
        ButtonRecover->setEnabled(false);
        auto* label = static_cast<TElidedLabel*>(LabelStatus);
        std::int32_t shown = -1;
        const auto onProbe = [this, label, &shown](std::int32_t channel, int, int) {
            if (channel != shown) {
                shown = channel;
                label->SetFullText(LoadText(TText::StatusRecovering).arg(channel));
            }
            QCoreApplication::processEvents();
            return AbortRequested();
        };
        outcome = RunRecover(*Dongle, nullptr, onProbe);
        // Heard, but not linking with the dongle's PIN: the user may know the remote's.
        if (outcome.Found && !outcome.Linked && !AbortRequested()) {
            if (std::optional<std::string> pin = AskRemotePin()) {
                const TWiped wipe(*pin);
                outcome = RunRecover(*Dongle, &*pin, onProbe);
            }
        }
        closeAfter = claim.CloseRequested();
        RefreshLocalPanel();
        RefreshRemotePanel();
        NoteReconnect();
        if (outcome.Linked) LinkSearch.Active = false;
    }
    if (closeAfter) {
        close();
        return;
    }
    ShowMessage(outcome.Message);
    ShowDongleStatus();
}

std::optional<std::string> TQorKivFormLight::AskRemotePin() {
    const QString text = LoadText(TText::RecoverAskPin);
    std::optional<QString> given;
    if (PinHook) {
        given = PinHook(text);
    } else {
        QInputDialog dialog(this);
        dialog.setWindowTitle(windowTitle());
        dialog.setInputMode(QInputDialog::TextInput);
        dialog.setLabelText(text);
        dialog.setTextEchoMode(QLineEdit::Password);
        // A PIN has four characters: OK only once four are typed.
        if (auto* edit = dialog.findChild<QLineEdit*>()) edit->setMaxLength(PinLengthMax);
        if (auto* buttons = dialog.findChild<QDialogButtonBox*>()) {
            QPushButton* ok = buttons->button(QDialogButtonBox::Ok);
            ok->setEnabled(false);
            connect(&dialog, &QInputDialog::textValueChanged, ok,
                    [ok](const QString& value) { ok->setEnabled(value.size() == PinLengthMax); });
        }
        if (dialog.exec() == QDialog::Accepted) given = dialog.textValue();
        dialog.setTextValue(QString());
    }
    if (!given || given->size() != PinLengthMax) return std::nullopt;
    QByteArray typed = given->toUtf8();
    const TWiped wipeTyped(typed);
    given->fill(QChar(' '));
    return std::string(typed.constData(), static_cast<std::size_t>(typed.size()));
}
