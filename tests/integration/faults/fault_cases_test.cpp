// Faults injected into the simulator in the middle of each long operation: opening the dongle,
// the link supervision's hop, a range scan, the analyzer loop and programming a file. Each
// case must end in its failure (result and status word) without hanging, and the next
// operation must work once the fault is gone.
#include "CommandCodes.h"
#include "FaultWorld.h"
#include "NetworkOps.h"
#include "NetworkScan.h"
#include "ProgrammingFile.h"
#include "Reprogramming.h"

#include <cstring>
#include <filesystem>
#include <fstream>

namespace {

using namespace faulttest;
using namespace std::chrono_literals;

enum class TOperation { Open, Hop, RangeScan, Analyzer, Programming, ProgrammingMidRecord };

const char* OperationName(TOperation operation) {
    switch (operation) {
    case TOperation::Open:
        return "Open";
    case TOperation::Hop:
        return "Hop";
    case TOperation::RangeScan:
        return "RangeScan";
    case TOperation::Analyzer:
        return "Analyzer";
    case TOperation::Programming:
        return "Programming";
    case TOperation::ProgrammingMidRecord:
        return "ProgrammingMidRecord";
    }
    return "?";
}

struct TFaultCase {
    TOperation Operation;
    TFault Fault;
    std::uint32_t Status; // the status word the failed operation leaves
};

std::string CaseName(const testing::TestParamInfo<TFaultCase>& info) {
    return std::string(OperationName(info.param.Operation)) + "_" + FaultName(info.param.Fault);
}

void PrintTo(const TFaultCase& c, std::ostream* os) {
    *os << OperationName(c.Operation) << " with " << FaultName(c.Fault);
}

// Status words of a dongle exchange that failed: a reply that never completed leaves the
// short-read bit, a reply with a wrong marker or length leaves nothing.
constexpr std::uint32_t TimedOut = StatusShortIo;
constexpr std::uint32_t Rejected = 0;
// A vanished line fails the write, or, while the kernel is still hanging the terminal up, the
// read that follows it; which of the two comes first is not ours to choose.
constexpr std::uint32_t LineGone = 0xFFFFFFFF;

void ExpectStatus(std::uint32_t status, std::uint32_t expected) {
    if (expected != LineGone) {
        EXPECT_EQ(status, expected);
        return;
    }
    EXPECT_NE(status & (StatusWriteError | StatusShortIo), 0u) << status;
    EXPECT_EQ(status & ~(StatusWriteError | StatusShortIo), 0u) << status;
}

// Record whose sending meets the fault, in a file of DataRecords records and an end record.
constexpr int FaultRecord = 5;
constexpr int DataRecords = 12;
constexpr int AnalyzerPasses = 10;
constexpr int AnalyzerFaultPass = 4;
// The watchdog's limit: far beyond the time-outs a case can add up to.
constexpr auto Limit = 60s;

// A file for the dongle, read back from disk as the front ends read it.
TProgrammingBlock DongleFirmware() {
    TProgrammingBlock block;
    char pattern[] = "/tmp/qorkiv-faults-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) return block;
    const std::filesystem::path file = std::filesystem::path(pattern) / "dongle.ecu";
    std::ofstream(file, std::ios::binary)
        << qorsim::MakeFirmwareFile(ProgramTarget::Dongle, DataRecords);
    if (ReadProgrammingBlock(file, block) != TReadResult::Ok) block.Data.clear();
    std::filesystem::remove_all(pattern);
    return block;
}

std::string NameOf(const TRemoteDevice& record) {
    return DeviceNameText(record.Name);
}

class FaultCases : public FaultWorld, public testing::WithParamInterface<TFaultCase> {
protected:
    void SetUp() override {
        FaultWorld::SetUp();
        Kiv = std::make_unique<THookedKiv>(&Status);
    }
    void TearDown() override {
        Kiv.reset();
        FaultWorld::TearDown();
    }

