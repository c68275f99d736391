// libqorftd2xx.so through its own D2XX interface, loaded by path, on pseudo-terminal pairs
// announced in a private registry: what it exports, lists, opens and does on the line.
#include "LineChecks.h"
#include "Portable.h"
#include "PtyPeer.h"
#include "QorFtdi.h"
#include "SerialLine.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>
#endif

using namespace qortest;

namespace {

// The driver library, loaded by path for direct D2XX calls.
class DriverLibrary : public LoadedLibrary {
public:
    // The default path comes from the QOR_DRIVER_PATH build macro; another path can be passed to
    // load a different file.
    explicit DriverLibrary(const std::string& path = QOR_DRIVER_PATH) : LoadedLibrary(path) {}
};

} // namespace

// Every D2XX entry point must be exported by name, and two mangled C++ names from the line code
// must not be.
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

TEST(DriverLibrary, ListsOpensByLocationAndTalks) {
    TempRegistry reg;
    PtyPair a, b;
    // Without a description, this entry is left out of the D2XX list.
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
    ASSERT_EQ(count, 2u);
    // flags is preset to 9 so that the 0 seen afterwards must come from the call.
    DWORD flags = 9, type = 0, id = 0, loc = 0;
    char serial[16], description[64];
    FT_HANDLE h = FT_INVALID_HANDLE_VALUE;
    ASSERT_EQ(detail(0, &flags, &type, &id, &loc, serial, description, &h), FT_OK);
    EXPECT_EQ(flags, 0u);
    EXPECT_EQ(loc, 4097u);
    EXPECT_STREQ(description, "Wireless Port");
    // The 17-character serial is cut to fit the 16-byte buffer.
    EXPECT_STREQ(serial, "SIM000012345678"); // 15 characters and the terminating zero
    EXPECT_EQ(id, 0x04036001u);
    EXPECT_EQ(h, nullptr);
    ASSERT_EQ(detail(1, &flags, &type, &id, &loc, serial, description, &h), FT_OK);
    // The 80-character description is cut to 63 characters, the most the 64-byte buffer can hold
    // with its zero.
    EXPECT_EQ(std::strlen(description), 63u);
    EXPECT_NE(detail(2, &flags, &type, &id, &loc, serial, description, &h), FT_OK);

    // The location travels as the pointer value 4097 itself, as FT_OPEN_BY_LOCATION requires.
    FT_HANDLE line = open(reinterpret_cast<const void*>(std::uintptr_t(4097)),
                          FT_GENERIC_READ | FT_GENERIC_WRITE, 0, nullptr, FT_OPEN_EXISTING,
                          FT_FILE_ATTRIBUTE_NORMAL | FT_OPEN_BY_LOCATION, nullptr);
    ASSERT_NE(line, FT_INVALID_HANDLE_VALUE);
    ASSERT_NE(line, nullptr);
    // Held now: flags bit 0, and a second open is refused.
    ASSERT_EQ(create(&count), FT_OK);
    ASSERT_EQ(detail(0, &flags, &type, &id, &loc, serial, description, &h), FT_OK);
    // After listing again, index 0 shows the opened bit and the handle just returned.
    EXPECT_EQ(flags & FT_FLAGS_OPENED, FT_FLAGS_OPENED);
    EXPECT_EQ(h, line);
    // A device that is already held refuses a second open. Location 4096 is refused because no
    // device has it.
    EXPECT_EQ(open(reinterpret_cast<const void*>(std::uintptr_t(4097)),
                   FT_GENERIC_READ | FT_GENERIC_WRITE, 0, nullptr, FT_OPEN_EXISTING, 0x84, nullptr),
              FT_INVALID_HANDLE_VALUE);
    EXPECT_EQ(open(reinterpret_cast<const void*>(std::uintptr_t(4096)),
                   FT_GENERIC_READ | FT_GENERIC_WRITE, 0, nullptr, FT_OPEN_EXISTING, 0x84, nullptr),
              FT_INVALID_HANDLE_VALUE);

    FTDCB dcb;
    std::memset(&dcb, 0, sizeof dcb);
    ASSERT_TRUE(getState(line, &dcb));
    // The state block was zeroed beforehand, so the 28 here was written by the library.
    EXPECT_EQ(dcb.DCBlength, 28u);
    dcb.BaudRate = 38400;
    ASSERT_TRUE(setState(line, &dcb));
    // The peer's side of the terminal reports the new rate.
    EXPECT_EQ(b.baudRate(), 38400);
#ifndef _WIN32
    // termios knows its standard rates only; a Windows driver may take any rate.
    dcb.BaudRate = 12345;
    EXPECT_FALSE(setState(line, &dcb));
#endif

    // With these values a read of n bytes may wait 5 x n + 150 ms at most.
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
    // The four-byte total would be 170 ms, so finishing under 150 ms shows the interval ended the
    // read.
    EXPECT_LT(MsSince(t0), 150);
    EXPECT_EQ(in[1], 8);
    const auto t1 = Clock::now();
    // Nothing is sent, so this read runs its whole total of 5 x 2 + 150 = 160 ms and still
    // succeeds, with 0 bytes.
    ASSERT_TRUE(read(line, in, 2, &n, nullptr));
    EXPECT_EQ(n, 0u);
    EXPECT_GE(MsSince(t1), 159); // 5 x 2 + 150
    EXPECT_LT(MsSince(t1), 450);

    b.send({7});
    FTCOMSTAT cs{};
    DWORD errors = 5;
    // The queue count is polled, 1 ms at a time, because the sent byte arrives some time after
    // send returns.
    for (int i = 0; i < 200; ++i) {
        ASSERT_TRUE(clearError(line, &errors, &cs));
        if (cs.cbInQue == 1) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(cs.cbInQue, 1u);
    // errors was preset to 5, so reading 0 shows the call wrote it.
    EXPECT_EQ(errors, 0u);

    EXPECT_TRUE(setBreak(line));   // a pseudo-terminal: succeeds, does nothing
    EXPECT_FALSE(escape(line, 5)); // and has no modem lines
    DWORD ms = 0;
    EXPECT_FALSE(modem(line, &ms));

    EXPECT_TRUE(close(line));
    EXPECT_FALSE(close(line)); // a stale handle is refused, not followed
    // I/O on the closed handle fails as well.
    EXPECT_FALSE(read(line, in, 1, &n, nullptr));
    ASSERT_EQ(create(&count), FT_OK);
    ASSERT_EQ(detail(0, &flags, &type, &id, &loc, serial, description, &h), FT_OK);
    // Once closed, the device is listed as free again.
    EXPECT_EQ(flags, 0u);

    // By serial number and by description too.
    line =
        open("SIM000012345678", 0, 0, nullptr, FT_OPEN_EXISTING, FT_OPEN_BY_SERIAL_NUMBER, nullptr);
    EXPECT_EQ(line, FT_INVALID_HANDLE_VALUE); // the registry's serial is the full text
    line = open("SIM00001234567890", 0, 0, nullptr, FT_OPEN_EXISTING, FT_OPEN_BY_SERIAL_NUMBER,
                nullptr);
    // Serial numbers must match the registry's full text, not the 15 characters that the detail
    // buffer held.
    ASSERT_NE(line, FT_INVALID_HANDLE_VALUE);
    EXPECT_TRUE(close(line));
    line = open("Wireless Port", 0, 0, nullptr, FT_OPEN_EXISTING, FT_OPEN_BY_DESCRIPTION, nullptr);
    ASSERT_NE(line, FT_INVALID_HANDLE_VALUE);
    EXPECT_TRUE(close(line));
}

#ifndef _WIN32
// Another process holding a line: the Windows side of this is the named hold (unit_line_tests).
TEST(DriverLibrary, FlagsSeeAHolderInAnotherProcess) {
    TempRegistry reg;
    PtyPair a;
    reg.add("a", a.slavePath(), "USB Serial Port");
    int ready[2], done[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(done), 0);
    // The child holds the line while the parent checks the flags, and the two pipes keep their
    // steps in order.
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
    // Blocks until the child reports its open, so the hold exists before listing.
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
    // TQorFtdi is built directly here. Its status pointer, the fourth argument, receives
    // StatusPortError while the child holds the only device.
    TQorFtdi ftdi(nullptr, 0, 9, &status, true, 0, 0);
    EXPECT_FALSE(ftdi.Open());
    EXPECT_EQ(status, StatusPortError);
    (void)!::write(done[1], "x", 1);
    int st = 0;
    waitpid(child, &st, 0);
    ASSERT_EQ(create(&count), FT_OK);
    ASSERT_EQ(detail(0, &flags, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), FT_OK);
    EXPECT_EQ(flags & 1u, 0u);
    // The same object opens once the other process has let go.
    EXPECT_TRUE(ftdi.Open());
    for (int fd : {ready[0], ready[1], done[0], done[1]})
        ::close(fd);
}
#endif
