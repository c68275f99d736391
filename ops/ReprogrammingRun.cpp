#include "ReprogrammingRun.h"

#include "QorKiv.h"

#include <chrono>
#include <thread>

namespace {

TReprogrammingOutcome Ended(TQorKiv& dongle, TReprogrammingOutcome outcome, TMessage message,
                            TDevices changed) {
    static_cast<TOutcome&>(outcome) = OutcomeOf(dongle, message, changed);
    return outcome;
}

void Refresh(const TPanelRefresh& refresh) {
    if (refresh.Local) refresh.Local();
    if (refresh.Remote) refresh.Remote();
}

void WaitForRestart() {
    std::this_thread::sleep_for(std::chrono::milliseconds(Reprogramming::ReopenWaitMs));
}

// The target was sent towards its boot loader and no port showed it there: if it still answers
// as before, the request did not take and it runs unchanged. A dongle that answers is open
// again, and its panels are read.
TTargetState AfterPreparation(TQorKiv& dongle, bool remote, const TPanelRefresh& refresh) {
    if (remote)
        return dongle.Ping(TQorKiv::TargetRemote) ? TTargetState::Untouched : TTargetState::Unknown;
    if (!dongle.Open()) return TTargetState::Unknown;
    Refresh(refresh);
    return TTargetState::Untouched;
}

// The dongle after its transfer is read back as at start-up: opened again, its application
// answering the identity request. When it does not, its port is asked for its boot loader.
TPortAnswer ConfirmDongle(TQorKiv& dongle, TQorKivProg& programmer, const std::string& path,
                          int tries, TFirmwareVersion& version) {
    for (int i = 0; i < tries; ++i) {
        WaitForRestart();
        if (dongle.Open()) {
            const TLocalDevice& d = dongle.Local;
            version = {d.VersionH, d.VersionF, d.VersionP, static_cast<std::uint16_t>(d.VersionM)};
            return TPortAnswer::Application;
        }
    }
    return ProbeTarget(programmer, path, ProgramTarget::Dongle, 0, nullptr);
}

} // namespace

TMessage PrepareMessage(TPrepareFailure failure) {
    switch (failure) {
    case TPrepareFailure::None:
        return {};
    case TPrepareFailure::EnterBootLoader:
        return TMessage::Failure(TText::ProgramEnterBootLoaderFailed);
    case TPrepareFailure::CheckupRegister:
        return TMessage::Failure(TText::ProgramCheckupFailed);
    case TPrepareFailure::SaveSettings:
        return TMessage::Failure(TText::ProgramRemoteSaveFailed);
    }
    return TMessage::Failure(TText::ProgramGenericError);
}

TMessage NotFoundMessage(int targetType) {
    return TMessage::Failure(targetType == ProgramTarget::Remote ? TText::ProgramNoRemote
                                                                 : TText::ProgramNoDongle);
}

TMessage ResultMessage(int code) {
    switch (code) {
    case ProgramResult::Ok:
        return TMessage::Success(TText::ProgramSuccess);
    case ProgramResult::NoData:
        return TMessage::Failure(TText::ProgramNoData);
    case ProgramResult::WrongSignature:
        return TMessage::Failure(TText::ProgramWrongSignature);
    case ProgramResult::NoBootLoader:
    case ProgramResult::InitFailed:
        return TMessage::Failure(TText::ProgramInitFailed);
    case ProgramResult::StartFailed:
        return TMessage::Failure(TText::ProgramStartFailed);
    default:
        break;
    }
    if (code > ProgramResult::RecordRefused)
        return TMessage::FailureWithNumber(TText::ProgramRecordRefused,
                                           code - ProgramResult::RecordRefused);
    return TMessage::Failure(TText::ProgramGenericError);
}

std::string VersionText(const TFirmwareVersion& version) {
    TRemoteDevice device;
    device.VersionH = version.H;
    device.VersionF = version.F;
    device.VersionP = version.P;
    device.VersionM = version.M;
    return VersionText(device);
}