    // The fault starts just before the first frame for which `when` holds.
    void InjectAtFrame(std::function<bool(const THookedKiv&)> when) {
        Kiv->BeforeFrame = [this, when, armed = false](const TQorKiv&) mutable {
            if (armed || !when(*Kiv)) return;
            armed = true;
            Inject(qorsim::DongleId, GetParam().Fault);
        };
    }
    void EndFault() {
        Kiv->BeforeFrame = nullptr;
        Clear(qorsim::DongleId, GetParam().Fault);
    }
    // A dongle whose cable was pulled is closed and opened again, as the tool's next start
    // (or the window's status timer and the user) would; otherwise it is used as it is.
    void ReopenIfUnplugged() {
        if (GetParam().Fault != TFault::Unplug) return;
        Kiv->Close();
        ASSERT_TRUE(Kiv->Open());
    }
    void OpenConnected() {
        ASSERT_TRUE(Kiv->Open());
        ASSERT_NE(Kiv->Current, nullptr);
        ASSERT_EQ(Kiv->Current->Connected, 1);
    }
    std::string Unit() const { return "unit1"; } // the unit the dongle is bound to

    int Frames() const { return static_cast<int>(World.commands().size()); }

    void CheckOpen();
    void CheckHop();
    void CheckRangeScan();
    void CheckAnalyzer();
    void CheckProgramming(bool midRecord);

