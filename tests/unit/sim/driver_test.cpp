// The simulator as the tool meets it: found and opened through the driver library and the
// transports, exactly as real hardware would be.
#include "PtyPeer.h"
#include "QorCom.h"
#include "QorFtdi.h"
#include "World.h"

#include <cstdlib>
#include <gtest/gtest.h>

namespace {

using qorsim::Bytes;

class DriverTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The built library by its path: a sanitizer's dlopen interceptor would not search
        // the executable's run path.
        setenv("QORKIV_FTD2XX", QORSIM_DRIVER_PATH, 1);
        world.setRovingInterferer(false);
        std::string why;
        ASSERT_TRUE(world.start(registry.dir(), &why)) << why;
    }

    void TearDown() override { unsetenv("QORKIV_FTD2XX"); }

    static Bytes Read(TQorDevice& line, std::uint32_t count) {
        Bytes out(count);
        if (!line.Read(out.data(), count, 0)) return {};
        return out;
    }

    qortest::TempRegistry registry;
    qorsim::World world;
};

TEST_F(DriverTest, DongleIsTheFtdiDeviceDescribedWirelessPort) {
    std::uint32_t status = 0;
    TQorFtdi ftdi(nullptr, 0, 9, &status, true, 0, 0);
    ASSERT_TRUE(ftdi.OpenByDescription("Wireless Port")) << std::hex << status;
    const Bytes ping{0xF0, 0x03, 0x1F, 0x00};
    ASSERT_TRUE(ftdi.Write(ping.data(), ping.size(), 0));
    EXPECT_EQ(Read(ftdi, 3), (Bytes{0x64, 0x03, 0x1F}));
    // Held by the tool, the dongle counts as open: a second search finds nothing.
    std::uint32_t otherStatus = 0;
    TQorFtdi other(nullptr, 0, 9, &otherStatus, true, 0, 0);
    EXPECT_FALSE(other.OpenByDescription("Wireless Port"));
}

TEST_F(DriverTest, RemoteUnitsWiredPortsAreNumberedSerialPorts) {
    // Registry entries by file name: dongle, unit1, unit2, unit3.
    std::uint32_t status = 0;
    TQorCom com(nullptr, 2, 5, &status, true, 0, 0);
    ASSERT_TRUE(com.Open()) << std::hex << status;
    const Bytes query{0x03, 0x01, 0xFC};
    ASSERT_TRUE(com.Write(query.data(), query.size(), 0));
    const Bytes head = Read(com, 2);
    ASSERT_EQ(head.size(), 2u);
    EXPECT_EQ(head[1], 0x64);
    const Bytes id = Read(com, head[0] - 1u);
    ASSERT_GE(id.size(), 14u);
    EXPECT_EQ(id[3], 2);     // the remote unit's application
    EXPECT_EQ(id[12], 0x02); // unit2: address 0x2002
}

} // namespace
