// The radio dongle and, through it, the remote device: command exchange, device parameters,
// connection, link supervision, discovery, PIN, data path and boot-loader commands.
// One class; the implementation is split by concern over the .cpp files of this folder.
#pragma once

#include "CommandCodes.h"
#include "QorFtdi.h"
#include "RadioConstants.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// Transmit power codes by power index; the front ends offer three of them (ops/PanelOps.h).
inline constexpr std::array<std::uint8_t, 22> PowerTable = {
    0x00, 0x04, 0x08, 0x0C, 0x1C, 0x2C, 0x3C, 0x4C, 0x5C, 0x6C, 0x7C,
    0x8C, 0x9C, 0xAC, 0xBC, 0xCC, 0xDC, 0xEC, 0xFC, 0xFD, 0xFE, 0xFF};

// A device's name field: at most DeviceNameLengthMax single-byte characters, zero-padded.
inline constexpr int DeviceNameField = 10;
inline constexpr int DeviceNameLengthMax = DeviceNameField - 1;
// A record's name as UTF-8 text: its characters up to the terminating zero.
std::string DeviceNameText(const char (&name)[DeviceNameField]);

// Everything known about the dongle itself.
struct TLocalDevice {
    std::uint8_t VersionH = 0;
    std::uint8_t VersionF = 0;
    std::uint8_t VersionP = 0;
    std::int32_t VersionM = 0;
    std::uint8_t InfoBytes[5] = {};
    char Name[DeviceNameField] = {};
    std::uint8_t Linked = 0;
    std::int32_t Address = 0;
    std::uint32_t BoundAddress = 0;
    std::uint32_t Channel = 0;
    std::int32_t BaudRate = 0;
    std::uint8_t PowerIndex = 0;
    float RadioProduct = 0;
    std::uint8_t RadioParam1 = 0;
    std::uint8_t RadioFlag = 0;
    float RadioStep = 0;
    std::uint8_t PinFlag = 0;
    std::uint8_t TrailingBytes[4] = {};
};

// One remote device known to the system.
struct TRemoteDevice {
    std::uint8_t VersionH = 0;
    std::uint8_t VersionF = 0;
    std::uint8_t VersionP = 0;
    std::int32_t VersionM = 0;
    std::uint8_t InfoBytes[5] = {};
    char Name[DeviceNameField] = {};
    std::uint8_t Connected = 0;
    std::uint32_t Address = 0;
    std::int32_t PartnerAddress = 0;
    std::uint32_t Channel = 0;
    std::int32_t BaudRate = 0;
    std::uint8_t PowerIndex = 0;
    float RadioProduct = 0;
    std::uint8_t RadioParam1 = 0;
    std::uint8_t RadioFlag = 0;
    float RadioStep = 0;
    std::uint32_t RadioParam8 = 0;
    std::uint8_t PinFlag = 0;
    std::uint8_t TrailingBytes[4] = {};
};

// Result codes of ChangePin and RemovePin: the step that failed.
namespace PinResult {
inline constexpr std::int32_t Changed = 0;
inline constexpr std::int32_t RemoteWriteFailed = 1;
inline constexpr std::int32_t RemoteSaveFailed = 2; // the remote device took the new PIN
inline constexpr std::int32_t LocalWriteFailed = 3;
inline constexpr std::int32_t LocalSaveFailed = 4; // the dongle took the new PIN
inline constexpr std::int32_t LinkStatusFailed = 5;
} // namespace PinResult

// Which PIN a device holds after a change: never the PIN itself.
enum class TPinState : std::uint8_t {
    Old,        // the PIN it had (untouched, or given back)
    New,        // the new PIN (no PIN after a removal), saved
    NewUnsaved, // the new PIN, not saved: the old one comes back with a restart
    Unknown,    // neither its reply nor a read-back tells
};

// Where ChangePin left each device.
struct TPinStates {
    TPinState Dongle = TPinState::Old;
    TPinState Remote = TPinState::Old;
    bool RemoteTakesPart = false; // the remote unit was connected and linked: it was written
    bool Restored = false;        // a device that took the new PIN was given the old one back
};

// Where a move of the pair left the two devices: channels as the dongle read its own back and as
// the remote unit answered or acknowledged; -1 where nothing tells.
struct TPairMove {
    std::int32_t Dongle = -1;
    std::int32_t Remote = -1;
    bool Heard = false;  // the remote unit answered with the dongle on its channel
    bool Looked = false; // the dongle listened for it on the new channel
    bool Together() const { return Heard && Dongle >= 0 && Dongle == Remote; }
};

