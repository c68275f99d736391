// The serial-port and FTDI device listings: real ports off, natural order, numbering, the order
// of FTDI devices, and which entries are held.
#include "ChildProcess.h"
#include "EnvOverride.h"
#include "PortList.h"
#include "PtyPeer.h"
#include "SerialLine.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <unistd.h>

using qortest::EnvOverride;
using qortest::PtyPair;
using qortest::TempRegistry;

// With QORKIV_REAL_PORTS set to "0", RealPortsEnabled is false and ListRealPorts returns an empty
// list. With "1", the list depends on the machine, so the call only has to return.
TEST(PortLists, RealPortsOffAndNaturalOrder) {
    {
        EnvOverride real("QORKIV_REAL_PORTS", "0");
        EXPECT_FALSE(qorline::RealPortsEnabled());
        EXPECT_TRUE(qorline::ListRealPorts().empty());
    }
    {
        EnvOverride real("QORKIV_REAL_PORTS", "1");
        EXPECT_TRUE(qorline::RealPortsEnabled());
        (void)qorline::ListRealPorts(); // whatever this machine has; must not crash
    }
    // As these cases show, DeviceNameLess compares runs of digits by value, so 2 comes before 10
    // where a plain text compare would put "10" first. Other text is compared by character, so
    // ttyACM before ttyS before ttyUSB. Equal names are not less.
    EXPECT_TRUE(qorline::DeviceNameLess("ttyUSB2", "ttyUSB10"));
    EXPECT_FALSE(qorline::DeviceNameLess("ttyUSB10", "ttyUSB2"));
    EXPECT_TRUE(qorline::DeviceNameLess("ttyACM0", "ttyS0"));
    EXPECT_TRUE(qorline::DeviceNameLess("ttyS1", "ttyUSB0"));
    EXPECT_FALSE(qorline::DeviceNameLess("ttyS1", "ttyS1"));
}

// Entries are added in the order b, a, c, but the listing comes back as a, b, c, so
// ListSerialPorts orders by entry name, not by when an entry was added.
TEST(PortLists, NumberingAndFtdiOrder) {
    TempRegistry reg;
    PtyPair a, b, c;
    reg.add("b", b.slavePath(), "Wireless Port");
    reg.add("a", a.slavePath());
    reg.add("c", c.slavePath(), "USB Serial Port");
    const auto ports = qorline::ListSerialPorts();
    ASSERT_EQ(ports.size(), 3u);
    EXPECT_EQ(ports[0].Path, a.slavePath());
    EXPECT_EQ(ports[1].Path, b.slavePath());
    EXPECT_EQ(ports[2].Path, c.slavePath());
    // Every registry entry is marked Virtual, whichever listing reports it.
    EXPECT_TRUE(ports[0].Virtual);
    // Entry a, added without a description, is left out of the FTDI list. The two that remain keep
    // the port order: b, then c.
    const auto ftdi = qorline::ListFtdiDevices();
    ASSERT_EQ(ftdi.size(), 2u);
    EXPECT_EQ(ftdi[0].Description, "Wireless Port");
    EXPECT_EQ(ftdi[1].Description, "USB Serial Port");
    EXPECT_EQ(ftdi[0].Id, 0x04036001u);
}

// Port counts from 0 and ComNumber from 1 in listing order. An entry added without a description
// is reported as "Virtual serial port".
TEST(PortLists, NumberedPortsAndWhichAreHeld) {
    TempRegistry reg;
    PtyPair a, b;
    reg.add("a", a.slavePath());
    reg.add("b", b.slavePath(), "Wireless Port", "SIM00001", "4097");
    auto ports = qorline::ListSerialPorts();
    ASSERT_EQ(ports.size(), 2u);
    EXPECT_EQ(ports[0].Port, 0);
    EXPECT_EQ(ports[0].ComNumber, 1);
    EXPECT_EQ(ports[0].Description, "Virtual serial port");
    EXPECT_EQ(ports[1].Port, 1);
    EXPECT_EQ(ports[1].ComNumber, 2);
    EXPECT_EQ(ports[1].Path, b.slavePath());
    EXPECT_EQ(ports[1].Description, "Wireless Port");
    EXPECT_TRUE(ports[1].Virtual);
    EXPECT_FALSE(ports[1].Held);
    auto ftdi = qorline::ListFtdiDevices();
    ASSERT_EQ(ftdi.size(), 1u);
    // The serial and location given to reg.add come back in the FTDI entry, with the text "4097"
    // read as the number 4097. Index counts FTDI entries only, so b is 0 here even though it is
    // port 1.
    EXPECT_EQ(ftdi[0].Index, 0);
    EXPECT_EQ(ftdi[0].Path, b.slavePath());
    EXPECT_EQ(ftdi[0].Serial, "SIM00001");
    EXPECT_EQ(ftdi[0].Location, 4097u);
    EXPECT_EQ(ftdi[0].Type, FT_DEVICE_232R);
    EXPECT_TRUE(ftdi[0].Virtual);
    EXPECT_FALSE(ftdi[0].Opened());

    // Holding b through TSerialLine marks only b as Held. Its FTDI Flags become FT_FLAGS_OPENED,
    // while a stays free.
    const auto held = TSerialLine::Open(b.slavePath());
    ASSERT_TRUE(held);
    ports = qorline::ListSerialPorts();
    EXPECT_FALSE(ports[0].Held);
    EXPECT_TRUE(ports[1].Held);
    ftdi = qorline::ListFtdiDevices();
    ASSERT_EQ(ftdi.size(), 1u);
    EXPECT_EQ(ftdi[0].Flags, FT_FLAGS_OPENED);
}

// A holder is found even when it takes no lock. HolderPid and HolderName name that process, and a
// free line reports HolderPid 0.
TEST(PortLists, AProgramWithALineOpenWithoutALockHoldsIt) {
    TempRegistry reg;
    PtyPair a;
    reg.add("a", a.slavePath(), "Wireless Port");
    // This process serves the entry and keeps its terminal open: that holds nothing.
    auto ports = qorline::ListSerialPorts();
    ASSERT_EQ(ports.size(), 1u);
    EXPECT_FALSE(ports[0].Held);
    EXPECT_EQ(ports[0].HolderPid, 0);

    // A terminal program: opens the line, takes no lock.
    qortest::TBackgroundProgram other({"sh", "-c", "exec sleep 60 <>\"$0\"", a.slavePath()});
    // The path is passed as $0, and <> opens it read-write before exec. The holder is therefore
    // first the shell, then sleep, so the loop polls up to 500 times at 10 ms (about 5 s) until
    // the name reads "sleep".
    ASSERT_TRUE(other.Started());
    // The shell opens the line before it becomes "sleep": wait for the name, not any holder.
    for (int i = 0; i < 500 && qorline::ListSerialPorts()[0].HolderName != "sleep"; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ports = qorline::ListSerialPorts();
    EXPECT_TRUE(ports[0].Held);
    EXPECT_EQ(ports[0].HolderName, "sleep");
    EXPECT_NE(ports[0].HolderPid, static_cast<int>(::getpid()));
    const auto ftdi = qorline::ListFtdiDevices();
    ASSERT_EQ(ftdi.size(), 1u);
    EXPECT_TRUE(ftdi[0].Opened());
    // The FTDI listing reports the same holding process as the port listing.
    EXPECT_EQ(ftdi[0].HolderPid, ports[0].HolderPid);

    // Once the other program is stopped, the listing shows no holder again.
    other.Stop();
    ports = qorline::ListSerialPorts();
    EXPECT_FALSE(ports[0].Held);
    EXPECT_EQ(ports[0].HolderPid, 0);
}
