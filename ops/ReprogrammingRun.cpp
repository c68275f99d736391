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

TMessage Then(TMessage message, TText then) {
    message.Then = then;
    return message;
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

// A named port that must not be prepared for: "Nothing was sent: COM" n and why. None when the
// remote unit may be there. `connected`: the address of the unit the dongle is connected to.
TMessage PortRefusal(const TPortFinding& finding, int port,
                     std::optional<std::uint16_t> connected) {
    const auto refused = [port](TText why) {
        return TMessage{TText::ProgramPortNothingSent, true, port + 1, why};
    };
    switch (finding.Kind) {
    case TPortFinding::DonglePort:
        return refused(TText::ProgramPortIsDongle);
    case TPortFinding::Nothing:
        return refused(TText::ProgramPortSilent);
    case TPortFinding::BootLoader:
        // A dongle's boot loader: the dongle's own port, even if it is not described as one.
        if (finding.LoaderTarget == ProgramTarget::Dongle)
            return refused(TText::ProgramPortIsDongle);
        return {};
    case TPortFinding::RemoteApplication:
        if (connected && finding.Address && *finding.Address != *connected)
            return refused(TText::ProgramPortOtherDevice);
        return {};
    }
    return {};
}

// What a run that sent (part of) the file says, from its code and what the target runs now.
// `lineLost`: the line went away under the transfer.
TMessage AfterTransfer(int code, TPortAnswer answer, bool wholeFile, bool lineLost,
                       TTargetState& state) {
    const bool recordFailed = code > ProgramResult::RecordRefused;
    const TMessage result = ResultMessage(code);
    switch (answer) {
    case TPortAnswer::Application:
        if (wholeFile) {
            state = TTargetState::Programmed;
            return TMessage::Success(TText::ProgramSuccess);
        }
        // Nothing was written before the first record: the application is the one it had.
        state = recordFailed ? TTargetState::Incomplete : TTargetState::Untouched;
        return Then(result,
                    recordFailed ? TText::ProgramThenIncomplete : TText::ProgramThenUntouched);
    case TPortAnswer::BootLoader:
        state = TTargetState::InBootLoader;
        if (code == ProgramResult::Ok) return TMessage::Failure(TText::ProgramWaitsInBootLoader);
        return Then(result, TText::ProgramWaitsInBootLoader);
    case TPortAnswer::Nothing:
        break;
    }
    state = TTargetState::Unknown;
    if (lineLost && recordFailed)
        return {TText::ProgramLineLost, true, code - ProgramResult::RecordRefused,
                TText::ProgramLineLostAfter};
    if (code == ProgramResult::Ok) return TMessage::Failure(TText::ProgramNotConfirmed);
    return Then(result, TText::ProgramNotConfirmed);
}

} // namespace

TText StepEntry(TStepKind kind) {
    switch (kind) {
    case TStepKind::CheckingPort:
        return TText::StepCheckingPort;
    case TStepKind::EnteringBootLoader:
        return TText::StepEnteringBootLoader;
    case TStepKind::Searching:
        return TText::StepSearching;
    case TStepKind::Found:
        return TText::StepFound;
    case TStepKind::Record:
        return TText::StepRecord;
    case TStepKind::Restarting:
        return TText::StepRestarting;
    }
    return TText::None;
}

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

TFileCheck CheckReprogrammingFile(const std::filesystem::path& file, int targetType,
                                  bool forceTarget) {
    TFileCheck check;
    std::error_code error;
    if (!std::filesystem::exists(file, error) ||
        ReadProgrammingBlock(file, check.Block) != TReadResult::Ok) {
        check.Refusal = TMessage::Failure(TText::ProgramNoFile);
        return check;
    }
    const std::span<const std::uint8_t> data(check.Block.Data);
    const TLine header = LineAt(data, 0);
    // Not even an S-record header: words a technician can act on, not the encryption mode.
    if (!data.empty() && !IsHeaderRecord(data.subspan(header.Begin, header.Length))) {
        check.Code = ProgramResult::WrongSignature;
        check.Refusal = TMessage::Failure(TText::ProgramNotAProgrammingFile);
        return check;
    }
    if (const int code = CheckProgrammingBlock(data, &check.Records); code != ProgramResult::Ok) {
        check.Code = code;
        check.Refusal = ResultMessage(code);
        return check;
    }
    check.FileTarget = FileTarget(data);
    if (!forceTarget && check.FileTarget != ProgramTarget::None && check.FileTarget != targetType)
        check.Refusal = TMessage::Failure(check.FileTarget == ProgramTarget::Dongle
                                              ? TText::ProgramFileIsForDongle
                                              : TText::ProgramFileIsForRemote);
    return check;
}