// Which devices acknowledged saving their settings.
struct TPairSave {
    bool Remote = false;
    bool Dongle = false;
    bool Both() const { return Remote && Dongle; }
};

// What ChangePairChannel did.
struct TPairChange {
    TPairMove Move;
    TPairSave Save;
};

// What SetRemoteAddress did. Addresses are 0 where nothing tells.
struct TAddressChange {
    std::uint32_t From = 0;   // the unit's address before
    std::uint32_t UnitAt = 0; // where the unit last answered or acknowledged its address
    std::uint32_t Bound = 0;  // the dongle's binding as last read back
    TPairSave Save;
    bool Undone = false; // the unit and the binding were given the old address back
};

// Texts cross this interface as UTF-8; the devices speak single-byte (Latin-1) characters.
class TQorKiv : public TQorFtdi {
public:
    static constexpr int FrameSize = 110;
    static constexpr std::uint8_t StartByte = KivCommand::FrameStart;
    static constexpr std::uint8_t EscapePrefix = 0xEF;
    static constexpr std::uint8_t ReplyMarker = 100; // 'd'
    static constexpr int TargetDongle = KivCommand::ToDongle;
    static constexpr int TargetRemote = 1;
    // The USB description the dongle is found by.
    static constexpr const char* DongleDescription = "Wireless Port";
    // Whether a device or port of this USB description is a dongle.
    static bool IsDongle(const std::string& description) {
        return description.find(DongleDescription) != std::string::npos;
    }

    // Any callable with these arguments and result; an empty one is not called.
    using TProbeProgress = std::function<bool(int probes, int index)>;
    using TChannelProgress = std::function<bool(int probes, int position, int found)>;

    // How the window and the command line create the dongle: port marker 3000, the remote
    // line at 9600 bit/s (index 5), the remote device enabled, DTR and RTS control modes 0.
    static constexpr int DefaultPort = 3000;
    static constexpr int DefaultRemoteBaudIndex = BaudIndex9600;

    TQorKiv(void* owner, int port, int baudIndex, std::uint32_t* statusWord, bool enabled,
            int dtrControl, int rtsControl);
    // The default construction above.
    explicit TQorKiv(std::uint32_t* statusWord, void* owner = nullptr);
    ~TQorKiv() override;

    // Command exchange.
    std::int32_t SendCommand(std::uint8_t command, std::int32_t target, const std::uint8_t* data,
                             std::uint8_t length, bool withoutReply, bool skipConnectionCheck);
    bool BuildFrame(std::uint8_t command, std::int32_t target, const std::uint8_t* data,
                    std::uint8_t length, bool withoutReply);
    bool EscapeByte(std::uint8_t byte, std::uint8_t& out);
    bool PutTxByte(std::uint8_t byte, bool counted);
    bool PutRxByte(std::uint8_t byte);
    void ClearTx();
    void ClearRx();
    // An exchange whose reply must hold at least `replyBytes` payload bytes (the fixed fields its
    // caller reads); a shorter reply fails it with StatusBadLength. True when answered so.
    bool ExchangeReply(std::uint8_t command, std::int32_t target, const std::uint8_t* data,
                       std::uint8_t length, int replyBytes, bool skipConnectionCheck = false);
    // After a failed exchange: waits until the line is quiet and empties the input, so that a
    // late reply is never read as the next command's. Returns -1, SendCommand's failure.
    std::int32_t SettleAfterFailure();
    // A request that nobody answered: the read already watched the line stay quiet for the
    // time-out, so the rest of the wait is put off to the next different request (the same
    // request again may take a late reply as its own). Returns -1.
    std::int32_t SettleBeforeOtherRequests();
    // The wait put off above, run before anything but the unanswered request itself is sent;
    // `request` is what goes out next.
    void SettleIfDue(const std::uint8_t* request, std::int32_t length);
    // After a request nobody answered, before a read that decides what to do next: waits until a
    // reply that late would have come (a few time-outs), and drops it. At once when no request
    // has gone unanswered since the last wait.
    void SettleLateReplies();

