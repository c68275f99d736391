// A TQorKiv on a pseudo-terminal registered as the FTDI device "Wireless Port", with the
// dongle (and the remote device behind it) played by a script on the master side.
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
#include <vector>

namespace kivtest {

using qortest::Bytes;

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

// What a command gets: a reply, or silence (nullopt).
using Handler = std::function<std::optional<Bytes>(const Frame&)>;

class KivLine : public ::testing::Test {
protected:
    qortest::PtyPair pty;
    qortest::TempRegistry registry;
    std::uint32_t status = 0;
    std::unique_ptr<TQorKiv> kiv;

    void SetUp() override {
        registry.add("dongle", pty.slavePath(), "Wireless Port");
        kiv = std::make_unique<TQorKiv>(nullptr, 3000, 5, &status, true, 0, 0);
    }
    void TearDown() override {
        kiv.reset();
        peer_.reset();
    }

    // Commands without a handler are not answered.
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
        peer_ = std::make_unique<qortest::ScriptedPeer>(pty, [this](const Bytes& request) {
            Bytes out;
            const int rate = pty.baudRate();
            for (Frame f : Decode(request)) {
                f.rate = rate;
                // Handlers keep state between calls: call the stored one, not a copy.
                std::lock_guard<std::mutex> lock(mutex_);
                frames_.push_back(f);
                auto it = handlers_.find(f.command);
                if (f.target < 0 || it == handlers_.end()) continue;
                if (auto reply = it->second(f)) out.insert(out.end(), reply->begin(), reply->end());
            }
            return out;
        });
    }

    // The line to the dongle, without the dongle's own opening steps.
    void OpenLine() {
        StartPeer();
        ASSERT_TRUE(kiv->OpenByDescription("Wireless Port"));
    }

    // Every byte the dongle received, in order.
    Bytes Sent() {
        Bytes all;
        if (!peer_) return all;
        for (const Bytes& r : peer_->requests())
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
    void ForgetFrames() {
        std::lock_guard<std::mutex> lock(mutex_);
        frames_.clear();
    }

    // A current record marked connected, as after a successful connection.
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

private:
    std::mutex mutex_;
    std::map<std::uint8_t, Handler> handlers_;
    std::vector<Frame> frames_;
    std::unique_ptr<qortest::ScriptedPeer> peer_;
};

} // namespace kivtest
