// The main window: construction, the layout details a Designer form cannot hold, message boxes,
// key preview and closing.
#include "QorKivLight.h"

#include "DongleWatch.h"
#include "PanelOps.h"
#include "Pictures.h"
#include "Texts.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QFileDialog>
#include <QFocusEvent>
#include <QFont>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QSocketNotifier>
#include <QStatusBar>
#include <QStatusTipEvent>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QValidator>
#include <QtCharts/QCategoryAxis>
#include <QtCharts/QChart>
#include <QtCharts/QLineSeries>
#include <QtCharts/QValueAxis>

#include <algorithm>
#include <memory>

namespace {

constexpr int StatusTimerInterval = 100; // ms

constexpr int WindowWidth = 689;
constexpr int WindowHeight = 470;
constexpr int TabRowHeight = 27;
// Pixel heights of the designed fonts (8 pt and 10 pt at 96 dpi).
constexpr int SmallFontPixels = 11;
constexpr int LargeFontPixels = 13;

constexpr std::array<int, 4> ListColumnWidths = {150, 70, 70, 150};

// The designed face where it is installed, else a metric-compatible sans face.
QFont DesignedFont(int pixels) {
    QFont font;
    // The condensed face comes closest to the designed widths, so texts fit their controls.
    font.setFamilies({QStringLiteral("Tahoma"), QStringLiteral("DejaVu Sans Condensed"),
                      QStringLiteral("Liberation Sans Narrow"), QStringLiteral("DejaVu Sans")});
    font.setPixelSize(pixels);
    return font;
}

// Judges the characters a change brings into an edit (a paste, a drop, a middle click), with
// the edit's own key filter: a change that brings a refused character is refused whole. What it
// takes away or keeps is not judged, so the editing keys work on any text the edit shows.
class TInsertedTextFilter final : public QValidator {
public:
    using TKeyFilter = bool (*)(QChar&);
    TInsertedTextFilter(QLineEdit* edit, TKeyFilter filter)
        : QValidator(edit), Filter(filter), Committed(edit->text()) {
        // The text before a change: the edit already holds the new one when it asks.
        connect(edit, &QLineEdit::textChanged, this, [this](const QString& t) { Committed = t; });
        edit->setValidator(this);
    }

    State validate(QString& input, int& /*pos*/) const override {
        qsizetype prefix = 0;
        const qsizetype shorter = std::min(input.size(), Committed.size());
        while (prefix < shorter && input[prefix] == Committed[prefix])
            ++prefix;
        qsizetype suffix = 0;
        while (suffix < shorter - prefix &&
               input[input.size() - 1 - suffix] == Committed[Committed.size() - 1 - suffix])
            ++suffix;
        for (qsizetype i = prefix; i < input.size() - suffix; ++i) {
            QChar key = input[i];
            const bool enter = Filter(key);
            if (enter || key.isNull() || !key.isPrint()) return Invalid;
        }
        return Acceptable;
    }

private:
    TKeyFilter Filter;
    QString Committed;
};

// Grid lines for the report-style device list.
class GridDelegate final : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        QStyledItemDelegate::paint(painter, option, index);
        painter->save();
        painter->setPen(option.palette.color(QPalette::Mid));
        const QRect r = option.rect;
        painter->drawLine(r.bottomLeft(), r.bottomRight());
        painter->drawLine(r.topRight(), r.bottomRight());
        painter->restore();
    }
};

} // namespace

