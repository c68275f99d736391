#include "QorKivProg.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace {

constexpr int BootLoaderBaud = BaudIndex9600; // the boot loaders' rate
constexpr int FastBaud = BaudIndex115200;     // an application may listen only there

// The remote unit's serial line sleeps; a zero byte and a train of breaks wake it.
constexpr int WakeUpPauseMs = 10;
constexpr int LeadInBreaks = 6;
constexpr int LeadInBreakMs = 10;
// A device that was just told to switch needs this long before its boot loader answers.
constexpr int SwitchPauseMs = 100;
// After a try that read bytes it did not expect, the line must stay quiet this long before the
// next try (about fifty characters at the boot loaders' rate); a stream that never stops is
// given up on after the limit.
constexpr int RetryQuietMs = 50;
constexpr int SettleLimitMs = 1000;

// Data bytes of a good boot-loader reply: six when its count says so, else four.
constexpr std::size_t BootInfoShort = 4;
constexpr std::size_t BootInfoLong = 6;
// A good BootInit reply carries one result byte; 0 means accepted.
constexpr std::size_t InitResultSize = 1;

// Reply bytes that fill record bytes 0..3 of an application's reply.
constexpr std::array<int, 4> ApplicationRecordSource = {5, 3, 2, 1};
// The identity reply (dongle command 1, and the remote unit's mode query) starts with the
// version: H, F, P, then M low byte first.
constexpr int VersionHAt = 0;
constexpr int VersionFAt = 1;
constexpr int VersionPAt = 2;
constexpr int VersionMAt = 3;
// Then a remote unit gives its partner's address and its own.
constexpr int RemoteOwnAddressAt = 12;

} // namespace

TQorKivProg::TQorKivProg(void* owner, int port, int baudIndex, std::uint32_t* statusWord,
                         bool enabled, int dtrControl, int rtsControl)
    : TQorCom(owner, port, baudIndex, statusWord, enabled, dtrControl, rtsControl) {
    SetDeviceName("QOR KIV PROG");
}

