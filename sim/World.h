// The device simulator: a radio dongle, any number of remote units with wired serial ports,
// their boot loaders and a radio environment of 16 channels, played on the master side of
// pseudo-terminals and announced in the device registry (one `<id>.port` file per terminal).
//
// A World runs on its own thread from start() to stop(); the destructor stops it. Every member
// function is thread-safe and may be called from any thread while it runs (one lock inside).
// Devices are named by their id: "dongle" for the dongle (DongleId), the scenario's ids for
// the remote units. The id is also the registry file name; a device's own name (command 15)
// is a setting and may change.
//
// Typical use in a test:
//
//     qortest::TempRegistry registry;                 // private QORKIV_DEVICE_DIR
//     qorsim::World world;                            // the default world, pacing off
//     world.setRovingInterferer(false);               // no automatic hops in this test
//     ASSERT_TRUE(world.start(registry.dir()));
//     ... open the dongle through the driver library, talk to it ...
//     EXPECT_EQ(world.device("unit1")->saved.name, "Renamed");
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qorsim {

using Bytes = std::vector<std::uint8_t>;

inline constexpr const char* DongleId = "dongle";
// The USB description that makes the dongle's terminal an FTDI device.
inline constexpr const char* DongleDescription = "Wireless Port";
// Four blanks: the PIN of a device that has none.
inline constexpr const char* NoPin = "    ";
inline constexpr int ChannelCount = 16;
// Boot loaders listen at this rate only.
inline constexpr int BootLoaderRate = 9600;

enum class Mode { Application, BootLoader };

// The settings a device keeps across a power cycle once saved (command 14 or save()).
struct Settings {
    std::string name;               // at most 9 printable ASCII characters
    std::uint16_t address = 0;      // own network address, 1..0xFFFE
    std::uint8_t channel = 0;       // 0..15
    std::uint8_t powerCode = 0xBC;  // transmit power code (the power table's codes)
    std::string pin = NoPin;        // exactly 4 characters; NoPin: none
    int baudRate = 9600;            // dongle: rate of its own line; remote unit: its wired port
    std::uint16_t boundAddress = 0; // dongle only: address of the remote unit it is bound to
    bool disabled = false;          // remote unit only: the option of command 34
    std::array<std::uint8_t, 2> checkup{0, 0}; // command 26
};

// Shown by the tool as "H" h " - F" f " - M" m " - P" p. The low byte of m is the mode the
// application reports (1 dongle, 2 remote unit); a finished programming run adds 1 to p.
struct Version {
    std::uint8_t h = 0;
    std::uint8_t f = 0;
    std::uint8_t p = 0;
    std::uint16_t m = 0;
    bool operator==(const Version&) const = default;
};

// One device of a scenario.
struct DeviceSpec {
    std::string id;    // registry file <id>.port; letters, digits, '-', '_'
    Settings settings; // saved and live at start
    Version version;
    double position = 0; // metres from the dongle (the dongle itself stands at 0)
    // Remote unit: address of a dongle outside this world it is connected to (probe replies
    // show it as connected); 0xFFFF: none.
    std::uint16_t foreignPartner = 0xFFFF;
    // Dongle: its FTDI serial number and location id; empty / 0 derive them from its place in the
    // world. Several worlds share one registry only with dongles that differ in both.
    std::string serial;
    std::uint32_t location = 0;
};

// An interferer raises one channel's energy to `levelDbm` from `startSeconds` after start()
// for `durationSeconds`; with a period it comes back every `periodSeconds`.
struct InterfererSpec {
    int channel = 0;
    int levelDbm = -60;
    double startSeconds = 0;
    double durationSeconds = 5;
    double periodSeconds = 0; // 0: once
};

// The roving interferer visits whatever channel the dongle is on at the moment, so that the
// tool's link supervision hops now and then; the gaps come from the world's seed.
struct RovingSpec {
    bool enabled = false;
    int levelDbm = -62;
    double firstSeconds = 20;
    double minGapSeconds = 30;
    double maxGapSeconds = 60;
    double durationSeconds = 4;
};

// How long a device works between the last byte of a request and the first byte of its reply.
// Only with pacing on: without it nothing takes time.
struct DeviceTiming {
    double commandMs = 0.5; // the dongle's own command, a wired request, a boot-loader request
    double radioMs = 6;     // a command relayed to a remote unit and its answer back over the radio
    double scanMs = 5;      // command 41: the energy of all 16 channels, one after the other
    double recordMs = 4;    // a boot loader writes one record into its flash
    // After plug-in or power-on the device exists (its terminal too) but answers nothing for this
    // long: its radio is still starting. Not after a programming run's own restart.
    double startupMs = 600;
};

// The USB-serial chip between the dongle and the tool holds what the dongle sends until its
// latency timer runs out or one USB packet is full. The timer runs on its own: every
// `latencyMs` it sends what is waiting (a full packet goes at once and starts the timer
// again). Linux's ftdi_sio sets 16 ms; 1 ms with its low-latency flag or the shipped udev
// rule. Off by default: bytes reach the tool as they come off the wire.
struct UsbLatency {
    double latencyMs = 0; // 0: off
    int packetBytes = 62; // data bytes of one USB packet
};

// What a device can be made to do with one given request instead of its ordinary answer.
enum class Failure {
    Refuse,     // not acted on; the answer of a device that will not do it (dongle commands
                // and wired requests: none; boot loaders: an error reply)
    LoseReply,  // acted on; the reply is lost on its way
    ShortReply, // acted on; the reply ends early
    LateReply,  // acted on; the reply comes after the tool's time-out
};

// Every kind, in the order a scenario's fail line lists them.
inline constexpr std::array<Failure, 4> AllFailures = {Failure::Refuse, Failure::LoseReply,
                                                       Failure::ShortReply, Failure::LateReply};
// The word a scenario's fail line names a kind by: refuse, lose, short or late.
const char* FailureWord(Failure failure);

// The requests a failure can be aimed at.
enum class Request {
    Command,    // a dongle frame with command `code`: on the dongle, one for the dongle itself
                // (target 0); on a remote unit, one the dongle relays to it (target 1, probes
                // and connect included)
    Wired,      // a request on a remote unit's wired port (code 0x01, 0x0F or 0x04)
    BootInfo,   // boot loader: 00 02 02
    BootInit,   // boot loader: 00 09 09
    BootStart,  // boot loader: 93 93
    BootRecord, // boot loader: record number `code` of the run (from 1, counted from the start)
};

// One request a device fails (World::failRequest). The nth request that matches from the
// moment the fault is set fails, and so do `times - 1` more matching ones after it.
struct RequestFault {
    Request request = Request::Command;
    int code = -1; // command code or record number; -1: any
    Failure failure = Failure::Refuse;
    int nth = 1;
    int times = 1; // < 0: every matching request from the nth on
    // ShortReply: a dongle reply keeps its framing and `keep` payload bytes (default 0: 64 02);
    // a boot-loader or wired reply its first `keep` bytes (default: all but the last).
    int keep = -1;
    // LateReply: how much later than due (default: DefaultLateMs, boot loaders DefaultBootLateMs).
    int delayMs = -1;
};
// Later than the tool's time-out of a dongle reply (105 ms) and of a serial port's (250 ms).
inline constexpr int DefaultLateMs = 400;
// Later than the longest first-byte wait of the programmer (2 s, for init).
inline constexpr int DefaultBootLateMs = 2500;

// A failure a scenario file sets from the start.
struct ScenarioFailure {
    std::string deviceId;
    RequestFault fault;
};

struct Scenario {
    DeviceSpec dongle;
    std::vector<DeviceSpec> remotes;
    std::vector<InterfererSpec> interferers;
    RovingSpec roving;
    int noiseFloorDbm = -94;
    int jitterDb = 1;       // noise measurements vary by up to this much either way
    std::uint32_t seed = 1; // makes noise and the roving interferer repeatable
    bool paced = false;     // bytes take their wire time both ways (off: as fast as possible)
    DeviceTiming timing;
    UsbLatency usb;
    std::vector<ScenarioFailure> failures;
};

// A snapshot of one device.
struct DeviceState {
    std::string id;
    bool isDongle = false;
    Settings live;  // what the device runs with now
    Settings saved; // what it comes back with after a power cycle
    Version version;
    Mode mode = Mode::Application;
    bool powered = true;
    bool plugged = true;       // its terminal exists and is registered
    bool starting = false;     // plugged in or switched on, not answering yet (timing startup)
    bool firmwareValid = true; // false while a programming run is unfinished
    double position = 0;
    std::uint16_t foreignPartner = 0xFFFF;
    // Dongle: the link to its bound remote unit is up. Remote unit: linked to the dongle.
    // Both need the two devices on one channel, powered, in their application and in range.
    bool linked = false;
    std::string path;         // the terminal the tool opens; empty while unplugged
    std::string registryFile; // full path of the .port file; empty while unplugged
    int lineRate = 0;         // the rate the tool has set on the terminal, 0 if unknown
    int answerRate = 0;       // the rate the device answers at now
    int recordsReceived = 0;  // record frames accepted by the boot loader in this run
};

// Faults change what a device's terminal puts out. `times` is how many replies (or, for
// WrongEcho, frames) are affected; a negative value means until clearFaults().
enum class Fault {
    Silence,       // no reply (and no echo) at all
    DropByte,      // byte `param` (from 0) of the reply is left out
    CorruptByte,   // byte `param` of the reply is inverted
    GarbageBefore, // `param` bytes (at least 1) of noise come before the reply
    WrongEcho,     // boot loader: byte `param` of the echo is changed
    RefuseRecord,  // boot loader: record `param` (from 1, counted from the start request) is
                   // refused with an error reply, every time it is sent
    OtherRate,     // the device answers only at `param` bit/s instead of its own rate
};

struct FaultSpec {
    Fault kind = Fault::Silence;
    int param = 0;
    int times = -1;
};

// A frame the dongle accepted (escapes removed). target is -1 for data blocks (command 0).
struct Command {
    std::uint8_t command = 0;
    int target = 0;
    Bytes data;
    bool answered = false; // a reply was sent (a lost or refused one was not)
    bool failed = false;   // a request fault hit this frame
};

// A data block (command 0) that reached a remote unit's wired port.
struct DataBlock {
    std::uint8_t sequence = 0;
    Bytes data;
};

// Bounds of what a user can ask of the simulator (control commands, scenario files, the API).
inline constexpr int GarbageMax = 4096;         // noise bytes before one reply
inline constexpr int FaultByteMax = 255;        // byte position of drop, corrupt, wrong-echo
inline constexpr int FaultTimesMax = 1'000'000; // replies or requests a fault lasts
inline constexpr int RecordNumberMax = 1'000'000;
inline constexpr int LateMax = 60'000;             // ms a late reply may be held back
inline constexpr std::size_t SendQueueMax = 16384; // bytes waiting on the dongle's line for `send`
inline constexpr double PositionMax = 100000;      // metres
inline constexpr int LevelMin = -120;              // dBm of a noise floor or an interferer
inline constexpr int JitterMax = 20;               // dB

struct Registration {
    std::string id;
    std::string file;        // full path of the .port file
    std::string path;        // the terminal
    std::string description; // empty for plain serial ports
};

class World {
public:
    // A dongle bound to a remote unit on the same channel, ready to connect; two more remote
    // units on other channels, one with a PIN; the roving interferer on. Ids: "dongle",
    // "unit1" (bound), "unit2", "unit3" (PIN "1234").
    static Scenario defaultScenario();
    // The scenario file format (see scenarioHelp()). Nothing is thrown; on failure the
    // result is empty and *error names the line.
    static std::optional<Scenario> parseScenario(std::string_view text,
                                                 std::string* error = nullptr);
    static std::optional<Scenario> loadScenario(const std::string& path,
                                                std::string* error = nullptr);
    static std::string scenarioHelp();
    static std::string controlHelp();

    explicit World(Scenario scenario = defaultScenario());
    ~World();
    World(const World&) = delete;
    World& operator=(const World&) = delete;

    // Opens the terminals, writes the registry files into `registryDir` (created 0700 when
    // missing) and starts the simulator thread. False (with *error) when it cannot.
    bool start(const std::string& registryDir, std::string* error = nullptr);
    // Stops the thread, closes the terminals and removes the registry files. Idempotent.
    void stop();
    bool running() const;
    std::vector<Registration> registrations() const;

    // --- Inspection -------------------------------------------------------------------------
    std::vector<std::string> deviceIds() const; // the dongle first
    std::vector<std::string> remoteIds() const;
    std::optional<DeviceState> device(const std::string& id) const;
    DeviceState dongle() const;
    std::string portPath(const std::string& id) const; // empty when unknown or unplugged

    // --- Changes, as if made by commands: live settings only, until save() ---------------
    bool setName(const std::string& id, const std::string& name);
    bool setAddress(const std::string& id, std::uint16_t address);
    bool setChannel(const std::string& id, int channel);
    bool setPowerCode(const std::string& id, std::uint8_t code);
    bool setPin(const std::string& id, const std::string& pin);
    bool setBaudRate(const std::string& id, int rate);
    bool setBoundAddress(std::uint16_t address); // the dongle's binding
    // Any change to the live settings at once.
    bool updateSettings(const std::string& id, const std::function<void(Settings&)>& change);
    bool save(const std::string& id);
    bool setVersion(const std::string& id, const Version& version);
    bool setPosition(const std::string& id, double metres); // 0..PositionMax
    // Restart: live settings := saved, link down, application (or the boot loader while a
    // programming run is unfinished), own rate again; then the start-up time (paced only).
    bool powerCycle(const std::string& id);
    // Switched off, a device neither answers nor is heard over the radio. Switched on, it
    // restarts as in a power cycle.
    bool setPowered(const std::string& id, bool on);
    bool enterBootLoader(const std::string& id);
    // Brings the dongle's link to its bound remote unit up (as command 8 would) or down.
    bool setLinked(bool up);

    // --- Line -------------------------------------------------------------------------------
    // Paced, a byte takes its wire time (ten bits at the line's rate) both ways, and a device
    // answers a request only after its last byte has arrived and the device time has passed.
    void setPaced(bool paced);
    bool paced() const;
    bool setTiming(const DeviceTiming& timing); // false: a time below 0 or above 10 s
    DeviceTiming timing() const;
    bool setUsbLatency(const UsbLatency& usb); // false: latency above 1 s, packet not 1..4096
    UsbLatency usbLatency() const;

    // --- Radio environment ------------------------------------------------------------------
    // An interferer from now on for `duration` (zero: until clearInterferers()). Returns its
    // id; 0 for a channel, level (LevelMin..0 dBm) or duration out of bounds.
    int addInterferer(int channel, int levelDbm, std::chrono::milliseconds duration);
    void removeInterferer(int interfererId);
    void clearInterferers(); // scripted and added ones; the roving one keeps its schedule
    void setRovingInterferer(bool on);
    // False for a floor outside LevelMin..0 dBm or a jitter outside 0..JitterMax.
    bool setNoiseFloor(int dbm, int jitterDb);
    // Energy on a channel now, without measurement jitter.
    int channelEnergy(int channel) const;
    // Signal strength (dBm) of the remote unit at the dongle; nullopt for an unknown id.
    std::optional<int> signalAtDongle(const std::string& remoteId) const;

    // --- Faults -----------------------------------------------------------------------------
    // False for an unknown device or a parameter out of its bounds (GarbageMax, FaultByteMax,
    // FaultTimesMax, a line rate for OtherRate, a record number for RefuseRecord).
    bool injectFault(const std::string& id, const FaultSpec& fault);
    // One given request fails: e.g. the 3rd command 12 the dongle gets loses its reply,
    //     world.failRequest("dongle", {Request::Command, 12, Failure::LoseReply, 3});
    // or record 5 of the unit's programming run is refused every time it comes:
    //     world.failRequest("unit1", {Request::BootRecord, 5, Failure::Refuse, 1, -1});
    // False for an unknown device or a field out of its bounds.
    bool failRequest(const std::string& id, const RequestFault& fault);
    // How many requests the device's request faults have failed since start.
    int requestsFailed(const std::string& id) const;
    bool clearFaults(const std::string& id); // both kinds
    // Unplugging closes the terminal (the tool sees a hang-up) and removes its registry file,
    // as a real unplug removes the device. Plugging back gives a new terminal under the same
    // registry name. The dongle lives on its USB port's power: unplugged it is off, plugged
    // back it restarts as after a power cycle, start-up time included. A remote unit only loses
    // its cable.
    bool unplug(const std::string& id);
    bool plug(const std::string& id);

    // --- Records ----------------------------------------------------------------------------
    std::vector<Command> commands() const; // every frame the dongle accepted, in order
    std::vector<DataBlock> dataBlocks(const std::string& remoteId) const;
    Bytes wiredData(const std::string& remoteId) const; // the data of those blocks, joined
    void clearRecords();
    // The remote unit sends bytes over the radio; the dongle puts them out on its line
    // unframed (what the tool's data Read receives). False (with *error) when the link is not
    // up or more than SendQueueMax bytes would wait on the dongle's line.
    bool sendFromRemote(const std::string& remoteId, const Bytes& bytes,
                        std::string* error = nullptr);

    // Waits until `condition` holds, re-testing it each time the simulator has handled input
    // or a change; false on time-out. `condition` may call this World's accessors.
    bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout);

    // --- Control ----------------------------------------------------------------------------
    // One control command (see controlHelp()); the reply text, ending with a newline, begins
    // with "ok" or "error".
    std::string control(const std::string& line);
    // Called on the simulator thread, outside the lock, with one line per notable event.
    void setEventSink(std::function<void(const std::string&)> sink);

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

// Writes a valid programming file for the dongle (target 1) or the remote unit (target 2):
// the signature header, `records` data records and an end record, CR LF line ends.
std::string MakeFirmwareFile(int target, int records, std::uint32_t seed = 1);
// Writes both files into `dir` (created if missing); returns their paths, empty on failure.
std::vector<std::string> WriteFirmwareFiles(const std::string& dir, int records,
                                            std::string* error = nullptr);

} // namespace qorsim
