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

namespace cli {

namespace {

constexpr long ProbesTop = 5; // what the window's scan sends; fewer are cut short

// Defaults cover every channel with the full probe count; RangeOf overwrites them from the
// options.
struct TScanRange {
    long First = ChannelFirst;
    long Last = ChannelLast;
    long Probes = ProbesTop;
};

// Each channel option is bounded to [ChannelFirst, ChannelLast], and nullopt means a bad value.
// First > Last is not rejected here; the progress display then treats it as the present channel
// only. Without withProbes, Probes stays at ProbesTop, so connect probes each channel fully.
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
    // Channels 3 to 7 give 5 channels; a backwards range counts as 1.
    const long channels = ranged ? range.Last - range.First + 1 : 1;
    const long presentChannel = static_cast<long>(dongle.Local.Channel);
    TProgress progress("scan");
    long position = 0;
    // In a backwards range every label shows the channel the dongle is on now, since position
    // never selects a range channel.
    auto label = [&] {
        const long channel = ranged ? range.First + position : presentChannel;
        // The table's word runs straight into the number in some languages.
        return qorfmt::Trimmed(out.Text(TText::ScanChannel)) + ' ' + std::to_string(channel);
    };
    // The bar's total is channels × probes, e.g. 5 channels × 5 probes = 25 steps.
    progress.Update(0, channels * range.Probes, label());
    // Step = position × Probes + index + 1, so the first probe of the third channel (position 2)
    // is step 11 of 25. Returning true ends probing of this channel, on Ctrl-C or once Probes
    // probes are done; that is how --probes below ProbesTop cuts probing short.
    auto onProbe = [&](int, int index) {
        progress.Update(position * range.Probes + index + 1, channels * range.Probes, label());
        return TInterrupt::Requested() || index + 1 >= range.Probes;
    };
    // `finished` is the zero-based channel just done, so position moves to the next one. No update
    // follows the last channel, because Finish closes the bar. Returning true on Ctrl-C stops the
    // whole scan.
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
    // The range is narrowed to int32 for RunNetworkScan. RangeOf has already kept it within the
    // channel bounds.
    return WithScanProgress(out, dongle, range, [&](auto onProbe, auto onChannel) {
        return RunNetworkScan(dongle, static_cast<std::int32_t>(range.First),
                              static_cast<std::int32_t>(range.Last), onProbe, onChannel);
    });
}

// Always builds the JSON rows for the listed records and prints the table only when `print` is
// set. Records that IsListed rejects are left out of both.
TJson DeviceRows(TOutput& out, const TQorKiv& dongle, bool print) {
    TJson rows = TJson::array();
    auto row = [](const std::string& name, const std::string& address, const std::string& channel,
                  const std::string& connection, const std::string& pin) {
        // Fixed column widths of 10, 14, 8 and 18 characters, with the PIN column last and
        // unpadded.
        return qorfmt::PadRight(name, 10) + ' ' + qorfmt::PadRight(address, 14) + ' ' +
               qorfmt::PadRight(channel, 8) + ' ' + qorfmt::PadRight(connection, 18) + ' ' + pin;
    };
    if (print)
        out.Print(row(out.Text(TText::CaptionColumnName), out.Text(TText::CaptionColumnAddress),
                      out.Text(TText::CaptionColumnChannel),
                      out.Text(TText::CaptionColumnConnection), out.Text(TText::LinePin)));
    for (const auto& record : dongle.Devices) {
        if (!IsListed(*record)) continue;
        const std::string name = NameOf(record->Name);
        const std::string connection = ConnectionText(*record);
        if (print)
            out.Print(row(name, AddressText(record->Address), std::to_string(record->Channel),
                          connection, YesNo(out, record->PinFlag != 0)));
        // The address is a plain number in JSON but uses AddressText in the printed table.
        rows.push_back(TJson{{"name", name},
                             {"address", static_cast<int>(record->Address)},
                             {"channel", static_cast<int>(record->Channel)},
                             {"connected", record->Connected != 0},
                             {"partnerAddress", record->PartnerAddress},
                             {"connection", connection},
                             {"pin", record->PinFlag != 0}});
    }
    return rows;
}

// The PIN of --pin -: only from standard input, since a PIN in the arguments shows in the
// process list; four characters, or none. False after a usage error.
bool ReadGivenPin(const TInvocation& call, std::string& pin) {
    // Only "-" is accepted as the value of --pin, so a PIN typed into the arguments is refused
    // with a usage error before anything is read.
    if (call.Parser.Value("pin") != "-") {
        call.Usage(TText::UsagePinFromInput);
        return false;
    }
    pin = ReadPinLine(call.Out.Text(TText::PromptRemotePin));
    // Anything IsTypablePin rejects is a usage error showing the PIN rule, and the caller exits
    // with ExitUsage before the dongle is opened.
    if (::IsTypablePin(pin)) return true;
    call.Usage(TText::PinRule);
    return false;
}

} // namespace