TQorKivFormLight::TQorKivFormLight(QWidget* parent, TMessageHook messageHook)
    : QWidget(parent), MessageHook(std::move(messageHook)) {
    setupUi(this);
    SetUpLayout();
    ConnectPanelHandlers();
    ConnectToolHandlers();

    // 1. The dongle object, for the whole run.
    Dongle = std::make_unique<TQorKiv>(&DongleStatus, this);
    State = TRunState::Idle;
    // 2. The status timer stays stopped until step 8.
    TimerUpdate->setInterval(StatusTimerInterval);
    // 3. A missing or silent dongle only stays closed; the reason is in DongleStatus.
    if (!Dongle->IsOpen()) Dongle->Open();
    // 4. Idle: neither busy nor asked to stop.
    LastHopCount = 0;
    // 5.
    RefreshLocalPanel();
    RefreshRemotePanel();
    // 6.
    for (QLabel* flag : {ImageGer, ImageIta, ImageFra, ImageRus, ImageSpa, ImageEng})
        flag->setVisible(true);
    // 7.
    Language = 0;
    ApplyLanguage();
    // 8.
    TimerUpdate->start();
    WatchDeviceArrivals();
}

TQorKivFormLight::~TQorKivFormLight() {
    // A window destroyed without being closed still releases the dongle first.
    if (State != TRunState::Closed) FormClose();
}

void TQorKivFormLight::SetUpLayout() {
    setObjectName(QStringLiteral("QorKivFormLight"));
    setWindowFlags(Qt::Window | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint);
    setFixedSize(WindowWidth, WindowHeight);
    SetUpStatusLine();

    setFont(DesignedFont(SmallFontPixels));
    for (QWidget* large : std::initializer_list<QWidget*>{LabelPin, EditPin, ListDevice})
        large->setFont(DesignedFont(LargeFontPixels));

    PageControl->setStyleSheet(
        QStringLiteral("QTabWidget#PageControl > QTabBar::tab { height: %1px; }")
            .arg(TabRowHeight));
    PageControl->setCurrentWidget(TabDevices);
    // The one-page tab controls are narrow: a long caption is shortened, not scrolled.
    for (QTabWidget* tabs : {PageDongle, PageLink, PagePin, PageRemote}) {
        tabs->setUsesScrollButtons(false);
        tabs->setElideMode(Qt::ElideRight);
    }

    // Pasted and dropped text passes the key filters too.
    for (QLineEdit* name : {EditNomeDongle, EditNomeMcu, EditPin})
        new TInsertedTextFilter(name, &TQorKivFormLight::FilterNameKey);
    for (QLineEdit* address : {EditIndirizzoDongle, EditIndirizzoMcu})
        new TInsertedTextFilter(address, &TQorKivFormLight::FilterDigitKey);

    // Every character of the PIN shows as '*'.
    EditPin->setStyleSheet(QStringLiteral("QLineEdit { lineedit-password-character: 42; }"));

    // The items: the power choices and the channels.
    for (QComboBox* power : {ComboPotenzaDongle, ComboPotenzaMcu})
        for (TPowerChoice choice : {TPowerChoice::Min, TPowerChoice::Default, TPowerChoice::Max})
            power->addItem(QString::fromLatin1(PowerChoiceText(choice)));
    for (int channel = ChannelFirst; channel <= ChannelLast; ++channel)
        ComboCanale->addItem(QString::number(channel));
    // The power and channel lists are typed into only to choose an item; completion would
    // choose one on a prefix.
    for (QComboBox* combo : {ComboPotenzaDongle, ComboPotenzaMcu, ComboCanale}) {
        combo->setCompleter(nullptr);
        combo->setCurrentIndex(-1);
    }

    ListDevice->setItemDelegate(new GridDelegate(ListDevice));
    ListDevice->header()->setStretchLastSection(false);
    ListDevice->header()->setSectionsMovable(false);
    for (int i = 0; i < static_cast<int>(ListColumnWidths.size()); ++i)
        ListDevice->setColumnWidth(i, ListColumnWidths[static_cast<std::size_t>(i)]);
    // The selection stays visible while the list has no focus.
    QPalette palette = ListDevice->palette();
    for (auto role : {QPalette::Highlight, QPalette::HighlightedText})
        palette.setColor(QPalette::Inactive, role, palette.color(QPalette::Active, role));
    ListDevice->setPalette(palette);
    ListDevice->viewport()->setCursor(Qt::PointingHandCursor);

    ImageList = {QIcon(QString::fromLatin1(PictureStateDevice)),
                 QIcon(QString::fromLatin1(PictureStatePin))};

    TimerUpdate = new QTimer(this);
    TimerUpdate->setObjectName(QStringLiteral("TimerUpdate"));
    TimerUpdate->setInterval(StatusTimerInterval);
    connect(TimerUpdate, &QTimer::timeout, this, &TQorKivFormLight::TimerUpdateTimer);

    OpenDialog = new QFileDialog(this, QStringLiteral("Seleziona file di programmazione criptato"));
    OpenDialog->setObjectName(QStringLiteral("OpenDialog"));
    OpenDialog->setAcceptMode(QFileDialog::AcceptOpen);
    OpenDialog->setFileMode(QFileDialog::ExistingFile);
    OpenDialog->setSizeGripEnabled(true);

    SetUpChart();

    if (const QScreen* s = screen()) {
        QRect frame(QPoint(0, 0), size());
        frame.moveCenter(s->availableGeometry().center());
        move(frame.topLeft());
    }

    // Key preview, the edits' key filters, focus leaving the panel controls and flag clicks
    // all pass through eventFilter.
    qApp->installEventFilter(this);
}

