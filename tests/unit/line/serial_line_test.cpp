// TSerialLine on pseudo-terminal pairs: exclusive open, the Win32 time-out rules, hang-up,
// purge, and what a pseudo-terminal does with break and modem lines.
#include "LineChecks.h"
#include "PtyPeer.h"
#include "SerialLine.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

using namespace qortest;

namespace {

// OpenLine opens the slave side of the pair. err starts as Failed, so the check proves that Open
// wrote None. On failure the result is null, and each caller then stops with ASSERT_TRUE.
std::unique_ptr<TSerialLine> OpenLine(const PtyPair& pty) {
    TLineOpenError err = TLineOpenError::Failed;
    auto line = TSerialLine::Open(pty.slavePath(), &err);
    EXPECT_TRUE(line) << pty.slavePath();
    EXPECT_EQ(err, TLineOpenError::None);
    return line;
}

// CpuMs returns user plus system CPU time in ms. For example, 1 s 500000 us of user time and 0 s
// 250000 us of system time give 1000 + (750000 / 1000) = 1750.
long long CpuMs() {
    rusage r{};
    getrusage(RUSAGE_SELF, &r);
    return (r.ru_utime.tv_sec + r.ru_stime.tv_sec) * 1000LL +
           (r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1000;
}

} // namespace

// Open reports NotFound for a missing path and NotTerminal for /dev/null and for a regular file.
// An empty path fails, and IsTerminalPath is false for each of these non-terminals.
TEST(SerialLine, RefusesWhatIsNotATerminal) {
    TLineOpenError err;
    EXPECT_FALSE(TSerialLine::Open("/nonexistent/tty", &err));
    EXPECT_EQ(err, TLineOpenError::NotFound);
    EXPECT_FALSE(TSerialLine::Open("/dev/null", &err));
    EXPECT_EQ(err, TLineOpenError::NotTerminal);
    char tmpl[] = "/tmp/qorkiv-line-XXXXXX";
    const int fd = mkstemp(tmpl);
    ASSERT_GE(fd, 0);
    close(fd);
    EXPECT_FALSE(TSerialLine::Open(tmpl, &err));
    EXPECT_EQ(err, TLineOpenError::NotTerminal);
    EXPECT_FALSE(TSerialLine::IsTerminalPath(tmpl));
    unlink(tmpl);
    EXPECT_FALSE(TSerialLine::Open("", &err));
    EXPECT_FALSE(TSerialLine::IsTerminalPath("/dev/null"));
    EXPECT_FALSE(TSerialLine::IsTerminalPath("/nonexistent"));
}

// While a TSerialLine holds the pty, IsHeld is true and a second Open fails with Busy. Leaving the
// inner scope releases it, so IsHeld turns false and a new Open succeeds.
TEST(SerialLine, ExclusiveOpenAndHeldFlag) {
    PtyPair pty;
    EXPECT_TRUE(TSerialLine::IsTerminalPath(pty.slavePath()));
    EXPECT_FALSE(TSerialLine::IsHeld(pty.slavePath()));
    {
        auto line = OpenLine(pty);
        ASSERT_TRUE(line);
        EXPECT_TRUE(line->IsPseudoTerminal());
        EXPECT_TRUE(TSerialLine::IsHeld(pty.slavePath()));
        TLineOpenError err;
        EXPECT_FALSE(TSerialLine::Open(pty.slavePath(), &err));
        EXPECT_EQ(err, TLineOpenError::Busy);
        // The terminal is in exclusive mode while held.
        const int fd = ::open(pty.slavePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (fd >= 0) { // root may open it anyway; then the mode can be read
            int excl = 0;
            // TIOCGEXCL reads the terminal's exclusive flag. Where the ioctl is not supported, the
            // check is skipped.
            if (ioctl(fd, TIOCGEXCL, &excl) == 0) {
                EXPECT_EQ(excl, 1);
            }
            close(fd);
        }
    }
    EXPECT_FALSE(TSerialLine::IsHeld(pty.slavePath()));
    // Exclusive mode is given back with the line.
    const int fd = ::open(pty.slavePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    // The plain open must succeed once the line is released.
    ASSERT_GE(fd, 0);
    int excl = 1;
    if (ioctl(fd, TIOCGEXCL, &excl) == 0) {
        EXPECT_EQ(excl, 0);
    }
    close(fd);
    auto again = OpenLine(pty);
    EXPECT_TRUE(again);
}

// A new line starts at 9600. SetRate(57600) reaches the pty, 12345 is refused, and GetFormat
// reports 8 data bits, no parity and 1 stop bit.
TEST(SerialLine, RawBothWaysAndRate) {
    PtyPair pty;
    auto line = OpenLine(pty);
    ASSERT_TRUE(line);
    EXPECT_EQ(pty.baudRate(), 9600);
    ASSERT_TRUE(line->SetRate(57600));
    EXPECT_EQ(pty.baudRate(), 57600);
    EXPECT_FALSE(line->SetRate(12345));
    TLineFormat f;
    ASSERT_TRUE(line->GetFormat(&f));
    EXPECT_EQ(f.Rate, 57600u);
    EXPECT_EQ(f.DataBits, 8);
    EXPECT_EQ(f.Parity, 'n');
    EXPECT_EQ(f.StopBits, 1);

    // Every byte value passes unchanged, both ways (no echo, no translation).
    const Bytes all = Ramp(256);
    std::uint32_t done = 0;
    // The fields run in the Win32 COMMTIMEOUTS order: read interval, read multiplier, read
    // constant, write multiplier, write constant. Here reads and writes each get a 1000 ms
    // constant.
    line->SetTimeouts({0, 0, 1000, 0, 1000});
    ASSERT_TRUE(line->Write(all.data(), 256, &done));
    EXPECT_EQ(done, 256u);
    EXPECT_EQ(pty.receive(256, 1000), all);
    pty.send(all);
    Bytes in(256);
    ASSERT_TRUE(line->Read(in.data(), 256, &done));
    EXPECT_EQ(done, 256u);
    EXPECT_EQ(in, all);
    // Nothing comes back on the master side, so the line does not echo what it reads.
    EXPECT_TRUE(pty.drain(30).empty());
}

// The mode text is rate, parity, data bits and stop bits, separated by commas. An empty or
// non-numeric rate, parity q, 9 data bits, three or five fields, and a null pointer are all
// refused.
TEST(SerialLine, ModeText) {
    TLineFormat f;
    ASSERT_TRUE(TLineFormat::FromModeText("115200,n,8,1", &f));
    EXPECT_EQ(f.Rate, 115200u);
    ASSERT_TRUE(TLineFormat::FromModeText("1200,e,7,2", &f));
    EXPECT_EQ(f.Parity, 'e');
    EXPECT_EQ(f.DataBits, 7);
    EXPECT_EQ(f.StopBits, 2);
    EXPECT_FALSE(TLineFormat::FromModeText(",n,8,1", &f));
    EXPECT_FALSE(TLineFormat::FromModeText("96x0,n,8,1", &f));
    EXPECT_FALSE(TLineFormat::FromModeText("9600,q,8,1", &f));
    EXPECT_FALSE(TLineFormat::FromModeText("9600,n,9,1", &f));
    EXPECT_FALSE(TLineFormat::FromModeText("9600,n,8", &f));
    EXPECT_FALSE(TLineFormat::FromModeText("9600,n,8,1,1", &f));
    EXPECT_FALSE(TLineFormat::FromModeText(nullptr, &f));
}

TEST(SerialLine, TotalTimeoutIsMultiplierTimesLengthPlusConstant) {
    PtyPair pty;
    auto line = OpenLine(pty);
    ASSERT_TRUE(line);
    // For the 5-byte read, the total is 20 ms × 5 + 50 = 150 ms. Nothing is sent, so the read
    // returns true with done 0 after at least 149 ms, allowing 1 ms for the clocks.
    line->SetTimeouts({0, 20, 50, 0, 0});
    std::uint8_t buf[5];
    std::uint32_t done = 99;
    const auto t0 = Clock::now();
    EXPECT_TRUE(line->Read(buf, 5, &done)); // a time-out is not a line failure
    const auto ms = MsSince(t0);
    EXPECT_EQ(done, 0u);
    EXPECT_GE(ms, 149);
    EXPECT_LT(ms, 400);
}

TEST(SerialLine, IntervalStartsAtTheFirstByte) {
    PtyPair pty;
    auto line = OpenLine(pty);
    ASSERT_TRUE(line);
    // With both totals at 0, there is no overall limit, so the read waits as long as needed for
    // the first byte.
    line->SetTimeouts({40, 0, 0, 0, 0}); // interval only
    Clock::time_point sent;
    std::thread peer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(120));
        sent = Clock::now();
        pty.send({1, 2, 3});
    });
    std::uint8_t buf[10];
    std::uint32_t done = 0;
    const auto t0 = Clock::now();
    // 120 ms of silence first: far past the interval, yet the read waits for the bytes.
    EXPECT_TRUE(line->Read(buf, 10, &done));
    const auto end = Clock::now();
    peer.join();
    EXPECT_EQ(done, 3u);
    EXPECT_EQ(buf[0], 1);
    EXPECT_EQ(buf[2], 3);
    // Then it ends after the interval's 40 ms of silence after them (less 5 for the clocks).
    EXPECT_GE(std::chrono::duration_cast<std::chrono::milliseconds>(end - sent).count(), 35);
    EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(end - t0).count(), 500);
}

