// A TQorKiv on a pseudo-terminal registered as the FTDI device "Wireless Port", with the
// dongle (and the remote device behind it) played by a script on the master side. A test
// answers command by command (Handle, Answer, Raw: whole reply bytes), or lets one handler see
// every frame, data blocks included, and return the reply payload (Start).
#pragma once

#include "PtyPeer.h"
#include "QorKiv.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace qortest {

// One command frame as the dongle decodes it.
struct Frame {
    std::uint8_t command = 0;
    int target = -1; // -1: no target byte (data block)
    Bytes data;
    int rate = 0; // the line rate the frame arrived at
};

// Splits what arrived into frames; a byte stream that is not a frame ends the walk.
inline std::vector<Frame> Decode(const Bytes& bytes) {
    std::vector<Frame> frames;
    std::size_t i = 0;
    while (i + 3 <= bytes.size() && bytes[i] == 0xF0) {
        Frame f;
        const int length = bytes[i + 1];
        f.command = bytes[i + 2];
        i += 3;
        int count = length - 2;
        if (f.command != 0) {
            if (i >= bytes.size()) break;
            f.target = bytes[i++];
            --count;
        }
        for (; count > 0 && i < bytes.size(); --count) {
            std::uint8_t b = bytes[i++];
            if (b == 0xEF && i < bytes.size()) b = bytes[i++] == 0 ? 0xEF : 0xF0;
            f.data.push_back(b);
        }
        frames.push_back(f);
    }
    return frames;
}

// A reply carrying `payload`.
inline Bytes Reply(const Bytes& payload) {
    Bytes r{100, static_cast<std::uint8_t>(payload.size() + 2)};
    r.insert(r.end(), payload.begin(), payload.end());
    return r;
}

// What a frame gets: bytes to send back, or silence (nullopt).
using Handler = std::function<std::optional<Bytes>(const Frame&)>;

// Commands (command, target) a handler refuses to answer. The handler reads it on the scripted
// dongle's thread while the test changes it between cases, and a late frame of the previous case
// may still be in the handler then: every access takes the lock.
class CommandSet {
public:
    void Clear() {
        std::lock_guard lock(Mutex);
        Items.clear();
    }
    void Insert(std::pair<int, int> command) {
        std::lock_guard lock(Mutex);
        Items.insert(command);
    }
    bool Contains(std::pair<int, int> command) const {
        std::lock_guard lock(Mutex);
        return Items.count(command) > 0;
    }

private:
    mutable std::mutex Mutex;
    std::set<std::pair<int, int>> Items;
};

// The flag the transport uses to discard input before writing, made visible.
class TScriptedKiv : public TQorKiv {
public:
    using TQorFtdi::PurgeBeforeWrite;
    using TQorKiv::TQorKiv;
};

// A dongle and one remote unit as the protocol sees them: remote commands are answered only
// while the unit is on and on the dongle's channel. Its handler returns reply payloads.
struct PairModel {
    std::uint8_t dongleChannel = 0;
    std::uint8_t remoteChannel = 0;
    bool remoteOn = true;
    bool remoteAcksChannel = true;    // false: takes no channel change and says nothing
    bool remoteMovesSilently = false; // takes the change but its answer is lost
    bool dongleMoves = true;          // the dongle takes its own channel change...
    bool dongleAcksMove = true;       // ...and answers it
    bool dongleAcksSave = true;       // the dongle answers its save (command 14)
    std::optional<Bytes> scan;        // command 41 payload; nullopt: no answer
    std::function<int()> energy = [] { return NoiseFloor; }; // one value per command 17
    int quality = 0;                                         // command 16 to the remote unit
    std::function<void(const Frame&)> onFrame;               // runs on the peer's thread
    // Names and power codes, set by commands 15 and 19 and read by commands 1 and 5.
    std::string dongleName = "Base", remoteName = "Unit";
    std::uint8_t donglePower = 0xBC, remotePower = 0xBC;

