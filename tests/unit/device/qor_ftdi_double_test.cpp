// TQorFtdi against test-double D2XX libraries: the calls it makes, with which arguments, and
// how it degrades when entry points are missing.
#include "D2xxDouble.h"
#include "DeviceTestSupport.h"
#include "Portable.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

using namespace devtest;

namespace {

// Selects a double through QORKIV_FTD2XX and reaches its control functions.
class Double {
public:
    // Members are built in declaration order: path_ first, then the environment override that
    // names the double, then the loaded library, since both of the later two use path_. The double
    // is reset before any step of the test runs.
    explicit Double(const std::string& variant)
        : path_(DoublePath(variant)), env_("QORKIV_FTD2XX", path_), library_(path_) {
        // A failed load is reported together with the path and the loader's message, which makes a
        // missing double easy to spot.
        EXPECT_TRUE(library_.Loaded()) << path_ << ": " << library_.Error();
        Call<void (*)()>("qordouble_reset")();
    }
    // Looks up the named export in the loaded double and casts it to F, so F must match that
    // export's signature.
    template <typename F> F Call(const char* name) { return library_.Fn<F>(name); }
    std::string Log() { return Call<const char* (*)()>("qordouble_log")(); }
    void Fail(const char* fn) { Call<void (*)(const char*)>("qordouble_fail")(fn); }
    void SetCts(bool on) { Call<void (*)(int)>("qordouble_set_cts")(on ? 1 : 0); }
    void PushRx(const qortest::Bytes& b) {
        Call<void (*)(const uint8_t*, uint32_t)>("qordouble_push_rx")(
            b.data(), static_cast<uint32_t>(b.size()));
    }
    // Copies at most 256 bytes of what the double holds as sent, using the count the double
    // returns as the length.
    qortest::Bytes Tx() {
        uint8_t buf[256];
        const uint32_t n = Call<uint32_t (*)(uint8_t*, uint32_t)>("qordouble_tx")(buf, sizeof buf);
        return qortest::Bytes(buf, buf + n);
    }
    int64_t BreakMs() { return Call<int64_t (*)()>("qordouble_break_ms")(); }
    void ClearDevices() { Call<void (*)()>("qordouble_clear_devices")(); }
    void AddDevice(const char* d, uint32_t flags, uint32_t loc) {
        Call<void (*)(const char*, uint32_t, uint32_t)>("qordouble_add_device")(d, flags, loc);
    }
    // The log from here on.
    void Mark() { mark_ = Log().size(); }
    // Returns the log text added after the last Mark, without the leading ';' separator, so it can
    // be compared against a plain call list. The result is empty when the log has not grown.
    std::string Since() {
        const std::string l = Log();
        // A mark at or beyond the current length gives an empty string.
        std::string s = mark_ < l.size() ? l.substr(mark_) : std::string();
        if (!s.empty() && s[0] == ';') s.erase(0, 1);
        return s;
    }

private:
    std::string path_;
    EnvOverride env_;
    qortest::LoadedLibrary library_;
    // Length of the log at the last Mark; it is 0 until Mark is called.
    std::size_t mark_ = 0;
};

// A plain substring test, used where only part of the call log matters.
bool Has(const std::string& log, const std::string& part) {
    return log.find(part) != std::string::npos;
}

} // namespace

// Open must make exactly this sequence of calls: enumerate devices, read device 0's details,
// create the handle, set the line state and the two escapes, read the library's time-outs, apply
// its own, then size the buffers.
TEST(FtdiDouble, OpenCallsInOrderWithTheirArguments) {
    Double d("d2xx_full");
    std::uint32_t status = 0;
    FtdiProbe ftdi(&status, 9, 2, 7);
    ASSERT_TRUE(ftdi.LibraryLoaded());
    ASSERT_TRUE(ftdi.Open());
    EXPECT_EQ(
        d.Log(),
        "CreateDeviceInfoList;GetDeviceInfoDetail(0);"
        "CreateFile(loc=4660,access=0xc0000000,share=0,create=3,flags=0x84);"
        "SetCommState(len=28,baud=115200,bytes=8,parity=0,stop=0,dtr=2,rts=3,xon=0);"
        "Escape(6);Escape(4);GetCommTimeouts;SetCommTimeouts(5,5,100,5,5);SetupComm(4096,4096)");
    // The time-outs the double reported at Open (1 to 5) are kept, and Close writes them back
    // before it closes the handle.
    EXPECT_TRUE(SameTimeouts(ftdi.Saved(), 1, 2, 3, 4, 5));
    d.Mark();
    ftdi.Close();
    EXPECT_EQ(d.Since(), "SetCommTimeouts(1,2,3,4,5);CloseHandle");
    EXPECT_EQ(ftdi.LineHandle(), nullptr);
}