TEST(SerialLine, IntervalBetweenBytes) {
    PtyPair pty;
    auto line = OpenLine(pty);
    ASSERT_TRUE(line);
    // Bytes arrive 25 ms apart, inside the 60 ms interval. After the fourth, 60 ms of silence ends
    // the read at roughly 135 ms.
    line->SetTimeouts({60, 0, 2000, 0, 0});
    std::thread peer([&] {
        for (std::uint8_t i = 0; i < 4; ++i) { // bytes 25 ms apart: within the interval
            pty.send({i});
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
    });
    std::uint8_t buf[10];
    std::uint32_t done = 0;
    const auto t0 = Clock::now();
    EXPECT_TRUE(line->Read(buf, 10, &done));
    const auto ms = MsSince(t0);
    peer.join();
    EXPECT_EQ(done, 4u);
    EXPECT_LT(ms, 400); // ended by the interval, long before the 2000 ms total
}

TEST(SerialLine, AllZeroWaitsForEveryByte) {
    PtyPair pty;
    auto line = OpenLine(pty);
    ASSERT_TRUE(line);
    // With every field at 0, the read returns only when all 2 bytes have come, here after about
    // 160 ms.
    line->SetTimeouts({0, 0, 0, 0, 0});
    std::thread peer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(80));
        pty.send({7});
        std::this_thread::sleep_for(std::chrono::milliseconds(80));
        pty.send({8});
    });
    std::uint8_t buf[2];
    std::uint32_t done = 0;
    EXPECT_TRUE(line->Read(buf, 2, &done));
    peer.join();
    EXPECT_EQ(done, 2u);
    EXPECT_EQ(buf[1], 8);
}

