#include "Reprogramming.h"

#include "PortList.h"
#include "QorKiv.h"

#include <chrono>
#include <thread>

namespace {

// The terminal of a port now; empty when there is no such port.
std::string PathOfPort(int port) {
    for (const auto& p : qorline::ListSerialPorts())
        if (p.Port == port) return p.Path;
    return {};
}

// The port whose terminal is `path` now; -1 when none is.
int PortOfPath(const std::string& path) {
    for (const auto& p : qorline::ListSerialPorts())
        if (!path.empty() && p.Path == path) return p.Port;
    return -1;
}

} // namespace

std::unique_ptr<TQorKivProg> CreateProgrammer(void* owner, std::uint32_t* statusWord) {
    return std::make_unique<TQorKivProg>(owner, Reprogramming::FirstPort,
                                         Reprogramming::ProgrammerBaudIndex, statusWord, true, 0,
                                         0);
}

TPortSearchResult SearchBootLoader(TQorKivProg& programmer, std::uint32_t* statusWord,
                                   int targetType, const TPortSearch& search) {
    TPortSearchResult result;
    const bool one = search.Port >= 0;
    const int first = one ? search.Port : Reprogramming::FirstPort;
    const int last = one ? search.Port : Reprogramming::LastPort;
    for (int port = first; port <= last; ++port) {
        if (search.OnPort && search.OnPort(port)) {
            result.Stopped = true;
            break;
        }
        if (statusWord != nullptr) *statusWord = 0;
        programmer.SetPort(port);
        if (programmer.Open() && programmer.ConnectBootLoader(targetType, !search.BootLoaderOnly)) {
            result.Port = port;
            result.Path = PathOfPort(port);
            return result;
        }
        programmer.Close();
        if (programmer.Switched()) {
            result.SwitchedPort = port;
            break;
        }
    }
    return result;
}

int FindBootLoaderPort(TQorKivProg& programmer, std::uint32_t* statusWord, int targetType) {
    return SearchBootLoader(programmer, statusWord, targetType, {}).Port;
}

TPortAnswer ProbeTarget(TQorKivProg& programmer, const std::string& path, int targetType,
                        int applicationTries, TFirmwareVersion* version) {
    const std::uint8_t application = targetType == ProgramTarget::Remote
                                         ? DeviceMode::RemoteApplication
                                         : DeviceMode::DongleApplication;
    programmer.Close();
    // Opens the port that has the terminal now; false when it is gone.
    auto open = [&] {
        if (programmer.IsOpen()) return true;
        const int port = PortOfPath(path);
        if (port < 0) return false;
        programmer.SetPort(port);
        return programmer.Open();
    };
    TPortAnswer answer = TPortAnswer::Nothing;
    for (int i = 0; i < applicationTries && answer == TPortAnswer::Nothing; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(Reprogramming::ReopenWaitMs));
        TDeviceModeRecord record;
        if (open() && programmer.QueryApplication(targetType, record) &&
            record.Mode() == application) {
            if (version != nullptr) *version = programmer.ApplicationVersion();
            answer = TPortAnswer::Application;
        }
    }
    if (answer == TPortAnswer::Nothing && open() && programmer.ConnectBootLoader(targetType, false))
        answer = TPortAnswer::BootLoader;
    programmer.Close();
    return answer;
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
