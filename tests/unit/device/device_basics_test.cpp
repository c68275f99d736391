// Device rules that need no line: constructors, defaults, setters, the baud-rate table, and
// what a closed device answers.
#include "DeviceTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace devtest;

// Indices 0 to 9 give their table rate; any index outside that range, and index 10, falls back to
// 9600.
TEST(BaudTable, IndexToRate) {
    EXPECT_EQ(BaudRateOfIndex(0), 110);
    EXPECT_EQ(BaudRateOfIndex(2), 1200);
    EXPECT_EQ(BaudRateOfIndex(5), 9600);
    EXPECT_EQ(BaudRateOfIndex(9), 115200);
    EXPECT_EQ(BaudRateOfIndex(10), 9600); // empty text
    EXPECT_EQ(BaudRateOfIndex(-1), 9600);
    EXPECT_EQ(BaudRateOfIndex(12), 9600);
    EXPECT_EQ(StatusIoBlock, 0x0021u);
}

TEST(ComBasics, ConstructorDefaultsAndRanges) {
    std::uint32_t status = 0xFFFF;
    // Port 300 and baud index 1 are out of range, so the constructor holds port 0 and baud index 5
    // instead; DTR 7 and RTS 3 pass through untouched.
    ComProbe com(&status, 300, 1, 7, 3);
    // The constructor clears the status word it is handed, here from 0xFFFF to 0.
    EXPECT_EQ(status, 0u);
    EXPECT_FALSE(com.IsOpen());
    EXPECT_EQ(com.GetPort(), 0);
    EXPECT_EQ(com.GetBaudIndex(), 5);
    EXPECT_EQ(com.GetTimeout(), 100);
    EXPECT_TRUE(com.IsEnabled());
    EXPECT_EQ(com.GetBreakTime(), 0);
    EXPECT_STREQ(com.Name(), "QOR COM");
    EXPECT_EQ(com.DtrMode(), 7u); // stored without a range test; only the low bits are used
    EXPECT_EQ(com.RtsMode(), 3u);

    // Port 255 and baud index 9 are the upper ends of what is accepted as given.
    ComProbe last(&status, 255, 9);
    EXPECT_EQ(last.GetPort(), 255);
    EXPECT_EQ(last.GetBaudIndex(), 9);
}

TEST(ComBasics, SettersOnClosedDevice) {
    std::uint32_t status = 0;
    ComProbe com(&status, 5);
    // A rejected baud index returns -1 and keeps the held one; only 2 to 9 are taken, so 1 is
    // refused here even though the constructor took it without complaint.
    EXPECT_EQ(com.SetBaudIndex(1), -1);
    EXPECT_EQ(com.SetBaudIndex(10), -1);
    EXPECT_EQ(com.GetBaudIndex(), 5);
    for (int i = 2; i <= 9; ++i)
        EXPECT_EQ(com.SetBaudIndex(i), i);

    // SetPort answers with the port held after the call: 300 and -1 leave 5, while 0 and 255 are
    // taken.
    EXPECT_EQ(com.SetPort(5), 5);
    EXPECT_EQ(com.SetPort(300), 5);
    EXPECT_EQ(com.SetPort(-1), 5);
    EXPECT_EQ(com.SetPort(0), 0);
    EXPECT_EQ(com.SetPort(255), 255);

    // Time-outs outside 0 to 9999 are dropped without a sign, so 10000 and -1 leave 100.
    com.SetTimeout(10000);
    EXPECT_EQ(com.GetTimeout(), 100);
    com.SetTimeout(-1);
    EXPECT_EQ(com.GetTimeout(), 100);
    com.SetTimeout(9999);
    EXPECT_EQ(com.GetTimeout(), 9999);
    com.SetTimeout(0);
    EXPECT_EQ(com.GetTimeout(), 0);

    // Unlike the constructor, these setters turn a mode above 3 into 0: DTR 7 gives 0 and RTS 4
    // gives 0, while 2 and 3 are kept.
    com.SetDtrControl(7);
    EXPECT_EQ(com.DtrMode(), 0u);
    com.SetDtrControl(2);
    EXPECT_EQ(com.DtrMode(), 2u);
    com.SetRtsControl(3);
    EXPECT_EQ(com.RtsMode(), 3u);
    com.SetRtsControl(4);
    EXPECT_EQ(com.RtsMode(), 0u);

    com.SetBreakTime(-5);
    EXPECT_EQ(com.GetBreakTime(), 0);
    com.SetBreakTime(25);
    EXPECT_EQ(com.GetBreakTime(), 25);

    com.Disable();
    EXPECT_FALSE(com.IsEnabled());
    com.Enable();
    EXPECT_TRUE(com.IsEnabled());
}

// Each failing call sets its own status bit, so the word is zeroed between calls to see each one
// alone.
TEST(ComBasics, ClosedDeviceFailsWithTheRightBits) {
    std::uint32_t status = 0;
    ComProbe com(&status);
    std::uint8_t buf[4];
    EXPECT_FALSE(com.SendBreak(0));
    EXPECT_FALSE(com.SendBreak(20));
    EXPECT_FALSE(com.SetDtr(true));
    EXPECT_TRUE(com.DtrLine()); // the state is stored all the same
    EXPECT_FALSE(com.GetCts());
    EXPECT_EQ(com.GetRxCount(), -1);
    // A read with no wait reports a short transfer, while the same read with 500 ms to wait
    // reports a port error.
    EXPECT_FALSE(com.Read(buf, 4, 0));
    EXPECT_EQ(status, StatusShortIo);
    status = 0;
    EXPECT_FALSE(com.Write(buf, 4, 0));
    EXPECT_EQ(status, StatusWriteError);
    status = 0;
    EXPECT_FALSE(com.Read(buf, 1, 500));
    EXPECT_EQ(status, StatusPortError);
    com.Close(); // harmless when closed
    EXPECT_FALSE(com.IsOpen());
}

