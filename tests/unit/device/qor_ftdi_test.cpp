// TQorFtdi through the real libqorftd2xx.so on pseudo-terminal pairs announced in a private
// registry, and the FTDI devices it lists through the D2XX library.
#include "DeviceTestSupport.h"

#include <gtest/gtest.h>

#include <thread>

using namespace devtest;
using qortest::Bytes;
using qortest::PtyPair;
using qortest::TempRegistry;

namespace {

// Fixture that announces one terminal as "dongle" with a description, serial and location, so the
// D2XX library reports it as a device.
class FtdiTest : public ::testing::Test {
protected:
    TempRegistry reg;
    PtyPair pty;
    std::uint32_t status = 0;

    void SetUp() override {
        // The description contains "USB Serial Port", which the default search looks for.
        reg.add("dongle", pty.slavePath(), "USB Serial Port", "QOR00001", "0x1001");
    }
};

} // namespace

// Open must clear the preset status, set 115200 and apply 5,5,100,5,5, keeping the all-zero
// time-outs the library had. SetTimeout changes only the third value.
TEST_F(FtdiTest, OpenConfiguresTheLine) {
    FtdiProbe ftdi(&status, 9);
    status = 0x401;
    ASSERT_TRUE(ftdi.Open());
    EXPECT_EQ(status, 0u);
    EXPECT_TRUE(ftdi.IsOpen());
    EXPECT_NE(ftdi.LineHandle(), nullptr);
    EXPECT_EQ(pty.baudRate(), 115200);
    EXPECT_TRUE(SameTimeouts(ftdi.LineTimeouts(), 5, 5, 100, 5, 5));
    EXPECT_TRUE(SameTimeouts(ftdi.Saved(), 0, 0, 0, 0, 0)); // what the library had after opening
    ftdi.SetTimeout(250);
    EXPECT_TRUE(SameTimeouts(ftdi.LineTimeouts(), 5, 5, 250, 5, 5));

    // Baud index 5 gives 9600 on the terminal without closing the port.
    EXPECT_EQ(ftdi.SetBaudIndex(5), 5);
    EXPECT_EQ(pty.baudRate(), 9600);
    EXPECT_TRUE(ftdi.IsOpen());
    // SetPort(3) is answered with 2000, not the number asked for.
    EXPECT_EQ(ftdi.SetPort(3), 2000);
    ftdi.Close();
    EXPECT_FALSE(ftdi.IsOpen());
    EXPECT_EQ(ftdi.LineHandle(), nullptr);
    // A second Close on a closed port must do nothing harmful.
    ftdi.Close();
}

// The default search skips a description that differs only in case and takes one that contains
// "USB Serial Port". OpenByDescription finds another description, and an unknown one fails with
// StatusPortError.
TEST_F(FtdiTest, DescriptionSearch) {
    PtyPair other, wireless;
    reg.remove("dongle");
    reg.add("1-lower", other.slavePath(), "usb serial port"); // differs in case only
    reg.add("2-match", pty.slavePath(), "FT232R USB Serial Port (A)");
    reg.add("3-wireless", wireless.slavePath(), "Wireless Port");
    FtdiProbe ftdi(&status);
    ASSERT_TRUE(ftdi.Open());
    const std::uint8_t x = 0x33;
    ASSERT_TRUE(ftdi.Write(&x, 1, 0));
    EXPECT_EQ(pty.receive(1, 1000), Bytes({0x33}));
    EXPECT_TRUE(other.drain(0).empty());

    FtdiProbe dongle(&status);
    ASSERT_TRUE(dongle.OpenByDescription("Wireless Port"));
    ASSERT_TRUE(dongle.Write(&x, 1, 0));
    EXPECT_EQ(wireless.receive(1, 1000), Bytes({0x33}));

    std::uint32_t s3 = 0;
    FtdiProbe none(&s3);
    EXPECT_FALSE(none.OpenByDescription("Nothing Like It"));
    EXPECT_EQ(s3, StatusPortError);
}

// Each Open takes the next matching device that is not held. A third probe fails while both are in
// use, and it succeeds once the first closes.
TEST_F(FtdiTest, TheNextFreeDeviceIsTaken) {
    PtyPair second;
    reg.add("second", second.slavePath(), "USB Serial Port");
    FtdiProbe first(&status);
    ASSERT_TRUE(first.Open());
    std::uint32_t s2 = 0, s3 = 0;
    FtdiProbe next(&s2);
    ASSERT_TRUE(next.Open());
    const std::uint8_t x = 0x44;
    ASSERT_TRUE(next.Write(&x, 1, 0));
    EXPECT_EQ(second.receive(1, 1000), Bytes({0x44}));
    FtdiProbe third(&s3);
    EXPECT_FALSE(third.Open());
    EXPECT_EQ(s3, StatusPortError);
    // A COM port on the same terminal is refused too.
    std::uint32_t s4 = 0;
    ComProbe com(&s4, 0);
    EXPECT_FALSE(com.Open());
    first.Close();
    EXPECT_TRUE(third.Open());
}