void TQorKivProg::Pause(int ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

void TQorKivProg::ResetFrame() {
    RunningSum = 0;
    ClearStatus();
    TxLength = 0;
}

bool TQorKivProg::PutFrameByte(std::uint8_t byte) {
    if (TxLength >= BufferSize) return false;
    TxBuffer[TxLength++] = byte;
    RunningSum = static_cast<std::uint8_t>(RunningSum + byte);
    return true;
}

bool TQorKivProg::PutComplementByte() {
    if (TxLength >= BufferSize) return false;
    TxBuffer[TxLength++] = static_cast<std::uint8_t>(0 - RunningSum);
    return true;
}

void TQorKivProg::SendFrame(bool withSum) {
    if (IoBlocked()) return;
    if (withSum) {
        if (TxLength >= BufferSize) {
            TxLength = 0;
            return;
        }
        TxBuffer[TxLength++] = RunningSum;
    }
    if (!Write(TxBuffer, TxLength, 0) || !Read(RxBuffer, TxLength, 0)) {
        TxLength = 0;
        return;
    }
    if (!std::equal(TxBuffer, TxBuffer + TxLength, RxBuffer)) {
        SetStatusBits(StatusEchoError);
        TxLength = 0;
        return;
    }
    // The reply's check starts from zero.
    RunningSum = 0;
}

void TQorKivProg::SendLeadIn(TLeadIn leadIn) {
    if (leadIn == TLeadIn::None) return;
    if (leadIn == TLeadIn::WakeUp) {
        const std::uint8_t zero = 0;
        Write(&zero, 1, 0);
        Pause(WakeUpPauseMs);
    }
    for (int i = 0; i < LeadInBreaks; ++i)
        SendBreak(LeadInBreakMs);
}

void TQorKivProg::SendRequest(const TBootRequest& request, std::span<const std::uint8_t> bytes) {
    ResetFrame();
    for (std::uint8_t b : bytes)
        PutFrameByte(b);
    if (request.EchoVerified) {
        SendFrame(request.End == TFrameEnd::RunningSum);
        return;
    }
    if (request.End == TFrameEnd::Complement) PutComplementByte();
    Write(TxBuffer, TxLength, 0);
}

std::uint8_t TQorKivProg::ReadByte(int firstByteWait) {
    std::uint8_t byte = 0;
    Read(&byte, 1, firstByteWait);
    return byte;
}

std::uint8_t TQorKivProg::ReadSummedByte(int firstByteWait) {
    const std::uint8_t byte = ReadByte(firstByteWait);
    RunningSum = static_cast<std::uint8_t>(RunningSum + byte);
    return byte;
}

// One try's reply to a boot-loader request answered by 53 n <data> check or by CA x y check.
// True only for a good reply, complete and with a matching check byte; the data go to `data`.
bool TQorKivProg::ReadBootReply(int firstByteWait, bool sizedByCount, std::span<std::uint8_t> data,
                                std::size_t& size) {
    const TTracedReply replyEnd(*this);
    const std::uint8_t code = ReadSummedByte(firstByteWait);
    if (code == BootReply::Good && Status() == 0) {
        const std::uint8_t count = ReadSummedByte();
        size = !sizedByCount           ? InitResultSize
               : count == BootInfoLong ? BootInfoLong
                                       : BootInfoShort;
        size = std::min(size, data.size());
        for (std::size_t i = 0; i < size; ++i)
            data[i] = ReadSummedByte();
        const std::uint8_t check = ReadByte();
        // A reply cut short reads as zeros, which must not pass for a matching check byte.
        const bool good = check == RunningSum && Status() == 0;
        RunningSum = 0;
        if (!good) SetStatusBits(StatusChecksumError);
        return good;
    }
    if (code == BootReply::Error) ReadErrorReplyRest();
    return false;
}

// An error reply is four bytes: CA, two bytes, and the check byte over the three.
void TQorKivProg::ReadErrorReplyRest() {
    ReadSummedByte();
    ReadSummedByte();
    const std::uint8_t check = ReadByte();
    const bool wellFormed = check == RunningSum;
    RunningSum = 0;
    SetStatusBits(wellFormed ? StatusNoAck : StatusBadLength | StatusChecksumError | StatusNoAck);
}

// The rest of what made a try fail (a late reply, the tail of a refusal) may still be coming:
// it must not be read as the next try's echo. A try that only timed out has seen the line quiet.
void TQorKivProg::SettleAfterFailedTry() {
    if (Status() == StatusShortIo) return;
    DiscardUntilQuiet(RetryQuietMs, SettleLimitMs);
}

bool TQorKivProg::ReadBootInfo(TDeviceModeRecord* record) {
    if (!IsOpen() || record == nullptr) return false;
    const TBootRequest& request = BootRequests::ReadBootInfo;
    for (int attempt = 0; attempt < request.Tries; ++attempt) {
        SendRequest(request, std::span(request.Bytes.data(), request.Count));
        std::array<std::uint8_t, BootInfoLong> data{};
        std::size_t size = 0;
        if (ReadBootReply(request.FirstByteWait, true, data, size)) {
            // Only a reply that passed its check reaches the caller's record: bytes 4 and 5
            // of a four-byte reply stay as the caller cleared them.
            std::copy_n(data.begin(), size, record->Bytes.begin());
            return true;
        }
        SettleAfterFailedTry();
    }
    return false;
}

bool TQorKivProg::BootInit() {
    if (!IsOpen()) return false;
    const TBootRequest& request = BootRequests::BootInit;
    for (int attempt = 0; attempt < request.Tries; ++attempt) {
        SendRequest(request, std::span(request.Bytes.data(), request.Count));
        std::array<std::uint8_t, InitResultSize> result{};
        std::size_t size = 0;
        // A well-formed refusal is final: the boot loader will not initialise.
        if (ReadBootReply(request.FirstByteWait, false, result, size)) return result[0] == 0;
        SettleAfterFailedTry();
    }
    return false;
}

bool TQorKivProg::BootStart() {
    if (!IsOpen()) return false;
    const TBootRequest& request = BootRequests::BootStart;
    for (int attempt = 0; attempt < request.Tries; ++attempt) {
        SendRequest(request, std::span(request.Bytes.data(), request.Count));
        const std::uint8_t a = ReadByte(request.FirstByteWait);
        const std::uint8_t b = ReadByte();
        if (a == BootReply::Ack && b == BootReply::Ack) return true;
        SettleAfterFailedTry();
    }
    return false;
}

bool TQorKivProg::SendRecord(const std::uint8_t* line, std::size_t length) {
    Refused = false;
    if (!IsOpen() || line == nullptr) return false;
    std::array<std::uint8_t, RecordFrameMax> frame{};
    const std::size_t size = MakeRecordFrame(std::span(line, length), frame);
    if (size == 0) return false;
    const TBootRequest& request = BootRequests::SendRecord;
    for (int attempt = 0; attempt < request.Tries; ++attempt) {
        SendRequest(request, std::span(frame.data(), size));
        const std::uint8_t a = ReadSummedByte(request.FirstByteWait);
        if (a == BootReply::Error && Status() == 0) {
            // Read whole, so that the next try starts in step with the boot loader.
            ReadErrorReplyRest();
            Refused = true;
            SettleAfterFailedTry();
            continue;
        }
        const std::uint8_t b = ReadByte();
        if (Status() == 0 && a == b && (a == BootReply::Ack || a == BootReply::Good)) {
            RunningSum = 0;
            Refused = false;
            return true;
        }
        SettleAfterFailedTry();
    }
    return false;
}

bool TQorKivProg::ReadApplicationPayload(int count) {
    std::fill(std::begin(RxBuffer), std::end(RxBuffer), std::uint8_t{0});
    ApplicationPayload = 0;
    if (count <= 0) return true;
    // A reply cut short carries no field after its cut: zeros would pass for an address.
    const bool whole = Read(RxBuffer, static_cast<std::uint32_t>(count), 0);
    if (whole) ApplicationPayload = count;
    return whole;
}

void TQorKivProg::FillFromApplicationReply(TDeviceModeRecord& record) const {
    for (std::size_t i = 0; i < ApplicationRecordSource.size(); ++i)
        record.Bytes[i] = RxBuffer[ApplicationRecordSource[i]];
    record.Bytes[4] = 0;
    record.Bytes[5] = 0;
}

bool TQorKivProg::QueryDongleMode(TDeviceModeRecord* record) {
    const TTracedReply replyEnd(*this);
    if (record == nullptr) return false;
    const TBootRequest& request = BootRequests::QueryDongleMode;
    SendRequest(request, std::span(request.Bytes.data(), request.Count));
    if (ReadByte(request.FirstByteWait) != BootReply::Application) {
        SetStatusBits(StatusNoAck);
        return false;
    }
    const int length = static_cast<std::int8_t>(ReadByte());
    if (length < BootReply::ApplicationLengthMin || length > BootReply::ApplicationLengthMax) {
        SetStatusBits(StatusBadLength);
        return false;
    }
    // A payload cut short leaves its missing bytes at 0, which no mode uses.
    ReadApplicationPayload(length - 2);
    FillFromApplicationReply(*record);
    return true;
}

bool TQorKivProg::DongleEnterBoot() {
    const TBootRequest& request = BootRequests::DongleEnterBoot;
    for (int attempt = 0; attempt < request.Tries; ++attempt) {
        SendRequest(request, std::span(request.Bytes.data(), request.Count));
        if (ReadByte(request.FirstByteWait) != BootReply::Application) {
            SetStatusBits(StatusNoAck);
            continue;
        }
        const int length = static_cast<std::int8_t>(ReadByte());
        if (length < BootReply::ApplicationLengthMin || length > BootReply::ApplicationLengthMax) {
            SetStatusBits(StatusBadLength);
            continue;
        }
        ReadApplicationPayload(length - 2);
        return true;
    }
    return false;
}

bool TQorKivProg::QueryRemoteMode(TDeviceModeRecord* record) {
    const TTracedReply replyEnd(*this);
    if (record == nullptr) return false;
    const TBootRequest& request = BootRequests::QueryRemoteMode;
    ResetFrame();
    SendLeadIn(request.LeadIn);
    SendRequest(request, std::span(request.Bytes.data(), request.Count));
    // The remote unit's replies put their count first.
    const int length = ReadByte(request.FirstByteWait);
    if (ReadByte() != BootReply::Application) {
        SetStatusBits(StatusNoAck);
        return false;
    }
    if (length < BootReply::ApplicationLengthMin || length > BootReply::ApplicationLengthMax) {
        SetStatusBits(StatusBadLength);
        return false;
    }
    ReadApplicationPayload(length - 1);
    FillFromApplicationReply(*record);
    return true;
}

bool TQorKivProg::ReadApplicationAck(const TBootRequest& request) {
    SendLeadIn(request.LeadIn);
    for (int attempt = 0; attempt < request.Tries; ++attempt) {
        SendRequest(request, std::span(request.Bytes.data(), request.Count));
        const std::uint8_t length = ReadByte(request.FirstByteWait);
        const std::uint8_t code = ReadByte();
        if (code == BootReply::Application && length == 1) return true;
        SetStatusBits(StatusNoAck);
    }
    return false;
}

bool TQorKivProg::RemoteWriteCheckup() {
    return ReadApplicationAck(BootRequests::RemoteWriteCheckup);
}

bool TQorKivProg::RemoteEnterBoot() {
    return ReadApplicationAck(BootRequests::RemoteEnterBoot);
}

// Steps after the first look at the port: switch an application of the wanted target to its
// boot loader and check that the boot loader answers. The port is left open only on success.
bool TQorKivProg::RunToBootLoader(int targetType, TDeviceModeRecord& record) {
    const std::uint8_t mode = record.Mode();
    if (mode == DeviceMode::BootLoader && record.TargetType() == targetType) return true;
    bool switched = false;
    if (mode == DeviceMode::RemoteApplication && targetType == ProgramTarget::Remote) {
        SwitchedApplication = true;
        switched = RemoteWriteCheckup() && RemoteEnterBoot();
    } else if (mode == DeviceMode::DongleApplication && targetType == ProgramTarget::Dongle) {
        SwitchedApplication = true;
        switched = DongleEnterBoot();
    }
    if (!switched) {
        Close();
        return false;
    }
    Pause(SwitchPauseMs);
    record = {};
    // After a switch the boot loader's target type is not compared: the application that
    // switched already said which target it is.
    if (SetBaudIndex(BootLoaderBaud) < 0 || !ReadBootInfo(&record) ||
        record.Mode() != DeviceMode::BootLoader) {
        Close();
        return false;
    }
    return true;
}

bool TQorKivProg::QueryApplication(int targetType, TDeviceModeRecord& record) {
    auto query = [&] {
        return targetType == ProgramTarget::Remote ? QueryRemoteMode(&record)
                                                   : QueryDongleMode(&record);
    };
    // A failed rate change has closed the port already.
    if (SetBaudIndex(BootLoaderBaud) < 0) return false;
    if (query()) return true;
    return SetBaudIndex(FastBaud) >= 0 && query();
}

std::optional<std::uint16_t> TQorKivProg::RemoteApplicationAddress() const {
    if (ApplicationPayload < RemoteOwnAddressAt + 2) return std::nullopt;
    return static_cast<std::uint16_t>(RxBuffer[RemoteOwnAddressAt] |
                                      RxBuffer[RemoteOwnAddressAt + 1] << 8);
}

TFirmwareVersion TQorKivProg::ApplicationVersion() const {
    return {RxBuffer[VersionHAt], RxBuffer[VersionFAt], RxBuffer[VersionPAt],
            static_cast<std::uint16_t>(RxBuffer[VersionMAt] | RxBuffer[VersionMAt + 1] << 8)};
}

bool TQorKivProg::ConnectBootLoader(int targetType, bool switchApplication) {
    SwitchedApplication = false;
    if (!IsOpen() && !Open()) return false;
    // A failed rate change has closed the port already.
    if (SetBaudIndex(BootLoaderBaud) < 0) return false;
    TDeviceModeRecord record;
    if (!ReadBootInfo(&record)) {
        // No boot loader: ask the application, unless only a waiting boot loader will do.
        if (!switchApplication || !QueryApplication(targetType, record)) {
            Close();
            return false;
        }
    }
    if (!switchApplication && record.Mode() != DeviceMode::BootLoader) {
        Close();
        return false;
    }
    return RunToBootLoader(targetType, record);
}

bool TQorKivProg::IsInBootLoader() {
    if (!IsOpen()) return false;
    TDeviceModeRecord record;
    if (!ReadBootInfo(&record) || record.Mode() != DeviceMode::BootLoader) {
        Close();
        return false;
    }
    return true;
}

void TQorKivProg::Report(int percent) {
    if (OnProgress) OnProgress(percent, 0);
}

int TQorKivProg::ProgramFile(const TProgrammingBlock& block) {
    if (!IsOpen() && !Open()) return ProgramResult::NoBootLoader;
    const std::span<const std::uint8_t> data(block.Data);
    // Nothing goes to the device unless the whole file can be sent.
    if (const int code = CheckProgrammingBlock(data); code != ProgramResult::Ok) return code;
    if (!IsInBootLoader()) return ProgramResult::NoBootLoader;
    if (!BootInit()) return ProgramResult::InitFailed;
    if (!BootStart()) return ProgramResult::StartFailed;
    Report(0);

    std::size_t position = LineAt(data, 0).Next;
    TLine line;
    int record = 1;
    while (NextRecordLine(data, position, line)) {
        if (OnRecord) OnRecord(record);
        if (!SendRecord(data.data() + line.Begin, line.Length))
            return ProgramResult::RecordRefused + record;
        Report(ProgressPercent(line.Next, data.size()));
        ++record;
    }
    return ProgramResult::Ok;
}