    std::uint32_t Status = 0;
    std::unique_ptr<THookedKiv> Kiv;
};

// Mid-open, at the identity read after the dongle answered its ping: the dongle counts as not
// identified and is closed again.
void FaultCases::CheckOpen() {
    InjectAtFrame([](const THookedKiv& k) { return k.FrameCommand() == KivCommand::ReadInfo; });
    bool opened = true;
    {
        TWatchdog watchdog("Open", Limit);
        opened = Kiv->Open();
    }
    EXPECT_FALSE(opened);
    ExpectStatus(Status, GetParam().Status);
    EXPECT_FALSE(Kiv->IsOpen());
    EXPECT_TRUE(Kiv->Devices.empty());
    EXPECT_EQ(Kiv->Current, nullptr);

    EndFault();
    ASSERT_TRUE(Kiv->Open());
    EXPECT_EQ(Status, 0u);
    ASSERT_NE(Kiv->Current, nullptr);
    EXPECT_EQ(Kiv->Current->Connected, 1);
    EXPECT_EQ(NameOf(*Kiv->Current), World.device(Unit())->live.name);
}

// Mid-hop, from the energy scan on: the remote device cannot be reached on any channel, so it
// is marked not connected and the hop is not counted.
void FaultCases::CheckHop() {
    OpenConnected();
    const int entry = World.dongle().live.channel;
    World.addInterferer(entry, -60, 0ms);
    InjectAtFrame([](const THookedKiv& k) { return k.FrameCommand() == KivCommand::ScanEnergy; });
    bool fine = true;
    {
        TWatchdog watchdog("CheckLinkAndHop", Limit);
        fine = Kiv->CheckLinkAndHop();
    }
    EXPECT_FALSE(fine);
    ExpectStatus(Status, GetParam().Status);
    ASSERT_NE(Kiv->Current, nullptr);
    EXPECT_EQ(Kiv->Current->Connected, 0);
    EXPECT_EQ(Kiv->GetHopCount(), 0);
    // From now on remote commands fail at once, without a frame.
    const int frames = Frames();
    std::int32_t quality = 1234;
    EXPECT_FALSE(Kiv->ReadLinkQuality(quality, TQorKiv::TargetRemote));
    EXPECT_EQ(quality, 1234);
    EXPECT_EQ(Frames(), frames);

    // The user finds the unit again with a scan where it is now and connects it; then the
    // supervision moves the pair as it should.
    EndFault();
    World.clearInterferers();
    ReopenIfUnplugged();
    const int unitChannel = World.device(Unit())->live.channel;
    RunNetworkScan(*Kiv, unitChannel, unitChannel, nullptr, nullptr);
    int index = -1;
    for (std::size_t i = 0; i < Kiv->Devices.size(); ++i)
        if (Kiv->Devices[i]->Address == World.device(Unit())->live.address)
            index = static_cast<int>(i);
    ASSERT_GE(index, 0) << "the unit was not heard on channel " << unitChannel;
    EXPECT_FALSE(ConnectListedDevice(*Kiv, index, {}).Message);
    ASSERT_EQ(Kiv->Current->Connected, 1);

    const int before = World.dongle().live.channel;
    World.addInterferer(before, -60, 0ms);
    EXPECT_TRUE(Kiv->CheckLinkAndHop());
    EXPECT_EQ(Kiv->GetHopCount(), 1);
    EXPECT_NE(World.dongle().live.channel, before);
    EXPECT_EQ(World.device(Unit())->live.channel, World.dongle().live.channel);
    EXPECT_EQ(Kiv->Current->Connected, 1);
}

// A scan of channels 5 and 6, with a unit on each; the fault starts as the dongle is sent to
// channel 6. Only what answered before is listed, and the previous device is not reconnected.
void FaultCases::CheckRangeScan() {
    constexpr int First = 5, Last = 6;
    ASSERT_EQ(World.dongle().live.channel, First);
    ASSERT_TRUE(World.setChannel("unit2", Last));
    OpenConnected();
    InjectAtFrame([](const THookedKiv& k) {
        return k.FrameCommand() == KivCommand::SetChannel && k.FrameTarget() == 0 &&
               k.FrameData(0) == Last;
    });
    TNetworkScanResult result;
    {
        TWatchdog watchdog("RunNetworkScan", Limit);
        result = RunNetworkScan(*Kiv, First, Last, nullptr, nullptr);
    }
    EXPECT_EQ(result.Added, 1);
    EXPECT_EQ(ListedCount(*Kiv), 1);
    for (const auto& record : Kiv->Devices) {
        if (!IsListed(*record)) continue;
        EXPECT_EQ(record->Address, World.device(Unit())->live.address);
        EXPECT_EQ(NameOf(*record), World.device(Unit())->live.name);
    }
    EXPECT_TRUE(result.HadPrevious);
    EXPECT_TRUE(result.PreviousFound);
    EXPECT_FALSE(result.PreviousReconnected);
    ExpectStatus(Status, GetParam().Status);
    EXPECT_EQ(Kiv->GetTimeout(), 100);

    EndFault();
    ReopenIfUnplugged();
    result = RunNetworkScan(*Kiv, First, Last, nullptr, nullptr);
    EXPECT_EQ(result.Added, 2);
    EXPECT_EQ(ListedCount(*Kiv), 2);
    for (const auto& record : Kiv->Devices) {
        const std::string id = record->Address == 0x2001 ? "unit1" : "unit2";
        EXPECT_EQ(NameOf(*record), World.device(id)->live.name);
        EXPECT_EQ(static_cast<int>(record->Channel), World.device(id)->live.channel);
    }
    EXPECT_EQ(World.dongle().live.channel, First);
    if (result.HadPrevious) {
        EXPECT_TRUE(result.PreviousReconnected);
    }
}

// Energy scans one after another, as the analyzer makes them; from the fourth on the dongle is
// spoilt. A failed scan leaves its values as they were: the analyzer draws nothing for it.
void FaultCases::CheckAnalyzer() {
    OpenConnected();
    constexpr int Loud = 9, Quiet = 5;
    World.addInterferer(Loud, -70, 0ms);
    int scans = 0;
    InjectAtFrame([&scans](const THookedKiv& k) {
        return k.FrameCommand() == KivCommand::ScanEnergy && ++scans == AnalyzerFaultPass;
    });
    std::vector<std::uint8_t> clean; // the first scan: energies are exact in this world
    {
        TWatchdog watchdog("analyzer loop", Limit);
        for (int pass = 1; pass <= AnalyzerPasses; ++pass) {
            SCOPED_TRACE("pass " + std::to_string(pass));
            std::uint8_t values[16] = {};
            const bool scanned = Kiv->ScanEnergy(values, 16);
            if (pass < AnalyzerFaultPass) {
                EXPECT_TRUE(scanned);
                if (clean.empty()) clean.assign(values, values + 16);
                EXPECT_EQ(std::vector<std::uint8_t>(values, values + 16), clean);
            } else {
                EXPECT_FALSE(scanned);
                ExpectStatus(Status, GetParam().Status);
                EXPECT_EQ(std::vector<std::uint8_t>(values, values + 16),
                          std::vector<std::uint8_t>(16, 0));
            }
        }
    }
    ASSERT_EQ(clean.size(), 16u);
    EXPECT_GT(clean[Loud], clean[Quiet]);
    for (std::uint8_t v : clean)
        EXPECT_LE(v, 95);

    EndFault();
    ReopenIfUnplugged();
    std::uint8_t values[16] = {};
    ASSERT_TRUE(Kiv->ScanEnergy(values, 16));
    EXPECT_EQ(Status, 0u);
    EXPECT_EQ(std::vector<std::uint8_t>(values, values + 16), clean);
}

// The dongle's boot loader takes a file; the fault starts after record FaultRecord - 1 was
// accepted (at the record boundary), or half-way through record FaultRecord's frame.
void FaultCases::CheckProgramming(bool midRecord) {
    const TProgrammingBlock block = DongleFirmware();
    ASSERT_FALSE(block.Data.empty());

    ASSERT_TRUE(World.enterBootLoader(qorsim::DongleId));
    const std::uint8_t versionBefore = World.dongle().version.p;
    const TFault fault = GetParam().Fault;
    std::uint32_t progStatus = 0;
    std::vector<int> reports;
    int code = -1;
    {
        auto prog = std::make_unique<THookedProg>(&progStatus);
        ASSERT_GE(FindBootLoaderPort(*prog, &progStatus, ProgramTarget::Dongle), 0);
        prog->OnProgress = [&](int percent, int) {
            reports.push_back(percent);
            // Reports: 0 before record 1, then one after each accepted record.
            if (reports.size() != FaultRecord) return;
            if (!midRecord) {
                Inject(qorsim::DongleId, fault, true);
                return;
            }
            THookedProg::TCut cut;
            cut.After = 6;
            cut.Then = [&] {
                // The device has taken the first bytes (their echo is back) when the cable goes.
                for (int i = 0; i < 2000 && prog->GetRxCount() < 6; ++i)
                    std::this_thread::sleep_for(1ms);
                EXPECT_EQ(prog->GetRxCount(), 6);
                Inject(qorsim::DongleId, fault, true);
            };
            prog->CutNextWrite = cut;
        };
        TWatchdog watchdog("ProgramFile", Limit);
        code = prog->ProgramFile(block);
    }
    EXPECT_EQ(code, ProgramResult::RecordRefused + FaultRecord);
    ExpectStatus(progStatus, GetParam().Status);
    EXPECT_EQ(reports.size(), static_cast<std::size_t>(FaultRecord)); // none after the refusal
    EXPECT_FALSE(World.dongle().firmwareValid);

    // Once the fault is gone the whole file goes again, and this time the run completes.
    Clear(qorsim::DongleId, fault);
    EXPECT_EQ(World.dongle().mode, qorsim::Mode::BootLoader);
    auto rerun = CreateProgrammer(nullptr, &progStatus);
    ASSERT_GE(FindBootLoaderPort(*rerun, &progStatus, ProgramTarget::Dongle), 0);
    reports.clear();
    rerun->OnProgress = [&](int percent, int) { reports.push_back(percent); };
    EXPECT_EQ(rerun->ProgramFile(block), ProgramResult::Ok);
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports.back(), 100);
    EXPECT_TRUE(World.dongle().firmwareValid);
    EXPECT_EQ(World.dongle().version.p, versionBefore + 1);
}

