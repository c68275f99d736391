// A scripted dongle for the radio service tests: one handler sees every frame the tool writes,
// data blocks included, and decides the reply payload, or silence.
#pragma once

#include "PtyPeer.h"
#include "QorKiv.h"
#include "core_fixture.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace svc {

using qortest::Bytes;

using kivtest::Decode;
using kivtest::Frame;
using kivtest::Reply;

// The flag the transport uses to discard input before writing, made visible.
class TestKiv : public TQorKiv {
public:
    using TQorFtdi::PurgeBeforeWrite;
    using TQorKiv::TQorKiv;
};

// nullopt: the device stays silent.
using Handler = std::function<std::optional<Bytes>(const Frame&)>;

// A dongle and one remote unit as the protocol sees them: remote commands are answered only
// while the unit is on and on the dongle's channel.
struct PairModel {
    std::uint8_t dongleChannel = 0;
    std::uint8_t remoteChannel = 0;
    bool remoteOn = true;
    bool remoteAcksChannel = true;    // false: takes no channel change and says nothing
    bool remoteMovesSilently = false; // takes the change but its answer is lost
    std::optional<Bytes> scan;        // command 41 payload; nullopt: no answer
    std::function<int()> energy = [] { return -94; }; // one value per command 17
    int quality = 0;                                  // command 16 to the remote unit
    std::function<void(const Frame&)> onFrame;        // runs on the peer's thread

    static Bytes Level(int value) {
        const int raw = value + 65535;
        return {static_cast<std::uint8_t>(raw & 0xFF), static_cast<std::uint8_t>(raw >> 8)};
    }

    std::optional<Bytes> Answer(const Frame& f) {
        if (onFrame) onFrame(f);
        if (f.target == 0) {
            switch (f.command) {
            case 3:
                dongleChannel = f.data.at(0);
                return Bytes{};
            case 12:
                return Bytes{dongleChannel};
            case 17:
                return Level(energy());
            case 41:
                return scan;
            case 9:
                return Bytes{0x02, 0x01, 1};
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
            return Bytes(20, 0);
        case 16:
            return Level(quality);
        case 5:
            return Bytes(9, 0);
        default:
            return Bytes{};
        }
    }
    Handler handler() {
        return [this](const Frame& f) { return Answer(f); };
    }
};

class PeerFixture : public ::testing::Test {
protected:
    void Start(Handler handler) {
        handler_ = std::move(handler);
        registry.add("dongle", pty.slavePath(), "Wireless Port");
        peer = std::make_unique<qortest::ScriptedPeer>(pty, [this](const Bytes& raw) {
            Bytes out;
            for (auto& frame : Decode(raw)) {
                {
                    std::lock_guard<std::mutex> lock(mutex_);
                    frames_.push_back(frame);
                }
                std::optional<Bytes> reply = handler_(frame);
                if (frame.target >= 0 && reply) {
                    const Bytes r = Reply(*reply);
                    out.insert(out.end(), r.begin(), r.end());
                }
            }
            return out;
        });
        kiv = std::make_unique<TestKiv>(nullptr, 3000, 5, &status, true, 0, 0);
        ASSERT_TRUE(kiv->OpenByDescription("Wireless Port"));
        // Silence is common here: keep each missing reply short, with room for a loaded machine.
        kiv->SetTimeout(60);
    }

    // A connected remote device on `channel`, as after a successful connection.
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

    std::vector<Frame> Sent() {
        std::lock_guard<std::mutex> lock(mutex_);
        return frames_;
    }
    void ClearSent() {
        std::lock_guard<std::mutex> lock(mutex_);
        frames_.clear();
    }
    // Command and target of every frame, e.g. {17, 0}.
    std::vector<std::pair<int, int>> Commands() {
        std::vector<std::pair<int, int>> out;
        for (const auto& f : Sent())
            out.emplace_back(f.command, f.target);
        return out;
    }

    qortest::TempRegistry registry;
    qortest::PtyPair pty;
    std::uint32_t status = 0;

private:
    Handler handler_;
    std::mutex mutex_;
    std::vector<Frame> frames_;

protected:
    std::unique_ptr<qortest::ScriptedPeer> peer;
    std::unique_ptr<TestKiv> kiv;
};

} // namespace svc
