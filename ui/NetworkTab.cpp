// The network tab: scanning a range of channels for remote devices with live progress and a
// Stop button, the list of devices found, connecting one of them and disconnecting it.
#include "QorKivLight.h"

#include "NetworkOps.h"
#include "NetworkScan.h"

#include <QCoreApplication>
#include <QTreeWidgetItem>

#include <algorithm>
#include <limits>

namespace {

// Roles of the row data that tie a row to the record it shows.
constexpr int RecordRole = Qt::UserRole;
constexpr int AddressRole = Qt::UserRole + 1;

QString RecordName(const TRemoteDevice& record) {
    return QString::fromStdString(DeviceNameText(record.Name));
}

// The channel edits have no key filter: any text that is not an integer counts as the default.
int ChannelEditValue(const QString& text, int fallback) {
    bool ok = false;
    const int value = text.toInt(&ok);
    return ok ? value : fallback;
}

int ChannelBarMaximum(int first, int last) {
    // A first channel above the last makes an empty range; nothing to count.
    const std::int64_t count = std::int64_t{last} - first + 1;
    return static_cast<int>(std::clamp<std::int64_t>(count, 0, std::numeric_limits<int>::max()));
}

// Calls `action` whenever `watched` receives an event of `type`. A consumed event goes no
// further: the action may have rebuilt the widget it was meant for.
class TEventWatcher : public QObject {
public:
    TEventWatcher(QObject* watched, QEvent::Type type, bool consume, std::function<void()> action)
        : QObject(watched), Type(type), Consume(consume), Action(std::move(action)) {
        watched->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* /*watched*/, QEvent* e) override {
        if (e->type() != Type) return false;
        Action();
        return Consume;
    }

private:
    QEvent::Type Type;
    bool Consume;
    std::function<void()> Action;
};

} // namespace

void TQorKivFormLight::ConnectNetworkHandlers() {
    new TEventWatcher(TabScansione, QEvent::Show, false, [this] { TabScansioneShow(); });
    // On the whole list, rows or not, as a double click that selects no row still counts.
    new TEventWatcher(ListDevice->viewport(), QEvent::MouseButtonDblClick, true,
                      [this] { ListDeviceDblClick(); });
    connect(ButtonScan, &QPushButton::clicked, this, [this] { ButtonScanClick(); });
    connect(ButtonAbort, &QPushButton::clicked, this, [this] { ButtonAbortClick(); });
    connect(ButtonConnectMcu, &QPushButton::clicked, this, [this] { ButtonConnectMcuClick(); });
    connect(ButtonDisconnectMcu, &QPushButton::clicked, this,
            [this] { ButtonDisconnectMcuClick(); });
}

void TQorKivFormLight::TabScansioneShow() {
    if (!Dongle) return;
    RefreshDeviceList();
    ButtonConnectMcu->setEnabled(ListDevice->topLevelItemCount() > 0);
    ButtonDisconnectMcu->setEnabled(Dongle->RemoteConnected());
}

void TQorKivFormLight::RefreshDeviceList() {
    ListDevice->clear();
    if (!Dongle) return;
    for (const auto& record : Dongle->Devices) {
        if (!IsListed(*record)) continue;
        auto* row = new QTreeWidgetItem(ListDevice);
        row->setText(0, RecordName(*record));
        row->setText(1, QString::number(record->Address));
        row->setText(2, QString::number(record->Channel));
        row->setText(3, QString::fromStdString(ConnectionText(*record)));
        row->setIcon(0, ImageList[record->PinFlag != 0 ? 1 : 0]);
        row->setData(0, RecordRole, QVariant::fromValue(reinterpret_cast<quintptr>(record.get())));
        row->setData(0, AddressRole, QVariant::fromValue(record->Address));
    }
}

// The position in the device list of the record a row shows, or the list's size when the record
// is gone (a scan or a reopened dongle renews every record while old rows may still be shown).
std::size_t TQorKivFormLight::RowRecordIndex(const QTreeWidgetItem& row) const {
    const auto pointer = row.data(0, RecordRole).value<quintptr>();
    const auto address = row.data(0, AddressRole).value<std::uint32_t>();
    const auto& devices = Dongle->Devices;
    for (std::size_t i = 0; i < devices.size(); ++i) {
        const TRemoteDevice& record = *devices[i];
        // Name and address as well: a new record may sit where a freed one was.
        if (reinterpret_cast<quintptr>(&record) == pointer && record.Address == address &&
            RecordName(record) == row.text(0))
            return i;
    }
    return devices.size();
}