// Bytes already waiting are read at once. With nothing arriving, the wait is 105 + 110 = 215 ms,
// so 213 leaves slack. After that the status blocks I/O until it is cleared.
TEST_F(FtdiTest, ReadsWritesAndTimeouts) {
    FtdiProbe ftdi(&status);
    ASSERT_TRUE(ftdi.Open());
    const Bytes out = Ramp(64, 0x80);
    ASSERT_TRUE(ftdi.Write(out.data(), 64, 0));
    EXPECT_EQ(pty.receive(64, 1000), out);

    pty.send({0x64, 0x03, 0x01});
    std::uint8_t buf[3];
    auto t0 = Clock::now();
    ASSERT_TRUE(ftdi.Read(buf, 3, 0));
    EXPECT_LT(MsSince(t0), 100); // the first byte alone could wait 105 ms
    EXPECT_EQ(Bytes(buf, buf + 3), Bytes({0x64, 0x03, 0x01}));

    // Nothing comes: 5 x 1 + 100 for the first byte, then 5 x 2 + 100 for the rest.
    t0 = Clock::now();
    // Three bytes are asked for and none arrive, so both waits run out in full.
    EXPECT_FALSE(ftdi.Read(buf, 3, 0));
    auto ms = MsSince(t0);
    EXPECT_GE(ms, 213);
    EXPECT_LT(ms, 600);
    EXPECT_EQ(status, StatusShortIo);
    t0 = Clock::now();
    EXPECT_FALSE(ftdi.Read(buf, 1, 0)); // blocked
    EXPECT_FALSE(ftdi.Write(buf, 1, 0));
    EXPECT_LT(MsSince(t0), 100);
    EXPECT_TRUE(pty.drain(20).empty());
    status = 0;
    // With the word cleared, a zero-length read succeeds again.
    EXPECT_TRUE(ftdi.Read(buf, 0, 0));
}

// A 2000 ms first-byte wait runs out in full, and the usual 5,5,100,5,5 are back afterwards.
TEST_F(FtdiTest, FirstByteTimeout) {
    FtdiProbe ftdi(&status);
    ASSERT_TRUE(ftdi.Open());
    std::uint8_t b = 0;
    const auto t0 = Clock::now();
    EXPECT_FALSE(ftdi.Read(&b, 1, 2000));
    const auto ms = MsSince(t0);
    EXPECT_GE(ms, 2000);
    EXPECT_LT(ms, 2600);
    EXPECT_TRUE(SameTimeouts(ftdi.LineTimeouts(), 5, 5, 100, 5, 5));
    // The next read without a first-byte time-out uses Timeout again.
    status = 0;
    const auto t1 = Clock::now();
    // With no first-byte time-out the wait is 5 x 1 + 100 = 105 ms, well under 500.
    EXPECT_FALSE(ftdi.Read(&b, 1, 0));
    EXPECT_LT(MsSince(t1), 500);
    // A zero-length read with a first-byte time-out leaves the line's time-outs in place.
    status = 0;
    // A zero-length read returns before any time-out is applied.
    EXPECT_TRUE(ftdi.Read(&b, 0, 700));
    EXPECT_TRUE(SameTimeouts(ftdi.LineTimeouts(), 5, 5, 100, 5, 5));
}

TEST_F(FtdiTest, FirstByteMissingFailsEvenIfTheRestArrives) {
    FtdiProbe ftdi(&status);
    ASSERT_TRUE(ftdi.Open());
    // Timeout 300 makes the first-byte wait 305 ms, and the peer answers at 400 ms.
    ftdi.SetTimeout(300);
    std::thread peer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(400)); // after the 305 ms first read
        pty.send({1, 2, 3, 4});
    });
    std::uint8_t buf[5];
    // The bytes arrive after the first-byte wait and fill buf[1] to buf[4], but the read still
    // fails because the first byte never came.
    EXPECT_FALSE(ftdi.Read(buf, 5, 0));
    peer.join();
    EXPECT_EQ(status, StatusShortIo);
    EXPECT_EQ(buf[0], 0);
    EXPECT_EQ(buf[1], 1);
    EXPECT_EQ(buf[4], 4);
}

