// info: the window's start-up reads of both panels.
#include "Commands.h"
#include "Session.h"

namespace cli {

int RunInfo(const TInvocation& call) {
    if (!call.Args.empty()) return call.UsageSynopsis("info");
    TDongleSession session(call.Out);
    if (!session.Open()) return ExitNoDongle;
    // Both panels are read before either is printed, so the text and the "local" and "remote" JSON
    // come from the same pair of reads; any failure recorded in Out makes the exit ExitFailed.
    session.RefreshLocal();
    session.RefreshRemote();

    session.PrintLocal();
    session.PrintRemote();
    call.Out.Data()["local"] = session.LocalJson();
    call.Out.Data()["remote"] = session.RemoteJson();
    return call.Out.Failed() ? ExitFailed : ExitOk;
}

} // namespace cli
