// TQorFtdi through the real libqorftd2xx.so, and the library's own D2XX interface,
// on pseudo-terminal pairs announced in a private registry.
#include "DeviceTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace devtest;
using qortest::Bytes;
using qortest::PtyPair;
using qortest::TempRegistry;

namespace {

// Fixture that announces one registry entry, "dongle", on the slave side of pty, so each test can
// open it through FtdiProbe and check the bytes at the other end of the same pair.
class FtdiTest : public ::testing::Test {
protected:
    // Entries added here are seen by later opens; the hang-up test shows this by announcing
    // "dongle" again on a fresh terminal and reopening it.
    TempRegistry reg;
    PtyPair pty;
    // Status word shared with every FtdiProbe by pointer: a successful Open writes zero into it,
    // and failures leave StatusPortError, StatusShortIo or StatusWriteError, so tests reset it
    // before a step whose status they check.
    std::uint32_t status = 0;

    void SetUp() override {
        // The location is given as hex text here; 0x1001 is 4097, the value the library test
        // writes in decimal.
        reg.add("dongle", pty.slavePath(), "USB Serial Port", "QOR00001", "0x1001");
    }
};

} // namespace

// The library's exported surface: each of the seventeen D2XX entry points must resolve, while
// mangled C++ names from the line code must not.
TEST(DriverLibrary, ExportsTheSeventeenFunctionsOnly) {
    DriverLibrary lib;
    ASSERT_TRUE(lib.Loaded());
    for (const char* name :
         {"FT_CreateDeviceInfoList", "FT_GetDeviceInfoDetail", "FT_W32_CreateFile",
          "FT_W32_CloseHandle", "FT_W32_GetCommState", "FT_W32_SetCommState",
          "FT_W32_GetCommTimeouts", "FT_W32_SetCommTimeouts", "FT_W32_SetupComm",
          "FT_W32_PurgeComm", "FT_W32_ReadFile", "FT_W32_WriteFile", "FT_W32_SetCommBreak",
          "FT_W32_ClearCommBreak", "FT_W32_EscapeCommFunction", "FT_W32_GetCommModemStatus",
          "FT_W32_ClearCommError"})
        EXPECT_NE(lib.Symbol(name), nullptr) << name;
    EXPECT_EQ(lib.Symbol("_ZN7qorline12ReadRegistryEv"), nullptr);
    EXPECT_EQ(lib.Symbol("_ZN11TSerialLine4OpenERKNSt7__cxx1112basic_stringIcSt11char_"
                         "traitsIcESaIcEEEP14TLineOpenError"),
              nullptr);
}

