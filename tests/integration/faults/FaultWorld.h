// Shared pieces of the fault tests: the simulated world with a private registry, a dongle and a
// programmer that let a test act at an exact point of an operation, the faults as data, and a
// watchdog that turns a hang into a failure.
#pragma once

#include "HookedDevices.h"
#include "PtyPeer.h"
#include "World.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>

namespace faulttest {

// The faults a case injects. Every one but Unplug spoils what the device puts out, from the
// moment it is injected until it is cleared.
enum class TFault { Silence, DropByte, CorruptByte, Garbage, WrongEcho, Unplug };

inline const char* FaultName(TFault fault) {
    switch (fault) {
    case TFault::Silence:
        return "Silence";
    case TFault::DropByte:
        return "DropByte";
    case TFault::CorruptByte:
        return "CorruptByte";
    case TFault::Garbage:
        return "Garbage";
    case TFault::WrongEcho:
        return "WrongEcho";
    case TFault::Unplug:
        return "Unplug";
    }
    return "?";
}

// Dongle replies are 'd', length, payload: each fault breaks another step of reading one.
// A dropped first payload byte leaves the reply one short of its length (a time-out); an
// inverted length byte is always above 110; noise first means a wrong reply marker.
// Boot-loader replies are two bytes after the echo: dropping the first leaves one.
inline qorsim::FaultSpec SpecOf(TFault fault, bool bootLoader) {
    switch (fault) {
    case TFault::Silence:
        return {qorsim::Fault::Silence, 0, -1};
    case TFault::DropByte:
        return {qorsim::Fault::DropByte, bootLoader ? 0 : 2, -1};
    case TFault::CorruptByte:
        return {qorsim::Fault::CorruptByte, bootLoader ? 0 : 1, -1};
    case TFault::Garbage:
        return {qorsim::Fault::GarbageBefore, 3, -1};
    case TFault::WrongEcho:
        return {qorsim::Fault::WrongEcho, 2, -1};
    case TFault::Unplug:
        break;
    }
    return {};
}

// Fails the test program if a case has not ended after `limit`: a hang is the fault itself.
class TWatchdog {
public:
    TWatchdog(std::string what, std::chrono::seconds limit) : What(std::move(what)) {
        Thread = std::thread([this, limit] {
            std::unique_lock lock(Mutex);
            if (!Done.wait_for(lock, limit, [this] { return Finished; })) {
                std::fprintf(stderr, "HANG: %s did not end within %lld s\n", What.c_str(),
                             static_cast<long long>(limit.count()));
                std::fflush(stderr);
                std::abort();
            }
        });
    }
    ~TWatchdog() {
        {
            std::lock_guard lock(Mutex);
            Finished = true;
        }
        Done.notify_all();
        Thread.join();
    }
    TWatchdog(const TWatchdog&) = delete;
    TWatchdog& operator=(const TWatchdog&) = delete;

private:
    std::string What;
    std::mutex Mutex;
    std::condition_variable Done;
    bool Finished = false;
    std::thread Thread;
};

// The default world without its roving interferer and with exact energies, on a private
// registry.
class FaultWorld : public ::testing::Test {
protected:
    void SetUp() override {
        World.setRovingInterferer(false);
        World.setNoiseFloor(-94, 0);
        std::string error;
        ASSERT_TRUE(World.start(Registry.dir(), &error)) << error;
    }
    void TearDown() override { World.stop(); }

    // Starts a fault on a device; Unplug pulls its cable.
    void Inject(const std::string& id, TFault fault, bool bootLoader = false) {
        if (fault == TFault::Unplug)
            ASSERT_TRUE(World.unplug(id));
        else
            ASSERT_TRUE(World.injectFault(id, SpecOf(fault, bootLoader)));
    }
    // Ends it: the faults are cleared, a cable is plugged back.
    void Clear(const std::string& id, TFault fault) {
        if (fault == TFault::Unplug)
            ASSERT_TRUE(World.plug(id));
        else
            ASSERT_TRUE(World.clearFaults(id));
    }

    qortest::TempRegistry Registry;
    qorsim::World World;
};

} // namespace faulttest