void TQorKivFormLight::SetUpChart() {
    auto* chart = new QChart();
    chart->legend()->hide();
    chart->setTitle(QString());
    chart->setMargins(QMargins(15, 23, 15, 23));
    chart->setBackgroundRoundness(0);

    // One position per channel, the grid between them.
    auto* channels = new QCategoryAxis(chart);
    channels->setRange(ChannelFirst - 0.5, ChannelLast + 0.5);
    channels->setLabelsPosition(QCategoryAxis::AxisLabelsPositionCenter);
    for (int c = ChannelFirst; c <= ChannelLast; ++c)
        channels->append(QString::number(c), c + 0.5);
    auto* energy = new QValueAxis(chart);
    energy->setRange(0, 50);
    energy->setLabelFormat(QStringLiteral("%d"));
    energy->setTickCount(6);
    chart->addAxis(channels, Qt::AlignBottom);
    chart->addAxis(energy, Qt::AlignLeft);

    QPen pen(Qt::blue);
    pen.setWidth(10);
    for (std::size_t i = 0; i < Series.size(); ++i) {
        auto* series = new QLineSeries(chart);
        series->setObjectName(QStringLiteral("Series%1").arg(i + 1));
        series->setPen(pen);
        series->setColor(Qt::blue);
        series->setPointsVisible(false);
        series->setPointLabelsVisible(false);
        chart->addSeries(series);
        series->attachAxis(channels);
        series->attachAxis(energy);
        Series[i] = series;
    }
    // The view owns the chart from here; it lets go of its default chart without deleting it.
    const std::unique_ptr<QChart> previous(ChartScan->chart());
    ChartScan->setChart(chart);
    ChartScan->setRenderHint(QPainter::Antialiasing, false);
    ChartScan->setRubberBand(QChartView::NoRubberBand);
    ChartScan->setDragMode(QGraphicsView::NoDrag);
}

void TQorKivFormLight::ShowMessage(const QString& text, QMessageBox::Icon icon) {
    if (MessageHook) {
        MessageHook(text, icon);
        return;
    }
    QMessageBox box(icon, windowTitle(), text, QMessageBox::Ok, this);
    box.exec();
}

void TQorKivFormLight::ShowMessage(const TMessage& message) {
    if (!message) return;
    ShowMessage(MessageText(message, Language),
                message.IsError ? QMessageBox::Critical : QMessageBox::Information);
}

TQorKivFormLight::TDongleClaim::TDongleClaim(TQorKivFormLight& window, TRunState state)
    : Window(window), Previous(window.State) {
    Granted = Window.DongleClaimable();
    if (!Granted) return;
    Window.State = state;
    // The outermost claim starts the timer again.
    StoppedTimer = Previous == TRunState::Idle;
    Window.TimerUpdate->stop();
}

