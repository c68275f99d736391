// The firmware programmer: talks on one serial port with a device that runs its boot loader
// or its application, brings it into the boot loader and sends it a programming file.
#pragma once

#include "CommandCodes.h"
#include "ProgrammingFile.h"
#include "QorCom.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>

// What a device reports it is running.
namespace DeviceMode {
inline constexpr std::uint8_t DongleApplication = 1;
inline constexpr std::uint8_t RemoteApplication = 2;
inline constexpr std::uint8_t BootLoader = 3;
} // namespace DeviceMode

// The checkup register write that lets the remote unit enter its boot loader, by wire or
// through the dongle.
namespace CheckupRegister {
inline constexpr std::uint8_t First = 0x00;
inline constexpr std::uint8_t Second = 0xFF;
} // namespace CheckupRegister

// What the mode queries fill in. From a boot loader: its data bytes, byte 4 being the target
// type it belongs to (six-byte replies only). From an application: reply bytes 5, 3, 2, 1.
struct TDeviceModeRecord {
    std::array<std::uint8_t, 6> Bytes{};

    std::uint8_t Mode() const { return Bytes[1]; }
    std::uint8_t TargetType() const { return Bytes[4]; }
};

// The firmware version an application gives in its identity reply: the values the device panels
// show as "H" h " - F" f " - M" m " - P" p.
struct TFirmwareVersion {
    std::uint8_t H = 0;
    std::uint8_t F = 0;
    std::uint8_t P = 0;
    std::uint16_t M = 0;
    bool operator==(const TFirmwareVersion&) const = default;
};

// How a request's frame is closed.
enum class TFrameEnd : std::uint8_t {
    RunningSum, // boot-loader requests: the sum of the bytes itself
    Nothing,    // a record: its own check byte already closes the frame
    Complement, // application requests: all bytes of the frame sum to 0
};

// What goes on the line before the tries of a request to the remote unit's application.
enum class TLeadIn : std::uint8_t {
    None,
    Breaks, // six line breaks
    WakeUp, // a zero byte, a short pause, then six line breaks
};

struct TBootRequest {
    std::array<std::uint8_t, 4> Bytes; // fixed bytes before the frame end; a record brings its own
    std::uint8_t Count;
    TFrameEnd End;
    bool EchoVerified; // the boot loader echoes every byte it receives
    int FirstByteWait; // ms the first reply byte may take; 0: the line's standing time-out
    int Tries;
    TLeadIn LeadIn;
};

// Every request the programmer sends, as data. The two dongle requests are ordinary dongle
// frames (commands 1 and 28 to the local device) closed by a complement byte.
namespace BootRequests {
inline constexpr TBootRequest ReadBootInfo{{0x00, 0x02}, 2, TFrameEnd::RunningSum, true, 0, 4,
                                           TLeadIn::None};
inline constexpr TBootRequest BootInit{{0x00, 0x09}, 2, TFrameEnd::RunningSum, true,
                                       2000,         4, TLeadIn::None};
inline constexpr TBootRequest BootStart{{0x93}, 1, TFrameEnd::RunningSum, true,
                                        0,      4, TLeadIn::None};
inline constexpr TBootRequest SendRecord{{}, 0, TFrameEnd::Nothing, true, 1000, 4, TLeadIn::None};
inline constexpr TBootRequest QueryDongleMode{KivCommand::DongleRequest(KivCommand::ReadInfo),
                                              4,
                                              TFrameEnd::Complement,
                                              false,
                                              0,
                                              1,
                                              TLeadIn::None};
inline constexpr TBootRequest DongleEnterBoot{
    KivCommand::DongleRequest(KivCommand::EnterBootLoader),
    4,
    TFrameEnd::Complement,
    false,
    0,
    4,
    TLeadIn::None};
inline constexpr TBootRequest QueryRemoteMode{{0x03, 0x01},   2, TFrameEnd::Complement, false, 0, 1,
                                              TLeadIn::WakeUp};
inline constexpr TBootRequest RemoteWriteCheckup{
    {0x05, 0x0F, CheckupRegister::First, CheckupRegister::Second},
    4,
    TFrameEnd::Complement,
    false,
    0,
    4,
    TLeadIn::Breaks};
inline constexpr TBootRequest RemoteEnterBoot{{0x03, 0x04},   2, TFrameEnd::Complement, false, 0, 4,
                                              TLeadIn::Breaks};
} // namespace BootRequests

