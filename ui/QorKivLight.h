// The main window: owns the dongle for the whole run and holds every control of the tool.
//
// The handlers are split over the files of this folder, one file per area (see the blocks
// below): QorKivLight.cpp (start-up, closing, key preview), Localisation.cpp, Panels.cpp,
// LinkStatus.cpp, Replug.cpp, StatusLine.cpp, Confirm.cpp, and NetworkTab.cpp,
// SpectrumTab.cpp, PinPanel.cpp, Reprogramming.cpp.
#pragma once

#include "LinkTick.h"
#include "Message.h"
#include "QorKiv.h"
#include "SurveyLog.h"
#include "ui_QorKivLight.h"

#include <QElapsedTimer>
#include <QEvent>
#include <QIcon>
#include <QMessageBox>
#include <QString>
#include <QWidget>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class TDongleWatch;
struct TProfile;
struct TPairSettings;
enum class TProfileStep : std::uint8_t;
class QAction;
class QFileDialog;
class QSocketNotifier;
class QStatusBar;
class QLineSeries;
class QMenu;
class QTimer;
class TWaterfallView;
class TLinkChart;

// Moves the visible reprogramming progress bar; posted to the window.
inline constexpr QEvent::Type ProgramProgressEventType =
    static_cast<QEvent::Type>(QEvent::User + 0x1BC);

class TProgramProgressEvent : public QEvent {
public:
    explicit TProgramProgressEvent(int position)
        : QEvent(ProgramProgressEventType), Position(position) {}
    int Position;
};

// Who holds the dongle. Exactly one state at a time; a TDongleClaim sets it and gives it back.
enum class TRunState : std::uint8_t {
    Closed,           // no dongle: before it is created, and after the window has closed
    Idle,             // nothing is talking to the dongle
    Handling,         // a handler or the status tick exchanges with it (claims may nest)
    Scanning,         // device scan: it hands the dongle to the event loop at every probe
    ScanStopping,     // ...Stop was clicked; the scan ends at its next probe
    ScanClosing,      // ...a close request stopped it; the window closes when it ends
    Analyzing,        // spectrum analyzer: closing is refused
    AnalyzerStopping, // ...Stop was clicked; the analyzer ends after its present pass
    Programming,      // reprogramming run: closing is refused
};

// The wait cursor while a handler's exchanges block the window.
class TWaitCursor {
public:
    TWaitCursor();
    ~TWaitCursor();
    TWaitCursor(const TWaitCursor&) = delete;
    TWaitCursor& operator=(const TWaitCursor&) = delete;
};

class TQorKivFormLight : public QWidget, public Ui::TQorKivFormLight {
    Q_OBJECT

public:
    // Every message box of the window goes through ShowMessage. A hook, when set, receives the
    // text and icon instead of a box being shown; it is given at construction because the
    // construction itself may report a dongle that cannot be read.
    using TMessageHook = std::function<void(const QString& text, QMessageBox::Icon icon)>;

    explicit TQorKivFormLight(QWidget* parent = nullptr, TMessageHook messageHook = {});
    ~TQorKivFormLight() override;

    // Members owned by the window, in this order.
    std::unique_ptr<TQorKiv> Dongle;
    std::uint32_t DongleStatus = 0;
    std::uint32_t ProgrammerStatus = 0;
    std::int32_t LastHopCount = 0;
    // The status tick's search for a remote device the supervision lost.
    TLinkSearch LinkSearch;
    std::int32_t Language = 0;

    // The run state, and the window flags it stands for.
    TRunState RunState() const { return State; }
    // Stop requested for the device scan or the spectrum analyzer.
    bool AbortRequested() const;
    // The spectrum analyzer runs: closing is refused.
    bool Busy() const;
    bool DongleCreated() const { return Dongle != nullptr; }

    // Non-widget parts of the layout.
    QTimer* TimerUpdate = nullptr;
    QFileDialog* OpenDialog = nullptr;
    std::array<QIcon, 2> ImageList;           // state images of ListDevice rows, by PIN flag
    std::array<QLineSeries*, 20> Series = {}; // Series1..Series20 of ChartScan