TReprogrammingOutcome RunReprogramming(TQorKiv& dongle, int targetType,
                                       const std::filesystem::path& file,
                                       std::uint32_t* programmerStatus,
                                       const TReprogrammingHooks& hooks, int port) {
    TReprogrammingOutcome outcome;
    const bool remote = targetType == ProgramTarget::Remote;
    const TDevices target = remote ? TDevices::Remote : TDevices::Dongle;
    const auto stopRequested = [&hooks] { return hooks.StopRequested && hooks.StopRequested(); };
    const auto stopped = [&] {
        outcome.Stopped = true;
        return Ended(dongle, outcome, TMessage::Failure(TText::ProgramStopped), TDevices::None);
    };
    if (stopRequested()) return stopped();

    // Read and checked whole before the target is touched: a file that cannot be sent to its
    // end would otherwise leave the target waiting in its boot loader, its application erased.
    TProgrammingBlock block;
    std::error_code error;
    if (!std::filesystem::exists(file, error) ||
        ReadProgrammingBlock(file, block) != TReadResult::Ok)
        return Ended(dongle, outcome, TMessage::Failure(TText::ProgramNoFile), TDevices::None);
    std::size_t records = 0;
    if (const int code = CheckProgrammingBlock(block.Data, &records); code != ProgramResult::Ok) {
        outcome.Code = code;
        return Ended(dongle, outcome, ResultMessage(code), TDevices::None);
    }
    if (stopRequested()) return stopped();

    const bool prepare =
        remote ? RemoteRunNeedsPreparation(dongle) : DongleRunNeedsPreparation(dongle);
    if (prepare) {
        const TPrepareFailure failure =
            remote ? PrepareRemoteRun(dongle) : PrepareDongleRun(dongle);
        if (failure != TPrepareFailure::None) {
            // Command 28 may have been obeyed with its answer lost: a dongle that no longer
            // answers has gone to its boot loader, and the run goes on to find it there.
            if (remote || dongle.Ping(TQorKiv::TargetDongle))
                return Ended(dongle, outcome, PrepareMessage(failure),
                             failure == TPrepareFailure::SaveSettings ? TDevices::Remote
                                                                      : TDevices::None);
            dongle.Close();
        }
        // Sent towards its boot loader; where it is, the search tells.
        outcome.Target = TTargetState::Unknown;
        if (hooks.Prepared) hooks.Prepared();
    }
    // A remote unit's preparation writes and saves its checkup register.
    const TDevices prepared = prepare && remote ? TDevices::Remote : TDevices::None;

    const auto programmer = CreateProgrammer(nullptr, programmerStatus);
    TPortSearch search;
    search.BootLoaderOnly = prepare;
    search.Port = port;
    // Until a port is taken the search only asks; once the target was prepared the run goes on.
    search.OnPort = [&](int tried) {
        if (hooks.Searching) hooks.Searching(tried);
        return !prepare && stopRequested();
    };
    const TPortSearchResult found =
        SearchBootLoader(*programmer, programmerStatus, targetType, search);
    if (found.Stopped) return stopped();
    if (found.Port < 0) {
        if (found.SwitchedPort >= 0)
            outcome.Target = TTargetState::Unknown;
        else if (prepare)
            outcome.Target = AfterPreparation(dongle, remote, hooks.Refresh);
        return Ended(dongle, outcome, NotFoundMessage(targetType), prepared);
    }
    outcome.Port = found.Port;
    outcome.Target = TTargetState::InBootLoader;

    if (hooks.Transfer) hooks.Transfer(true);
    if (hooks.Progress)
        // ProgressPercent keeps the figure within 0..100.
        programmer->OnProgress = [&hooks](int percent, int) { hooks.Progress(percent); };
    outcome.Code = programmer->ProgramFile(block);
    outcome.Transferred = true;
    programmer->Close();
    block.Data.clear();
    block.Data.shrink_to_fit();
    if (hooks.Transfer) hooks.Transfer(false);

    // Read back what the target runs now. The end record went out when every record was taken,
    // or when the last one was refused: its answer may be lost as the target restarts.
    const bool wholeFile = outcome.Code == ProgramResult::Ok ||
                           outcome.Code == ProgramResult::RecordRefused + static_cast<int>(records);
    const int tries = wholeFile ? Reprogramming::ConfirmTries : 1;
    TFirmwareVersion version;
    TPortAnswer answer = TPortAnswer::Nothing;
    if (remote) {
        // On its own port: the unit programmed is the one asked, whichever the dongle is bound to.
        answer = ProbeTarget(*programmer, found.Path, targetType, tries, &version);
        dongle.Open();
    } else {
        answer = ConfirmDongle(dongle, *programmer, found.Path, tries, version);
    }

    TMessage message = ResultMessage(outcome.Code);
    switch (answer) {
    case TPortAnswer::Application:
        outcome.Target = wholeFile ? TTargetState::Programmed : TTargetState::Untouched;
        if (wholeFile) {
            outcome.VersionAfter = version;
            message = TMessage::Success(TText::ProgramSuccess);
        }
        break;
    case TPortAnswer::BootLoader:
        outcome.Target = TTargetState::InBootLoader;
        if (outcome.Code == ProgramResult::Ok)
            message = TMessage::Failure(TText::ProgramWaitsInBootLoader);
        break;
    case TPortAnswer::Nothing:
        outcome.Target = TTargetState::Unknown;
        if (outcome.Code == ProgramResult::Ok)
            message = TMessage::Failure(TText::ProgramNotConfirmed);
        break;
    }
    if (hooks.Result) hooks.Result(message);
    Refresh(hooks.Refresh);
    return Ended(dongle, outcome, message, target);
}
