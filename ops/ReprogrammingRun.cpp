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

TReprogrammingOutcome RunReprogramming(TQorKiv& dongle, int targetType,
                                       const std::filesystem::path& file,
                                       std::uint32_t* programmerStatus,
                                       const TReprogrammingHooks& hooks) {
    TReprogrammingOutcome outcome;
    const bool remote = targetType == ProgramTarget::Remote;
    const TDevices target = remote ? TDevices::Remote : TDevices::Dongle;

    // Read before the target is touched: a file that cannot be read would otherwise leave the
    // target waiting in its boot loader for nothing.
    TProgrammingBlock block;
    std::error_code error;
    if (!std::filesystem::exists(file, error) ||
        ReadProgrammingBlock(file, block) != TReadResult::Ok)
        return Ended(dongle, outcome, TMessage::Failure(TText::ProgramNoFile), TDevices::None);

    const bool prepare =
        remote ? RemoteRunNeedsPreparation(dongle) : DongleRunNeedsPreparation(dongle);
    // Without a preparation the target is wherever it was: the search finds out.
    outcome.Target = TTargetState::Unknown;
    if (prepare) {
        const TPrepareFailure failure =
            remote ? PrepareRemoteRun(dongle) : PrepareDongleRun(dongle);
        if (failure != TPrepareFailure::None)
            return Ended(dongle, outcome, PrepareMessage(failure), TDevices::None);
        outcome.Target = TTargetState::InBootLoader;
        if (hooks.Prepared) hooks.Prepared();
    }
    // A remote unit's preparation writes and saves its checkup register.
    const TDevices prepared = prepare && remote ? TDevices::Remote : TDevices::None;

    {
        const auto programmer = CreateProgrammer(nullptr, programmerStatus);
        outcome.Port = FindBootLoaderPort(*programmer, programmerStatus, targetType);
        if (outcome.Port < 0) return Ended(dongle, outcome, NotFoundMessage(targetType), prepared);
        if (hooks.Transfer) hooks.Transfer(true);
        if (hooks.Progress)
            // ProgressPercent keeps the figure within 0..100.
            programmer->OnProgress = [&hooks](int percent, int) { hooks.Progress(percent); };
        outcome.Code = programmer->ProgramFile(block);
        outcome.Transferred = true;
        outcome.Target = outcome.Code == ProgramResult::Ok ? TTargetState::Programmed
                                                           : TTargetState::InBootLoader;
    } // the programmer's port is closed here
    block.Data.clear();
    block.Data.shrink_to_fit();
    if (hooks.Transfer) hooks.Transfer(false);

    const TMessage message = ResultMessage(outcome.Code);
    if (hooks.Result) hooks.Result(message);

    // The target restarts after its last record.
    std::this_thread::sleep_for(std::chrono::milliseconds(Reprogramming::ReopenWaitMs));
    dongle.Open();
    if (hooks.Refresh.Local) hooks.Refresh.Local();
    if (hooks.Refresh.Remote) hooks.Refresh.Remote();
    return Ended(dongle, outcome, message, target);
}
