// A running default world with the tool's end of the dongle's line open at 115200 bit/s.
#pragma once

#include "PtyPeer.h"
#include "ToolLine.h"
#include "World.h"

#include <gtest/gtest.h>
#include <memory>

namespace simtest {

class SimFixture : public ::testing::Test {
protected:
    void SetUp() override {
        // A still world: no automatic visits, no measurement jitter.
        world.setRovingInterferer(false);
        world.setNoiseFloor(-94, 0);
        std::string why;
        ASSERT_TRUE(world.start(registry.dir(), &why)) << why;
        dongle = std::make_unique<ToolLine>(world.portPath(qorsim::DongleId), 115200);
        ASSERT_TRUE(dongle->isOpen());
    }

    // One command exchange: the frame out, the whole reply ('d', L, payload) back.
    Bytes ask(std::uint8_t command, int target, const Bytes& data = {}) {
        return askOn(*dongle, Frame(command, target, data));
    }

    static Bytes askOn(ToolLine& line, const Bytes& frame) {
        line.write(frame);
        Bytes head = line.read(2);
        if (head.size() < 2 || head[1] < 2) return head;
        const Bytes rest = line.read(head[1] - 2u);
        head.insert(head.end(), rest.begin(), rest.end());
        return head;
    }

    // True when the device ignores `frame`: it goes out together with a ping to the dongle,
    // and the ping's reply is the first thing that comes back.
    bool ignored(const Bytes& frame) {
        Bytes both = frame;
        const Bytes ping = Frame(31, 0);
        both.insert(both.end(), ping.begin(), ping.end());
        dongle->write(both);
        return dongle->read(3) == Bytes{0x64, 0x03, 0x1F};
    }

    void connectUnit1() {
        ASSERT_EQ(ask(8, 1, {0x01, 0x20}), (Bytes{0x64, 0x03, 0x08}));
        ASSERT_TRUE(world.dongle().linked);
    }

    qortest::TempRegistry registry;
    qorsim::World world;
    std::unique_ptr<ToolLine> dongle;
};

} // namespace simtest