void TQorKivFormLight::ButtonScanClick() {
    bool closeAfter = false;
    {
        // Until the end of this handler: the scan hands the dongle to the event loop at every
        // probe, and a close request must not release it meanwhile.
        const TDongleClaim claim(*this, TRunState::Scanning);
        if (!claim) return;

        ButtonAbort->show();
        LabelCanali->show();
        LabelScan->show();
        BarraScansione->setValue(0);
        BarraCanali->setValue(0);
        BarraScansione->show();
        BarraCanali->show();
        repaint();

        const int last = ChannelEditValue(EditEndCh->text(), ChannelLast);
        const int first = ChannelEditValue(EditStartCh->text(), ChannelFirst);
        BarraCanali->setMaximum(ChannelBarMaximum(first, last));
        ScanFirstChannel = first;

        ListDevice->clear();
        LabelCanali->setText(LoadText(TText::ScanChannel) + EditStartCh->text());

        const TNetworkScanResult scan = RunNetworkScan(
            *Dongle, first, last,
            [this](int probes, int index) { return ScanProbeProgress(probes, index); },
            [this](int probes, int position, int found) {
                return ScanChannelProgress(probes, position, found);
            });

        ButtonAbort->hide();
        LabelCanali->hide();
        LabelScan->hide();
        BarraScansione->hide();
        BarraCanali->hide();
        repaint();

        RefreshDeviceList();
        // A user who closed the window during the scan is not kept waiting by its result. The
        // message counts the listed records, as the list shows them.
        if (!claim.CloseRequested()) ShowMessage(scan.Message);

        LabelCanali->setText(LoadText(TText::ScanChannel));
        TabScansioneShow();
        closeAfter = claim.CloseRequested();
    }
    if (closeAfter) close();
}

bool TQorKivFormLight::ScanProbeProgress(int probes, int index) {
    if (BarraScansione->maximum() != probes) BarraScansione->setMaximum(probes);
    BarraScansione->setValue(index + 1);
    // The only point where the window repaints and sees a click on Stop while the scan runs.
    QCoreApplication::processEvents();
    return AbortRequested();
}

bool TQorKivFormLight::ScanChannelProgress(int /*probes*/, int position, int found) {
    BarraScansione->setValue(0);
    BarraCanali->setValue(position + 1);
    if (found != 0) RefreshDeviceList();
    // The channel probed next. From the range the scan was started with: the edit may have been
    // changed since.
    const std::int64_t next = std::int64_t{ScanFirstChannel} + position + 1;
    LabelCanali->setText(LoadText(TText::ScanChannel) + QString::number(next));
    return AbortRequested();
}

void TQorKivFormLight::ButtonAbortClick() {
    if (State == TRunState::Scanning) State = TRunState::ScanStopping;
    if (State == TRunState::Analyzing) State = TRunState::AnalyzerStopping;
}

void TQorKivFormLight::ListDeviceDblClick() {
    ButtonConnectMcuClick();
}

void TQorKivFormLight::ButtonConnectMcuClick() {
    const TDongleClaim claim(*this, TRunState::Handling);
    if (!claim) return;
    const QList<QTreeWidgetItem*> selected = ListDevice->selectedItems();
    if (selected.isEmpty()) return;
    const std::size_t index = std::min<std::size_t>(RowRecordIndex(*selected.first()),
                                                    std::numeric_limits<std::int32_t>::max());
    const TOutcome outcome =
        ConnectListedDevice(*Dongle, static_cast<std::int32_t>(index), ToolRefresh());
    // No record to connect: the list and the buttons stay as the user saw them.
    if (Dongle->Current != nullptr) TabScansioneShow();
    ShowMessage(outcome.Message);
}

void TQorKivFormLight::ButtonDisconnectMcuClick() {
    const TDongleClaim claim(*this, TRunState::Handling);
    if (!claim) return;
    ShowMessage(DisconnectRemoteDevice(*Dongle, ToolRefresh()).Message);
    TabScansioneShow();
}

TPanelRefresh TQorKivFormLight::ToolRefresh() {
    return {[this] { RefreshLocalPanel(); }, [this] { RefreshRemotePanel(); }};
}

void TQorKivFormLight::ConnectToolHandlers() {
    ConnectNetworkHandlers();
    ConnectSpectrumHandlers();
    ConnectPinHandlers();
    ConnectReprogrammingHandlers();
    SetUpProfileTools();
}