TEST_P(FaultCases, EndsInItsFailureAndTheNextOperationWorks) {
    switch (GetParam().Operation) {
    case TOperation::Open:
        CheckOpen();
        break;
    case TOperation::Hop:
        CheckHop();
        break;
    case TOperation::RangeScan:
        CheckRangeScan();
        break;
    case TOperation::Analyzer:
        CheckAnalyzer();
        break;
    case TOperation::Programming:
        CheckProgramming(false);
        break;
    case TOperation::ProgrammingMidRecord:
        CheckProgramming(true);
        break;
    }
}

// Boot-loader status words: an echo or reply cut short leaves the short-read bit, a reply of
// the wrong bytes leaves nothing, a wrong echo the echo error.
constexpr std::uint32_t EchoWrong = StatusEchoError;

INSTANTIATE_TEST_SUITE_P(
    Faults, FaultCases,
    testing::Values(
        // Not identified, whatever the fault: the assigned value alone.
        TFaultCase{TOperation::Open, TFault::Silence, StatusNoIdentity},
        TFaultCase{TOperation::Open, TFault::DropByte, StatusNoIdentity},
        TFaultCase{TOperation::Open, TFault::CorruptByte, StatusNoIdentity},
        TFaultCase{TOperation::Open, TFault::Garbage, StatusNoIdentity},
        TFaultCase{TOperation::Open, TFault::Unplug, StatusNoIdentity},
        TFaultCase{TOperation::Hop, TFault::Silence, TimedOut},
        TFaultCase{TOperation::Hop, TFault::DropByte, TimedOut},
        // Every reply stays spoilt until the case ends: the hop's last exchange is refused too.
        TFaultCase{TOperation::Hop, TFault::CorruptByte, Rejected},
        TFaultCase{TOperation::Hop, TFault::Garbage, Rejected},
        TFaultCase{TOperation::Hop, TFault::Unplug, LineGone},
        TFaultCase{TOperation::RangeScan, TFault::Silence, TimedOut},
        TFaultCase{TOperation::RangeScan, TFault::DropByte, TimedOut},
        TFaultCase{TOperation::RangeScan, TFault::CorruptByte, Rejected},
        TFaultCase{TOperation::RangeScan, TFault::Garbage, Rejected},
        TFaultCase{TOperation::RangeScan, TFault::Unplug, LineGone},
        TFaultCase{TOperation::Analyzer, TFault::Silence, TimedOut},
        TFaultCase{TOperation::Analyzer, TFault::DropByte, TimedOut},
        TFaultCase{TOperation::Analyzer, TFault::CorruptByte, Rejected},
        TFaultCase{TOperation::Analyzer, TFault::Garbage, Rejected},
        TFaultCase{TOperation::Analyzer, TFault::Unplug, LineGone},
        TFaultCase{TOperation::Programming, TFault::Silence, StatusShortIo},
        TFaultCase{TOperation::Programming, TFault::DropByte, StatusShortIo},
        TFaultCase{TOperation::Programming, TFault::CorruptByte, 0},
        TFaultCase{TOperation::Programming, TFault::Garbage, 0},
        TFaultCase{TOperation::Programming, TFault::WrongEcho, EchoWrong},
        TFaultCase{TOperation::Programming, TFault::Unplug, LineGone},
        TFaultCase{TOperation::ProgrammingMidRecord, TFault::Unplug, LineGone}),
    CaseName);