    // Device parameters, link status and the device list.
    bool ReadLocalInfo();
    bool ReadRemoteInfo();
    bool ReadRadioSettings(std::int32_t target);
    static std::int32_t PowerIndexOf(std::int32_t code);
    bool SetPower(std::int32_t index, std::int32_t target);
    bool SetDeviceName(const std::string& name, std::int32_t target);
    bool SetLocalAddress(std::uint16_t address);
    bool SetRemoteAddress(std::uint16_t address, TAddressChange* change = nullptr);
    static bool IsValidAddress(std::int32_t address);
    bool BindRemoteAddress();
    bool ReadLinkStatus();
    std::int32_t GetChannel();
    bool SetChannel(std::int32_t channel);
    bool SaveLocalSettings();
    bool SaveRemoteSettings();
    int AddDevice(std::unique_ptr<TRemoteDevice> record);
    void ClearDevices();
    void SelectDevice(std::int32_t index);
    void FindDevice(const std::string& name, std::int32_t address);
    // A current record marked connected: the remote device the dongle talks to.
    bool RemoteConnected() const { return Current != nullptr && Current->Connected != 0; }

    // The pair as one thing (Pair.cpp): what a device holds is what it acknowledged or what a
    // read-back shows. The read-backs wait out a late reply first and try again when a read
    // fails, since reading changes nothing.
    std::int32_t ReadChannelBack();
    bool ReadLinkStatusBack();
    bool ReadPinBack(std::string& pin, std::int32_t destination);
    // The dongle to `channel`: a move that was not confirmed is judged by the channel read back,
    // and tried again. The dongle's channel afterwards (`channel` on success), -1 if unknown.
    std::int32_t MoveDongle(std::int32_t channel);
    // Both devices keep what they run now: the remote unit first, then the dongle only once the
    // remote unit has acknowledged, so a remote unit that does not save leaves both with what
    // they kept before. Without a connected remote unit nothing is saved. Clears PairSaveDue
    // when both acknowledged.
    TPairSave SavePair();

    // Remote connection.
    bool ConnectRemote(bool bindFirst);
    bool DisconnectRemote();

    // Open, close and rates.
    int GetBaudIndex() override;
    int SetBaudIndex(int index) override;
    bool Open() override;
    void Close() override;
    void Disable() override;
    void Enable() override;
    bool SetBaudRate(std::int32_t rate, std::int32_t target);
    bool SetRemoteBaudRate(std::int32_t rate);
    bool Ping(std::int32_t target);
    // A ping to the remote unit the dongle is bound to, whether or not its record is marked
    // connected: is it there to be connected again?
    bool RemoteAnswers();
    bool ProbeBaudRate();
    bool PulseBreak();
    bool SetRemoteDisabled(std::uint8_t value);
    // A rate that is none of the table's (and 9600 itself) gives 5.
    static int IndexOfRate(std::int32_t rate);

    // Link monitor and channel agility.
    bool ReadLinkQuality(std::int32_t& value, std::int32_t target);
    bool ReadEnergyLevel(std::int32_t& value, std::int32_t target);
    bool ScanEnergy(std::uint8_t* out, std::uint8_t count);
    // Every move of the pair is read back on both ends, and the dongle follows the remote unit
    // wherever it went; a remote unit heard nowhere (or one the dongle cannot follow) leaves the
    // record marked not connected, with LastHop telling where each device is. A hop is saved on
    // both devices (PairSaveDue until both acknowledged).
    bool CheckLinkAndHop();
    std::int32_t GetHopCount() const { return HopCount; }
    std::int32_t GetLinkEnergy() const { return LinkEnergy; }
    // The same move for the user's choice, then saved on both; needs a connected remote device.
    // True when both are on the channel and both saved it. Afterwards the record tells where the
    // pair is: connected on Current->Channel (the new channel, or still the old one), or not
    // connected when the dongle could not join the remote unit; `change` tells the rest.
    bool ChangePairChannel(std::int32_t channel, TPairChange* change = nullptr);

    // Discovery.
    std::int32_t DiscoverDevices(std::int32_t first, std::int32_t last);
    std::int32_t ScanChannels(std::uint8_t command, std::int32_t probes, std::int32_t first,
                              std::int32_t last);
    std::int32_t ProbeDevices(std::uint8_t command, std::int32_t probes);
    bool IsKnownDevice(const TRemoteDevice& record) const;