    TMessageHook MessageHook;
    void ShowMessage(const QString& text, QMessageBox::Icon icon);
    // A message of the operations in the window's language: a failure as an error box, anything
    // else as information. Nothing for no message.
    void ShowMessage(const TMessage& message);
    // Every Yes/No question of the window goes through AskYesNo (Confirm.cpp): a box with the
    // window's caption, No the default. A hook, when set, is asked instead of a box being shown.
    using TQuestionHook = std::function<bool(const QString& text)>;
    TQuestionHook QuestionHook;
    bool AskYesNo(const QString& text);

    // Every handler that talks to the dongle, and the status tick, takes a claim first and
    // returns at once when it is refused: while a scan, the analyzer or a reprogramming run holds
    // the dongle (they hand it to the event loop while they work), and once the window has closed.
    // A granted claim sets the state and stops TimerUpdate; on every way out it gives the state
    // back and starts the timer again, unless an outer claim holds it or the window has closed.
    class TDongleClaim {
    public:
        // `state`: Handling, Scanning, Analyzing or Programming.
        TDongleClaim(TQorKivFormLight& window, TRunState state);
        ~TDongleClaim();
        TDongleClaim(const TDongleClaim&) = delete;
        TDongleClaim& operator=(const TDongleClaim&) = delete;

        explicit operator bool() const { return Granted; }
        // A close request arrived during the scan this claim holds.
        bool CloseRequested() const { return Window.State == TRunState::ScanClosing; }

    private:
        TQorKivFormLight& Window;
        TRunState Previous;
        bool Granted = false;
        bool StoppedTimer = false;
    };

    // A claim would be granted now.
    bool DongleClaimable() const;
    bool DongleOpen() const;

    // --- Window: start-up and shutdown (QorKivLight.cpp) ---
    void FormCloseQuery(bool& canClose);
    void FormClose();
    void FormKeyPress(QChar& key);
    // SIGINT, SIGTERM, SIGHUP or SIGPIPE arrived (TSignalPipe, Signals.h): a close request that
    // is not refused. An open message or question box is answered as if closed; a scan or the
    // analyzer stops and the window closes; a reprogramming run stops at once while nothing has
    // been sent, else the window closes once it has ended; other work finishes first.
    void SignalCloseRequest();
    // A signal asked the window to close once the dongle is free again.
    bool CloseWhenFree() const { return CloseAfterRun; }

    // --- Localisation (Localisation.cpp) ---
    QString LoadText(TText entry) const;
    void ApplyLanguage();
    void ImageLanguageClick(QObject* sender);

    // --- Device panels (Panels.cpp) ---
    // Both filters: true only for Enter; a swallowed key becomes 0.
    static bool FilterDigitKey(QChar& key);
    static bool FilterNameKey(QChar& key);
    void ClearLocalPanel();
    void EnableLocalControls(bool on);
    void RefreshLocalPanel();
    void ClearRemotePanel();
    void EnableRemoteControls(bool on);
    void RefreshRemotePanel();
    void DongleExit();
    void EditNomeDongleKeyPress(QChar& key);
    void EditIndirizzoDongleKeyPress(QChar& key);
    void ComboPotenzaDongleChange();
    void McuExit();
    void EditNomeMcuKeyPress(QChar& key);
    void EditIndirizzoMcuKeyPress(QChar& key);
    void ComboPotenzaMcuChange();
    void ComboCanaleChange();

    // --- Link status (LinkStatus.cpp) ---
    void TimerUpdateTimer();

    // --- The dongle coming and going, and the status line (Replug.cpp, StatusLine.cpp) ---
    // The dongle as it comes and goes (ops/DongleWatch.h): after a device arrives, or while
    // another program holds the dongle, the watch opens it once nothing else holds it here, and
    // both panels are read, without a message. Called by the arrival notifiers and WatchTimer.
    void ServiceDongleWatch();
    std::unique_ptr<TDongleWatch> Watch;
    QTimer* WatchTimer = nullptr;
    // Under the tabs: what the tool sees of the dongle, the link and the pair, in the window's
    // language, or the status tip of the control under the pointer.
    QStatusBar* StatusLine = nullptr;
    QLabel* LabelStatus = nullptr;
    QPushButton* ButtonRecover = nullptr; // shown while the pair is split
    void ShowDongleStatus();
    // The pair split: the remote device is looked for on every channel and linked again
    // (ops/Recover.h); its PIN is asked for only when it answers and will not link.
    void ButtonRecoverClick();
    // Asked instead of a PIN dialog when set; nothing: no PIN given.
    using TPinHook = std::function<std::optional<QString>(const QString& text)>;
    TPinHook PinHook;