// The real library honours the purge switch: with it off, the two waiting bytes stay queued; with
// it on, they are discarded. Both written bytes still reach the terminal.
TEST_F(FtdiTest, PurgeBeforeWriteRule) {
    FtdiProbe ftdi(&status);
    ASSERT_TRUE(ftdi.Open());
    pty.send({0xAA, 0xBB});
    for (int i = 0; i < 200 && ftdi.GetRxCount() < 2; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(ftdi.GetRxCount(), 2);
    const std::uint8_t x = 1;
    ftdi.SetPurgeBeforeWrite(false);
    ASSERT_TRUE(ftdi.Write(&x, 1, 0));
    EXPECT_EQ(ftdi.GetRxCount(), 2); // left in place
    ftdi.SetPurgeBeforeWrite(true);
    ASSERT_TRUE(ftdi.Write(&x, 1, 0));
    EXPECT_EQ(ftdi.GetRxCount(), 0);
    EXPECT_EQ(pty.receive(2, 1000).size(), 2u);
}

// After a hang-up the read ends quickly with StatusShortIo and the write fails with
// StatusWriteError. Announcing "dongle" again on a new terminal lets the same probe reopen.
TEST_F(FtdiTest, HangUpDuringReadAndWriteThenTheDeviceComesBack) {
    FtdiProbe ftdi(&status);
    ASSERT_TRUE(ftdi.Open());
    std::thread peer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        pty.unplug();
    });
    std::uint8_t buf[8];
    const auto t0 = Clock::now();
    EXPECT_FALSE(ftdi.Read(buf, 8, 3000));
    peer.join();
    EXPECT_LT(MsSince(t0), 1000);
    EXPECT_EQ(status, StatusShortIo);
    status = 0;
    EXPECT_FALSE(ftdi.Write(buf, 8, 0));
    EXPECT_EQ(status, StatusWriteError);
    ftdi.Close();

    PtyPair back;
    reg.add("dongle", back.slavePath(), "USB Serial Port", "QOR00001", "0x1001");
    ASSERT_TRUE(ftdi.Open());
    ASSERT_TRUE(ftdi.Write(buf, 2, 0));
    EXPECT_EQ(back.receive(2, 1000).size(), 2u);
}

// A break is only a timed wait here, and the modem-line calls fail. DtrLine keeps the request, and
// no byte reaches the terminal.
TEST_F(FtdiTest, BreakAndModemLinesOnAPseudoTerminal) {
    FtdiProbe ftdi(&status);
    ASSERT_TRUE(ftdi.Open());
    EXPECT_FALSE(ftdi.SendBreak(0));
    const auto t0 = Clock::now();
    EXPECT_TRUE(ftdi.SendBreak(25));
    EXPECT_GE(MsSince(t0), 25);
    EXPECT_FALSE(ftdi.SetDtr(true));
    EXPECT_TRUE(ftdi.DtrLine());
    EXPECT_FALSE(ftdi.GetCts());
    EXPECT_TRUE(pty.drain(20).empty());
}

// Only the entry with a description, serial and location is listed; the location string "4097"
// comes back as the number 4097.
TEST(FtdiDeviceList, ListsWhatTheLibraryReports) {
    TempRegistry reg;
    PtyPair a, b;
    reg.add("a", a.slavePath());
    reg.add("b", b.slavePath(), "Wireless Port", "SIM00001", "4097");
    auto list = TQorFtdi::ListDevices();
#ifdef _WIN32
    EXPECT_EQ(list.LibraryName, "qorftd2xx.dll"); // what the Windows test run names
#else
    EXPECT_EQ(list.LibraryName, "libqorftd2xx.so");
#endif
    ASSERT_TRUE(list.LibraryLoaded);
    EXPECT_TRUE(list.CanList);
    ASSERT_EQ(list.Devices.size(), 1u);
    EXPECT_EQ(list.Devices[0].Description, "Wireless Port");
    EXPECT_EQ(list.Devices[0].Serial, "SIM00001");
    EXPECT_EQ(list.Devices[0].Location, 4097u);
    EXPECT_FALSE(list.Devices[0].Opened());

    // Held through the numbered serial port on the same terminal: the library says so.
    std::uint32_t status = 0;
    // Holding the same terminal through the numbered port marks the listed device as opened.
    ComProbe com(&status, b.portNumber());
    ASSERT_TRUE(com.Open());
    list = TQorFtdi::ListDevices();
    ASSERT_EQ(list.Devices.size(), 1u);
    EXPECT_TRUE(list.Devices[0].Opened());
}

// The environment variable names a library path that does not exist. ListDevices reports that path
// back as its name, says nothing is loaded and lists no devices.
TEST(FtdiDeviceList, MissingLibrary) {
    TempRegistry reg;
    EnvOverride lib("QORKIV_FTD2XX", "/nonexistent/libftd2xx.so");
    const auto list = TQorFtdi::ListDevices();
    EXPECT_EQ(list.LibraryName, "/nonexistent/libftd2xx.so");
    EXPECT_FALSE(list.LibraryLoaded);
    EXPECT_FALSE(list.CanList);
    EXPECT_TRUE(list.Devices.empty());
}