// A single spoilt reply, where the operation retries, is ridden out: the operation succeeds
// as if nothing had happened.
struct TGlitchCase {
    const char* Name;
    TOperation Operation;
    const char* Device; // whose reply is spoilt
    qorsim::FaultSpec Fault;
};

void PrintTo(const TGlitchCase& c, std::ostream* os) {
    *os << c.Name;
}

class OneGlitch : public FaultWorld, public testing::WithParamInterface<TGlitchCase> {
protected:
    void Glitch() { ASSERT_TRUE(World.injectFault(GetParam().Device, GetParam().Fault)); }
};

TEST_P(OneGlitch, IsRiddenOutByTheRetries) {
    const TGlitchCase& c = GetParam();
    std::uint32_t status = 0;
    TWatchdog watchdog(c.Name, Limit);
    switch (c.Operation) {
    case TOperation::Hop: {
        // The remote device's answer to the channel change is lost, though it moved: the
        // supervision finds it on the new channel with its pings.
        THookedKiv kiv(&status);
        ASSERT_TRUE(kiv.Open());
        const int entry = World.dongle().live.channel;
        World.addInterferer(entry, -60, 0ms);
        bool armed = false;
        kiv.BeforeFrame = [&](const TQorKiv&) {
            if (armed || kiv.FrameCommand() != KivCommand::SetChannel || kiv.FrameTarget() != 1)
                return;
            armed = true;
            Glitch();
        };
        EXPECT_TRUE(kiv.CheckLinkAndHop());
        EXPECT_TRUE(armed);
        EXPECT_EQ(kiv.GetHopCount(), 1);
        EXPECT_EQ(kiv.Current->Connected, 1);
        EXPECT_NE(World.dongle().live.channel, entry);
        EXPECT_EQ(World.device("unit1")->live.channel, World.dongle().live.channel);
        break;
    }
    case TOperation::RangeScan: {
        // One probe on channel 6 goes unanswered; the next ones hear the unit there.
        ASSERT_TRUE(World.setChannel("unit2", 6));
        THookedKiv kiv(&status);
        ASSERT_TRUE(kiv.Open());
        bool onSix = false, armed = false;
        kiv.BeforeFrame = [&](const TQorKiv&) {
            if (kiv.FrameCommand() == KivCommand::SetChannel && kiv.FrameTarget() == 0)
                onSix = kiv.FrameData(0) == 6;
            if (armed || !onSix || kiv.FrameCommand() != KivCommand::Probe) return;
            armed = true;
            Glitch();
        };
        const TNetworkScanResult r = RunNetworkScan(kiv, 5, 6, nullptr, nullptr);
        EXPECT_TRUE(armed);
        EXPECT_EQ(r.Added, 2);
        EXPECT_EQ(ListedCount(kiv), 2);
        EXPECT_TRUE(r.PreviousReconnected);
        break;
    }
    case TOperation::Programming: {
        // One spoilt answer to record FaultRecord: the record goes again and the run completes.
        const TProgrammingBlock block = DongleFirmware();
        ASSERT_FALSE(block.Data.empty());
        ASSERT_TRUE(World.enterBootLoader(qorsim::DongleId));
        auto prog = CreateProgrammer(nullptr, &status);
        ASSERT_GE(FindBootLoaderPort(*prog, &status, ProgramTarget::Dongle), 0);
        int reports = 0;
        prog->OnProgress = [&](int, int) {
            if (++reports == FaultRecord) Glitch();
        };
        EXPECT_EQ(prog->ProgramFile(block), ProgramResult::Ok);
        EXPECT_EQ(reports, DataRecords + 2); // 0, then every record and the end record
        EXPECT_TRUE(World.dongle().firmwareValid);
        break;
    }
    default:
        FAIL() << "no glitch case for this operation";
    }
}

