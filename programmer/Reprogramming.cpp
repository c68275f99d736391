#include "Reprogramming.h"

#include "QorKiv.h"

#include <chrono>
#include <thread>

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
    return dongle.IsOpen() && dongle.RemoteConnected();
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
