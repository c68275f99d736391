// A programmer on COM1, a pseudo-terminal whose other end a test plays.
#pragma once

#include "PtyPeer.h"
#include "QorKivProg.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <sstream>
#include <string>

namespace boottest {

using qortest::Bytes;

inline Bytes Hex(const std::string& text) {
    Bytes out;
    std::istringstream in(text);
    std::string pair;
    while (in >> pair)
        out.push_back(static_cast<std::uint8_t>(std::stoul(pair, nullptr, 16)));
    return out;
}

inline Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Appends the 8-bit sum of the bytes, as the boot loader closes its replies.
inline Bytes Checked(Bytes bytes) {
    std::uint8_t sum = 0;
    for (std::uint8_t b : bytes)
        sum = static_cast<std::uint8_t>(sum + b);
    bytes.push_back(sum);
    return bytes;
}

// A boot loader that accepts everything: echoes every request, reports `mode` and `target`
// (in a six-byte reply), initialises, starts and takes every record. `refuse` is called with
// each record frame; true makes it answer A7 53.
struct TAcceptingBootLoader {
    std::uint8_t Mode = 3;
    std::uint8_t Target = 1;
    std::function<bool(const Bytes&)> Refuse = [](const Bytes&) { return false; };

    Bytes operator()(const Bytes& request) const {
        if (request == Hex("00 02 02"))
            return request + Checked(Bytes{0x53, 0x06, 0x10, Mode, 0x20, 0x30, Target, 0x40});
        if (request == Hex("00 09 09")) return request + Checked(Hex("53 01 00"));
        if (request == Hex("93 93")) return request + Hex("A7 A7");
        if (!request.empty() && request[0] == 'S')
            return request + (Refuse(request) ? Hex("A7 53") : Hex("A7 A7"));
        return {};
    }
};

// Devices for ConnectBootLoader: a boot loader, a dongle application that may switch to its
// boot loader, and a remote-unit application; each answers only at its own rate.
struct TSwitchingDevice {
    qortest::PtyPair* Pty;
    std::uint8_t StartMode;    // 1, 2 or 3
    std::uint8_t LoaderTarget; // target byte of the boot loader's six-byte reply
    int ApplicationRate = 9600;
    bool FourByteLoader = false;
    std::shared_ptr<std::atomic<std::uint8_t>> Mode =
        std::make_shared<std::atomic<std::uint8_t>>(0);

    Bytes operator()(const Bytes& request) {
        if (*Mode == 0) *Mode = StartMode;
        const int rate = Pty->baudRate();
        if (*Mode == 3) {
            if (rate != 9600) return {};
            if (request == Hex("00 02 02"))
                return request + (FourByteLoader ? Checked(Hex("53 04 10 03 20 30"))
                                                 : Checked(Bytes{0x53, 0x06, 0x10, 0x03, 0x20, 0x30,
                                                                 LoaderTarget, 0x40}));
            return request;
        }
        if (rate != ApplicationRate) return {};
        if (*Mode == 1) {
            if (request == Hex("F0 03 01 00 0C")) return Hex("64 08 05 06 07 01 08 09");
            if (request == Hex("F0 03 1C 00 F1")) {
                *Mode = 3;
                return Hex("64 02");
            }
        }
        if (*Mode == 2) {
            // Whatever format it is asked in, a remote unit says it is one.
            if (request == Hex("F0 03 01 00 0C")) return Hex("64 08 05 06 07 02 08 09");
            if (request == Hex("03 01 FC")) return Hex("07 64 05 06 07 02 08 09");
            if (request == Hex("05 0F 00 FF ED")) return Hex("01 64");
            if (request == Hex("03 04 F9")) {
                *Mode = 3;
                return Hex("01 64");
            }
        }
        return {};
    }
};

class BootLinkTest : public testing::Test {
protected:
    void SetUp() override {
        Registry.add("a-port", Pty.slavePath());
        Prog = std::make_unique<TQorKivProg>(nullptr, Pty.portNumber(), 5, &Status, true, 0, 0);
        ASSERT_TRUE(Prog->Open());
    }
    void TearDown() override {
        Peer.reset();
        Prog.reset();
    }
    void Play(qortest::ScriptedPeer::Responder responder) {
        Peer = std::make_unique<qortest::ScriptedPeer>(Pty, std::move(responder));
    }
    std::vector<std::string> Requests() {
        std::vector<std::string> out;
        for (const auto& r : Peer->requests())
            out.push_back(qortest::hex(r));
        return out;
    }

    qortest::TempRegistry Registry;
    qortest::PtyPair Pty;
    std::uint32_t Status = 0;
    std::unique_ptr<TQorKivProg> Prog;
    std::unique_ptr<qortest::ScriptedPeer> Peer;
};

} // namespace boottest
