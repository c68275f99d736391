#include "Reprogramming.h"

#include "QorKiv.h"

#include <chrono>
#include <thread>

namespace {

// Text table entries.
constexpr int EntrySuccess = 36;
constexpr int EntryNoData = 37;
constexpr int EntryWrongSignature = 38;
constexpr int EntryInitialization = 39;
constexpr int EntryStart = 40;
constexpr int EntryRecord = 41;
constexpr int EntryGeneric = 42;
constexpr int EntryEnterBootLoader = 43;
constexpr int EntryNoDongle = 44;
constexpr int EntryCheckup = 45;
constexpr int EntrySave = 46;
constexpr int EntryNoRemote = 47;

} // namespace

std::unique_ptr<TQorKivProg> CreateProgrammer(void* owner, std::uint32_t* statusWord) {
    return std::make_unique<TQorKivProg>(owner, Reprogramming::FirstPort,
                                         Reprogramming::ProgrammerBaudIndex, statusWord, true, 0,
                                         0);
}

int FindBootLoaderPort(TQorKivProg& programmer, std::uint32_t* statusWord, int targetType) {
    for (int port = Reprogramming::FirstPort; port <= Reprogramming::LastPort; ++port) {
        if (statusWord != nullptr) *statusWord = 0;
        programmer.SetPort(port);
        if (programmer.Open() && programmer.ConnectBootLoader(targetType)) return port;
        programmer.Close();
    }
    return -1;
}

bool DongleRunNeedsPreparation(TQorKiv& dongle) {
    return dongle.IsOpen();
}

TPrepareFailure PrepareDongleRun(TQorKiv& dongle) {
    if (!dongle.EnterBootLoader()) return TPrepareFailure::EnterBootLoader;
    dongle.Close();
    return TPrepareFailure::None;
}

bool RemoteRunNeedsPreparation(TQorKiv& dongle) {
    return dongle.IsOpen() && dongle.Current != nullptr && dongle.Current->Connected != 0;
}

TPrepareFailure PrepareRemoteRun(TQorKiv& dongle) {
    if (!dongle.WriteCheckupRegister(TQorKiv::TargetRemote, Reprogramming::CheckupFirst,
                                     Reprogramming::CheckupSecond))
        return TPrepareFailure::CheckupRegister;
    if (!dongle.SaveRemoteSettings()) return TPrepareFailure::SaveSettings;
    // Its outcome says nothing: the remote unit may leave before it answers.
    dongle.RequestBoot(TQorKiv::TargetRemote);
    std::this_thread::sleep_for(std::chrono::milliseconds(Reprogramming::BootRequestWaitMs));
    return TPrepareFailure::None;
}

TRunMessage PrepareMessage(TPrepareFailure failure) {
    switch (failure) {
    case TPrepareFailure::None:
        return {0, -1, false};
    case TPrepareFailure::EnterBootLoader:
        return {EntryEnterBootLoader};
    case TPrepareFailure::CheckupRegister:
        return {EntryCheckup};
    case TPrepareFailure::SaveSettings:
        return {EntrySave};
    }
    return {EntryGeneric};
}

TRunMessage NotFoundMessage(int targetType) {
    return {targetType == ProgramTarget::Remote ? EntryNoRemote : EntryNoDongle};
}

TRunMessage ResultMessage(int code) {
    switch (code) {
    case ProgramResult::Ok:
        return {EntrySuccess, -1, false};
    case ProgramResult::NoData:
        return {EntryNoData};
    case ProgramResult::WrongSignature:
        return {EntryWrongSignature};
    case ProgramResult::NoBootLoader:
    case ProgramResult::InitFailed:
        return {EntryInitialization};
    case ProgramResult::StartFailed:
        return {EntryStart};
    default:
        break;
    }
    if (code > ProgramResult::RecordRefused)
        return {EntryRecord, code - ProgramResult::RecordRefused};
    return {EntryGeneric};
}
