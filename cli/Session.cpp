/*
 * Keeps the --dongle word as shared state and turns it into the FTDI choice that each open uses.
 * It also wraps the dongle in TDongleSession with its panel refreshes, and shows both devices as
 * text rows or as JSON. DongleChoice, TryOpen and ReportWhyNotOpen read the stored word again on
 * each call. After TryOpen, RefreshLocal and RefreshRemote set the flags that the print and JSON
 * views test before they touch any device data.
 */
#include "Session.h"

#include "Ansi.h"
#include "Commands.h"
#include "DongleDiagnosis.h"
#include "PortList.h"
#include "TextFormat.h"

#include <filesystem>
#include <optional>

namespace cli {

namespace {

std::string Row(const std::string& label, const std::string& value) {
    // The label and its colon are padded to 18 columns: "Channel" becomes "Channel:" and ten
    // spaces, then one more space and the value.
    return "  " + qorfmt::PadRight(label + ':', 18) + " " + value;
}

std::string PowerText(std::uint8_t index) {
    return PowerChoiceText(PowerChoiceOfIndex(index));
}

std::string PinText(const TOutput& out, std::uint8_t pinFlag) {
    return out.Text(pinFlag != 0 ? TText::WordSet : TText::WordNone);
}

// The trimmed --dongle word; empty means that no choice was made.
std::string ChosenDongle;

// A location no device has: a choice of a port that is not a dongle.
constexpr std::uint32_t NoLocation = 0xFFFFFFFFu;

// The line layer's view of the FTDI device at `location`: its terminal.
std::optional<qorline::FtdiDevice> LineDeviceAt(std::uint32_t location) {
    // The first device at that location is taken, moved out of the freshly made list.
    for (auto& d : qorline::ListFtdiDevices())
        if (d.Location == location) return std::move(d);
    return std::nullopt;
}

// The terminal a path names, links followed; the path itself when it cannot be resolved.
std::string Resolved(const std::string& path) {
    std::error_code error;
    const auto canonical = std::filesystem::canonical(path, error);
    // canonical fails for a path that does not exist, and such a path is then compared as written.
    return error ? path : canonical.string();
}

// The dongles plugged in that --dongle does not pick, each as the words that would pick it.
std::vector<std::string> DonglesNotChosen(const TFtdiChoice& choice) {
    std::vector<std::string> others;
    // Only devices whose description holds the dongle's description count, so other FTDI devices
    // are never offered.
    for (const auto& d : TQorFtdi::ListDevices().Devices)
        if (d.Description.find(TQorKiv::DongleDescription) != std::string::npos &&
            !choice.Admits(d))
            others.push_back(qorfmt::Join(DongleWords(d), ", "));
    return others;
}

// The number of "COMn" (any letter case), or nullopt for any other word.
std::optional<int> ComNumber(const std::string& word) {
    // "COM12" and "com12" give 12; "COM" alone is too short, and "COM1a" fails at its 'a'.
    if (word.size() < 4 || qorfmt::Upper(word.substr(0, 3)) != "COM") return std::nullopt;
    int number = 0;
    for (std::size_t i = 3; i < word.size(); ++i) {
        if (word[i] < '0' || word[i] > '9') return std::nullopt;
        // Past 100,000,000 the number stops growing, so the int cannot overflow: the most it can
        // reach is 1,000,000,009.
        number = number > 100'000'000 ? number : number * 10 + (word[i] - '0');
    }
    return number;
}

} // namespace

bool ChooseDongle(const std::string& word) {
    const std::string trimmed = qorfmt::Trimmed(word);
    // A blank word is refused, and the previous choice stays.
    if (trimmed.empty()) return false;
    ChosenDongle = trimmed;
    return true;
}

std::string ChosenDongleWord() {
    return ChosenDongle;
}

TFtdiChoice DongleChoice() {
    TFtdiChoice choice;
    if (ChosenDongle.empty()) return choice;
    const auto com = ComNumber(ChosenDongle);
    const bool path = ChosenDongle.front() == '/';
    // A word that is neither COMn nor a path is taken as a serial number.
    if (!com && !path) {
        choice.Serial = ChosenDongle;
        return choice;
    }
    // Set before the lookup, so the choice names no device unless a match below replaces the
    // location.
    choice.Location = NoLocation;
    std::string terminal;
    if (path) {
        terminal = Resolved(ChosenDongle);
    } else {
        // If several ports carry that number, the last one listed wins.
        for (const auto& port : qorline::ListSerialPorts())
            if (port.ComNumber == *com) terminal = port.Path;
    }
    if (terminal.empty()) return choice;
    // Both sides are resolved, so a by-id link matches the terminal it points to; the last
    // matching device sets the location.
    for (const auto& d : qorline::ListFtdiDevices())
        if (!d.Path.empty() && Resolved(d.Path) == terminal) choice.Location = d.Location;
    return choice;
}

std::vector<std::string> DongleWords(const qorline::FtdiDevice& device) {
    std::vector<std::string> words;
    if (!device.Serial.empty()) words.push_back(device.Serial);
    const auto seen = LineDeviceAt(device.Location);
    if (!seen || seen->Path.empty()) return words;
    // Ports are matched on the path exactly as listed, not resolved. The words come out as the
    // serial number, then any COMn, then the terminal.
    for (const auto& port : qorline::ListSerialPorts())
        if (port.Path == seen->Path) words.push_back("COM" + std::to_string(port.ComNumber));
    words.push_back(seen->Path);
    return words;
}

std::optional<int> SerialPortOfPath(const std::string& path) {
    const std::string terminal = Resolved(path);
    // Both paths are resolved before they are compared, and the result is TQorCom's port number,
    // not the COM number.
    for (const auto& port : qorline::ListSerialPorts())
        if (Resolved(port.Path) == terminal) return port.Port;
    return std::nullopt;
}

std::string AddressText(std::uint32_t address) {
    // 255 gives "255 (0x00FF)": the hexadecimal part has at least four digits, in upper case.
    return qorfmt::Arg("%1 (0x%2)", address, qorfmt::Upper(qorfmt::Padded(address, 4, '0', 16)));
}

std::string YesNo(const TOutput& out, bool yes) {
    return out.Text(yes ? TText::WordYes : TText::WordNo);
}

TJson VersionJson(std::uint8_t h, std::uint8_t f, std::int32_t m, std::uint8_t p,
                  const std::string& text) {
    return {{"h", h}, {"f", f}, {"m", m}, {"p", p}, {"text", text}};
}

TJson PowerJson(std::uint8_t index) {
    const TPowerChoice choice = PowerChoiceOfIndex(index);
    return {
        {"index", index}, {"choice", PowerChoiceName(choice)}, {"text", PowerChoiceText(choice)}};
}

std::string NameOf(const char (&name)[10]) {
    return Utf8FromAnsiField(name, sizeof name);
}

// Kiv is given the address of DongleStatus, which is the word that Status() and StatusWord()
// return.
TDongleSession::TDongleSession(TOutput& out)
    : Out(out), Kiv(std::make_unique<TQorKiv>(&DongleStatus)) {}

// Closing releases the line and the driver library.
TDongleSession::~TDongleSession() = default;

bool TDongleSession::TryOpen() {
    // The choice is rebuilt on each try, so a dongle plugged in or a link changed since the last
    // try is seen.
    Kiv->Choose(DongleChoice());
    LocalOk = Kiv->Open();
    // The remote side counts only when the local dongle opened.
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
        return {TText::DriverNotLoaded,
                qorfmt::Arg(out.Text(TText::DriverNotLoaded), why.LibraryName, why.LoadError)};
    case TDongleProblem::InUse:
        // A HolderPid of 0 means the holder is not known, so the text without a name and pid is
        // used.
        if (why.HolderPid == 0) return {TText::DongleInUse, out.Text(TText::DongleInUse)};
        // In one go: a program's name may hold "%2" itself.
        return {TText::DongleInUseBy,
                qorfmt::Arg(out.Text(TText::DongleInUseBy), why.HolderName, why.HolderPid)};
    case TDongleProblem::BootLoader:
        return {TText::DongleInBootLoader, out.Text(TText::DongleInBootLoader)};
    case TDongleProblem::Silent:
        return {TText::DongleSilent, out.Text(TText::DongleSilent)};
    // None, NotFound and any value not listed above all give the not-found text.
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
    const std::vector<std::string> others =
        diagnosis.Problem == TDongleProblem::NotFound && !choice.Any() ? DonglesNotChosen(choice)
                                                                       : std::vector<std::string>();
    // The no-match text is used only when no dongle was found, the choice narrows the search and
    // another dongle is plugged in. Each other dongle's words are joined by ", ", and the dongles
    // are separated by "; ".
    if (!others.empty()) {
        Out.ReportFailure(
            TText::DongleNoMatch,
            qorfmt::Arg(Out.Text(TText::DongleNoMatch), ChosenDongle, qorfmt::Join(others, "; ")));
        return;
    }
    const TProblemText why = ProblemText(Out, diagnosis);
    Out.ReportFailure(why.Entry, why.Text);
}

void TDongleSession::RefreshLocal() {
    // Cleared first, so a dongle that is not open leaves the panel showing "not read".
    LocalOk = false;
    if (!Kiv->IsOpen()) return;
    LocalOk = ReadLocalPanel(*Kiv);
    // The failure is built from DongleStatus as the failed read left it.
    if (!LocalOk) Out.Report(LocalReadFailure(DongleStatus));
}

void TDongleSession::RefreshRemote() {
    // No message on failure; the flag alone tells PrintRemote and RemoteJson what to show.
    RemoteOk = ReadRemotePanel(*Kiv);
}

TPanelRefresh TDongleSession::Refresh() {
    // Both lambdas hold this, so the returned TPanelRefresh must not outlive the session.
    return {[this] { RefreshLocal(); }, [this] { RefreshRemote(); }};
}

TJson TDongleSession::LocalJson() const {
    // Gives null rather than stale values when the last local read failed.
    if (!LocalOk) return nullptr;
    const TLocalDevice& d = Kiv->Local;
    return {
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
    // Both the last read and the current connection must hold, so a remote device that drops after
    // a read is no longer shown.
    return RemoteOk && Kiv->RemoteConnected();
}

TJson TDongleSession::RemoteJson() const {
    if (!RemoteShown()) return nullptr;
    const TRemoteDevice& d = *Kiv->Current;
    return {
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
    // The caption is printed even when nothing was read, followed by the "not read" word.
    if (!LocalOk) {
        Out.Print("  " + Out.Text(TText::WordNotRead));
        return;
    }
    const TLocalDevice& d = Kiv->Local;
    Out.Print(Row(Out.Text(TText::CaptionVersion), VersionText(d)));
    Out.Print(Row(Out.Text(TText::CaptionDeviceName), NameOf(d.Name)));
    Out.Print(Row(Out.Text(TText::CaptionAddress), AddressText(d.Address)));
    Out.Print(Row(Out.Text(TText::CaptionPower), PowerText(d.PowerIndex)));
    Out.Print(Row(Out.Text(TText::CaptionChannel), std::to_string(d.Channel)));
    Out.Print(Row(Out.Text(TText::LineBoundAddress), AddressText(d.BoundAddress)));
    Out.Print(Row(Out.Text(TText::LineLinked), YesNo(Out, d.Linked == 1)));
    Out.Print(Row(Out.Text(TText::LinePin), PinText(Out, d.PinFlag)));
}

void TDongleSession::PrintRemote() {
    Out.Print(Out.Text(TText::CaptionRemoteDevice));
    if (!RemoteShown()) {
        Out.Print("  " + Out.Text(TText::WordNotConnected));
        return;
    }
    const TRemoteDevice& d = *Kiv->Current;
    Out.Print(Row(Out.Text(TText::CaptionVersion), VersionText(d)));
    Out.Print(Row(Out.Text(TText::CaptionDeviceName), NameOf(d.Name)));
    Out.Print(Row(Out.Text(TText::CaptionAddress), AddressText(d.Address)));
    Out.Print(Row(Out.Text(TText::CaptionPower), PowerText(d.PowerIndex)));
    Out.Print(Row(Out.Text(TText::CaptionChannel), std::to_string(d.Channel)));
    Out.Print(Row(Out.Text(TText::LinePartnerAddress),
                  AddressText(static_cast<std::uint32_t>(d.PartnerAddress))));
    Out.Print(Row(Out.Text(TText::LinePin), PinText(Out, d.PinFlag)));
}

} // namespace cli
