/*
 * Finds which serial port carries the target's boot loader or a remote unit's application, and
 * asks a single port what answers there. Ports are handled by their terminal path, which is
 * resolved to a port number again just before each use, because numbers move when a device goes
 * away. SearchBootLoader builds an order from the ports listed now, tries each port through
 * TryPort, and stops on the first Found, Stopped or Switched. AskPort and ProbeTarget close the
 * programmer before opening a port and close it again afterwards. SearchBootLoader leaves the
 * programmer open only on a port where ConnectBootLoader succeeded.
 */
#include "Reprogramming.h"

#include "PortList.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace {

// Every port the search may ask, by terminal: COM1 to COM255 of the ports listed now.
std::vector<std::string> ListedPaths() {
    // Only ports numbered Reprogramming::FirstPort to LastPort (0 to 254) are kept, in the order
    // ListSerialPorts gives them.
    std::vector<std::string> paths;
    for (const qorline::SerialPort& port : qorline::ListSerialPorts())
        if (port.Port >= Reprogramming::FirstPort && port.Port <= Reprogramming::LastPort)
            paths.push_back(port.Path);
    return paths;
}

bool Contains(const std::vector<std::string>& paths, const std::string& path) {
    return std::find(paths.begin(), paths.end(), path) != paths.end();
}

// The terminals in the order the search asks them.
std::vector<std::string> SearchOrder(const TPortSearch& search) {
    if (search.Port >= 0) {
        const std::string path = PathOfPort(search.Port);
        // A single port is taken as asked, without the range check: it gives an empty order when
        // no port has that number now.
        return path.empty() ? std::vector<std::string>{} : std::vector<std::string>{path};
    }
    const std::vector<std::string> listed = ListedPaths();
    std::vector<std::string> order;
    const auto add = [&](const std::string& path) {
        // Entries of First or Last that are not listed now are dropped, and each terminal is added
        // once. Example: listed {A,B,C}, First {C}, Last {A} gives C, B, A.
        if (Contains(listed, path) && !Contains(order, path)) order.push_back(path);
    };
    for (const std::string& path : search.First)
        add(path);
    for (const std::string& path : listed)
        if (!Contains(search.Last, path)) add(path);
    for (const std::string& path : search.Last)
        add(path);
    return order;
}

// What one port of the search gave.
enum class TTry : std::uint8_t { Found, NotThere, Switched, Stopped, Gone };

TTry TryPort(TQorKivProg& programmer, std::uint32_t* statusWord, int targetType,
             const TPortSearch& search, const std::string& path, int& port) {
    // The number is looked up from the terminal at this moment, so a port that vanished since the
    // order was built gives Gone rather than another device.
    port = PortOfPath(path);
    if (port < 0) return TTry::Gone;
    // OnPort is asked before the status word is cleared and before anything is opened, so a stop
    // leaves the port untouched.
    if (search.OnPort && search.OnPort(port)) return TTry::Stopped;
    if (statusWord != nullptr) *statusWord = 0;
    programmer.SetPort(port);
    if (programmer.Open() && programmer.ConnectBootLoader(targetType, !search.BootLoaderOnly))
        return TTry::Found;
    // Closed before Switched is read, so every result except Found leaves the programmer closed.
    programmer.Close();
    return programmer.Switched() ? TTry::Switched : TTry::NotThere;
}

// A remote unit's application, at the boot loaders' rate and then at the fast one.
bool AskApplication(TQorKivProg& programmer, TPortFinding& finding) {
    TDeviceModeRecord record;
    if (!programmer.QueryApplication(ProgramTarget::Remote, record) ||
        record.Mode() != DeviceMode::RemoteApplication)
        return false;
    finding.Kind = TPortFinding::RemoteApplication;
    finding.Address = programmer.RemoteApplicationAddress();
    return true;
}

bool AskBootLoader(TQorKivProg& programmer, TPortFinding& finding) {
    TDeviceModeRecord record;
    // A negative return from SetBaudIndex counts as failure, the same as a missing reply or a
    // record in another mode.
    if (programmer.SetBaudIndex(Reprogramming::ProgrammerBaudIndex) < 0 ||
        !programmer.ReadBootInfo(&record) || record.Mode() != DeviceMode::BootLoader)
        return false;
    finding.Kind = TPortFinding::BootLoader;
    finding.LoaderTarget = record.TargetType();
    return true;
}

} // namespace

std::string PathOfPort(int port) {
    for (const auto& p : qorline::ListSerialPorts())
        if (p.Port == port) return p.Path;
    return {};
}

int PortOfPath(const std::string& path) {
    for (const auto& p : qorline::ListSerialPorts())
        if (!path.empty() && p.Path == path) return p.Port;
    return -1;
}

std::unique_ptr<TQorKivProg> CreateProgrammer(void* owner, std::uint32_t* statusWord) {
    return std::make_unique<TQorKivProg>(owner, Reprogramming::FirstPort,
                                         Reprogramming::ProgrammerBaudIndex, statusWord, true, 0,
                                         0);
}

