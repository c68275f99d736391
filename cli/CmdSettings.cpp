// set-name, set-address, set-power, set-channel: the device panels' changes.
#include "Commands.h"
#include "PanelOps.h"
#include "Session.h"

namespace cli {

namespace {

// "local" or "remote" as a target; nullopt after a usage error.
std::optional<std::int32_t> TargetOf(const TInvocation& call) {
    // The target word is the first argument. On any other word the usage error is reported here,
    // and callers return ExitUsage.
    const std::string word = call.ArgAt(0);
    if (word == "local") return TQorKiv::TargetDongle;
    if (word == "remote") return TQorKiv::TargetRemote;
    call.UsageNotOneOf(word, "local, remote");
    return std::nullopt;
}

// Shows the panels a change re-read and returns the status.
int Conclude(const TInvocation& call, TDongleSession& session, bool local, bool remote) {
    // Prints each re-read panel and adds it to the JSON. The exit status comes from whatever was
    // reported before, such as the change's failure message.
    if (local) {
        session.PrintLocal();
        call.Out.Data()["local"] = session.LocalJson();
    }
    if (remote) {
        session.PrintRemote();
        call.Out.Data()["remote"] = session.RemoteJson();
    }
    return call.Out.Failed() ? ExitFailed : ExitOk;
}

} // namespace

int RunSetName(const TInvocation& call) {
    if (call.Args.size() != 2) return call.UsageSynopsis("set-name local|remote NAME");
    const auto target = TargetOf(call);
    if (!target) return ExitUsage;
    const std::string& name = call.Args[1];
    // ASCII only: a byte past it is no name character.
    bool valid = name.size() <= static_cast<std::size_t>(NameLengthMax);
    for (const char c : name)
        valid = valid && IsNameCharacter(static_cast<unsigned char>(c));
    if (!valid) return call.Usage(TText::NameRule);
    // Checked only after the character rule, so a name with bad characters gets NameRule even when
    // it is also blank.
    if (IsBlankName(name)) return call.Usage(TText::NameBlank);

    TDongleSession session(call.Out);
    if (!session.Open()) return ExitNoDongle;
    // Only the changed device's panel is shown afterwards: local for the dongle, remote otherwise.
    call.Out.Report(ChangeName(session.Dongle(), *target, name, session.Refresh()).Message);
    const bool local = *target == TQorKiv::TargetDongle;
    return Conclude(call, session, local, !local);
}

int RunSetAddress(const TInvocation& call) {
    if (call.Args.size() != 2) return call.UsageSynopsis("set-address local|remote ADDRESS");
    const auto target = TargetOf(call);
    if (!target) return ExitUsage;
    // AddressArg reports its own usage error, so only the exit code is returned here.
    const auto address = call.AddressArg(call.Args[1]);
    if (!address) return ExitUsage;

    TDongleSession session(call.Out);
    if (!session.Open()) return ExitNoDongle;
    // Unlike a name or power change, an address change shows both panels.
    call.Out.Report(ChangeAddress(session.Dongle(), *target, static_cast<std::uint16_t>(*address),
                                  session.Refresh())
                        .Message);
    return Conclude(call, session, true, true);
}

int RunSetPower(const TInvocation& call) {
    if (call.Args.size() != 2) return call.UsageSynopsis("set-power local|remote min|default|max");
    const auto target = TargetOf(call);
    if (!target) return ExitUsage;
    // An unknown power word is reported with the three accepted names.
    const auto choice = PowerChoiceOfName(call.Args[1]);
    if (!choice) return call.UsageNotOneOf(call.Args[1], "min, default, max");

    TDongleSession session(call.Out);
    if (!session.Open()) return ExitNoDongle;
    call.Out.Report(ChangePower(session.Dongle(), *target, *choice, session.Refresh()).Message);
    const bool local = *target == TQorKiv::TargetDongle;
    return Conclude(call, session, local, !local);
}

int RunSetChannel(const TInvocation& call) {
    if (call.Args.size() != 1) return call.UsageSynopsis("set-channel N");
    // The channel must lie between ChannelFirst and ChannelLast. It names no target, and both
    // panels are shown after it.
    const auto channel = call.IntArg(call.Args[0], "N", ChannelFirst, ChannelLast);
    if (!channel) return ExitUsage;

    TDongleSession session(call.Out);
    if (!session.Open()) return ExitNoDongle;
    call.Out.Report(
        ChangeChannel(session.Dongle(), static_cast<std::int32_t>(*channel), session.Refresh())
            .Message);
    return Conclude(call, session, true, true);
}

} // namespace cli