TReprogrammingOutcome RunReprogramming(TQorKiv& dongle, int targetType,
                                       const std::filesystem::path& file,
                                       std::uint32_t* programmerStatus,
                                       const TReprogrammingHooks& hooks,
                                       const TReprogrammingOptions& options) {
    TReprogrammingOutcome outcome;
    const bool remote = targetType == ProgramTarget::Remote;
    const TDevices target = remote ? TDevices::Remote : TDevices::Dongle;
    const auto stopRequested = [&hooks] { return hooks.StopRequested && hooks.StopRequested(); };
    const auto stopped = [&] {
        outcome.Stopped = true;
        return Ended(dongle, outcome, TMessage::Failure(TText::ProgramStopped), TDevices::None);
    };
    const auto step = [&hooks](TStepKind kind, int port = -1, int record = 0, int records = 0) {
        if (hooks.Step) hooks.Step({kind, port, record, records});
    };
    if (stopRequested()) return stopped();

    // Read and checked whole before the target is touched: a file that cannot be sent to its
    // end would otherwise leave the target waiting in its boot loader, its application erased.
    TFileCheck checked = CheckReprogrammingFile(file, targetType, options.ForceTarget);
    outcome.FileTarget = checked.FileTarget;
    if (checked.Refusal) {
        outcome.Code = checked.Code;
        return Ended(dongle, outcome, checked.Refusal, TDevices::None);
    }
    outcome.FileChecked = true;
    if (stopRequested()) return stopped();

    const auto programmer = CreateProgrammer(nullptr, programmerStatus);
    const bool dongleOpen = dongle.IsOpen();
    const std::vector<std::string> dongles = DonglePorts(DonglePortPath(dongle.LastLocation()));
    bool prepare = remote ? RemoteRunNeedsPreparation(dongle) : DongleRunNeedsPreparation(dongle);

    TPortSearch search;
    search.Port = options.Port;
    if (!remote) {
        search.First = dongles;
    } else {
        search.Last = dongles;
        // Where the unit is wired is checked before it is sent to its boot loader over the radio:
        // a unit that no port reaches would be left there.
        const std::optional<std::uint16_t> connected =
            prepare ? std::optional(static_cast<std::uint16_t>(dongle.Current->Address))
                    : std::nullopt;
        if (options.Port >= 0) {
            step(TStepKind::CheckingPort, options.Port);
            const TPortFinding found =
                AskPort(*programmer, options.Port, dongles,
                        prepare ? TAsk::ApplicationFirst : TAsk::BootLoaderFirst);
            if (const TMessage refusal = PortRefusal(found, options.Port, connected))
                return Ended(dongle, outcome, refusal, TDevices::None);
            // A unit waiting in its boot loader there needs nothing from the radio.
            if (found.Kind == TPortFinding::BootLoader) prepare = false;
        } else if (prepare) {
            const std::string wired = FindRemoteApplication(*programmer, programmerStatus,
                                                            *connected, dongles, [&](int port) {
                                                                step(TStepKind::CheckingPort, port);
                                                                return stopRequested();
                                                            });
            if (stopRequested()) return stopped();
            if (wired.empty())
                return Ended(dongle, outcome, TMessage::Failure(TText::ProgramRemoteNotWired),
                             TDevices::None);
            search.First = {wired};
        }
    }
    if (stopRequested()) return stopped();

    if (prepare) {
        step(TStepKind::EnteringBootLoader);
        const TPrepareFailure failure =
            remote ? PrepareRemoteRun(dongle) : PrepareDongleRun(dongle);
        if (failure != TPrepareFailure::None) {
            // Command 28 may have been obeyed with its answer lost: a dongle that no longer
            // answers has gone to its boot loader, and the run goes on to find it there.
            if (remote || dongle.Ping(TQorKiv::TargetDongle))
                return Ended(
                    dongle, outcome, Then(PrepareMessage(failure), TText::ProgramThenUntouched),
                    failure == TPrepareFailure::SaveSettings ? TDevices::Remote : TDevices::None);
            dongle.Close();
        }
        // Sent towards its boot loader; where it is, the search tells.
        outcome.Target = TTargetState::Unknown;
        if (hooks.Prepared) hooks.Prepared();
    }
    // A remote unit's preparation writes and saves its checkup register.
    const TDevices prepared = prepare && remote ? TDevices::Remote : TDevices::None;

    search.BootLoaderOnly = prepare;
    // Until a port is taken the search only asks; once the target was prepared the run goes on.
    search.OnPort = [&](int tried) {
        if (hooks.Searching) hooks.Searching(tried);
        step(TStepKind::Searching, tried);
        return !prepare && stopRequested();
    };
    const TPortSearchResult found =
        SearchBootLoader(*programmer, programmerStatus, targetType, search);
    if (found.Stopped) return stopped();
    if (found.Port < 0) {
        TMessage message = NotFoundMessage(targetType);
        if (found.SwitchedPort >= 0)
            outcome.Target = TTargetState::Unknown;
        else if (prepare)
            outcome.Target = AfterPreparation(dongle, remote, hooks.Refresh);
        if (found.SwitchedPort >= 0 || prepare)
            message.Then = outcome.Target == TTargetState::Untouched ? TText::ProgramThenUntouched
                                                                     : TText::ProgramThenNotFound;
        outcome.NoDongle = !remote && !dongleOpen && found.SwitchedPort < 0;
        return Ended(dongle, outcome, message, prepared);
    }
    outcome.Port = found.Port;
    outcome.Target = TTargetState::InBootLoader;
    step(TStepKind::Found, found.Port);

    if (hooks.Transfer) hooks.Transfer(true);
    if (hooks.Progress)
        // ProgressPercent keeps the figure within 0..100.
        programmer->OnProgress = [&hooks](int percent, int) { hooks.Progress(percent); };
    const int records = static_cast<int>(checked.Records);
    programmer->OnRecord = [&](int record) { step(TStepKind::Record, -1, record, records); };
    outcome.Code = programmer->ProgramFile(checked.Block);
    outcome.Transferred = true;
    // The line went away under the transfer: unplugged, or its cable pulled.
    const bool lineLost = outcome.Code != ProgramResult::Ok &&
                          (programmer->LineGone() || (*programmerStatus & StatusWriteError) != 0);
    const bool refused = programmer->RecordRefused();
    programmer->Close();
    checked.Block.Data.clear();
    checked.Block.Data.shrink_to_fit();
    if (hooks.Transfer) hooks.Transfer(false);

    // Read back what the target runs now. The end record went out when every record was taken,
    // or when the last one's answer was lost as the target restarted; a boot loader that said
    // no to it has not taken the file.
    const bool wholeFile = outcome.Code == ProgramResult::Ok ||
                           (outcome.Code == ProgramResult::RecordRefused + records && !refused);
    const int tries = wholeFile ? Reprogramming::ConfirmTries : 1;
    step(TStepKind::Restarting);
    TFirmwareVersion version;
    TPortAnswer answer = TPortAnswer::Nothing;
    if (remote) {
        // On its own port: the unit programmed is the one asked, whichever the dongle is bound to.
        answer = ProbeTarget(*programmer, found.Path, targetType, tries, &version);
        dongle.Open();
    } else {
        answer = ConfirmDongle(dongle, *programmer, found.Path, tries, version);
    }

    const TMessage message =
        AfterTransfer(outcome.Code, answer, wholeFile, lineLost, outcome.Target);
    if (outcome.Target == TTargetState::Programmed) outcome.VersionAfter = version;
    if (hooks.Result) hooks.Result(message);
    Refresh(hooks.Refresh);
    return Ended(dongle, outcome, message, target);
}
