// set-name, set-address, set-power, set-channel: the device panels' changes.
#include "Commands.h"
#include "PanelOps.h"
#include "Session.h"

namespace cli {

namespace {

// "local" or "remote" as a target; nullopt after a usage error.
std::optional<std::int32_t> TargetOf(const TInvocation& call) {
    const QString word = call.Args.value(0);
    if (word == QStringLiteral("local")) return TQorKiv::TargetDongle;
    if (word == QStringLiteral("remote")) return TQorKiv::TargetRemote;
    call.UsageNotOneOf(word, QStringLiteral("local, remote"));
    return std::nullopt;
}

// Shows the panels a change re-read and returns the status.
int Conclude(const TInvocation& call, TDongleSession& session, bool local, bool remote) {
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
    if (call.Args.size() != 2)
        return call.UsageSynopsis(QStringLiteral("set-name local|remote NAME"));
    const auto target = TargetOf(call);
    if (!target) return ExitUsage;
    const QString name = call.Args.at(1);
    bool valid = name.size() <= NameLengthMax;
    for (const QChar c : name)
        valid = valid && IsNameCharacter(c.unicode());
    if (!valid) return call.Usage(TText::NameRule);
    if (IsBlankName(name.toStdString())) return call.Usage(TText::NameBlank);

    TDongleSession session(call.Out);
    if (!session.Open()) return ExitNoDongle;
    call.Out.Report(
        ChangeName(session.Dongle(), *target, name.toStdString(), session.Refresh()).Message);
    const bool local = *target == TQorKiv::TargetDongle;
    return Conclude(call, session, local, !local);
}

int RunSetAddress(const TInvocation& call) {
    if (call.Args.size() != 2)
        return call.UsageSynopsis(QStringLiteral("set-address local|remote ADDRESS"));
    const auto target = TargetOf(call);
    if (!target) return ExitUsage;
    const auto address = call.AddressArg(call.Args.at(1));
    if (!address) return ExitUsage;

    TDongleSession session(call.Out);
    if (!session.Open()) return ExitNoDongle;
    call.Out.Report(ChangeAddress(session.Dongle(), *target, static_cast<std::uint16_t>(*address),
                                  session.Refresh())
                        .Message);
    return Conclude(call, session, true, true);
}

int RunSetPower(const TInvocation& call) {
    if (call.Args.size() != 2)
        return call.UsageSynopsis(QStringLiteral("set-power local|remote min|default|max"));
    const auto target = TargetOf(call);
    if (!target) return ExitUsage;
    const auto choice = PowerChoiceOfName(call.Args.at(1).toStdString());
    if (!choice) return call.UsageNotOneOf(call.Args.at(1), QStringLiteral("min, default, max"));

    TDongleSession session(call.Out);
    if (!session.Open()) return ExitNoDongle;
    call.Out.Report(ChangePower(session.Dongle(), *target, *choice, session.Refresh()).Message);
    const bool local = *target == TQorKiv::TargetDongle;
    return Conclude(call, session, local, !local);
}

int RunSetChannel(const TInvocation& call) {
    if (call.Args.size() != 1) return call.UsageSynopsis(QStringLiteral("set-channel N"));
    const auto channel =
        call.IntArg(call.Args.at(0), QStringLiteral("N"), ChannelFirst, ChannelLast);
    if (!channel) return ExitUsage;

    TDongleSession session(call.Out);
    if (!session.Open()) return ExitNoDongle;
    call.Out.Report(
        ChangeChannel(session.Dongle(), static_cast<std::int32_t>(*channel), session.Refresh())
            .Message);
    return Conclude(call, session, true, true);
}

} // namespace cli