// Entries are numbered from 0. Entry 1 is open elsewhere and entry 2 differs only in case, so
// entry 3, whose description contains "USB Serial Port", is the first match and is opened at
// location 4.
TEST(FtdiDouble, DeviceSearchSkipsOpenDevicesAndCaseMismatches) {
    Double d("d2xx_full");
    d.ClearDevices();
    d.AddDevice("Other", 0, 1);
    d.AddDevice("USB Serial Port", FT_FLAGS_OPENED, 2); // open elsewhere
    d.AddDevice("usb serial port", 0, 3);               // case differs
    d.AddDevice("Dual RS232 USB Serial Port B", 0, 4);
    d.AddDevice("USB Serial Port", 0, 5);
    std::uint32_t status = 0;
    FtdiProbe ftdi(&status);
    ASSERT_TRUE(ftdi.Open());
    EXPECT_TRUE(Has(d.Log(), "GetDeviceInfoDetail(3);CreateFile(loc=4,"));
    EXPECT_FALSE(Has(d.Log(), "GetDeviceInfoDetail(4)")); // the search stops at the first match
}

// Each block uses a fresh double with one failing entry point. A failure after CreateFile must
// close the handle again; an earlier failure must stop before any line setup. Every case gives
// StatusPortError.
TEST(FtdiDouble, FailuresInsideOpenLeaveNothingOpen) {
    {
        Double d("d2xx_full");
        d.Fail("SetCommState");
        std::uint32_t status = 0;
        FtdiProbe ftdi(&status);
        EXPECT_FALSE(ftdi.Open());
        EXPECT_EQ(status, StatusPortError);
        // The handle made by CreateFile is closed after the failed SetCommState.
        EXPECT_TRUE(Has(d.Log(), "SetCommState(") && Has(d.Log(), ";CloseHandle"));
        EXPECT_EQ(ftdi.LineHandle(), nullptr);
        EXPECT_FALSE(ftdi.IsOpen());
    }
    {
        Double d("d2xx_full");
        d.Fail("SetCommTimeouts");
        std::uint32_t status = 0;
        FtdiProbe ftdi(&status);
        EXPECT_FALSE(ftdi.Open());
        EXPECT_EQ(status, StatusPortError);
        EXPECT_TRUE(Has(d.Log(), "SetCommTimeouts(5,5,100,5,5);CloseHandle"));
        EXPECT_FALSE(ftdi.IsOpen());
    }
    {
        Double d("d2xx_full");
        d.Fail("CreateFile");
        std::uint32_t status = 0;
        FtdiProbe ftdi(&status);
        EXPECT_FALSE(ftdi.Open());
        EXPECT_EQ(status, StatusPortError);
        EXPECT_FALSE(Has(d.Log(), "SetCommState"));
    }
    {
        Double d("d2xx_full");
        d.Fail("CreateDeviceInfoList");
        std::uint32_t status = 0;
        FtdiProbe ftdi(&status);
        EXPECT_FALSE(ftdi.Open());
        EXPECT_EQ(status, StatusPortError);
        // When enumeration fails, it is the only call made.
        EXPECT_EQ(d.Log(), "CreateDeviceInfoList");
    }
    {
        Double d("d2xx_full");
        d.Fail("GetDeviceInfoDetail");
        std::uint32_t status = 0;
        FtdiProbe ftdi(&status);
        EXPECT_FALSE(ftdi.Open());
        EXPECT_EQ(status, StatusPortError);
    }
}