int RunScan(const TInvocation& call) {
    if (!call.Args.empty()) return call.UsageSynopsis("scan [--first N] [--last N] [--probes N]");
    const auto range = RangeOf(call, true);
    if (!range) return ExitUsage;
    TDongleSession session(call.Out);
    if (!session.Open()) return ExitNoDongle;

    const TNetworkScanResult scan = Scan(call.Out, session.Dongle(), *range);
    // The table is printed only when the scan listed something, but "devices" is always set,
    // possibly as an empty array.
    call.Out.Data()["devices"] = DeviceRows(call.Out, session.Dongle(), scan.Listed > 0);
    const bool stopped = TInterrupt::Requested();
    call.Out.Data()["interrupted"] = stopped;
    // "complete" is false after Ctrl-C even if the scan itself reached its end.
    call.Out.Data()["complete"] = scan.Complete && !stopped;
    // A dongle that stopped answering, or a stop, leaves a list that is not the whole story.
    if (stopped && scan.Complete) {
        // With Ctrl-C and a scan marked complete, the stop itself is the failure. Without
        // Complete, the scan's own message is reported and its Failed() sets the exit code.
        call.Out.ReportFailure(TText::ScanStopped, call.Out.Text(TText::ScanStopped));
        return ExitFailed;
    }
    call.Out.Report(scan.Message);
    return scan.Failed() ? ExitFailed : ExitOk;
}

int RunConnect(const TInvocation& call) {
    if (call.Args.size() != 2)
        return call.UsageSynopsis("connect NAME ADDRESS [--first N] [--last N] [--pin -]");
    // The device must match both the name and the numeric address of a listed record after the
    // scan.
    const std::string& name = call.Args[0];
    const auto address = call.AddressArg(call.Args[1]);
    if (!address) return ExitUsage;
    const auto range = RangeOf(call, false);
    if (!range) return ExitUsage;
    std::string pin;
    // TWiped clears the PIN on every return path; the explicit Wipe after connecting clears it as
    // soon as it has been used.
    const TWiped wipePin(pin);
    const bool withPin = call.Parser.IsSet("pin");
    // The PIN is asked for before the dongle is opened, so a bad PIN ends the run without touching
    // the device.
    if (withPin && !ReadGivenPin(call, pin)) return ExitUsage;
    TDongleSession session(call.Out);
    if (!session.Open()) return ExitNoDongle;
    TQorKiv& dongle = session.Dongle();

    // The scan result is not kept: the lookup below reads dongle.Devices as the scan left it.
    Scan(call.Out, dongle, *range);
    call.Out.Data()["devices"] = DeviceRows(call.Out, dongle, false);
    if (TInterrupt::Requested()) {
        call.Out.ReportFailure(TText::ConnectStopped, call.Out.Text(TText::ConnectStopped));
        return ExitFailed;
    }
    int index = -1;
    // Stops at the first match; -1 means no listed record had this name and address.
    for (std::size_t i = 0; i < dongle.Devices.size() && index < 0; ++i) {
        const TRemoteDevice& record = *dongle.Devices[i];
        if (IsListed(record) && NameOf(record.Name) == name && record.Address == *address)
            index = static_cast<int>(i);
    }
    if (index < 0) {
        call.Out.Report(TMessage::Failure(TText::ConnectInvalidDevice));
        return ExitFailed;
    }
    const TConnectOutcome outcome =
        ConnectListedDevice(dongle, index, session.Refresh(), withPin ? &pin : nullptr);
    Wipe(pin);
    call.Out.Report(outcome.Message);
    // "pinWritten" appears only when a PIN was supplied.
    if (withPin) call.Out.Data()["pinWritten"] = outcome.PinWritten;
    session.PrintRemote();
    call.Out.Data()["remote"] = session.RemoteJson();
    return call.Out.Failed() ? ExitFailed : ExitOk;
}

