// Construction, opening the dongle as a whole, closing, the serial rates and the option
// command of the remote device.
#include "CommandCodes.h"
#include "QorKiv.h"

#include <algorithm>
#include <cstring>

namespace {

// The dongle's own line starts at 115200 bit/s; a probe may move it.
constexpr int DongleLinkIndex = BaudIndex115200;
constexpr int RateIndexMin = 0;
constexpr int RateIndexMax = BaudIndex115200;
constexpr std::int32_t RateMax = 115200;
// A dongle not yet awake holds CTS on; a few short breaks wake it.
constexpr int WakeBreaks = 6;
constexpr int WakeBreakMs = 10;
// Rates tried when the dongle is silent at its present rate, which was just tried: 115200 too,
// since a dongle found at a lower rate may be back at its own (after reprogramming, say).
constexpr int ProbeIndices[] = {BaudIndex9600, 6, 7, 8, BaudIndex115200};
constexpr std::uint8_t RemoteDisabled = 1;
constexpr std::uint8_t RemoteEnabledValue = 0;

} // namespace

TQorKiv::TQorKiv(void* owner, int port, int baudIndex, std::uint32_t* statusWord, bool enabled,
                 int dtrControl, int rtsControl)
    : TQorFtdi(owner, port, baudIndex, statusWord, enabled, dtrControl, rtsControl) {
    Port = DefaultPort;
    TQorDevice::SetDeviceName("QOR KIV");
    BaudIndex = DongleLinkIndex;
    RemoteBaudIndex = baudIndex;
    Enabled = true;
    RemoteEnabled = enabled ? 1 : 0;
}

TQorKiv::TQorKiv(std::uint32_t* statusWord, void* owner)
    : TQorKiv(owner, DefaultPort, DefaultRemoteBaudIndex, statusWord, true, 0, 0) {}

TQorKiv::~TQorKiv() {
    if (IsOpen()) Close();
}

int TQorKiv::IndexOfRate(std::int32_t rate) {
    for (int index = RateIndexMin; index <= RateIndexMax; ++index)
        if (BaudRateOfIndex(index) == rate) return index;
    return BaudIndexFallback;
}

int TQorKiv::GetBaudIndex() {
    if (RemoteConnected()) return IndexOfRate(Current->BaudRate);
    return RemoteBaudIndex;
}

int TQorKiv::SetBaudIndex(int index) {
    // Only the table's indices stand for a rate.
    if (index < RateIndexMin || index > RateIndexMax) return -1;
    if (!SetRemoteBaudRate(BaudRateOfIndex(index))) return -1;
    RemoteBaudIndex = index;
    return index;
}

bool TQorKiv::SetBaudRate(std::int32_t rate, std::int32_t target) {
    if (rate < 0 || rate > RateMax) return false;
    const auto half = KivCommand::LowHigh(static_cast<std::uint32_t>(rate / 2));
    const bool answered =
        SendCommand(KivCommand::SetBaudRate, target, half.data(), 2, false, false) >= 0;
    if (target != TargetDongle) return answered;
    // The dongle may already answer at its new rate only: follow it whatever the reply.
    return TQorFtdi::SetBaudIndex(IndexOfRate(rate)) != -1;
}

bool TQorKiv::SetRemoteBaudRate(std::int32_t rate) {
    return SetBaudRate(rate, TargetRemote);
}

bool TQorKiv::Ping(std::int32_t target) {
    return SendCommand(KivCommand::Ping, target, nullptr, 0, false, false) >= 0;
}

bool TQorKiv::RemoteAnswers() {
    return SendCommand(KivCommand::Ping, TargetRemote, nullptr, 0, false, true) >= 0;
}

bool TQorKiv::ProbeBaudRate() {
    const int saved = TQorFtdi::GetBaudIndex();
    for (int index : ProbeIndices) {
        if (index == saved) continue;
        TQorFtdi::SetBaudIndex(index);
        if (Ping(TargetDongle)) {
            Local.BaudRate = BaudRateOfIndex(index);
            return true;
        }
    }
    TQorFtdi::SetBaudIndex(saved);
    return false;
}

bool TQorKiv::PulseBreak() {
    for (int i = 0; i < WakeBreaks; ++i)
        SendBreak(WakeBreakMs);
    return !GetCts();
}

bool TQorKiv::SetRemoteDisabled(std::uint8_t value) {
    return SendCommand(KivCommand::SetRemoteDisabled, TargetRemote, &value, 1, false, false) >= 0;
}

void TQorKiv::Disable() {
    if (RemoteConnected() && !SetRemoteDisabled(RemoteDisabled)) SetStatusBits(StatusPortError);
    RemoteEnabled = 0;
}

void TQorKiv::Enable() {
    if (RemoteConnected() && !SetRemoteDisabled(RemoteEnabledValue)) SetStatusBits(StatusPortError);
    RemoteEnabled = 1;
}

bool TQorKiv::Open() {
    if (!OpenByDescription(DongleDescription)) return false;
    for (auto& channel : EnergyHistory)
        std::fill(std::begin(channel), std::end(channel), NoiseFloor);
    SampleIndex = 0;
    LinkEnergy = 0;
    std::memset(DataBlock, 0, sizeof DataBlock);

    if (GetCts() && !PulseBreak()) {
        Close();
        return false;
    }

    Local = TLocalDevice{};
    // The one record: the remote device the dongle is bound to.
    ClearDevices();
    auto bound = std::make_unique<TRemoteDevice>();
    Current = bound.get();
    AddDevice(std::move(bound));

    if ((!Ping(TargetDongle) && !ProbeBaudRate()) || !ReadLocalInfo()) {
        Close();
        AssignStatus(StatusNoIdentity);
        return false;
    }

    if (IsValidAddress(static_cast<std::int32_t>(Local.BoundAddress))) {
        Current->Address = Local.BoundAddress;
        Current->Channel = Local.Channel;
    }
    if (ConnectRemote(false)) {
        // The remote device gets its serial rate and its option again.
        SetBaudIndex(RemoteBaudIndex);
        if (RemoteEnabled == 1)
            Enable();
        else
            Disable();
        ReadRemoteInfo();
    } else {
        AssignStatus(StatusNoReconnect);
    }
    return true;
}

void TQorKiv::Close() {
    TQorFtdi::Close();
    DueSettle = TDueSettle{};
    ClearDevices();
}