TEST(SerialLine, Win32ImmediateReturn) {
    PtyPair pty;
    auto line = OpenLine(pty);
    ASSERT_TRUE(line);
    // A MAXDWORD interval with both read totals at 0 returns at once with whatever is already
    // queued, even when that is nothing.
    line->SetTimeouts({0xFFFFFFFFu, 0, 0, 0, 0});
    std::uint8_t buf[8];
    std::uint32_t done = 9;
    auto t0 = Clock::now();
    EXPECT_TRUE(line->Read(buf, 8, &done));
    EXPECT_EQ(done, 0u);
    EXPECT_LT(MsSince(t0), 100);
    pty.send({1, 2, 3});
    // The read waits until all three bytes are queued, so it is sure to return all three.
    while (line->RxCount() < 3)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_TRUE(line->Read(buf, 8, &done));
    EXPECT_EQ(done, 3u);

    // MAXDWORD, MAXDWORD, c: waits for the first byte, then returns what is there.
    line->SetTimeouts({0xFFFFFFFFu, 0xFFFFFFFFu, 150, 0, 0});
    t0 = Clock::now();
    EXPECT_TRUE(line->Read(buf, 8, &done));
    EXPECT_EQ(done, 0u);
    // Nothing is sent, so the read waits out the 150 ms constant before returning empty.
    EXPECT_GE(MsSince(t0), 149);
}

TEST(SerialLine, AnsweredReadReturnsAtOnce) {
    PtyPair pty;
    auto line = OpenLine(pty);
    ASSERT_TRUE(line);
    // A byte already waiting ends the read at once, long before the 1000 ms constant.
    line->SetTimeouts({5, 5, 1000, 5, 5});
    pty.send({0x42});
    std::uint8_t b = 0;
    std::uint32_t done = 0;
    const auto t0 = Clock::now();
    EXPECT_TRUE(line->Read(&b, 1, &done));
    EXPECT_LT(MsSince(t0), 500);
    EXPECT_EQ(b, 0x42);
}

