#include "Session.h"

#include "Ansi.h"
#include "DongleDiagnosis.h"
#include "PortList.h"

#include <QJsonValue>
#include <QRegularExpression>

namespace cli {

namespace {

QString Row(const QString& label, const QString& value) {
    return QString("  %1 %2").arg(label + QLatin1Char(':'), -18).arg(value);
}

QString PowerText(std::uint8_t index) {
    return QString::fromLatin1(PowerChoiceText(PowerChoiceOfIndex(index)));
}

QString ChosenDongle;

// A location no device has: a choice of a port that is not a dongle.
constexpr std::uint32_t NoLocation = 0xFFFFFFFFu;

} // namespace

bool ChooseDongle(const QString& word) {
    if (word.trimmed().isEmpty()) return false;
    ChosenDongle = word.trimmed();
    return true;
}

QString ChosenDongleWord() {
    return ChosenDongle;
}

TFtdiChoice DongleChoice() {
    TFtdiChoice choice;
    if (ChosenDongle.isEmpty()) return choice;
    static const QRegularExpression com(QStringLiteral("^COM([0-9]+)$"),
                                        QRegularExpression::CaseInsensitiveOption);
    const auto match = com.match(ChosenDongle);
    if (!match.hasMatch()) {
        choice.Serial = ChosenDongle.toStdString();
        return choice;
    }
    choice.Location = NoLocation;
    const int number = match.captured(1).toInt();
    for (const auto& port : qorline::ListSerialPorts()) {
        if (port.ComNumber != number) continue;
        for (const auto& d : qorline::ListFtdiDevices())
            if (d.Path == port.Path) choice.Location = d.Location;
    }
    return choice;
}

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
    Kiv->Choose(DongleChoice());
    LocalOk = Kiv->Open();
    RemoteOk = LocalOk && Kiv->RemoteConnected();
    return LocalOk;
}

bool TDongleSession::Open() {
    if (TryOpen()) return true;
    ReportWhyNotOpen();
    return false;
}

TProblemText ProblemText(const TOutput& out, const TDongleDiagnosis& why) {
    switch (why.Problem) {
    case TDongleProblem::DriverNotLoaded:
        return {TText::DriverNotLoaded, out.Text(TText::DriverNotLoaded)
                                            .arg(QString::fromStdString(why.LibraryName),
                                                 QString::fromLocal8Bit(why.LoadError.c_str()))};
    case TDongleProblem::InUse:
        if (why.HolderPid == 0) return {TText::DongleInUse, out.Text(TText::DongleInUse)};
        // In one go: a program's name may hold "%2" itself.
        return {TText::DongleInUseBy,
                out.Text(TText::DongleInUseBy)
                    .arg(QString::fromStdString(why.HolderName), QString::number(why.HolderPid))};
    case TDongleProblem::BootLoader:
        return {TText::DongleInBootLoader, out.Text(TText::DongleInBootLoader)};
    case TDongleProblem::Silent:
        return {TText::DongleSilent, out.Text(TText::DongleSilent)};
    case TDongleProblem::None:
    case TDongleProblem::NotFound:
        break;
    }
    return {TText::DongleNotFound, out.Text(TText::DongleNotFound)};
}

void TDongleSession::ReportWhyNotOpen() {
    const TProblemText why = ProblemText(Out, DiagnoseDongle(DongleChoice()));
    Out.ReportFailure(why.Entry, why.Text);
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