TPortSearchResult SearchBootLoader(TQorKivProg& programmer, std::uint32_t* statusWord,
                                   int targetType, const TPortSearch& search) {
    TPortSearchResult result;
    // True when the search ends with what the port gave.
    const auto conclude = [&](const std::string& path) {
        int port = -1;
        switch (TryPort(programmer, statusWord, targetType, search, path, port)) {
        case TTry::Found:
            result.Port = port;
            result.Path = path;
            return true;
        case TTry::Stopped:
            result.Stopped = true;
            return true;
        case TTry::Switched:
            result.SwitchedPort = port;
            return true;
        case TTry::NotThere:
        case TTry::Gone:
            break;
        }
        return false;
    };
    const std::vector<std::string> order = SearchOrder(search);
    for (const std::string& path : order)
        if (conclude(path)) return result;
    // Where the target should be, once more: a late reply of its application may have hidden
    // its boot loader the first time.
    const std::string expected = search.Port >= 0       ? PathOfPort(search.Port)
                                 : search.First.empty() ? std::string()
                                                        : search.First.front();
    // The second try reuses conclude, so only Found, Stopped or Switched change result. Contains
    // also keeps the retry to a terminal that was in the order; with a single Port that terminal
    // is the whole order.
    if (!expected.empty() && Contains(order, expected)) conclude(expected);
    return result;
}

TPortFinding AskPort(TQorKivProg& programmer, int port, const std::vector<std::string>& dongles,
                     TAsk ask) {
    TPortFinding finding;
    const std::string path = PathOfPort(port);
    // A dongle's terminal is reported without the programmer being touched.
    if (Contains(dongles, path)) {
        finding.Kind = TPortFinding::DonglePort;
        return finding;
    }
    programmer.Close();
    programmer.SetPort(port);
    // When the port has no terminal, nothing is opened and the finding stays Nothing.
    // AskApplication and AskBootLoader fill the finding only on success, so a failed first ask
    // leaves nothing behind for the second.
    if (!path.empty() && programmer.Open()) {
        switch (ask) {
        case TAsk::ApplicationOnly:
            AskApplication(programmer, finding);
            break;
        case TAsk::ApplicationFirst:
            if (!AskApplication(programmer, finding)) AskBootLoader(programmer, finding);
            break;
        case TAsk::BootLoaderFirst:
            if (!AskBootLoader(programmer, finding)) AskApplication(programmer, finding);
            break;
        }
    }
    programmer.Close();
    return finding;
}

std::string FindRemoteApplication(TQorKivProg& programmer, std::uint32_t* statusWord,
                                  std::uint16_t address, const std::vector<std::string>& dongles,
                                  const std::function<bool(int port)>& onPort) {
    std::string unaddressed;
    // A second pass when the first found nothing: one lost reply must not hide the unit.
    for (int pass = 0; pass < Reprogramming::FindPasses && unaddressed.empty(); ++pass) {
        for (const std::string& path : ListedPaths()) {
            if (Contains(dongles, path)) continue;
            const int port = PortOfPath(path);
            if (port < 0) continue;
            // A stop returns empty even when an unaddressed unit was already found.
            if (onPort && onPort(port)) return {};
            if (statusWord != nullptr) *statusWord = 0;
            const TPortFinding finding = AskPort(programmer, port, dongles, TAsk::ApplicationOnly);
            if (finding.Kind != TPortFinding::RemoteApplication) continue;
            if (finding.Address == address) return path;
            // An empty Address means the reply carried none. Only the first such terminal is kept,
            // and it is returned only when no port gave the exact address.
            if (!finding.Address && unaddressed.empty()) unaddressed = path;
        }
    }
    return unaddressed;
}

int FindBootLoaderPort(TQorKivProg& programmer, std::uint32_t* statusWord, int targetType) {
    // A default TPortSearch asks every listed port and passes true as ConnectBootLoader's second
    // argument.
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
        // A port still open from an earlier try is reused; otherwise the terminal is resolved
        // again, and false is returned when it is gone.
        if (programmer.IsOpen()) return true;
        const int port = PortOfPath(path);
        if (port < 0) return false;
        programmer.SetPort(port);
        return programmer.Open();
    };
    TPortAnswer answer = TPortAnswer::Nothing;
    for (int i = 0; i < applicationTries && answer == TPortAnswer::Nothing; ++i) {
        // The wait also comes before the first ask, giving the device time to restart.
        std::this_thread::sleep_for(std::chrono::milliseconds(Reprogramming::ReopenWaitMs));
        TDeviceModeRecord record;
        if (open() && programmer.QueryApplication(targetType, record) &&
            record.Mode() == application) {
            if (version != nullptr) *version = programmer.ApplicationVersion();
            answer = TPortAnswer::Application;
        }
    }
    // The boot loader is asked only after every application try failed, and false is passed so the
    // connect does not take an application.
    if (answer == TPortAnswer::Nothing && open() && programmer.ConnectBootLoader(targetType, false))
        answer = TPortAnswer::BootLoader;
    programmer.Close();
    return answer;
}