// Three entries on two terminals. Only "b" and "c" carry a description and are listed, at indices
// 0 and 1; "a" shares its terminal with "c".
TEST(DriverLibrary, ListsOpensByLocationAndTalks) {
    TempRegistry reg;
    PtyPair a, b;
    reg.add("a", a.slavePath()); // a plain serial port: not an FTDI device
    reg.add("b", b.slavePath(), "Wireless Port", "SIM00001234567890", "4097");
    reg.add("c", a.slavePath(), std::string(80, 'D')); // same terminal, long description
    DriverLibrary lib;
    auto create = lib.Fn<PFN_FT_CreateDeviceInfoList>("FT_CreateDeviceInfoList");
    auto detail = lib.Fn<PFN_FT_GetDeviceInfoDetail>("FT_GetDeviceInfoDetail");
    auto open = lib.Fn<PFN_FT_W32_CreateFile>("FT_W32_CreateFile");
    auto close = lib.Fn<PFN_FT_W32_CloseHandle>("FT_W32_CloseHandle");
    auto setTimeouts = lib.Fn<PFN_FT_W32_SetCommTimeouts>("FT_W32_SetCommTimeouts");
    auto getTimeouts = lib.Fn<PFN_FT_W32_GetCommTimeouts>("FT_W32_GetCommTimeouts");
    auto setState = lib.Fn<PFN_FT_W32_SetCommState>("FT_W32_SetCommState");
    auto getState = lib.Fn<PFN_FT_W32_GetCommState>("FT_W32_GetCommState");
    auto read = lib.Fn<PFN_FT_W32_ReadFile>("FT_W32_ReadFile");
    auto write = lib.Fn<PFN_FT_W32_WriteFile>("FT_W32_WriteFile");
    auto clearError = lib.Fn<PFN_FT_W32_ClearCommError>("FT_W32_ClearCommError");
    auto escape = lib.Fn<PFN_FT_W32_EscapeCommFunction>("FT_W32_EscapeCommFunction");
    auto modem = lib.Fn<PFN_FT_W32_GetCommModemStatus>("FT_W32_GetCommModemStatus");
    auto setBreak = lib.Fn<PFN_FT_W32_SetCommBreak>("FT_W32_SetCommBreak");

    DWORD count = 0;
    ASSERT_EQ(create(&count), FT_OK);
    // A count of 2 shows that the entry without a description is left out of the list.
    ASSERT_EQ(count, 2u);
    // flags starts at 9, not 0, so reading 0 afterwards proves the call wrote it.
    DWORD flags = 9, type = 0, id = 0, loc = 0;
    char serial[16], description[64];
    FT_HANDLE h = FT_INVALID_HANDLE_VALUE;
    ASSERT_EQ(detail(0, &flags, &type, &id, &loc, serial, description, &h), FT_OK);
    EXPECT_EQ(flags, 0u);
    EXPECT_EQ(loc, 4097u);
    EXPECT_STREQ(description, "Wireless Port");
    EXPECT_STREQ(serial, "SIM000012345678"); // 15 characters and the terminating zero
    EXPECT_EQ(id, 0x04036001u);
    // A device that no one holds reports a null handle, which is why a successful open is also
    // checked against null.
    EXPECT_EQ(h, nullptr);
    ASSERT_EQ(detail(1, &flags, &type, &id, &loc, serial, description, &h), FT_OK);
    // The 80 'D' characters are cut to 63 plus the terminating zero, so they fit the 64-byte
    // buffer.
    EXPECT_EQ(std::strlen(description), 63u);
    // Index 2 is past the count of 2, so the call must fail rather than read beyond the list.
    EXPECT_NE(detail(2, &flags, &type, &id, &loc, serial, description, &h), FT_OK);

    // In a by-location open, the location is passed as the pointer value itself, here 4097, and
    // not as a pointer to text.
    FT_HANDLE line = open(reinterpret_cast<const void*>(std::uintptr_t(4097)),
                          FT_GENERIC_READ | FT_GENERIC_WRITE, 0, nullptr, FT_OPEN_EXISTING,
                          FT_FILE_ATTRIBUTE_NORMAL | FT_OPEN_BY_LOCATION, nullptr);
    ASSERT_NE(line, FT_INVALID_HANDLE_VALUE);
    ASSERT_NE(line, nullptr);
    // Held now: flags bit 0, and a second open is refused.
    ASSERT_EQ(create(&count), FT_OK);
    // Listing again after the open refreshes the flags and handle, so index 0 now shows the opened
    // bit and the very handle open returned.
    ASSERT_EQ(detail(0, &flags, &type, &id, &loc, serial, description, &h), FT_OK);
    EXPECT_EQ(flags & FT_FLAGS_OPENED, FT_FLAGS_OPENED);
    EXPECT_EQ(h, line);
    EXPECT_EQ(open(reinterpret_cast<const void*>(std::uintptr_t(4097)),
                   FT_GENERIC_READ | FT_GENERIC_WRITE, 0, nullptr, FT_OPEN_EXISTING, 0x84, nullptr),
              FT_INVALID_HANDLE_VALUE);
    // 4096 names no listed location, so the open fails even though that device is free.
    EXPECT_EQ(open(reinterpret_cast<const void*>(std::uintptr_t(4096)),
                   FT_GENERIC_READ | FT_GENERIC_WRITE, 0, nullptr, FT_OPEN_EXISTING, 0x84, nullptr),
              FT_INVALID_HANDLE_VALUE);

    FTDCB dcb;
    // Zeroing the block first means the DCBlength of 28 checked below can only have come from the
    // library.
    std::memset(&dcb, 0, sizeof dcb);
    ASSERT_TRUE(getState(line, &dcb));
    EXPECT_EQ(dcb.DCBlength, 28u);
    dcb.BaudRate = 38400;
    ASSERT_TRUE(setState(line, &dcb));
    // The rate is read back from the peer's side of the terminal, so it proves the setting reached
    // the terminal and was not just stored.
    EXPECT_EQ(b.baudRate(), 38400);
    dcb.BaudRate = 12345;
    // 12345 is not one of the standard termios rates, so setting it is refused.
    EXPECT_FALSE(setState(line, &dcb));

    // The order is interval, read multiplier, read constant, write multiplier, write constant. A
    // read of n bytes may wait up to 5 x n + 150 ms, for example 5 x 4 + 150 = 170 ms for the
    // four-byte read below.
    FTTIMEOUTS t{5, 5, 150, 5, 5};
    ASSERT_TRUE(setTimeouts(line, &t));
    FTTIMEOUTS back{};
    ASSERT_TRUE(getTimeouts(line, &back));
    EXPECT_TRUE(SameTimeouts(back, 5, 5, 150, 5, 5));

    std::uint8_t out[3] = {1, 2, 3};
    DWORD n = 0;
    ASSERT_TRUE(write(line, out, 3, &n, nullptr));
    EXPECT_EQ(n, 3u);
    EXPECT_EQ(b.receive(3, 1000), Bytes({1, 2, 3}));
    b.send({9, 8});
    std::uint8_t in[4] = {};
    const auto t0 = Clock::now();
    ASSERT_TRUE(read(line, in, 4, &n, nullptr)); // two bytes, then the 5 ms interval ends it
    EXPECT_EQ(n, 2u);
    // Ending in under 150 ms, well below the 170 ms total, shows the interval cut the read short
    // after the second byte.
    EXPECT_LT(MsSince(t0), 150);
    EXPECT_EQ(in[1], 8);
    const auto t1 = Clock::now();
    ASSERT_TRUE(read(line, in, 2, &n, nullptr));
    EXPECT_EQ(n, 0u);
    EXPECT_GE(MsSince(t1), 159); // 5 x 2 + 150
    // The upper bound leaves room for scheduling delay above the 160 ms total while still catching
    // a read that hangs.
    EXPECT_LT(MsSince(t1), 450);

    b.send({7});
    FTCOMSTAT cs{};
    // errors starts at 5, so reading 0 proves the call cleared it.
    DWORD errors = 5;
    // The byte reaches the input queue some time after send, so the queue count is polled up to
    // 200 times, 1 ms apart, instead of being read once.
    for (int i = 0; i < 200; ++i) {
        ASSERT_TRUE(clearError(line, &errors, &cs));
        if (cs.cbInQue == 1) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(cs.cbInQue, 1u);
    EXPECT_EQ(errors, 0u);

    EXPECT_TRUE(setBreak(line));   // a pseudo-terminal: succeeds, does nothing
    EXPECT_FALSE(escape(line, 5)); // and has no modem lines
    DWORD ms = 0;
    // Reading modem status fails on a pseudo-terminal, which has no modem lines.
    EXPECT_FALSE(modem(line, &ms));

    EXPECT_TRUE(close(line));
    EXPECT_FALSE(close(line)); // a stale handle is refused, not followed
    // A read on the closed handle fails as well.
    EXPECT_FALSE(read(line, in, 1, &n, nullptr));
    ASSERT_EQ(create(&count), FT_OK);
    ASSERT_EQ(detail(0, &flags, &type, &id, &loc, serial, description, &h), FT_OK);
    // Closing clears the opened bit, so the device can be listed as free and opened again.
    EXPECT_EQ(flags, 0u);

    // By serial number and by description too.
    line =
        open("SIM000012345678", 0, 0, nullptr, FT_OPEN_EXISTING, FT_OPEN_BY_SERIAL_NUMBER, nullptr);
    EXPECT_EQ(line, FT_INVALID_HANDLE_VALUE); // the registry's serial is the full text
    line = open("SIM00001234567890", 0, 0, nullptr, FT_OPEN_EXISTING, FT_OPEN_BY_SERIAL_NUMBER,
                nullptr);
    ASSERT_NE(line, FT_INVALID_HANDLE_VALUE);
    EXPECT_TRUE(close(line));
    line = open("Wireless Port", 0, 0, nullptr, FT_OPEN_EXISTING, FT_OPEN_BY_DESCRIPTION, nullptr);
    ASSERT_NE(line, FT_INVALID_HANDLE_VALUE);
    EXPECT_TRUE(close(line));
}

// A forked child holds the terminal through TSerialLine::Open. Two pipes order the steps: the
// child reports 'y' or 'n' on ready after its open, then blocks on done until the parent has made
// its checks.
TEST(DriverLibrary, FlagsSeeAHolderInAnotherProcess) {
    TempRegistry reg;
    PtyPair a;
    reg.add("a", a.slavePath(), "USB Serial Port");
    int ready[2], done[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(done), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        auto line = TSerialLine::Open(a.slavePath());
        char c = line ? 'y' : 'n';
        (void)!::write(ready[1], &c, 1);
        (void)!::read(done[0], &c, 1);
        _exit(0);
    }
    char c = 0;
    // The parent waits for the child's report so the listing below is sure to see the hold.
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    ASSERT_EQ(c, 'y');
    DriverLibrary lib;
    auto create = lib.Fn<PFN_FT_CreateDeviceInfoList>("FT_CreateDeviceInfoList");
    auto detail = lib.Fn<PFN_FT_GetDeviceInfoDetail>("FT_GetDeviceInfoDetail");
    DWORD count = 0, flags = 0;
    ASSERT_EQ(create(&count), FT_OK);
    ASSERT_EQ(detail(0, &flags, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), FT_OK);
    EXPECT_EQ(flags & 1u, 1u);
    std::uint32_t status = 0;
    // The probe finds that its only candidate is held by the child, so Open fails with
    // StatusPortError.
    FtdiProbe ftdi(&status);
    EXPECT_FALSE(ftdi.Open());
    EXPECT_EQ(status, StatusPortError);
    (void)!::write(done[1], "x", 1);
    int st = 0;
    waitpid(child, &st, 0);
    ASSERT_EQ(create(&count), FT_OK);
    ASSERT_EQ(detail(0, &flags, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), FT_OK);
    EXPECT_EQ(flags & 1u, 0u);
    // The same probe object can open once the hold is gone, even after an earlier failed Open.
    EXPECT_TRUE(ftdi.Open());
    for (int fd : {ready[0], ready[1], done[0], done[1]})
        ::close(fd);
}

TEST_F(FtdiTest, OpenConfiguresTheLine) {
    // With 9 as the second argument, Open sets the terminal to 115200.
    FtdiProbe ftdi(&status, 9);
    // status is preset to a nonzero value, so the check for 0 shows that Open clears it.
    status = 0x401;
    ASSERT_TRUE(ftdi.Open());
    EXPECT_EQ(status, 0u);
    EXPECT_TRUE(ftdi.IsOpen());
    EXPECT_NE(ftdi.LineHandle(), nullptr);
    EXPECT_EQ(pty.baudRate(), 115200);
    // Open installs 100 ms as the read constant, next to 5 ms intervals and multipliers.
    EXPECT_TRUE(SameTimeouts(ftdi.LineTimeouts(), 5, 5, 100, 5, 5));
    // Saved holds the time-outs the library reported right after opening, all zero, before the
    // probe set its own.
    EXPECT_TRUE(SameTimeouts(ftdi.Saved(), 0, 0, 0, 0, 0)); // what the library had after opening
    // SetTimeout changes only the read constant and keeps the other four values.
    ftdi.SetTimeout(250);
    EXPECT_TRUE(SameTimeouts(ftdi.LineTimeouts(), 5, 5, 250, 5, 5));

    // SetBaudIndex returns the index it applied. Index 5 gives 9600, and the line stays open.
    EXPECT_EQ(ftdi.SetBaudIndex(5), 5);
    EXPECT_EQ(pty.baudRate(), 9600);
    EXPECT_TRUE(ftdi.IsOpen());
    EXPECT_EQ(ftdi.SetPort(3), 2000);
    ftdi.Close();
    EXPECT_FALSE(ftdi.IsOpen());
    EXPECT_EQ(ftdi.LineHandle(), nullptr);
    // A second Close on a closed probe must be harmless.
    ftdi.Close();
}

// Open without a description accepts "FT232R USB Serial Port (A)", so the text may sit inside a
// longer description. It skips "usb serial port", which differs only in case.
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
    // Nothing reached the terminal of the entry that differs only in case.
    EXPECT_TRUE(other.drain(0).empty());

    FtdiProbe dongle(&status);
    ASSERT_TRUE(dongle.OpenByDescription("Wireless Port"));
    ASSERT_TRUE(dongle.Write(&x, 1, 0));
    EXPECT_EQ(wireless.receive(1, 1000), Bytes({0x33}));

    std::uint32_t s3 = 0;
    FtdiProbe none(&s3);
    EXPECT_FALSE(none.OpenByDescription("Nothing Like It"));
    // No description matches, so the probe fails and writes StatusPortError into its own status
    // word.
    EXPECT_EQ(s3, StatusPortError);
}

