/*
 * Finds the dongle's own serial ports so the port search can keep them apart. Decides whether a
 * dongle run or a remote run must prepare its target, and prepares it. A dongle is sent to its
 * boot loader and then closed. A remote unit has its checkup register written, its settings saved
 * and a boot request sent, in that order, and each step must succeed before the next is sent.
 */
#include "TargetPreparation.h"

#include "PortList.h"
#include "QorKiv.h"
#include "QorKivProg.h"

#include <algorithm>
#include <chrono>
#include <thread>

std::string DonglePortPath(std::uint32_t location) {
    // Location 0 returns empty without listing any FTDI devices.
    if (location == 0) return {};
    for (const qorline::FtdiDevice& device : qorline::ListFtdiDevices())
        if (device.Location == location) return device.Path;
    return {};
}

std::vector<std::string> DonglePorts(const std::string& donglePath) {
    std::vector<std::string> paths;
    // The dongle's own path comes first; described ports follow, and duplicates are skipped.
    if (!donglePath.empty()) paths.push_back(donglePath);
    for (const qorline::SerialPort& port : qorline::ListSerialPorts())
        if (TQorKiv::IsDongle(port.Description) &&
            std::find(paths.begin(), paths.end(), port.Path) == paths.end())
            paths.push_back(port.Path);
    return paths;
}

bool DongleRunNeedsPreparation(TQorKiv& dongle) {
    return dongle.IsOpen();
}

TPrepareFailure PrepareDongleRun(TQorKiv& dongle) {
    if (!dongle.EnterBootLoader()) return TPrepareFailure::EnterBootLoader;
    // Closed only after success; on failure the dongle stays open.
    dongle.Close();
    return TPrepareFailure::None;
}

bool RemoteRunNeedsPreparation(TQorKiv& dongle) {
    return dongle.IsOpen() && dongle.RemoteConnected();
}

TPrepareFailure PrepareRemoteRun(TQorKiv& dongle) {
    // The same write again: a reply that came late answers it as well as the first.
    bool written = false;
    // Stops at the first accepted write, after at most LateReplyTries attempts.
    for (int i = 0; i < TargetPreparation::LateReplyTries && !written; ++i)
        written = dongle.WriteCheckupRegister(TQorKiv::TargetRemote, CheckupRegister::First,
                                              CheckupRegister::Second);
    if (!written) return TPrepareFailure::CheckupRegister;
    bool saved = false;
    for (int i = 0; i < TargetPreparation::SaveRounds && !saved; ++i)
        saved = dongle.SaveRemoteSettings();
    // A failed save leaves the checkup register already written.
    if (!saved) return TPrepareFailure::SaveSettings;
    // Its outcome says nothing: the remote unit may leave before it answers.
    dongle.RequestBoot(TQorKiv::TargetRemote);
    std::this_thread::sleep_for(std::chrono::milliseconds(TargetPreparation::BootRequestWaitMs));
    return TPrepareFailure::None;
}