// A break needs an open port and a positive time. The time is either given or taken from
// BreakTime; it sets the break, waits, then clears it, and the double measures how long it was
// held.
TEST(FtdiDouble, SendBreakSetsWaitsAndClears) {
    Double d("d2xx_full");
    std::uint32_t status = 0;
    FtdiProbe ftdi(&status);
    EXPECT_FALSE(ftdi.SendBreak(20)); // closed
    ASSERT_TRUE(ftdi.Open());
    d.Mark();
    EXPECT_FALSE(ftdi.SendBreak(0)); // BreakTime 0: the line is not touched
    EXPECT_FALSE(ftdi.SendBreak(-3));
    // SendBreak(0) with BreakTime 0 and SendBreak(-3) made no library calls at all.
    EXPECT_EQ(d.Since(), "");
    EXPECT_TRUE(ftdi.SendBreak(40));
    EXPECT_EQ(d.Since(), "SetCommBreak;ClearCommBreak");
    EXPECT_GE(d.BreakMs(), 40);
    EXPECT_LT(d.BreakMs(), 500);
    ftdi.SetBreakTime(30);
    d.Mark();
    // With BreakTime 30, SendBreak(0) uses the stored 30 ms.
    EXPECT_TRUE(ftdi.SendBreak(0));
    EXPECT_EQ(d.Since(), "SetCommBreak;ClearCommBreak");
    EXPECT_GE(d.BreakMs(), 30);
}

// Before Open the DTR and RTS requests are only stored and return false. The log shows
// SetDtr(true) as Escape(5) and false as Escape(6), and SetRts(true) as Escape(3) and false as
// Escape(4).
TEST(FtdiDouble, DtrRtsAndCts) {
    Double d("d2xx_full");
    std::uint32_t status = 0;
    FtdiProbe ftdi(&status);
    EXPECT_FALSE(ftdi.SetDtr(true)); // closed: stored only
    EXPECT_FALSE(ftdi.SetRts(true));
    EXPECT_FALSE(ftdi.GetCts());
    EXPECT_FALSE(Has(d.Log(), "Escape"));
    ASSERT_TRUE(ftdi.Open());
    EXPECT_TRUE(Has(d.Log(), "Escape(5);Escape(3)")); // the stored states are driven at Open
    d.Mark();
    EXPECT_TRUE(ftdi.SetDtr(true));
    EXPECT_TRUE(ftdi.SetDtr(false));
    EXPECT_TRUE(ftdi.SetRts(true));
    EXPECT_TRUE(ftdi.SetRts(false));
    EXPECT_EQ(d.Since(), "Escape(5);Escape(6);Escape(3);Escape(4)");
    EXPECT_FALSE(ftdi.GetCts());
    // GetCts follows the CTS state set on the double.
    d.SetCts(true);
    EXPECT_TRUE(ftdi.GetCts());
    d.SetCts(false);
    EXPECT_FALSE(ftdi.GetCts());
    // When the escape call fails, SetDtr returns false, but DtrLine still reports the requested
    // true.
    d.Fail("EscapeCommFunction");
    EXPECT_FALSE(ftdi.SetDtr(true));
    EXPECT_TRUE(ftdi.DtrLine());
}

// Changing the rate on an open port reads the current state and changes only the baud in it:
// dtr=1, rts=2 and xon=17 are what the double reported, not what Open sent. DTR (set true) and RTS
// (false) are then driven again.
TEST(FtdiDouble, SetBaudIndexWhileOpen) {
    Double d("d2xx_full");
    std::uint32_t status = 0;
    FtdiProbe ftdi(&status);
    ASSERT_TRUE(ftdi.Open());
    ftdi.SetDtr(true);
    d.Mark();
    EXPECT_EQ(ftdi.SetBaudIndex(6), 6);
    // Only the rate changes in what the library reported; then DTR and RTS again.
    EXPECT_EQ(d.Since(),
              "GetCommState;SetCommState(len=28,baud=19200,bytes=8,parity=0,stop=0,dtr=1,"
              "rts=2,xon=17);Escape(5);Escape(4)");
    // If setting the state fails, SetBaudIndex returns -1 and closes the port, and the index stays
    // at 6.
    d.Fail("SetCommState");
    EXPECT_EQ(ftdi.SetBaudIndex(7), -1);
    EXPECT_FALSE(ftdi.IsOpen());
    EXPECT_EQ(ftdi.LineHandle(), nullptr);
    EXPECT_EQ(ftdi.GetBaudIndex(), 6);
}