// Two entries share the description, and each Open takes the first one not yet held: first gets
// "dongle", next gets "second", third finds none free.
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
    // Closing first frees "dongle", so the probe that failed a moment ago now opens it.
    EXPECT_TRUE(third.Open());
}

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
    EXPECT_FALSE(ftdi.Read(buf, 3, 0));
    auto ms = MsSince(t0);
    // 105 + 110 = 215 ms expected; the bound of 213 allows a little timer rounding.
    EXPECT_GE(ms, 213);
    EXPECT_LT(ms, 600);
    EXPECT_EQ(status, StatusShortIo);
    // After the short read, both calls must fail in under 100 ms, less than a single 105 ms
    // first-byte wait, and the empty drain shows nothing was written.
    t0 = Clock::now();
    EXPECT_FALSE(ftdi.Read(buf, 1, 0)); // blocked
    EXPECT_FALSE(ftdi.Write(buf, 1, 0));
    EXPECT_LT(MsSince(t0), 100);
    EXPECT_TRUE(pty.drain(20).empty());
    status = 0;
    // With status cleared, a zero-length read succeeds without waiting on the line.
    EXPECT_TRUE(ftdi.Read(buf, 0, 0));
}

// The 2000 ms first-byte wait applies to this read only; afterwards the line's time-outs are back
// to 5, 5, 100, 5, 5.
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
    EXPECT_FALSE(ftdi.Read(&b, 1, 0));
    // Ending within 500 ms shows the ordinary wait of about 105 ms was used and not the earlier
    // 2000 ms.
    EXPECT_LT(MsSince(t1), 500);
    // A zero-length read with a first-byte time-out leaves the line's time-outs in place.
    status = 0;
    EXPECT_TRUE(ftdi.Read(&b, 0, 700));
    EXPECT_TRUE(SameTimeouts(ftdi.LineTimeouts(), 5, 5, 100, 5, 5));
}

