#include "ReprogrammingRun.h"

#include "QorKiv.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace {

constexpr int EntryNoFile = 34;
constexpr int PercentMax = 100;

} // namespace

TReprogrammingOutcome RunReprogramming(TQorKiv& dongle, int targetType,
                                       const std::filesystem::path& file,
                                       std::uint32_t* programmerStatus,
                                       const TReprogrammingHooks& hooks) {
    TReprogrammingOutcome outcome;
    const bool remote = targetType == ProgramTarget::Remote;

    // Read before the target is touched: a file that cannot be read would otherwise leave the
    // target waiting in its boot loader for nothing.
    TProgrammingBlock block;
    std::error_code error;
    if (!std::filesystem::exists(file, error) ||
        ReadProgrammingBlock(file, block) != TReadResult::Ok) {
        outcome.Message = {EntryNoFile};
        return outcome;
    }

    const bool prepare =
        remote ? RemoteRunNeedsPreparation(dongle) : DongleRunNeedsPreparation(dongle);
    if (prepare) {
        const TPrepareFailure failure =
            remote ? PrepareRemoteRun(dongle) : PrepareDongleRun(dongle);
        if (failure != TPrepareFailure::None) {
            outcome.Message = PrepareMessage(failure);
            return outcome;
        }
        if (hooks.Prepared) hooks.Prepared();
    }

    {
        const auto programmer = CreateProgrammer(nullptr, programmerStatus);
        outcome.Port = FindBootLoaderPort(*programmer, programmerStatus, targetType);
        if (outcome.Port < 0) {
            outcome.Message = NotFoundMessage(targetType);
            return outcome;
        }
        if (hooks.Transfer) hooks.Transfer(true);
        if (hooks.Progress)
            programmer->OnProgress = [&hooks](int percent, int) {
                // The last report may pass 100: it counts the final line end.
                hooks.Progress(std::clamp(percent, 0, PercentMax));
            };
        outcome.Code = programmer->ProgramFile(block);
        outcome.Transferred = true;
    } // the programmer's port is closed here
    block.Data.clear();
    block.Data.shrink_to_fit();
    if (hooks.Transfer) hooks.Transfer(false);

    outcome.Message = ResultMessage(outcome.Code);
    if (hooks.Result) hooks.Result(outcome.Message);

    // The target restarts after its last record.
    std::this_thread::sleep_for(std::chrono::milliseconds(Reprogramming::ReopenWaitMs));
    dongle.Open();
    if (hooks.Refresh.Local) hooks.Refresh.Local();
    if (hooks.Refresh.Remote) hooks.Refresh.Remote();
    return outcome;
}