TQorKivFormLight::TDongleClaim::~TDongleClaim() {
    if (!Granted || Window.State == TRunState::Closed) return;
    Window.State = Previous;
    if (StoppedTimer) Window.TimerUpdate->start();
    // A signal waited for the dongle to be free: the window closes once the handler has returned.
    if (Window.State == TRunState::Idle && Window.CloseAfterRun)
        QMetaObject::invokeMethod(&Window, &QWidget::close, Qt::QueuedConnection);
    // What the dongle watch could not do while the dongle was held is done now.
    if (Window.State == TRunState::Idle && Window.WatchDue())
        QMetaObject::invokeMethod(&Window, &TQorKivFormLight::ServiceDongleWatch,
                                  Qt::QueuedConnection);
}

bool TQorKivFormLight::DongleClaimable() const {
    // A short claim nests in another one; nothing claims the dongle from a long run.
    return State == TRunState::Idle || State == TRunState::Handling;
}

bool TQorKivFormLight::AbortRequested() const {
    return State == TRunState::ScanStopping || State == TRunState::ScanClosing ||
           State == TRunState::AnalyzerStopping;
}

bool TQorKivFormLight::Busy() const {
    return State == TRunState::Analyzing || State == TRunState::AnalyzerStopping;
}

bool TQorKivFormLight::DongleOpen() const {
    return Dongle && Dongle->IsOpen();
}

void TQorKivFormLight::FormCloseQuery(bool& canClose) {
    switch (State) {
    case TRunState::Analyzing:
    case TRunState::AnalyzerStopping:
    // A reprogramming run cannot be cut short safely: the device would be left half written.
    case TRunState::Programming:
        canClose = false;
        break;
    // A device scan is stopped; it closes the window itself once the dongle is free again.
    case TRunState::Scanning:
    case TRunState::ScanStopping:
    case TRunState::ScanClosing:
        State = TRunState::ScanClosing;
        canClose = false;
        break;
    default:
        break;
    }
}

void TQorKivFormLight::SignalCloseRequest() {
    // A box waiting for a click would keep the program from ever ending.
    if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) dialog->reject();
    switch (State) {
    case TRunState::Closed:
        return;
    case TRunState::Idle:
        close();
        return;
    // The scan closes the window itself once it has ended.
    case TRunState::Scanning:
    case TRunState::ScanStopping:
    case TRunState::ScanClosing:
        State = TRunState::ScanClosing;
        return;
    case TRunState::Analyzing:
        State = TRunState::AnalyzerStopping;
        break;
    case TRunState::AnalyzerStopping:
    case TRunState::Programming:
    case TRunState::Handling:
        break;
    }
    CloseAfterRun = true;
}

void TQorKivFormLight::FormClose() {
    State = TRunState::Closed;
    if (TimerUpdate) TimerUpdate->stop();
    ArrivalNotifiers.clear();
    if (WatchTimer) WatchTimer->stop();
    Watch.reset();
    if (DongleCreated()) {
        if (Dongle->IsOpen()) Dongle->Close();
        Dongle.reset();
    }
}

void TQorKivFormLight::FormKeyPress(QChar& key) {
    if (key.unicode() == 27) close();
}

void TQorKivFormLight::closeEvent(QCloseEvent* e) {
    if (State == TRunState::Closed) {
        e->accept();
        return;
    }
    bool canClose = true;
    FormCloseQuery(canClose);
    if (!canClose) {
        e->ignore();
        return;
    }
    FormClose();
    e->accept();
}

bool TQorKivFormLight::event(QEvent* e) {
    if (e->type() == ProgramProgressEventType) {
        ProgressMessage(static_cast<const TProgramProgressEvent&>(*e));
        return true;
    }
    // As a main window's status bar does: the tip while the pointer is over a control that has
    // one, the line's own text again when it leaves.
    if (e->type() == QEvent::StatusTip && StatusLine) {
        StatusLine->showMessage(static_cast<const QStatusTipEvent&>(*e).tip());
        return true;
    }
    return QWidget::event(e);
}