// With a first-byte time-out, the library's time-outs are read, the third value is set to 700 for
// one byte, the usual 100 is restored, and the other four bytes are read in one call.
TEST(FtdiDouble, ReadWithFirstByteTimeout) {
    Double d("d2xx_full");
    std::uint32_t status = 0;
    FtdiProbe ftdi(&status);
    ASSERT_TRUE(ftdi.Open());
    d.PushRx({1, 2, 3, 4, 5});
    d.Mark();
    std::uint8_t buf[5];
    ASSERT_TRUE(ftdi.Read(buf, 5, 700));
    EXPECT_EQ(d.Since(), "GetCommTimeouts;SetCommTimeouts(5,5,700,5,5);ReadFile(1);"
                         "SetCommTimeouts(5,5,100,5,5);ReadFile(4)");
    EXPECT_EQ(buf[4], 5);
    d.Mark();
    d.PushRx({6});
    // With no first-byte time-out, a single ReadFile is made and the time-outs are not touched.
    ASSERT_TRUE(ftdi.Read(buf, 1, 0));
    EXPECT_EQ(d.Since(), "ReadFile(1)");
    // Applying the first-byte time-out fails: StatusPortError, nothing read.
    d.Fail("SetCommTimeouts");
    d.Mark();
    EXPECT_FALSE(ftdi.Read(buf, 1, 500));
    EXPECT_EQ(status, StatusPortError);
    EXPECT_FALSE(Has(d.Since(), "ReadFile"));
}

// Before a write, the waiting count is asked; a purge follows only if bytes are waiting or the
// count cannot be read. With purging off, no count is asked at all.
TEST(FtdiDouble, WritePurgeRuleAndResults) {
    Double d("d2xx_full");
    std::uint32_t status = 0;
    FtdiProbe ftdi(&status);
    ASSERT_TRUE(ftdi.Open());
    const std::uint8_t data[3] = {0xF0, 1, 2};
    d.Mark();
    ASSERT_TRUE(ftdi.Write(data, 3, 0));
    EXPECT_EQ(d.Since(), "ClearCommError;WriteFile(3)"); // nothing waiting: no purge
    d.PushRx({9});
    d.Mark();
    ASSERT_TRUE(ftdi.Write(data, 3, 0));
    EXPECT_EQ(d.Since(), "ClearCommError;PurgeComm(12);WriteFile(3)");
    ftdi.SetPurgeBeforeWrite(false);
    d.PushRx({9});
    d.Mark();
    ASSERT_TRUE(ftdi.Write(data, 3, 0));
    EXPECT_EQ(d.Since(), "WriteFile(3)");
    ftdi.SetPurgeBeforeWrite(true);
    // Three writes of 3 bytes each reached the double: 3 x 3 = 9.
    EXPECT_EQ(d.Tx().size(), 9u);

    d.Fail("ClearCommError"); // count unreadable (-1): purge all the same
    d.Mark();
    ASSERT_TRUE(ftdi.Write(data, 3, 0));
    EXPECT_EQ(d.Since(), "ClearCommError;PurgeComm(12);WriteFile(3)");
    EXPECT_EQ(ftdi.GetRxCount(), -1);

    // A write that sends only part of the data gives StatusShortIo, and a failed WriteFile gives
    // StatusWriteError.
    d.Fail("WriteShort");
    EXPECT_FALSE(ftdi.Write(data, 3, 0));
    EXPECT_EQ(status, StatusShortIo);
    status = 0;
    d.Fail("WriteFile");
    EXPECT_FALSE(ftdi.Write(data, 3, 0));
    EXPECT_EQ(status, StatusWriteError);
}