TEST_F(FtdiTest, FirstByteMissingFailsEvenIfTheRestArrives) {
    FtdiProbe ftdi(&status);
    ASSERT_TRUE(ftdi.Open());
    // The first byte now waits 5 x 1 + 300 = 305 ms. The remaining four then get 5 x 4 + 300 = 320
    // ms, until about 625 ms, so bytes sent at 400 ms land in buf[1] to buf[4].
    ftdi.SetTimeout(300);
    std::thread peer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(400)); // after the 305 ms first read
        pty.send({1, 2, 3, 4});
    });
    std::uint8_t buf[5];
    EXPECT_FALSE(ftdi.Read(buf, 5, 0));
    peer.join();
    EXPECT_EQ(status, StatusShortIo);
    // Where the first byte never came, buf[0] is expected to hold 0, and the read still fails.
    EXPECT_EQ(buf[0], 0);
    EXPECT_EQ(buf[1], 1);
    EXPECT_EQ(buf[4], 4);
}

TEST_F(FtdiTest, PurgeBeforeWriteRule) {
    FtdiProbe ftdi(&status);
    ASSERT_TRUE(ftdi.Open());
    pty.send({0xAA, 0xBB});
    // Received bytes reach the count with some delay, so it is polled for up to about 200 ms.
    for (int i = 0; i < 200 && ftdi.GetRxCount() < 2; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(ftdi.GetRxCount(), 2);
    const std::uint8_t x = 1;
    ftdi.SetPurgeBeforeWrite(false);
    ASSERT_TRUE(ftdi.Write(&x, 1, 0));
    EXPECT_EQ(ftdi.GetRxCount(), 2); // left in place
    ftdi.SetPurgeBeforeWrite(true);
    ASSERT_TRUE(ftdi.Write(&x, 1, 0));
    // With purging on, the write discards the two pending received bytes before sending.
    EXPECT_EQ(ftdi.GetRxCount(), 0);
    // Both one-byte writes reach the peer, whether or not a purge came before them.
    EXPECT_EQ(pty.receive(2, 1000).size(), 2u);
}

TEST_F(FtdiTest, HangUpDuringReadAndWriteThenTheDeviceComesBack) {
    FtdiProbe ftdi(&status);
    ASSERT_TRUE(ftdi.Open());
    std::thread peer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        pty.unplug();
    });
    std::uint8_t buf[8];
    const auto t0 = Clock::now();
    // The terminal is unplugged 50 ms into a read that may wait 3000 ms. The hang-up must end the
    // read within 1000 ms.
    EXPECT_FALSE(ftdi.Read(buf, 8, 3000));
    peer.join();
    EXPECT_LT(MsSince(t0), 1000);
    EXPECT_EQ(status, StatusShortIo);
    status = 0;
    EXPECT_FALSE(ftdi.Write(buf, 8, 0));
    // A write after the hang-up fails with its own status, StatusWriteError, rather than
    // StatusShortIo.
    EXPECT_EQ(status, StatusWriteError);
    ftdi.Close();

    PtyPair back;
    reg.add("dongle", back.slavePath(), "USB Serial Port", "QOR00001", "0x1001");
    // After Close, the same probe opens the entry announced again on the new pair.
    ASSERT_TRUE(ftdi.Open());
    ASSERT_TRUE(ftdi.Write(buf, 2, 0));
    EXPECT_EQ(back.receive(2, 1000).size(), 2u);
}

TEST_F(FtdiTest, BreakAndModemLinesOnAPseudoTerminal) {
    FtdiProbe ftdi(&status);
    ASSERT_TRUE(ftdi.Open());
    // A zero-length break is refused. A 25 ms break succeeds and lasts at least 25 ms, though a
    // pseudo-terminal does nothing with it.
    EXPECT_FALSE(ftdi.SendBreak(0));
    const auto t0 = Clock::now();
    EXPECT_TRUE(ftdi.SendBreak(25));
    EXPECT_GE(MsSince(t0), 25);
    EXPECT_FALSE(ftdi.SetDtr(true));
    // DtrLine still reads true after the failed SetDtr.
    EXPECT_TRUE(ftdi.DtrLine());
    EXPECT_FALSE(ftdi.GetCts());
    // Neither the break nor the DTR request put any byte on the line.
    EXPECT_TRUE(pty.drain(20).empty());
}