    // PIN.
    bool WritePin(const std::string& oldPin, const std::string& newPin, std::int32_t destination);
    bool WriteRemotePin(const std::string& oldPin, const std::string& newPin);
    bool WriteLocalPin(const std::string& oldPin, const std::string& newPin);
    bool ReadPin(std::string& pin, std::int32_t destination);
    // The remote device is written first when it is connected and linked; then the dongle. Both
    // PINs or neither: a write whose reply is lost is judged by reading the PIN back, and when a
    // later step fails the device that took the new PIN gets the old one back. `states`, when
    // given, receives where each device is left.
    std::int32_t ChangePin(const std::string& oldPin, const std::string& newPin,
                           TPinStates* states = nullptr);
    std::int32_t RemovePin(const std::string& oldPin, TPinStates* states = nullptr);

    // Remote data path.
    bool Read(void* buffer, std::uint32_t length, int firstByteTimeout) override;
    bool Write(const void* buffer, std::uint32_t length, int mode) override;

    // Commands that send a device towards its boot loader.
    bool EnterBootLoader();
    bool WriteCheckupRegister(std::int32_t target, std::uint8_t first, std::uint8_t second);
    bool RequestBoot(std::int32_t target);

    // Members. Public: the window and the command line read the picture of the devices.
    std::int32_t RemoteBaudIndex = 0;
    std::uint8_t RemoteEnabled = 0;
    std::int32_t ProbeCount = 10;
    std::uint8_t TxBuffer[FrameSize] = {};
    std::int32_t TxLength = 0;
    std::uint8_t RxBuffer[FrameSize] = {};
    std::int32_t RxLength = 0;
    std::int32_t EnergyHistory[ChannelCount][3] = {};
    std::int32_t SampleIndex = 0;
    std::int32_t LinkEnergy = 0;
    std::int32_t HopThreshold = HopThresholdDefault;
    // LinkEnergy as the supervision's last pass first measured it, on the channel it started
    // from: what made it hop, when it did.
    std::int32_t EntryEnergy = 0;
    std::int32_t HopCount = 0;
    // The channel the supervision last tried to move the pair to; -1 before any attempt.
    std::int32_t LastHopChannel = -1;
    // Where the supervision's last move left the devices.
    TPairMove LastHop;
    // The pair moved (a hop) and both devices have not yet acknowledged saving it: any later
    // save of one device alone would store the new channel there only. The supervision tries
    // again on each call.
    bool PairSaveDue = false;
    // What the last SavePair got acknowledged.
    TPairSave LastSave;
    // Every channel change of the supervision's last call, in order: one call may move the pair
    // more than once when the channel it moved to is loud too.
    struct THopStep {
        std::int32_t From = -1;
        std::int32_t To = -1;
        std::int32_t EnergyBefore = 0; // LinkEnergy that made it move
        std::int32_t EnergyAfter = 0;  // LinkEnergy it found on To
        bool operator==(const THopStep&) const = default;
    };
    std::vector<THopStep> HopSteps;
    // The supervision's last energy sample was answered (false: the dongle said nothing).
    bool SampleAnswered = false;
    std::uint8_t DataSequence = 0;
    std::uint8_t DataBlock[200] = {};
    TProbeProgress OnProbeProgress;
    TChannelProgress OnChannelProgress;
    TLocalDevice Local;
    TRemoteDevice* Current = nullptr;
    std::vector<std::unique_ptr<TRemoteDevice>> Devices;

    // Reply access for the payload parsers: a byte or a 16-bit value (low byte first) at a
    // payload position; positions at or beyond RxLength read as 0. Fixed fields are read only
    // after ExchangeReply has made sure they arrived; only a name's variable tail may read 0.
    std::uint8_t RxByte(int position) const;
    std::uint16_t RxWord(int position) const;
    // The name rule: the name from payload position `start`, then the PIN flag and the four
    // trailing bytes after its terminating zero. At most 9 characters are kept.
    void ReadName(int start, char (&name)[DeviceNameField], std::uint8_t& pinFlag,
                  std::uint8_t (&trailing)[4]) const;

private:
    // The unanswered request whose quiet wait is still due, and when the wait began.
    struct TDueSettle {
        bool Due = false;
        std::uint8_t Frame[FrameSize] = {};
        std::int32_t Length = 0;
        std::chrono::steady_clock::time_point Since{};
        // A request went unanswered and SettleLateReplies has not waited since; the last one
        // ran out of time here.
        bool LateReplyPossible = false;
        std::chrono::steady_clock::time_point Unanswered{};
    } DueSettle;
};