    // Identity (command 1): versions and info bytes, then the dongle's address, or the remote
    // unit's partner and own address, then the name, its zero and the PIN flag.
    static Bytes Identity(const std::string& name, bool remote) {
        // The dongle is 0x0203; the remote unit is 0x0102, the address command 9 reports bound.
        Bytes b(10, 0);
        b.insert(b.end(), {0x03, 0x02});
        if (remote) b.insert(b.end(), {0x02, 0x01});
        b.insert(b.end(), name.begin(), name.end());
        b.insert(b.end(), {0, 0, 0, 0, 0, 0});
        return b;
    }
    // Radio settings (command 5): 9600 bit/s and the power code.
    static Bytes Settings(std::uint8_t power) { return {1, 0, 0, 0, 0, 0x80, 0x25, power, 0}; }
    static std::string NameOf(const Bytes& data) {
        std::string name;
        for (std::uint8_t c : data) {
            if (c == 0) break;
            name += static_cast<char>(c);
        }
        return name;
    }

    static Bytes Level(int value) {
        const int raw = value + 65535;
        return {static_cast<std::uint8_t>(raw & 0xFF), static_cast<std::uint8_t>(raw >> 8)};
    }

    std::optional<Bytes> Answer(const Frame& f) {
        if (onFrame) onFrame(f);
        if (f.target == 0) {
            switch (f.command) {
            case 3:
                if (dongleMoves) dongleChannel = f.data.at(0);
                if (!dongleAcksMove) return std::nullopt;
                return Bytes{};
            case 14:
                if (!dongleAcksSave) return std::nullopt;
                return Bytes{};
            case 12:
                return Bytes{dongleChannel};
            case 17:
                return Level(energy());
            case 41:
                return scan;
            case 9:
                return Bytes{0x02, 0x01, 1};
            case 1:
                return Identity(dongleName, false);
            case 5:
                return Settings(donglePower);
            case 15:
                dongleName = NameOf(f.data);
                return Bytes{};
            case 19:
                donglePower = f.data.at(0);
                return Bytes{};
            default:
                return Bytes{};
            }
        }
        if (f.target != 1 || !remoteOn || remoteChannel != dongleChannel) return std::nullopt;
        switch (f.command) {
        case 3:
            if (remoteAcksChannel) {
                remoteChannel = f.data.at(0);
                return Bytes{};
            }
            if (remoteMovesSilently) remoteChannel = f.data.at(0);
            return std::nullopt;
        case 1:
            return Identity(remoteName, true);
        case 16:
            return Level(quality);
        case 5:
            return Settings(remotePower);
        case 15:
            remoteName = NameOf(f.data);
            return Bytes{};
        case 19:
            remotePower = f.data.at(0);
            return Bytes{};
        default:
            return Bytes{};
        }
    }
    Handler handler() {
        return [this](const Frame& f) { return Answer(f); };
    }
};

class ScriptedDongle : public ::testing::Test {
protected:
    PtyPair pty;
    TempRegistry registry;
    std::uint32_t status = 0;
    std::unique_ptr<TScriptedKiv> kiv;
    std::unique_ptr<ScriptedPeer> peer;

    void SetUp() override { Prepare(); }
    void TearDown() override {
        kiv.reset();
        peer.reset();
    }

    // Commands without a handler are not answered. The handler returns whole reply bytes.
    void Handle(std::uint8_t command, Handler handler) {
        std::lock_guard<std::mutex> lock(mutex_);
        handlers_[command] = std::move(handler);
    }
    void Answer(std::uint8_t command, const Bytes& payload) {
        Handle(command, [payload](const Frame&) { return std::optional<Bytes>(Reply(payload)); });
    }
    // Replaces the whole reply to the next request(s) with these raw bytes.
    void Raw(std::uint8_t command, const Bytes& bytes) {
        Handle(command, [bytes](const Frame&) { return std::optional<Bytes>(bytes); });
    }

    void StartPeer() {
        peer = std::make_unique<ScriptedPeer>(pty, [this](const Bytes& request) {
            Bytes out;
            const int rate = pty.baudRate();
            for (Frame f : Decode(request)) {
                f.rate = rate;
                const std::optional<Bytes> reply = Respond(f);
                if (reply) out.insert(out.end(), reply->begin(), reply->end());
            }
            return out;
        });
    }

