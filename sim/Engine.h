// Inside the simulator: the devices, the radio and the terminals, all guarded by one mutex
// of World::Impl. The simulator thread and the API calls both work on it under that lock.
#pragma once

#include "Protocol.h"
#include "UsbChip.h"
#include "World.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <random>
#include <thread>

namespace qorsim {

using Clock = std::chrono::steady_clock;

// A file descriptor that closes itself.
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    ~UniqueFd() { reset(); }
    UniqueFd(UniqueFd&& o) noexcept : fd_(o.release()) {}
    UniqueFd& operator=(UniqueFd&& o) noexcept {
        if (this != &o) reset(o.release());
        return *this;
    }
    int get() const { return fd_; }
    int release() {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }
    void reset(int fd = -1);
    explicit operator bool() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

// A pseudo-terminal: the simulator plays the master side. The slave side stays open here as
// well, raw, so the line never hangs up or echoes while the tool closes and reopens it.
class Pty {
public:
    static std::unique_ptr<Pty> Open(std::string* error);
    int master() const { return master_.get(); }
    const std::string& path() const { return path_; }
    // The rate the tool has set on its side: a master sees the slave's settings. 0: unknown.
    int lineRate() const;

private:
    UniqueFd master_;
    UniqueFd slave_;
    std::string path_;
};

// Registry files: written whole under a temporary name and renamed, so that a reader never
// sees half a file. With `lock`, the file is locked (flock LOCK_EX) before it is renamed into
// place and stays locked while *lock lives: readers take an entry whose lock is free for one
// its server left behind.
bool WriteFileAtomically(const std::string& path, const std::string& content, std::string* error,
                         unsigned mode = 0600, UniqueFd* lock = nullptr);
bool EnsurePrivateDirectory(const std::string& dir, std::string* error);

struct FaultState {
    FaultSpec def;
    int left = -1; // < 0: until cleared
};

struct RequestFaultState {
    RequestFault def;
    int seen = 0; // matching requests so far
};

// A byte the tool wrote, on its way to the device: it arrives at `due`, sent at `rate`.
struct Inbound {
    std::chrono::steady_clock::time_point due;
    std::uint8_t byte = 0;
    int rate = 0;
};

enum class Output { Reply, Echo, Data };

struct Device {
    std::string id;
    bool isDongle = false;
    Settings live, saved;
    Version version;
    Mode mode = Mode::Application;
    bool powered = true;
    bool firmwareValid = true;
    double position = 0;
    std::uint16_t foreignPartner = 0xFFFF;
    std::string serial;         // dongle: empty derives it
    std::uint32_t location = 0; // dongle: 0 derives it
    // Switched on or plugged in: nothing is answered or heard before this.
    Clock::time_point awakeAt{};
    bool starting = false; // the start is yet to be announced

    // Boot loader run.
    bool bootInit = false;
    bool bootStarted = false;
    int records = 0;

    std::unique_ptr<Pty> pty;
    std::string registryFile;
    std::string registryText;
    UniqueFd registryLock;
    std::deque<Inbound> in; // what the tool wrote, not yet arrived
    Clock::time_point lastInDue{};
    std::deque<std::pair<Clock::time_point, std::uint8_t>> out; // on the wire to the tool
    Clock::time_point lastDue{};
    Clock::time_point lastInput{};
    UsbChip usb; // the dongle's USB-serial chip

    proto::DongleFrameDecoder dongleDecoder;
    proto::WiredFrameDecoder wiredDecoder;
    proto::BootFrameDecoder bootDecoder;

    std::vector<FaultState> faults;
    std::vector<RequestFaultState> requestFaults;
    int requestsFailed = 0;
    std::vector<DataBlock> blocks;

    void resetDecoders() {
        dongleDecoder.reset();
        wiredDecoder.reset();
        bootDecoder.reset();
    }
};

struct ActiveInterferer {
    int id = 0;
    int channel = 0;
    int levelDbm = -60;
    Clock::time_point from{};
    Clock::time_point until{}; // Clock::time_point::max(): no end
    Clock::duration period{};  // zero: once
    Clock::duration length{};
};

// What a command handler decided: a reply payload (none: silence) and what happens once the
// reply is on its way (a new channel, rate or mode must not affect the reply itself).
struct Reply {
    std::optional<Bytes> payload;
    std::function<void()> after;
};

struct World::Impl {
    explicit Impl(Scenario s);

    mutable std::mutex mutex;
    std::condition_variable changed;
    std::uint64_t generation = 0;

    Scenario scenario;
    std::vector<std::unique_ptr<Device>> devices; // [0]: the dongle
    bool paced = false;
    int linked = -1; // index of the remote unit the dongle's link goes to
    std::size_t probeTurn = 0;

    std::mt19937 rng;
    Clock::time_point startTime{};
    std::vector<ActiveInterferer> interferers;
    int nextInterfererId = 1;
    bool roving = false;
    Clock::time_point nextRoving{};

    std::vector<Command> commandLog;
    std::vector<std::string> events;
    std::function<void(const std::string&)> sink;

    std::string registryDir;
    bool started = false;
    bool stopping = false;
    std::thread thread;
    UniqueFd wakeRead, wakeWrite;
    std::vector<std::unique_ptr<Pty>> retired; // closed once the thread is out of poll()

