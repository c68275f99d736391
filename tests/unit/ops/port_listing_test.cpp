// The listing both front ends show: each FTDI device with its terminal and serial port, which
// of them are dongles, and the one an open without a choice takes.
#include "PortListing.h"
#include "PtyPeer.h"
#include "QorKiv.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

const TListedFtdi* Listed(const TPortListing& listing, const std::string& serial) {
    const auto found =
        std::find_if(listing.Ftdi.begin(), listing.Ftdi.end(),
                     [&](const TListedFtdi& d) { return d.Device.Serial == serial; });
    return found == listing.Ftdi.end() ? nullptr : &*found;
}

} // namespace

TEST(PortListing, DonglesTheirTerminalsAndTheDefault) {
    qortest::TempRegistry registry;
    qortest::PtyPair plain, first, second;
    registry.add("a-plain", plain.slavePath(), "USB Serial Port", "PLAIN1", "0x11");
    registry.add("b-first", first.slavePath(), "Wireless Port", "DONGLE1", "0x12");
    registry.add("c-second", second.slavePath(), "Wireless Port", "DONGLE2", "0x13");

    const TPortListing listing = ListPorts();
    ASSERT_TRUE(listing.LibraryLoaded) << listing.LoadError;
    ASSERT_EQ(listing.Ftdi.size(), 3u);
    struct Case {
        const char* serial;
        const qortest::PtyPair& pty;
        bool dongle;
        bool isDefault;
    };
    for (const Case& c : {Case{"PLAIN1", plain, false, false}, Case{"DONGLE1", first, true, true},
                          Case{"DONGLE2", second, true, false}}) {
        SCOPED_TRACE(c.serial);
        const TListedFtdi* d = Listed(listing, c.serial);
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->Dongle, c.dongle);
        EXPECT_EQ(d->Default, c.isDefault);
        EXPECT_EQ(d->Path, c.pty.slavePath());
        EXPECT_EQ(d->ComNumber, c.pty.portNumber() + 1);
    }
    EXPECT_EQ(listing.Ports.size(), 3u);
}

// The first dongle taken by another program: an open takes the next one.
TEST(PortListing, TheDefaultSkipsADongleInUse) {
    std::vector<qorline::FtdiDevice> devices(2);
    devices[0].Description = devices[1].Description = TQorKiv::DongleDescription;
    devices[0].Flags = FT_FLAGS_OPENED;
    devices[1].Serial = "FREE";
    EXPECT_EQ(DeviceToOpen(devices, TQorKiv::DongleDescription, {}), &devices[1]);
    EXPECT_EQ(DeviceToOpen(devices, TQorKiv::DongleDescription, {"OTHER", 0}), nullptr);
    EXPECT_EQ(DeviceToOpen(devices, "USB Serial Port", {}), nullptr);
}
