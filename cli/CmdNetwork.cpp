// scan, connect, disconnect: the network tab.
#include "Commands.h"
#include "NetworkOps.h"
#include "NetworkScan.h"
#include "PinInput.h"
#include "PinOps.h"
#include "Progress.h"
#include "Recover.h"
#include "Session.h"
#include "Wipe.h"

#include <QJsonArray>

namespace cli {

namespace {

constexpr long ProbesTop = 5; // what the window's scan sends; fewer are cut short
constexpr long AddressTop = 0xFFFF;

struct TScanRange {
    long First = ChannelFirst;
    long Last = ChannelLast;
    long Probes = ProbesTop;
};

std::optional<TScanRange> RangeOf(const TInvocation& call, bool withProbes) {
    TScanRange range;
    const auto first = call.IntOption("first", ChannelFirst, ChannelLast, ChannelFirst);
    if (!first) return std::nullopt;
    const auto last = call.IntOption("last", ChannelFirst, ChannelLast, ChannelLast);
    if (!last) return std::nullopt;
    range.First = *first;
    range.Last = *last;
    if (withProbes) {
        const auto probes = call.IntOption("probes", 1, ProbesTop, ProbesTop);
        if (!probes) return std::nullopt;
        range.Probes = *probes;
    }
    return range;
}

// Runs `work` with the scan's progress display as its probe callbacks; Ctrl-C stops the probing
// as the window's stop button does.
template <class Work>
auto WithScanProgress(TOutput& out, TQorKiv& dongle, const TScanRange& range, Work work) {
    // A range that runs backwards probes only the present channel.
    const bool ranged = range.First <= range.Last;
    const long channels = ranged ? range.Last - range.First + 1 : 1;
    const long presentChannel = static_cast<long>(dongle.Local.Channel);
    TProgress progress(QStringLiteral("scan"));
    long position = 0;
    auto label = [&] {
        const long channel = ranged ? range.First + position : presentChannel;
        // The table's word runs straight into the number in some languages.
        return out.Text(TText::ScanChannel).trimmed() + QLatin1Char(' ') + QString::number(channel);
    };
    progress.Update(0, channels * range.Probes, label());
    auto onProbe = [&](int, int index) {
        progress.Update(position * range.Probes + index + 1, channels * range.Probes, label());
        return TInterrupt::Requested() || index + 1 >= range.Probes;
    };
    auto onChannel = [&](int, int finished, int) {
        position = finished + 1;
        if (position < channels)
            progress.Update(position * range.Probes, channels * range.Probes, label());
        return TInterrupt::Requested();
    };
    auto result = work(onProbe, onChannel);
    progress.Finish();
    return result;
}

// The window's scan with a progress display.
TNetworkScanResult Scan(TOutput& out, TQorKiv& dongle, const TScanRange& range) {
    return WithScanProgress(out, dongle, range, [&](auto onProbe, auto onChannel) {
        return RunNetworkScan(dongle, static_cast<std::int32_t>(range.First),
                              static_cast<std::int32_t>(range.Last), onProbe, onChannel);
    });
}

QJsonArray DeviceRows(TOutput& out, const TQorKiv& dongle, bool print) {
    QJsonArray rows;
    if (print)
        out.Print(QString("%1 %2 %3 %4 %5")
                      .arg(out.Text(TText::CaptionColumnName), -10)
                      .arg(out.Text(TText::CaptionColumnAddress), -9)
                      .arg(out.Text(TText::CaptionColumnChannel), -8)
                      .arg(out.Text(TText::CaptionColumnConnection), -18)
                      .arg(QStringLiteral("PIN")));
    for (const auto& record : dongle.Devices) {
        if (!IsListed(*record)) continue;
        const QString name = NameOf(record->Name);
        const QString connection = QString::fromStdString(ConnectionText(*record));
        if (print)
            out.Print(
                QString("%1 %2 %3 %4 %5")
                    .arg(name, -10)
                    .arg(record->Address, -9)
                    .arg(record->Channel, -8)
                    .arg(connection, -18)
                    .arg(record->PinFlag != 0 ? QStringLiteral("yes") : QStringLiteral("no")));
        rows.append(QJsonObject{{"name", name},
                                {"address", static_cast<int>(record->Address)},
                                {"channel", static_cast<int>(record->Channel)},
                                {"connected", record->Connected != 0},
                                {"partnerAddress", record->PartnerAddress},
                                {"connection", connection},
                                {"pin", record->PinFlag != 0}});
    }
    return rows;
}

} // namespace

int RunScan(const TInvocation& call) {
    if (!call.Args.isEmpty()) return call.Usage(QStringLiteral("scan takes only options"));
    const auto range = RangeOf(call, true);
    if (!range) return ExitUsage;
    TDongleSession session(call.Out);
    if (!session.Open()) return ExitNoDongle;

    const TNetworkScanResult scan = Scan(call.Out, session.Dongle(), *range);
    call.Out.Data()["devices"] = DeviceRows(call.Out, session.Dongle(), scan.Listed > 0);
    call.Out.Report(scan.Message);
    call.Out.Data()["interrupted"] = TInterrupt::Requested();
    call.Out.Data()["complete"] = scan.Complete;
    // A dongle that stopped answering leaves a list that is not the whole story.
    return scan.Failed() ? ExitFailed : ExitOk;
}

int RunConnect(const TInvocation& call) {
    if (call.Args.size() != 2) return call.Usage(QStringLiteral("connect takes NAME ADDRESS"));
    const QString name = call.Args.at(0);
    const auto address = call.IntArg(call.Args.at(1), QStringLiteral("the address"), 0, AddressTop);
    if (!address) return ExitUsage;
    const auto range = RangeOf(call, false);
    if (!range) return ExitUsage;
    TDongleSession session(call.Out);
    if (!session.Open()) return ExitNoDongle;
    TQorKiv& dongle = session.Dongle();

    Scan(call.Out, dongle, *range);
    call.Out.Data()["devices"] = DeviceRows(call.Out, dongle, false);
    if (TInterrupt::Requested()) {
        call.Out.ReportText(QStringLiteral("Interrupted: nothing was connected."), true);
        return ExitFailed;
    }
    int index = -1;
    for (std::size_t i = 0; i < dongle.Devices.size() && index < 0; ++i) {
        const TRemoteDevice& record = *dongle.Devices[i];
        if (IsListed(record) && NameOf(record.Name) == name && record.Address == *address)
            index = static_cast<int>(i);
    }
    if (index < 0) {
        call.Out.Report(TMessage::Failure(TText::ConnectInvalidDevice));
        return ExitFailed;
    }
    call.Out.Report(ConnectListedDevice(dongle, index, session.Refresh()).Message);
    session.PrintRemote();
    call.Out.Data()["remote"] = session.RemoteJson();
    return call.Out.Failed() ? ExitFailed : ExitOk;
}

int RunDisconnect(const TInvocation& call) {
    if (!call.Args.isEmpty()) return call.Usage(QStringLiteral("disconnect takes no arguments"));
    TDongleSession session(call.Out);
    if (!session.Open()) return ExitNoDongle;
    if (!session.Dongle().RemoteConnected()) {
        // The window offers no disconnection then; here it must not look as if one happened.
        call.Out.ReportText(
            QStringLiteral("No remote device is connected: nothing was disconnected."), true);
        session.PrintRemote();
        call.Out.Data()["remote"] = session.RemoteJson();
        return ExitFailed;
    }
    call.Out.Report(DisconnectRemoteDevice(session.Dongle(), session.Refresh()).Message);
    session.PrintRemote();
    call.Out.Data()["remote"] = session.RemoteJson();
    return call.Out.Failed() ? ExitFailed : ExitOk;
}

int RunRecover(const TInvocation& call) {
    if (!call.Args.isEmpty()) return call.Usage(QStringLiteral("recover takes only options"));
    std::string pin;
    const TWiped wipePin(pin);
    const bool withPin = call.Parser.isSet("pin");
    if (withPin) {
        // Only from standard input: a PIN in the arguments shows in the process list.
        if (call.Parser.value("pin") != QStringLiteral("-"))
            return call.Usage(QStringLiteral("--pin takes -: the PIN is read from standard input"));
        pin = ReadPinLine();
        QString typed = QString::fromStdString(pin);
        const bool typable = IsTypablePin(typed);
        Wipe(typed);
        std::string trimmed = TrimPin(pin);
        const TWiped wipeTrimmed(trimmed);
        const std::size_t length = trimmed.size();
        // Four characters, or none for no PIN.
        if (!typable || (length != 0 && length != static_cast<std::size_t>(PinLengthMax)))
            return call.Usage(
                QStringLiteral("the PIN has 4 characters of A-Z a-z 0-9 blank - _, or none"));
    }
    TDongleSession session(call.Out);
    if (!session.Open()) return ExitNoDongle;
    TQorKiv& dongle = session.Dongle();
    TProgress progress(QStringLiteral("recover"));
    const TRecoverOutcome outcome = RunRecover(
        dongle, withPin ? &pin : nullptr, [&](std::int32_t channel, int done, int total) {
            progress.Update(done, total,
                            call.Out.Text(TText::ScanChannel).trimmed() + QLatin1Char(' ') +
                                QString::number(channel));
            return TInterrupt::Requested();
        });
    progress.Finish();
    Wipe(pin);

    const auto channel = [](std::int32_t c) { return c >= 0 ? QJsonValue(c) : QJsonValue(); };
    const auto address = [](bool known, std::uint32_t a) {
        return known ? QJsonValue(static_cast<int>(a)) : QJsonValue();
    };
    QJsonObject& data = call.Out.Data();
    data["boundAddress"] = address(outcome.Bound, outcome.Address);
    data["recordAddress"] = address(outcome.RecordAddress != 0, outcome.RecordAddress);
    data["wasConnected"] = outcome.WasConnected;
    data["searched"] = outcome.Searched;
    data["found"] = outcome.Found;
    data["foundAddress"] = address(outcome.Found, outcome.FoundAddress);
    data["channel"] = channel(outcome.Found ? outcome.Channel : -1);
    data["channelBefore"] = channel(outcome.ChannelBefore);
    data["rebound"] = outcome.Rebound;
    data["pinsDiffered"] = outcome.PinsDiffered;
    data["pinWritten"] = outcome.PinWritten;
    data["linked"] = outcome.Linked;
    data["remoteSaved"] = outcome.Saved.Remote;
    data["dongleSaved"] = outcome.Saved.Dongle;
    data["saved"] = outcome.Saved.Both();
    data["interrupted"] = TInterrupt::Requested();
    const auto yes = [](bool b) { return b ? QStringLiteral("yes") : QStringLiteral("no"); };
    if (outcome.Bound) call.Out.Print(QString("Bound address:   %1").arg(outcome.Address));
    if (outcome.RecordAddress != 0)
        call.Out.Print(QString("Last given:      %1").arg(outcome.RecordAddress));
    if (outcome.ChannelBefore >= 0)
        call.Out.Print(QString("Dongle channel:  %1").arg(outcome.ChannelBefore));
    if (outcome.Bound || outcome.RecordAddress != 0) {
        call.Out.Print(QString("Connected:       %1").arg(yes(outcome.WasConnected)));
        if (outcome.Searched || outcome.Found)
            call.Out.Print(QString("Found:           %1")
                               .arg(outcome.Found ? QString("address %1, channel %2")
                                                        .arg(outcome.FoundAddress)
                                                        .arg(outcome.Channel)
                                                  : QStringLiteral("no")));
        if (outcome.Rebound)
            call.Out.Print(QString("Dongle bound to: %1").arg(outcome.FoundAddress));
        if (outcome.Found)
            call.Out.Print(QString("Same PIN:        %1").arg(yes(!outcome.PinsDiffered)));
        if (withPin) call.Out.Print(QString("PIN given kept:  %1").arg(yes(outcome.PinWritten)));
        call.Out.Print(QString("Linked:          %1").arg(yes(outcome.Linked)));
        call.Out.Print(QString("Saved:           remote %1, dongle %2")
                           .arg(yes(outcome.Saved.Remote), yes(outcome.Saved.Dongle)));
    }
    if (outcome.Stopped)
        call.Out.ReportText(QStringLiteral("Interrupted: the search was stopped."), true);
    else
        call.Out.Report(outcome.Message);
    if (outcome.Linked) {
        session.RefreshRemote();
        session.PrintRemote();
    }
    data["remote"] = session.RemoteJson();
    return outcome.Failed() || outcome.Stopped ? ExitFailed : ExitOk;
}

} // namespace cli
