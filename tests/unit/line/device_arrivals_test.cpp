// Devices arriving: registry entries appearing in the watched directory, as the simulator and a
// test announce them.
#include "DeviceArrivals.h"
#include "PtyPeer.h"

#include <gtest/gtest.h>

#include <poll.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

using qortest::PtyPair;
using qortest::TempRegistry;

namespace {

struct ArrivalCase {
    const char* name;
    std::function<void(TempRegistry&, const std::string& terminal)> change;
    bool arrival;
};

class DeviceArrivals : public ::testing::TestWithParam<ArrivalCase> {};

TEST_P(DeviceArrivals, RegistryEntriesThatAppearAreArrivals) {
    TempRegistry registry;
    PtyPair pty;
    registry.add("old", pty.slavePath());
    qorline::TDeviceArrivals arrivals;
    ASSERT_FALSE(arrivals.Descriptors().empty());
    EXPECT_FALSE(arrivals.TakeArrivals()); // what was there before is no arrival

    GetParam().change(registry, pty.slavePath());
    // The kernel queues the notice before the call that made the change returns.
    std::vector<pollfd> fds;
    for (const int fd : arrivals.Descriptors())
        fds.push_back({fd, POLLIN, 0});
    if (GetParam().arrival) {
        EXPECT_GT(::poll(fds.data(), fds.size(), 0), 0);
    }
    EXPECT_EQ(arrivals.TakeArrivals(), GetParam().arrival);
    EXPECT_FALSE(arrivals.TakeArrivals()); // taken once
}

INSTANTIATE_TEST_SUITE_P(
    Changes, DeviceArrivals,
    ::testing::Values(
        // The simulator renames a finished file into place.
        ArrivalCase{"EntryRenamedIn",
                    [](TempRegistry& r, const std::string& t) {
                        std::ofstream(r.dir() + "/dongle.tmp") << "path=" << t << "\n";
                        std::rename((r.dir() + "/dongle.tmp").c_str(),
                                    (r.dir() + "/dongle.port").c_str());
                    },
                    true},
        ArrivalCase{"EntryWrittenInPlace",
                    [](TempRegistry& r, const std::string& t) { r.add("inplace", t); }, true},
        ArrivalCase{"EntryRemoved", [](TempRegistry& r, const std::string&) { r.remove("old"); },
                    false},
        ArrivalCase{"OtherFile",
                    [](TempRegistry& r, const std::string&) {
                        std::ofstream(r.dir() + "/notes.txt") << "x\n";
                    },
                    false}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