bool TQorKivFormLight::TypedCharacter(const QKeyEvent& e, QChar& key) {
    switch (e.key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        key = QChar(13);
        return true;
    case Qt::Key_Backspace:
        key = QChar(8);
        return true;
    case Qt::Key_Escape:
        key = QChar(27);
        return true;
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
        return false; // moves the focus; no edit sees it as a character
    default:
        break;
    }
    const QString text = e.text();
    if (text.isEmpty()) return false;
    // X11 gives editing keys a control character as their text (Delete 0x7F, Ctrl+A 0x01, Ctrl+V
    // 0x16, ...); they edit, they type nothing.
    if (!text.front().isPrint()) return false;
    key = text.front();
    return true;
}

bool TQorKivFormLight::FilterKeyPress(QObject* watched, QKeyEvent& e) {
    // A key is previewed once, where it is first delivered: at the focus widget of this window.
    auto* target = qobject_cast<QWidget*>(watched);
    if (!target || target->window() != this || QApplication::activePopupWidget()) return false;
    if (target != QApplication::focusWidget() &&
        !(QApplication::focusWidget() == nullptr && target == this))
        return false;
    QChar key;
    if (!TypedCharacter(e, key)) return false;

    FormKeyPress(key);
    if (key.isNull()) return true;

    using Handler = void (TQorKivFormLight::*)(QChar&);
    const std::pair<QWidget*, Handler> handlers[] = {
        {EditNomeDongle, &TQorKivFormLight::EditNomeDongleKeyPress},
        {EditIndirizzoDongle, &TQorKivFormLight::EditIndirizzoDongleKeyPress},
        {EditNomeMcu, &TQorKivFormLight::EditNomeMcuKeyPress},
        {EditIndirizzoMcu, &TQorKivFormLight::EditIndirizzoMcuKeyPress},
        {EditPin, &TQorKivFormLight::EditPinKeyPress},
    };
    for (const auto& [control, handler] : handlers) {
        if (control != target) continue;
        (this->*handler)(key);
        // A swallowed key never reaches the edit.
        return key.isNull();
    }
    return false;
}

bool TQorKivFormLight::LeftControl(QObject* watched, const QFocusEvent& e) {
    // Opening a drop-down list or switching to another window is not leaving the control;
    // neither is a focus move caused by a handler that is still at work.
    if (e.reason() == Qt::PopupFocusReason || e.reason() == Qt::ActiveWindowFocusReason)
        return false;
    if (State != TRunState::Idle) return false;
    if (watched == EditNomeDongle || watched == EditIndirizzoDongle ||
        watched == ComboPotenzaDongle) {
        DongleExit();
        return true;
    }
    if (watched == EditNomeMcu || watched == EditIndirizzoMcu || watched == ComboPotenzaMcu) {
        McuExit();
        return true;
    }
    return false;
}

bool TQorKivFormLight::eventFilter(QObject* watched, QEvent* e) {
    switch (e->type()) {
    case QEvent::KeyPress:
        return FilterKeyPress(watched, static_cast<QKeyEvent&>(*e));
    case QEvent::FocusOut:
        LeftControl(watched, static_cast<QFocusEvent&>(*e));
        return false;
    case QEvent::MouseButtonRelease: {
        const auto& mouse = static_cast<QMouseEvent&>(*e);
        if (mouse.button() != Qt::LeftButton) return false;
        for (QLabel* flag : {ImageGer, ImageSpa, ImageIta, ImageEng, ImageRus, ImageFra}) {
            if (watched == flag && flag->rect().contains(mouse.position().toPoint())) {
                ImageLanguageClick(flag);
                return true;
            }
        }
        return false;
    }
    default:
        return false;
    }
}

TWaitCursor::TWaitCursor() {
    QApplication::setOverrideCursor(Qt::WaitCursor);
}

TWaitCursor::~TWaitCursor() {
    QApplication::restoreOverrideCursor();
}