    // ===== Network, spectrum, PIN and reprogramming areas: this block belongs to their files
    // (NetworkTab.cpp, SpectrumTab.cpp, PinPanel.cpp, Reprogramming.cpp), whose author may
    // change it. =====
    // Connects the signals of those areas' controls; called once by the constructor, after the
    // layout exists and before the dongle is opened. Key presses of EditPin arrive through the
    // window's key filter as EditPinKeyPress.
    void ConnectToolHandlers();
    // Network tab.
    void TabScansioneShow();
    void ButtonScanClick();
    void ButtonAbortClick();
    void ListDeviceDblClick();
    void ButtonConnectMcuClick();
    void ButtonDisconnectMcuClick();
    void RefreshDeviceList();
    bool ScanProbeProgress(int probes, int index);
    bool ScanChannelProgress(int probes, int position, int found);
    // Spectrum analyzer.
    void ButtonScanEnergyClick();
    void ButtonScanChannelClick();
    // Called after every pass of the analyzer loop with the number of passes so far; for tests
    // and measurements that stop the loop after a given number of scans.
    std::function<void(std::uint64_t passes)> AnalyzerPassHook;
    // What the chart shows; chosen from its context menu (right click). LastScans is the chart
    // of the last 20 scans; Average and PeakHold draw one bar per channel over the run, under a
    // title; the waterfall shows the whole run, newest at the top, with a time axis and a legend.
    enum class TChartView { LastScans, Average, PeakHold, Waterfall };
    TChartView ChartView() const { return ChartViewShown; }
    void SetChartView(TChartView view);
    QMenu* ChartMenu = nullptr;
    QAction* ActionLastScans = nullptr;
    QAction* ActionAverage = nullptr;
    QAction* ActionPeakHold = nullptr;
    QAction* ActionWaterfall = nullptr;
    QAction* ActionRecommended = nullptr; // shows the recommended channel; does nothing
    std::array<QAction*, AdviceBestCount> ActionBest = {}; // the best channels' figures
    QAction* ActionPresent = nullptr;                      // shows the pair's channel; does nothing
    QAction* ActionSaveReport = nullptr;
    QLineSeries* SeriesSummary = nullptr; // the average or peak hold bars
    TWaterfallView* Waterfall = nullptr;
    // The link quality over time in a window of its own (the chart's menu, Ctrl+Shift+L); it
    // follows the status timer's ticks.
    QAction* ActionLinkChart = nullptr;
    TLinkChart* LinkChart = nullptr;
    void ShowLinkChart();
    // The analyzer's last run (statistics, waterfall rows) and the status timer's ticks and hops
    // since the window opened; the service report is built from it.
    TSurveyLog SurveyLog;
    QElapsedTimer SurveyClock;
    // Ctrl+Shift+R (and the chart's menu): saves the service report where a file dialog says.
    void SaveServiceReportClick();
    QFileDialog* SaveReportDialog = nullptr;
    // "Save profile..." and "Apply profile..." (Profiles.cpp): the devices tab's context menu,
    // Ctrl+Shift+S and Ctrl+Shift+A. Applying asks first, naming each setting that will change.
    void SaveProfileClick();
    void ApplyProfileClick();
    QMenu* ProfileMenu = nullptr;
    QAction* ActionSaveProfile = nullptr;
    QAction* ActionApplyProfile = nullptr;
    QFileDialog* ProfileDialog = nullptr;
    // PIN panel.
    void ButtonReadPinClick();
    void ButtonChangePinClick();
    void ButtonRemovePinClick();
    void EditPinKeyPress(QChar& key);
    // Reprogramming panels.
    void ButtonSfogliaDongleClick();
    void ButtonProgramDongleClick();
    void ButtonSfogliaMcuClick();
    void ButtonProgramMcuClick();
    void ProgressMessage(const TProgramProgressEvent& message);
    // Ctrl+Shift+P: shows both reprogramming panels, or hides them.
    void ToggleProgramPanels();

private:
    void ConnectNetworkHandlers();
    void ConnectSpectrumHandlers();
    void ConnectPinHandlers();
    // The Yes/No question before the PIN is removed.
    bool AskRemovePin();
    // What a PIN change or removal must ask first: with the remote device unreachable, whether
    // the dongle alone is to be changed (then `dongleAlone`); a removal otherwise asks as
    // AskRemovePin. False when the answer is No.
    bool AskPinScope(bool removal, bool& dongleAlone);
    void ConnectReprogrammingHandlers();
    // Position in Devices of the record a list row shows; Devices.size() when it is gone.
    std::size_t RowRecordIndex(const QTreeWidgetItem& row) const;
    // What the shared sequences below the window call where the window re-reads its panels.
    struct TPanelRefresh ToolRefresh();
    void BrowseProgrammingFile(QLineEdit& edit);
    void RunProgramming(int targetType);
    // The question asked before a run: the target, its name and firmware version as the panel
    // shows them, and the file.
    QString ProgrammingQuestion(int targetType, const QString& fileName, int fileTarget) const;
    void SetUpChartViews();
    void SetUpProfileTools();
    // The profile's file from ProfileDialog; none when the dialog was cancelled.
    std::optional<QString> AskProfileFile(bool save);
    QString ProfileQuestion(const std::vector<TProfileStep>& steps, const TProfile& profile,
                            const TPairSettings& pair) const;
    void ShowChartMenu(QWidget* source, const QPoint& position);
    // The pair's channel as the menu and the waterfall mark it; -1 without a connected pair.
    int PairChannel() const;
    // The menu's line for the recommendation: the channel, or why there is none.
    QString RecommendationCaption(const TChannelAdvice& advice) const;
    // Brings the shown view up to the scans so far: the series of scans that changed, or the
    // summary bars, or the waterfall. `all`: every changed series, whatever is shown.
    void FlushChart(bool all);
    TChartView ChartViewShown = TChartView::LastScans;
    // The analyzer's last 20 scans by series, and which changed since the chart last took them.
    std::array<std::optional<TScanValues>, 20> ChartScans;
    std::array<bool, 20> ChartDirty = {};
    // First channel of the running scan, as it was when the scan started.
    std::int32_t ScanFirstChannel = 0;

public:
    // ===== end of their block =====

protected:
    bool event(QEvent* e) override; // Dispatch: the progress event goes to ProgressMessage
    void closeEvent(QCloseEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void SetUpLayout();
    void SetUpChart();
    void WatchDeviceArrivals();
    // After Watch: they go first, before the descriptors they watch are closed.
    std::vector<std::unique_ptr<QSocketNotifier>> ArrivalNotifiers;
    // The watch has work due now (an open, a reason to find out).
    bool WatchDue() const;
    void ArmWatchTimer();
    // Opens the dongle as at start-up and reads both panels.
    bool OpenDongle();
    // The last exchange found the dongle's line gone: it is closed and the panels cleared.
    bool DongleWentAway();
    void SetUpStatusLine();
    QString StatusText(bool& split) const;
    std::optional<std::string> AskRemotePin();
    // The dongle opened bound to a remote device that did not connect: the pair is split, or
    // the device is off.
    bool ReconnectFailed = false;
    void NoteReconnect();
    void ConnectPanelHandlers();
    // The typed character of a key event as the key filters see it; false for a key that types
    // nothing (arrows, function keys), which no filter looks at.
    static bool TypedCharacter(const QKeyEvent& e, QChar& key);
    bool FilterKeyPress(QObject* watched, QKeyEvent& e);
    bool LeftControl(QObject* watched, const QFocusEvent& e);
    // True when the last exchange found the dongle's line gone (unplugged).
    bool DongleLineGone() const;
    void ShowNotConnected();

    TRunState State = TRunState::Closed;
    bool CloseAfterRun = false;
};
