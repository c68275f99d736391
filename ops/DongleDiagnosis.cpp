/*
 * Goes through checks in a set order and stops at the first that names a problem: the D2XX library
 * loads, a dongle the choice admits is listed, one of them is not opened, and, when asked, a boot
 * loader answers on its port. The D2XX list is matched to the line layer's FTDI list by USB
 * location, and that to the serial port list by path.
 */
#include "DongleDiagnosis.h"

#include "PortList.h"
#include "QorKiv.h"
#include "Reprogramming.h"

#include <algorithm>
#include <optional>

namespace {

// The line layer's view of the FTDI device at `location`: its terminal and who holds it.
std::optional<qorline::FtdiDevice> LineDeviceAt(std::uint32_t location) {
    // The first device at that location is taken.
    for (auto& d : qorline::ListFtdiDevices())
        if (d.Location == location) return std::move(d);
    return std::nullopt;
}

// Whether a boot loader answers on the serial port that reaches `path`.
bool BootLoaderAnswersAt(const std::string& path) {
    for (const auto& port : qorline::ListSerialPorts()) {
        if (port.Path != path) continue;
        std::uint32_t status = 0;
        // A programmer made for this one question is opened and closed again, so the port is free
        // when the caller opens the dongle.
        auto programmer = CreateProgrammer(nullptr, &status);
        programmer->SetPort(port.Port);
        const bool answers = programmer->Open() && programmer->IsInBootLoader();
        programmer->Close();
        return answers;
    }
    return false;
}

} // namespace

TDongleDiagnosis DiagnoseDongle(const TFtdiChoice& choice, bool askPort) {
    TDongleDiagnosis why;
    const TFtdiDeviceList listed = TQorFtdi::ListDevices();
    if (!listed.LibraryLoaded) {
        why.Problem = TDongleProblem::DriverNotLoaded;
        why.LibraryName = listed.LibraryName;
        why.LoadError = listed.LoadError;
        return why;
    }
    std::vector<qorline::FtdiDevice> dongles;
    for (const auto& d : listed.Devices)
        if (TQorKiv::IsDongle(d.Description) && choice.Admits(d)) dongles.push_back(d);
    if (dongles.empty()) {
        why.Problem = TDongleProblem::NotFound;
        return why;
    }
    const auto free = std::find_if(dongles.begin(), dongles.end(),
                                   [](const qorline::FtdiDevice& d) { return !d.Opened(); });
    if (free == dongles.end()) {
        // The driver library says only "open"; the line layer knows by whom.
        why.Problem = TDongleProblem::InUse;
        // With several dongles held, only the first one's holder is reported.
        if (const auto seen = LineDeviceAt(dongles.front().Location)) {
            why.HolderPid = seen->HolderPid;
            why.HolderName = seen->HolderName;
        }
        return why;
    }
    why.Problem = TDongleProblem::Silent;
    if (!askPort) return why;
    if (const auto seen = LineDeviceAt(free->Location); seen && BootLoaderAnswersAt(seen->Path))
        why.Problem = TDongleProblem::BootLoader;
    return why;
}