// With the line-control entry points missing, Open still succeeds. The calls that need them return
// false or -1, while the break wait, rate changes and reads still work.
TEST(FtdiDouble, MissingLineFunctionsDegrade) {
    Double d("d2xx_no_line");
    std::uint32_t status = 0;
    FtdiProbe ftdi(&status);
    ASSERT_TRUE(ftdi.Open()); // missing SetCommState / SetCommTimeouts count as success
    EXPECT_EQ(status, 0u);
    EXPECT_EQ(ftdi.GetRxCount(), -1);
    d.Mark();
    const std::uint8_t x = 7;
    ASSERT_TRUE(ftdi.Write(&x, 1, 0));
    EXPECT_EQ(d.Since(), "WriteFile(1)"); // no purge function: the count is not even asked
    EXPECT_FALSE(ftdi.SetDtr(true));
    EXPECT_FALSE(ftdi.SetRts(true));
    d.SetCts(true);
    // CTS on the double is set, but GetCts has no function to ask and returns false.
    EXPECT_FALSE(ftdi.GetCts()); // status stays 0
    const auto t0 = Clock::now();
    EXPECT_TRUE(ftdi.SendBreak(30)); // the wait still happens
    EXPECT_GE(MsSince(t0), 30);
    EXPECT_EQ(ftdi.SetBaudIndex(7), 7);
    EXPECT_TRUE(ftdi.IsOpen());
    d.PushRx({1, 2});
    std::uint8_t buf[2];
    EXPECT_TRUE(ftdi.Read(buf, 2, 900));
    ftdi.Close(); // no close function: the handle is just forgotten
    EXPECT_EQ(ftdi.LineHandle(), nullptr);
    EXPECT_FALSE(ftdi.IsOpen());
}

// Without GetCommState, SetBaudIndex starts from a zeroed state, so only len and baud are
// non-zero. Open also skips reading the time-outs.
TEST(FtdiDouble, MissingGetStateWorksOnAZeroedDcb) {
    Double d("d2xx_no_getstate");
    std::uint32_t status = 0;
    FtdiProbe ftdi(&status);
    ASSERT_TRUE(ftdi.Open());
    EXPECT_FALSE(Has(d.Log(), "GetCommTimeouts"));
    d.Mark();
    EXPECT_EQ(ftdi.SetBaudIndex(8), 8);
    EXPECT_TRUE(Has(d.Since(),
                    "SetCommState(len=28,baud=57600,bytes=0,parity=0,stop=0,dtr=0,rts=0,xon=0)"));
    // Without the time-outs reader, a first-byte read puts the transport's own back.
    d.PushRx({1});
    d.Mark();
    std::uint8_t b;
    ASSERT_TRUE(ftdi.Read(&b, 1, 400));
    // With nothing saved to restore, the first-byte read puts back the transport's own
    // 5,5,100,5,5.
    EXPECT_EQ(d.Since(), "SetCommTimeouts(5,5,400,5,5);ReadFile(1);SetCommTimeouts(5,5,100,5,5)");
}

// Without read and write entry points, any non-zero length fails with StatusShortIo and zeroes the
// buffer. Zero lengths still succeed.
TEST(FtdiDouble, MissingReadAndWrite) {
    Double d("d2xx_no_io");
    std::uint32_t status = 0;
    FtdiProbe ftdi(&status);
    ASSERT_TRUE(ftdi.Open());
    d.PushRx({1, 2, 3});
    std::uint8_t buf[3] = {9, 9, 9};
    EXPECT_FALSE(ftdi.Read(buf, 3, 0));
    EXPECT_EQ(status, StatusShortIo);
    EXPECT_EQ(buf[0], 0);
    status = 0;
    EXPECT_FALSE(ftdi.Write(buf, 3, 0));
    EXPECT_EQ(status, StatusShortIo);
    status = 0;
    EXPECT_TRUE(ftdi.Write(buf, 0, 0));
    EXPECT_TRUE(ftdi.Read(buf, 0, 0));
}

// Missing any of enumeration, details or CreateFile makes Open fail with StatusPortError before
// any handle is created, although the library itself loads.
TEST(FtdiDouble, MissingEnumerationOrCreate) {
    for (const char* variant : {"d2xx_no_list", "d2xx_no_detail", "d2xx_no_create"}) {
        Double d(variant);
        std::uint32_t status = 0;
        FtdiProbe ftdi(&status);
        ASSERT_TRUE(ftdi.LibraryLoaded()) << variant;
        EXPECT_FALSE(ftdi.Open()) << variant;
        EXPECT_EQ(status, StatusPortError) << variant;
        EXPECT_FALSE(ftdi.IsOpen());
        EXPECT_FALSE(Has(d.Log(), "CreateFile(")) << variant;
    }
}