int RunDisconnect(const TInvocation& call) {
    if (!call.Args.empty()) return call.UsageSynopsis("disconnect");
    TDongleSession session(call.Out);
    if (!session.Open()) return ExitNoDongle;
    // With nothing connected the command fails, but it still prints and records the remote panel
    // so the state can be seen.
    if (!session.Dongle().RemoteConnected()) {
        // The window offers no disconnection then; here it must not look as if one happened.
        call.Out.ReportFailure(TText::NothingToDisconnect,
                               call.Out.Text(TText::NothingToDisconnect));
        session.PrintRemote();
        call.Out.Data()["remote"] = session.RemoteJson();
        return ExitFailed;
    }
    call.Out.Report(DisconnectRemoteDevice(session.Dongle(), session.Refresh()).Message);
    session.PrintRemote();
    call.Out.Data()["remote"] = session.RemoteJson();
    return call.Out.Failed() ? ExitFailed : ExitOk;
}

// Reads an optional PIN, runs the recovery with a per-channel progress bar, then records the
// outcome in JSON and prints a summary.
int RunRecover(const TInvocation& call) {
    if (!call.Args.empty()) return call.UsageSynopsis("recover [--pin -]");
    std::string pin;
    const TWiped wipePin(pin);
    const bool withPin = call.Parser.IsSet("pin");
    if (withPin && !ReadGivenPin(call, pin)) return ExitUsage;
    TDongleSession session(call.Out);
    if (!session.Open()) return ExitNoDongle;
    TQorKiv& dongle = session.Dongle();
    TProgress progress("recover");
    // The callback advances the bar per searched channel and returns true to stop the recovery on
    // Ctrl-C.
    const TRecoverOutcome outcome = RunRecover(
        dongle, withPin ? &pin : nullptr, [&](std::int32_t channel, int done, int total) {
            progress.Update(done, total,
                            qorfmt::Trimmed(call.Out.Text(TText::ScanChannel)) + ' ' +
                                std::to_string(channel));
            return TInterrupt::Requested();
        });
    progress.Finish();
    Wipe(pin);

    // Negative channels mean "none" and become null, e.g. -1 gives null.
    const auto channel = [](std::int32_t c) { return c >= 0 ? TJson(c) : TJson(); };
    const auto address = [](bool known, std::uint32_t a) {
        return known ? TJson(static_cast<int>(a)) : TJson();
    };
    TJson& data = call.Out.Data();
    data["boundAddress"] = address(outcome.Bound, outcome.Address);
    // A record address of 0 is treated as no address given and becomes null.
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
    TOutput& out = call.Out;
    // Labels get a colon and are padded to 24 columns so the values line up.
    const auto line = [&out](TText label, const std::string& value) {
        out.Print(qorfmt::PadRight(out.Text(label) + ':', 24) + ' ' + value);
    };
    const auto yes = [&out](bool b) { return YesNo(out, b); };
    if (outcome.Bound) line(TText::LineBoundAddress, AddressText(outcome.Address));
    if (outcome.RecordAddress != 0) line(TText::LineLastGiven, AddressText(outcome.RecordAddress));
    if (outcome.ChannelBefore >= 0)
        line(TText::LineDongleChannel, std::to_string(outcome.ChannelBefore));
    // The detail lines appear only when some address was known, either bound or recorded;
    // otherwise only the final message is shown.
    if (outcome.Bound || outcome.RecordAddress != 0) {
        line(TText::LineLinkedBefore, yes(outcome.WasConnected));
        if (outcome.Searched || outcome.Found)
            line(TText::LineFound,
                 outcome.Found ? qorfmt::Arg(out.Text(TText::WordAddressChannel),
                                             AddressText(outcome.FoundAddress), outcome.Channel)
                               : yes(false));
        if (outcome.Rebound) line(TText::LineDongleBoundTo, AddressText(outcome.FoundAddress));
        if (outcome.Found) line(TText::LineSamePin, yes(!outcome.PinsDiffered));
        if (withPin) line(TText::LinePinKept, yes(outcome.PinWritten));
        line(TText::LineLinked, yes(outcome.Linked));
        line(TText::LineSaved, qorfmt::Arg(out.Text(TText::WordRemoteDongle),
                                           yes(outcome.Saved.Remote), yes(outcome.Saved.Dongle)));
    }
    // A stopped recovery reports the stop text as a failure instead of the outcome's message, and
    // the exit below is ExitFailed.
    if (outcome.Stopped)
        call.Out.ReportText(call.Out.Text(TText::RecoverStopped), true);
    else
        call.Out.Report(outcome.Message);
    // The remote panel is read again and printed only after a link was made; "remote" is recorded
    // either way.
    if (outcome.Linked) {
        session.RefreshRemote();
        session.PrintRemote();
    }
    data["remote"] = session.RemoteJson();
    return outcome.Failed() || outcome.Stopped ? ExitFailed : ExitOk;
}

} // namespace cli