INSTANTIATE_TEST_SUITE_P(Glitches, OneGlitch,
                         testing::Values(TGlitchCase{"Hop_LostChannelChangeAnswer",
                                                     TOperation::Hop,
                                                     "unit1",
                                                     {qorsim::Fault::Silence, 0, 1}},
                                         TGlitchCase{"RangeScan_LostProbeAnswer",
                                                     TOperation::RangeScan,
                                                     qorsim::DongleId,
                                                     {qorsim::Fault::Silence, 0, 1}},
                                         TGlitchCase{"Programming_LostAnswer",
                                                     TOperation::Programming,
                                                     qorsim::DongleId,
                                                     {qorsim::Fault::Silence, 0, 1}},
                                         TGlitchCase{"Programming_DroppedByte",
                                                     TOperation::Programming,
                                                     qorsim::DongleId,
                                                     {qorsim::Fault::DropByte, 0, 1}},
                                         TGlitchCase{"Programming_CorruptedByte",
                                                     TOperation::Programming,
                                                     qorsim::DongleId,
                                                     {qorsim::Fault::CorruptByte, 1, 1}},
                                         TGlitchCase{"Programming_Garbage",
                                                     TOperation::Programming,
                                                     qorsim::DongleId,
                                                     {qorsim::Fault::GarbageBefore, 2, 1}},
                                         TGlitchCase{"Programming_WrongEcho",
                                                     TOperation::Programming,
                                                     qorsim::DongleId,
                                                     {qorsim::Fault::WrongEcho, 3, 1}}),
                         [](const testing::TestParamInfo<TGlitchCase>& info) {
                             return std::string(info.param.Name);
                         });

} // namespace