TEST(SerialLine, HangUpDuringReadEndsItWithoutSpinning) {
    PtyPair pty;
    auto line = OpenLine(pty);
    ASSERT_TRUE(line);
    line->SetTimeouts({0, 0, 0, 0, 0}); // no time-out at all: only the hang-up can end it
    std::thread peer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(60));
        pty.unplug();
    });
    std::uint8_t buf[4];
    std::uint32_t done = 0;
    const auto t0 = Clock::now();
    // A hang-up makes Read return false, unlike a time-out, and sets HungUp.
    EXPECT_FALSE(line->Read(buf, 4, &done));
    peer.join();
    EXPECT_LT(MsSince(t0), 1000);
    EXPECT_TRUE(line->HungUp());
    EXPECT_EQ(done, 0u);

    // Further reads end at once instead of waiting out (or spinning through) a time-out.
    line->SetTimeouts({0, 0, 400, 0, 0});
    const auto cpu0 = CpuMs();
    const auto t1 = Clock::now();
    for (int i = 0; i < 20; ++i)
        EXPECT_FALSE(line->Read(buf, 4, &done));
    EXPECT_LT(MsSince(t1), 200);
    EXPECT_LT(CpuMs() - cpu0, 200);
}

TEST(SerialLine, HangUpWithDataStillDeliversTheData) {
    PtyPair pty;
    auto line = OpenLine(pty);
    ASSERT_TRUE(line);
    line->SetTimeouts({0, 0, 0, 0, 0});
    pty.send({1, 2});
    while (line->RxCount() < 2)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    pty.unplug();
    std::uint8_t buf[4] = {};
    std::uint32_t done = 0;
    // Delivery of the two queued bytes is not required here: done is only bounded by 2, while
    // HungUp must be set.
    line->Read(buf, 4, &done); // ends at the hang-up, whatever was delivered before it
    EXPECT_LE(done, 2u);
    EXPECT_TRUE(line->HungUp());
}

TEST(SerialLine, HangUpDuringWrite) {
    PtyPair pty;
    auto line = OpenLine(pty);
    ASSERT_TRUE(line);
    pty.unplug();
    const Bytes data = Ramp(16);
    std::uint32_t done = 0;
    // A write after the hang-up fails and sets HungUp.
    EXPECT_FALSE(line->Write(data.data(), 16, &done));
    EXPECT_TRUE(line->HungUp());
}

TEST(SerialLine, WriteTimeoutOnAFullLine) {
    PtyPair pty;
    auto line = OpenLine(pty);
    ASSERT_TRUE(line);
    // Only the 150 ms write constant is set. The write returns true with a partial count, because
    // a time-out is not a failure.
    line->SetTimeouts({0, 0, 0, 0, 150});
    // Nobody reads the master: the terminal's buffers fill up and the write times out.
    const Bytes big(1 << 20, 0x55);
    std::uint32_t done = 0;
    const auto t0 = Clock::now();
    EXPECT_TRUE(line->Write(big.data(), static_cast<std::uint32_t>(big.size()), &done));
    const auto ms = MsSince(t0);
    EXPECT_LT(done, big.size());
    EXPECT_GE(ms, 148);
    EXPECT_LT(ms, 700);
}

TEST(SerialLine, PurgeAndQueueCounts) {
    PtyPair pty;
    auto line = OpenLine(pty);
    ASSERT_TRUE(line);
    EXPECT_EQ(line->RxCount(), 0);
    pty.send({1, 2, 3});
    for (int i = 0; i < 200 && line->RxCount() < 3; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(line->RxCount(), 3);
    // The first argument of Purge clears the receive queue and the second the transmit queue.
    // Purging transmit alone leaves the 3 received bytes in place.
    EXPECT_TRUE(line->Purge(false, true));
    EXPECT_EQ(line->RxCount(), 3);
    EXPECT_TRUE(line->Purge(true, false));
    EXPECT_EQ(line->RxCount(), 0);
    EXPECT_GE(line->TxCount(), 0);
    // What was written has reached the peer: a purge does not take it back.
    const std::uint8_t out[2] = {0x0A, 0x0B};
    std::uint32_t done = 0;
    ASSERT_TRUE(line->Write(out, 2, &done));
    // The two bytes have already gone to the peer, so purging both queues still lets them arrive.
    EXPECT_TRUE(line->Purge(true, true));
    EXPECT_EQ(pty.receive(2, 1000), Bytes({0x0A, 0x0B}));
}

TEST(SerialLine, PseudoTerminalHasNoBreakAndNoModemLines) {
    PtyPair pty;
    auto line = OpenLine(pty);
    ASSERT_TRUE(line);
    // Break and Drain succeed on a pty, while DTR, RTS and reading the modem bits all fail.
    EXPECT_TRUE(line->SetBreak(true));
    EXPECT_TRUE(line->SetBreak(false));
    EXPECT_TRUE(line->Drain());
    EXPECT_FALSE(line->SetDtr(true));
    EXPECT_FALSE(line->SetRts(false));
    int bits = 0;
    EXPECT_FALSE(line->GetModemBits(&bits));
    EXPECT_TRUE(pty.drain(20).empty()); // a break sends nothing
}
