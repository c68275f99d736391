#include "Session.h"

#include "Ansi.h"

#include <QJsonValue>

namespace cli {

namespace {

QString Row(const QString& label, const QString& value) {
    return QString("  %1 %2").arg(label + QLatin1Char(':'), -18).arg(value);
}

QString PowerText(std::uint8_t index) {
    return QString::fromLatin1(PowerChoiceText(PowerChoiceOfIndex(index)));
}

} // namespace

QJsonObject VersionJson(std::uint8_t h, std::uint8_t f, std::int32_t m, std::uint8_t p,
                        const std::string& text) {
    return {{"h", h}, {"f", f}, {"m", m}, {"p", p}, {"text", QString::fromStdString(text)}};
}

QJsonObject PowerJson(std::uint8_t index) {
    const TPowerChoice choice = PowerChoiceOfIndex(index);
    return {{"index", index},
            {"choice", PowerChoiceName(choice)},
            {"text", QString::fromLatin1(PowerChoiceText(choice))}};
}

QString NameOf(const char (&name)[10]) {
    return QString::fromStdString(Utf8FromAnsiField(name, sizeof name));
}

TDongleSession::TDongleSession(TOutput& out)
    : Out(out), Kiv(std::make_unique<TQorKiv>(&DongleStatus)) {}

// Closing releases the line and the driver library.
TDongleSession::~TDongleSession() = default;

bool TDongleSession::TryOpen() {
    LocalOk = Kiv->Open();
    RemoteOk = LocalOk && Kiv->RemoteConnected();
    return LocalOk;
}

bool TDongleSession::Open() {
    if (TryOpen()) return true;
    Out.ReportText(
        QString("No dongle found (status word 0x%1).").arg(DongleStatus, 4, 16, QLatin1Char('0')),
        true);
    return false;
}

void TDongleSession::RefreshLocal() {
    LocalOk = false;
    if (!Kiv->IsOpen()) return;
    LocalOk = ReadLocalPanel(*Kiv);
    if (!LocalOk) Out.Report(LocalReadFailure(DongleStatus));
}

void TDongleSession::RefreshRemote() {
    RemoteOk = ReadRemotePanel(*Kiv);
}

TPanelRefresh TDongleSession::Refresh() {
    return {[this] { RefreshLocal(); }, [this] { RefreshRemote(); }};
}

QJsonValue TDongleSession::LocalJson() const {
    if (!LocalOk) return QJsonValue::Null;
    const TLocalDevice& d = Kiv->Local;
    return QJsonObject{
        {"version", VersionJson(d.VersionH, d.VersionF, d.VersionM, d.VersionP, VersionText(d))},
        {"name", NameOf(d.Name)},
        {"address", d.Address},
        {"power", PowerJson(d.PowerIndex)},
        {"channel", static_cast<int>(d.Channel)},
        {"boundAddress", static_cast<int>(d.BoundAddress)},
        {"linked", d.Linked == 1},
        {"pinSet", d.PinFlag != 0},
    };
}

bool TDongleSession::RemoteShown() const {
    return RemoteOk && Kiv->RemoteConnected();
}

QJsonValue TDongleSession::RemoteJson() const {
    if (!RemoteShown()) return QJsonValue::Null;
    const TRemoteDevice& d = *Kiv->Current;
    return QJsonObject{
        {"version", VersionJson(d.VersionH, d.VersionF, d.VersionM, d.VersionP, VersionText(d))},
        {"name", NameOf(d.Name)},
        {"address", static_cast<int>(d.Address)},
        {"partnerAddress", d.PartnerAddress},
        {"power", PowerJson(d.PowerIndex)},
        {"channel", static_cast<int>(d.Channel)},
        {"connected", d.Connected == 1},
        {"pinSet", d.PinFlag != 0},
    };
}

void TDongleSession::PrintLocal() {
    Out.Print(Out.Text(TText::CaptionLocalDevice));
    if (!LocalOk) {
        Out.Print(QStringLiteral("  not read"));
        return;
    }
    const TLocalDevice& d = Kiv->Local;
    Out.Print(Row(Out.Text(TText::CaptionVersion), QString::fromStdString(VersionText(d))));
    Out.Print(Row(Out.Text(TText::CaptionDeviceName), NameOf(d.Name)));
    Out.Print(Row(Out.Text(TText::CaptionAddress), QString::number(d.Address)));
    Out.Print(Row(Out.Text(TText::CaptionPower), PowerText(d.PowerIndex)));
    Out.Print(Row(Out.Text(TText::CaptionChannel), QString::number(d.Channel)));
    Out.Print(Row(QStringLiteral("Bound address"), QString::number(d.BoundAddress)));
    Out.Print(
        Row(QStringLiteral("Link"), d.Linked == 1 ? QStringLiteral("up") : QStringLiteral("down")));
    Out.Print(Row(QStringLiteral("PIN"),
                  d.PinFlag != 0 ? QStringLiteral("set") : QStringLiteral("none")));
}

void TDongleSession::PrintRemote() {
    Out.Print(Out.Text(TText::CaptionRemoteDevice));
    if (!RemoteShown()) {
        Out.Print(QStringLiteral("  not connected"));
        return;
    }
    const TRemoteDevice& d = *Kiv->Current;
    Out.Print(Row(Out.Text(TText::CaptionVersion), QString::fromStdString(VersionText(d))));
    Out.Print(Row(Out.Text(TText::CaptionDeviceName), NameOf(d.Name)));
    Out.Print(Row(Out.Text(TText::CaptionAddress), QString::number(d.Address)));
    Out.Print(Row(Out.Text(TText::CaptionPower), PowerText(d.PowerIndex)));
    Out.Print(Row(Out.Text(TText::CaptionChannel), QString::number(d.Channel)));
    Out.Print(Row(QStringLiteral("Partner address"), QString::number(d.PartnerAddress)));
    Out.Print(Row(QStringLiteral("PIN"),
                  d.PinFlag != 0 ? QStringLiteral("set") : QStringLiteral("none")));
}

} // namespace cli
