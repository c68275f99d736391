#include "Session.h"

#include "Ansi.h"
#include "Commands.h"
#include "DongleDiagnosis.h"
#include "PortList.h"

#include <QJsonValue>
#include <QRegularExpression>

#include <filesystem>
#include <optional>

namespace cli {

namespace {

QString Row(const QString& label, const QString& value) {
    return QString("  %1 %2").arg(label + QLatin1Char(':'), -18).arg(value);
}

QString PowerText(std::uint8_t index) {
    return QString::fromLatin1(PowerChoiceText(PowerChoiceOfIndex(index)));
}

QString PinText(const TOutput& out, std::uint8_t pinFlag) {
    return out.Text(pinFlag != 0 ? TText::WordSet : TText::WordNone);
}

QString ChosenDongle;

// A location no device has: a choice of a port that is not a dongle.
constexpr std::uint32_t NoLocation = 0xFFFFFFFFu;

// The line layer's view of the FTDI device at `location`: its terminal.
std::optional<qorline::FtdiDevice> LineDeviceAt(std::uint32_t location) {
    for (auto& d : qorline::ListFtdiDevices())
        if (d.Location == location) return std::move(d);
    return std::nullopt;
}

// The terminal a path names, links followed; the path itself when it cannot be resolved.
std::string Resolved(const std::string& path) {
    std::error_code error;
    const auto canonical = std::filesystem::canonical(path, error);
    return error ? path : canonical.string();
}

// The dongles plugged in that --dongle does not pick, each as the words that would pick it.
QStringList DonglesNotChosen(const TFtdiChoice& choice) {
    QStringList others;
    for (const auto& d : TQorFtdi::ListDevices().Devices)
        if (d.Description.find(TQorKiv::DongleDescription) != std::string::npos &&
            !choice.Admits(d))
            others << DongleWords(d).join(QStringLiteral(", "));
    return others;
}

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
    const bool path = ChosenDongle.startsWith(QLatin1Char('/'));
    if (!match.hasMatch() && !path) {
        choice.Serial = ChosenDongle.toStdString();
        return choice;
    }
    choice.Location = NoLocation;
    std::string terminal;
    if (path) {
        terminal = Resolved(EncodeArgument(ChosenDongle));
    } else {
        const int number = match.captured(1).toInt();
        for (const auto& port : qorline::ListSerialPorts())
            if (port.ComNumber == number) terminal = port.Path;
    }
    if (terminal.empty()) return choice;
    for (const auto& d : qorline::ListFtdiDevices())
        if (!d.Path.empty() && Resolved(d.Path) == terminal) choice.Location = d.Location;
    return choice;
}

QStringList DongleWords(const qorline::FtdiDevice& device) {
    QStringList words;
    if (!device.Serial.empty()) words << QString::fromStdString(device.Serial);
    const auto seen = LineDeviceAt(device.Location);
    if (!seen || seen->Path.empty()) return words;
    for (const auto& port : qorline::ListSerialPorts())
        if (port.Path == seen->Path) words << QString("COM%1").arg(port.ComNumber);
    words << QString::fromStdString(seen->Path);
    return words;
}

std::optional<int> SerialPortOfPath(const QString& path) {
    const std::string terminal = Resolved(EncodeArgument(path));
    for (const auto& port : qorline::ListSerialPorts())
        if (Resolved(port.Path) == terminal) return port.Port;
    return std::nullopt;
}

QString AddressText(std::uint32_t address) {
    return QString("%1 (0x%2)")
        .arg(address)
        .arg(QString::number(address, 16).toUpper().rightJustified(4, QLatin1Char('0')));
}

QString YesNo(const TOutput& out, bool yes) {
    return out.Text(yes ? TText::WordYes : TText::WordNo);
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
    const TFtdiChoice choice = DongleChoice();
    const TDongleDiagnosis diagnosis = DiagnoseDongle(choice);
    // A word that picks none of the dongles plugged in: it is the word that is wrong.
    const QStringList others = diagnosis.Problem == TDongleProblem::NotFound && !choice.Any()
                                   ? DonglesNotChosen(choice)
                                   : QStringList();
    if (!others.isEmpty()) {
        Out.ReportFailure(
            TText::DongleNoMatch,
            Out.Text(TText::DongleNoMatch).arg(ChosenDongle, others.join(QStringLiteral("; "))));
        return;
    }
    const TProblemText why = ProblemText(Out, diagnosis);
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
        Out.Print(QStringLiteral("  ") + Out.Text(TText::WordNotRead));
        return;
    }
    const TLocalDevice& d = Kiv->Local;
    Out.Print(Row(Out.Text(TText::CaptionVersion), QString::fromStdString(VersionText(d))));
    Out.Print(Row(Out.Text(TText::CaptionDeviceName), NameOf(d.Name)));
    Out.Print(Row(Out.Text(TText::CaptionAddress), AddressText(d.Address)));
    Out.Print(Row(Out.Text(TText::CaptionPower), PowerText(d.PowerIndex)));
    Out.Print(Row(Out.Text(TText::CaptionChannel), QString::number(d.Channel)));
    Out.Print(Row(Out.Text(TText::LineBoundAddress), AddressText(d.BoundAddress)));
    Out.Print(Row(Out.Text(TText::LineLinked), YesNo(Out, d.Linked == 1)));
    Out.Print(Row(Out.Text(TText::LinePin), PinText(Out, d.PinFlag)));
}

void TDongleSession::PrintRemote() {
    Out.Print(Out.Text(TText::CaptionRemoteDevice));
    if (!RemoteShown()) {
        Out.Print(QStringLiteral("  ") + Out.Text(TText::WordNotConnected));
        return;
    }
    const TRemoteDevice& d = *Kiv->Current;
    Out.Print(Row(Out.Text(TText::CaptionVersion), QString::fromStdString(VersionText(d))));
    Out.Print(Row(Out.Text(TText::CaptionDeviceName), NameOf(d.Name)));
    Out.Print(Row(Out.Text(TText::CaptionAddress), AddressText(d.Address)));
    Out.Print(Row(Out.Text(TText::CaptionPower), PowerText(d.PowerIndex)));
    Out.Print(Row(Out.Text(TText::CaptionChannel), QString::number(d.Channel)));
    Out.Print(Row(Out.Text(TText::LinePartnerAddress),
                  AddressText(static_cast<std::uint32_t>(d.PartnerAddress))));
    Out.Print(Row(Out.Text(TText::LinePin), PinText(Out, d.PinFlag)));
}

} // namespace cli