    // --- World.cpp ---
    Device* find(const std::string& id);
    const Device* find(const std::string& id) const;
    Device& dongle() { return *devices[0]; }
    const Device& dongle() const { return *devices[0]; }
    int indexOf(const Device& d) const;
    DeviceState snapshot(const Device& d) const;
    void wake();
    void touched(); // state changed: wake waiters
    void event(const std::string& text) { events.push_back(text); }
    void run();
    bool plugDevice(Device& d, std::string* error);
    void unplugDevice(Device& d);
    void restart(Device& d);
    // Plugged in or switched on: a restart, and the start-up time before it answers.
    void powerOn(Device& d);
    bool awake(const Device& d, Clock::time_point now) const { return now >= d.awakeAt; }
    void enterBoot(Device& d);

    // --- Line.cpp: input, output, faults ---
    int expectedRate(const Device& d) const;
    // Bytes the tool wrote, read at `now`: each arrives one byte time after the one before.
    void receive(Device& d, const std::uint8_t* bytes, std::size_t n, Clock::time_point now);
    // Hands the device every byte that has arrived by `now`.
    void deliver(Device& d, Clock::time_point now);
    void input(Device& d, const Inbound& in);
    // Output goes on the wire at `start` at the earliest (default: now), after what is on it.
    void emit(Device& port, Bytes bytes, Output kind, Device* answering = nullptr,
              std::optional<Clock::time_point> start = std::nullopt);
    void flush(Device& d, Clock::time_point now);
    std::optional<Clock::time_point> nextDue() const;
    bool inboundFull(const Device& d) const;
    void configureUsb();
    bool silenced(const Device& d) const;
    FaultState* fault(Device& d, Fault kind);
    void applyReplyFaults(Device& d, Bytes& bytes);
    // A device time, or none when the line is not paced.
    Clock::duration deviceTime(double ms) const;

    // --- Failures.cpp: request faults ---
    // The fault that fails this request, if one does; counts the request for every fault it
    // matches.
    const RequestFault* failure(Device& d, Request request, int code);
    // A reply of `handler` to a request that `fault` may fail, sent on `port` from `at`.
    // Dongle replies are framed here ('d', L, payload).
    void reply(Device& port, Bytes bytes, Device* handler, Clock::time_point at,
               const RequestFault* fault, bool dongleFrame);

    // --- Dongle.cpp: application commands ---
    void dongleFrame(Device& d, proto::DongleFrame frame, Clock::time_point at);
    Reply dongleCommand(Device& d, std::uint8_t command, const Bytes& data);
    Reply unitCommand(Device& unit, std::uint8_t command, const Bytes& data);
    Reply commonCommand(Device& d, std::uint8_t command, const Bytes& data);
    Device* linkedUnit(); // the unit the link reaches now, or null
    proto::Identity identityOf(const Device& d) const;
    std::uint16_t partnerOf(const Device& unit) const;

    // --- Boot.cpp: wired requests and boot loaders ---
    void wiredFrame(Device& d, const proto::WiredFrame& frame, Clock::time_point at);
    void bootFrame(Device& d, const proto::BootFrame& frame, Clock::time_point at);

    // --- Radio.cpp ---
    void updateInterferers(Clock::time_point now);
    int energyAt(int channel, Clock::time_point now) const;       // without jitter
    int interferenceAt(int channel, Clock::time_point now) const; // interferers only, or -200
    int measureEnergy(int channel, Clock::time_point now);
    int signal(const Device& from, const Device& to) const;
    int measureSignal(const Device& from, const Device& to);
    bool reachable(const Device& unit, Clock::time_point now) const;
    int jitter();
};

// dBm of a transmit power code.
int PowerDbm(std::uint8_t code);

// A whole number in min..max (decimal, or 0x hex), nothing else on the text.
bool ParseInt(const std::string& text, long long min, long long max, long long* out);

// Scenario and control text: blank-separated tokens, "quoted" ones may hold blanks, '#' starts
// a comment.
std::vector<std::string> Tokenize(std::string_view line);
// One KEY=VALUE of a device line (scenario `dongle`/`remote`, control `set`).
bool ApplyDeviceKey(DeviceSpec& def, bool isDongle, const std::string& key,
                    const std::string& value, std::string* error);
// The words after `fail ID` (scenario line and control command):
//     command CODE|any | wired CODE|any | info | init | start | record N|any,
//     then refuse | lose | short | late, then nth=N times=N|all keep=N delay=MS.
bool ParseRequestFault(const std::vector<std::string>& words, RequestFault* fault,
                       std::string* error);
// KEY=VALUE words of the scenario lines `timing` and `usb` (and the control commands).
bool ParseTiming(const std::vector<std::string>& words, DeviceTiming* timing, std::string* error);
bool ParseUsb(const std::vector<std::string>& words, UsbLatency* usb, std::string* error);
// Bounds shared by the API and the parsers; false with the reason.
bool CheckFault(const FaultSpec& fault, std::string* error);
bool CheckRequestFault(const RequestFault& fault, std::string* error);
bool CheckTiming(const DeviceTiming& timing, std::string* error);
bool CheckUsb(const UsbLatency& usb, std::string* error);

} // namespace qorsim