// With no status word given, failures still land in the word that Status() reports.
TEST(ComBasics, NullStatusWordIsSafe) {
    ComProbe com(nullptr);
    std::uint8_t b = 0;
    EXPECT_FALSE(com.Read(&b, 1, 0));
    EXPECT_EQ(com.Status(), StatusShortIo);
}

TEST(FtdiBasics, ConstructorDefaultsWithTheDriverLibrary) {
    qortest::TempRegistry registry;
    std::uint32_t status = 0xFFFF;
    // Baud index 12 falls back to 5, and the port stays at 2000 whatever SetPort is asked.
    FtdiProbe ftdi(&status, 12, 1, 2);
    EXPECT_TRUE(ftdi.LibraryLoaded()); // libqorftd2xx.so found through the run path
    EXPECT_EQ(status, 0u);
    EXPECT_EQ(ftdi.GetPort(), 2000);
    EXPECT_EQ(ftdi.GetBaudIndex(), 5);
    EXPECT_EQ(ftdi.GetTimeout(), 100);
    EXPECT_TRUE(ftdi.IsEnabled());
    EXPECT_FALSE(ftdi.IsOpen());
    EXPECT_STREQ(ftdi.Name(), "QOR FTDI");
    EXPECT_EQ(ftdi.LineHandle(), nullptr);
    EXPECT_EQ(ftdi.SetPort(7), 2000);
    EXPECT_EQ(ftdi.SetBaudIndex(1), -1);
    EXPECT_EQ(ftdi.SetBaudIndex(10), -1);
    EXPECT_EQ(ftdi.SetBaudIndex(8), 8);
    EXPECT_EQ(ftdi.GetBaudIndex(), 8);
    ftdi.SetTimeout(10000);
    EXPECT_EQ(ftdi.GetTimeout(), 100);
    ftdi.SetTimeout(9999);
    EXPECT_EQ(ftdi.GetTimeout(), 9999);
    ftdi.SetDtrControl(7);
    EXPECT_EQ(ftdi.DtrMode(), 0u);
    ftdi.SetRtsControl(3);
    EXPECT_EQ(ftdi.RtsMode(), 3u);
}

TEST(FtdiBasics, ClosedDeviceFailsWithTheRightBits) {
    qortest::TempRegistry registry;
    std::uint32_t status = 0;
    FtdiProbe ftdi(&status);
    std::uint8_t buf[4];
    // The bits match the COM device's: short read with no wait, write error, and port error with a
    // wait.
    EXPECT_FALSE(ftdi.Read(buf, 4, 0));
    EXPECT_EQ(status, StatusShortIo);
    status = 0;
    EXPECT_FALSE(ftdi.Write(buf, 4, 0));
    EXPECT_EQ(status, StatusWriteError);
    status = 0;
    EXPECT_FALSE(ftdi.Read(buf, 1, 300));
    EXPECT_EQ(status, StatusPortError);
    EXPECT_FALSE(ftdi.SendBreak(10));
    EXPECT_FALSE(ftdi.GetCts());
    EXPECT_FALSE(ftdi.SetRts(true));
    EXPECT_EQ(ftdi.GetRxCount(), -1);
}

TEST(FtdiBasics, MissingLibrary) {
    qortest::TempRegistry registry;
    // Pointing QORKIV_FTD2XX at a missing file leaves the device with no driver library, so Open
    // fails with a port error.
    EnvOverride lib("QORKIV_FTD2XX", "/nonexistent/libftd2xx.so");
    std::uint32_t status = 0;
    FtdiProbe ftdi(&status);
    EXPECT_FALSE(ftdi.LibraryLoaded());
    EXPECT_EQ(ftdi.GetPort(), 2000);
    EXPECT_EQ(ftdi.SetPort(7), 2000);
    EXPECT_FALSE(ftdi.Open());
    EXPECT_EQ(status, StatusPortError);
    EXPECT_FALSE(ftdi.IsOpen());
    EXPECT_EQ(ftdi.GetRxCount(), -1);
    std::uint8_t b[2] = {1, 2};
    status = 0;
    EXPECT_FALSE(ftdi.Read(b, 2, 0));
    EXPECT_EQ(status, StatusShortIo);
    // Even without the library, the failed read zeroes the buffer, so b[0] goes from 1 to 0.
    EXPECT_EQ(b[0], 0);
    status = 0;
    EXPECT_FALSE(ftdi.Write(b, 2, 0)); // the write function is missing: nothing written
    // Without the library the write reports a short transfer, not the write error that a closed
    // device with its library gives.
    EXPECT_EQ(status, StatusShortIo);
    EXPECT_FALSE(ftdi.SetDtr(true));
    EXPECT_FALSE(ftdi.GetCts());
}
