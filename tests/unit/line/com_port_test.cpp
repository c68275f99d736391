// The Windows line on COM port pairs under Wine: exact bytes both ways, the COMMTIMEOUTS rules
// as the line applies them, the exclusive open, and registry entries that name COM ports.
#include "DeviceArrivals.h"
#include "LineChecks.h"
#include "PortList.h"
#include "PtyPeer.h"
#include "Registry.h"
#include "SerialLine.h"
#include "WindowsDeviceIds.h"

#include <gtest/gtest.h>

namespace {

using namespace qortest;

// All 256 byte values, in both directions, must arrive unchanged in count and order.
TEST(ComPort, BytesGoBothWaysUnchanged) {
    PtyPair pair;
    auto line = TSerialLine::Open(pair.slavePath());
    ASSERT_TRUE(line);
    const Bytes all = Ramp(256);
    std::uint32_t done = 0;
    ASSERT_TRUE(line->Write(all.data(), 256, &done));
    EXPECT_EQ(done, 256u);
    EXPECT_EQ(pair.receive(256, 2000), all);
    pair.send(all);
    // With zero interval and multiplier, the whole 256-byte read gets a fixed 2000 ms.
    line->SetTimeouts({0, 0, 2000, 0, 0});
    Bytes got(256);
    ASSERT_TRUE(line->Read(got.data(), 256, &done));
    EXPECT_EQ(done, 256u);
    EXPECT_EQ(got, all);
}

TEST(ComPort, TimeOutsEndAReadWithWhatCame) {
    PtyPair pair;
    auto line = TSerialLine::Open(pair.slavePath());
    ASSERT_TRUE(line);
    // Interval: the read ends once the bytes stop, long before its total.
    line->SetTimeouts({50, 0, 5000, 0, 0});
    pair.send({1, 2, 3});
    std::uint8_t buffer[16];
    std::uint32_t done = 0;
    auto start = Clock::now();
    ASSERT_TRUE(line->Read(buffer, sizeof buffer, &done));
    EXPECT_EQ(done, 3u);
    // Ending well before the 5000 ms total shows the 50 ms interval ended the read.
    EXPECT_LT(MsSince(start), 4000);
    // Total: nothing comes, the read ends after its constant with no byte and no failure.
    line->SetTimeouts({0, 0, 200, 0, 0});
    start = Clock::now();
    ASSERT_TRUE(line->Read(buffer, sizeof buffer, &done));
    EXPECT_EQ(done, 0u);
    // The lower bound of 150 ms, under the 200 ms constant, leaves room for timer rounding.
    EXPECT_GE(MsSince(start), 150);
    EXPECT_FALSE(line->HungUp());
}

TEST(ComPort, OpensOncePurgesAndKeepsItsFormat) {
    PtyPair pair;
    pair.send({9, 9}); // before the open: not for this line
    TLineOpenError error = TLineOpenError::None;
    auto line = TSerialLine::Open(pair.slavePath(), &error);
    ASSERT_TRUE(line);
    // Opening purges input, so the two bytes sent earlier are gone.
    EXPECT_EQ(line->RxCount(), 0);
    EXPECT_TRUE(TSerialLine::IsHeld(pair.slavePath()));
    // The held check also accepts the path with the Windows device prefix.
    EXPECT_TRUE(TSerialLine::IsHeld("\\\\.\\" + pair.slavePath()));
    EXPECT_FALSE(TSerialLine::Open(pair.slavePath(), &error));
    EXPECT_EQ(error, TLineOpenError::Busy);
    ASSERT_TRUE(line->SetRate(115200));
    EXPECT_EQ(pair.baudRate(), 115200);
    TLineFormat f;
    ASSERT_TRUE(line->GetFormat(&f));
    EXPECT_EQ(f.Rate, 115200u);
    EXPECT_EQ(f.DataBits, 8);
    EXPECT_EQ(f.Parity, 'n');
    line.reset();
    EXPECT_FALSE(TSerialLine::IsHeld(pair.slavePath()));
    // A COM port that does not exist is reported as NotFound, not as Busy.
    EXPECT_FALSE(TSerialLine::Open("COM250", &error));
    EXPECT_EQ(error, TLineOpenError::NotFound);
}

TEST(ComPort, RegistryEntriesNameComPorts) {
    PtyPair dongle, plain;
    TempRegistry registry;
    registry.add("b-dongle", dongle.slavePath(), "Wireless Port", "SIM00001");
    registry.add("a-plain", plain.slavePath());
    registry.add("c-gone", "COM250", "Wireless Port");
    registry.writeRaw("d-not-a-port.port", "path=C:\\windows\\win.ini\n");

    const auto entries = qorline::ReadRegistry();
    // The entry on the missing COM250 and the file whose content is a path to win.ini are both
    // left out. The two that remain come in name order.
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].Path, plain.slavePath());
    EXPECT_EQ(entries[1].Path, dongle.slavePath());

    const auto ports = qorline::ListSerialPorts();
    ASSERT_EQ(ports.size(), 2u);
    for (const auto& port : ports) {
        EXPECT_EQ(port.ComNumber, qorline::ComNumberOf(port.Path));
        // Port is zero-based, one less than ComNumber, and SerialPortPath maps it back to the same
        // path.
        EXPECT_EQ(port.Port, port.ComNumber - 1);
        EXPECT_EQ(qorline::SerialPortPath(port.Port), port.Path);
        EXPECT_TRUE(port.Virtual);
    }
    EXPECT_LT(ports[0].ComNumber, ports[1].ComNumber);
    EXPECT_EQ(qorline::SerialPortPath(0), ""); // COM1: real ports are off

    auto held = TSerialLine::Open(dongle.slavePath());
    ASSERT_TRUE(held);
    // Only the entry with a description is listed as a device. Opened shows the hold this process
    // has on its terminal.
    const auto devices = qorline::ListFtdiDevices();
    ASSERT_EQ(devices.size(), 1u);
    EXPECT_EQ(devices[0].Description, "Wireless Port");
    EXPECT_EQ(devices[0].Serial, "SIM00001");
    EXPECT_TRUE(devices[0].Opened());
    held.reset();
    EXPECT_FALSE(qorline::ListFtdiDevices()[0].Opened());
}

TEST(ComPort, AnEntryAppearingIsAnArrival) {
    PtyPair pair;
    TempRegistry registry;
    qorline::TDeviceArrivals arrivals;
    EXPECT_TRUE(arrivals.Descriptors().empty());
    EXPECT_FALSE(arrivals.TakeArrivals());
    registry.add("dongle", pair.slavePath(), "Wireless Port");
    // An added entry counts as an arrival exactly once. A removal is not one.
    EXPECT_TRUE(arrivals.TakeArrivals());
    EXPECT_FALSE(arrivals.TakeArrivals());
    registry.remove("dongle");
    EXPECT_FALSE(arrivals.TakeArrivals());
}

} // namespace