// First bytes of the replies.
namespace BootReply {
inline constexpr std::uint8_t Good = 0x53; // 'S'
inline constexpr std::uint8_t Error = 0xCA;
inline constexpr std::uint8_t Ack = 0xA7;
inline constexpr std::uint8_t Application = 0x64; // 'd', as in the dongle's replies
inline constexpr int ApplicationLengthMin = 2;
inline constexpr int ApplicationLengthMax = 110;
} // namespace BootReply

class TQorKivProg : public TQorCom {
public:
    static constexpr int BufferSize = 200;
    // Any callable with these arguments; an empty one is not called. The second value is 0.
    using TProgress = std::function<void(int percent, int zero)>;

    TQorKivProg(void* owner, int port, int baudIndex, std::uint32_t* statusWord, bool enabled,
                int dtrControl, int rtsControl);

    // Frame operations. Every try of every request starts with ResetFrame, which also clears
    // the status word, so tries do not see each other's errors.
    void ResetFrame();
    // False, and nothing stored, when the transmit buffer is full.
    bool PutFrameByte(std::uint8_t byte);
    // Closes an application frame so that all its bytes sum to 0.
    bool PutComplementByte();
    // Sends a boot-loader frame and checks its echo; the caller reads the status word.
    void SendFrame(bool withSum);

    // Requests: true on success; the details of a failure stay in the status word. None opens
    // or closes the port.
    bool ReadBootInfo(TDeviceModeRecord* record);
    bool BootInit();
    bool BootStart();
    bool SendRecord(const std::uint8_t* line, std::size_t length);
    bool QueryDongleMode(TDeviceModeRecord* record);
    bool DongleEnterBoot();
    bool QueryRemoteMode(TDeviceModeRecord* record);
    bool RemoteWriteCheckup();
    bool RemoteEnterBoot();

    // Makes sure the device on the port runs the boot loader of `targetType`, switching an
    // application that answers; on failure the port is closed. Without `switchApplication` only
    // a boot loader of the target that is already running is accepted: nothing is switched.
    bool ConnectBootLoader(int targetType, bool switchApplication = true);
    // The last ConnectBootLoader sent an application to its boot loader (whatever came after).
    bool Switched() const { return SwitchedApplication; }
    // Asks the application of `targetType` for its mode, at the boot loaders' rate and then at
    // the rate an application may be left at. True when it answered; the port stays open.
    bool QueryApplication(int targetType, TDeviceModeRecord& record);
    // The version in the reply of the last QueryApplication that succeeded.
    TFirmwareVersion ApplicationVersion() const;
    // The network address a remote unit's application gave in the reply of the last
    // QueryApplication that succeeded; none when the reply was too short to carry it.
    std::optional<std::uint16_t> RemoteApplicationAddress() const;
    // Some try of the last SendRecord was answered with an error reply: the boot loader said
    // no, as opposed to an answer that was lost or cut short.
    bool RecordRefused() const { return Refused; }
    // The port is open and a boot loader answers; otherwise the port is closed.
    bool IsInBootLoader();
    // Sends a whole programming file; returns a ProgramResult code. The file is checked whole
    // before anything is sent.
    int ProgramFile(const TProgrammingBlock& block);

    std::uint8_t TxBuffer[BufferSize] = {};
    std::uint8_t RxBuffer[BufferSize] = {};
    std::uint32_t TxLength = 0;
    std::uint8_t RunningSum = 0;
    TProgress OnProgress;
    // Called with each record's number (from 1) before it is sent; an empty one is not called.
    std::function<void(int record)> OnRecord;

protected:
    // The protocol's fixed waits; a test double may skip them.
    virtual void Pause(int ms);

private:
    void SendRequest(const TBootRequest& request, std::span<const std::uint8_t> bytes);
    void SendLeadIn(TLeadIn leadIn);
    std::uint8_t ReadByte(int firstByteWait = 0);
    std::uint8_t ReadSummedByte(int firstByteWait = 0);
    bool ReadBootReply(int firstByteWait, bool sizedByCount, std::span<std::uint8_t> data,
                       std::size_t& size);
    // Reads `count` reply bytes into the receive buffer; the rest of it reads as 0.
    bool ReadApplicationPayload(int count);
    void FillFromApplicationReply(TDeviceModeRecord& record) const;
    bool ReadApplicationAck(const TBootRequest& request);
    // The rest of an error reply whose code byte has been read and summed.
    void ReadErrorReplyRest();
    void SettleAfterFailedTry();
    bool RunToBootLoader(int targetType, TDeviceModeRecord& record);
    void Report(int percent);

    bool SwitchedApplication = false;
    bool Refused = false;
    int ApplicationPayload = 0; // reply bytes of the last application query in RxBuffer
};