    // The line to the dongle, without the dongle's own opening steps.
    void OpenLine() {
        Prepare();
        StartPeer();
        ASSERT_TRUE(kiv->OpenByDescription("Wireless Port"));
    }

    // One handler for every frame, data blocks included; it returns the reply payload. The line
    // is opened with a short time-out.
    void Start(Handler payloadHandler) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            payloadHandler_ = std::move(payloadHandler);
        }
        ASSERT_NO_FATAL_FAILURE(OpenLine());
        // Silence is common here: keep each missing reply short, with room for a loaded machine.
        kiv->SetTimeout(60);
    }

    // Every byte the dongle received, in order.
    Bytes Sent() {
        Bytes all;
        if (!peer) return all;
        for (const Bytes& r : peer->requests())
            all.insert(all.end(), r.begin(), r.end());
        return all;
    }
    std::vector<Frame> Frames() {
        std::lock_guard<std::mutex> lock(mutex_);
        return frames_;
    }
    std::vector<int> Commands() {
        std::vector<int> out;
        for (const Frame& f : Frames())
            out.push_back(f.command);
        return out;
    }
    // Command and target of every frame, e.g. {17, 0}.
    std::vector<std::pair<int, int>> CommandTargets() {
        std::vector<std::pair<int, int>> out;
        for (const Frame& f : Frames())
            out.emplace_back(f.command, f.target);
        return out;
    }
    void ForgetFrames() {
        std::lock_guard<std::mutex> lock(mutex_);
        frames_.clear();
    }

    // Changes what the peer answers from while it answers no frame: a frame left unanswered
    // sends nothing back, so nothing else orders the peer's last look at the model before this.
    template <typename Change> void WhilePeerIdle(Change&& change) {
        std::lock_guard<std::mutex> lock(answering_);
        change();
    }

    // A current record marked connected, alone in the device list, as after a connection.
    TRemoteDevice& ConnectedRecord(std::uint32_t address = 0x0203) {
        auto record = std::make_unique<TRemoteDevice>();
        record->Address = address;
        record->Connected = 1;
        TRemoteDevice& r = *record;
        kiv->ClearDevices();
        kiv->AddDevice(std::move(record));
        kiv->SelectDevice(0);
        return r;
    }

    // A connected remote device on `channel`, added to the list, with the dongle linked there.
    TRemoteDevice& Connect(std::uint32_t channel) {
        auto record = std::make_unique<TRemoteDevice>();
        record->Connected = 1;
        record->Address = 0x0102;
        record->Channel = channel;
        kiv->Current = record.get();
        kiv->AddDevice(std::move(record));
        kiv->Local.Linked = 1;
        kiv->Local.Channel = channel;
        return *kiv->Current;
    }

private:
    // The registry entry and the dongle object, once; a fixture's own SetUp may skip this one's.
    void Prepare() {
        if (kiv) return;
        registry.add("dongle", pty.slavePath(), "Wireless Port");
        kiv = std::make_unique<TScriptedKiv>(&status);
    }

    // Handlers keep state between calls: the stored one is called, not a copy.
    std::optional<Bytes> Respond(const Frame& f) {
        std::unique_lock<std::mutex> lock(mutex_);
        frames_.push_back(f);
        if (payloadHandler_) {
            // Set before the peer starts; it may call back into the fixture.
            lock.unlock();
            std::unique_lock<std::mutex> answering(answering_);
            std::optional<Bytes> payload = payloadHandler_(f);
            answering.unlock();
            if (f.target < 0 || !payload) return std::nullopt;
            return Reply(*payload);
        }
        auto it = handlers_.find(f.command);
        if (f.target < 0 || it == handlers_.end()) return std::nullopt;
        return it->second(f);
    }

    std::mutex mutex_;
    std::mutex answering_; // held while the payload handler answers a frame
    std::map<std::uint8_t, Handler> handlers_;
    Handler payloadHandler_;
    std::vector<Frame> frames_;
};

} // namespace qortest
