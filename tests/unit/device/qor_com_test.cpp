// TQorCom on pseudo-terminal pairs announced in a private registry.
#include "DeviceTestSupport.h"

#include <gtest/gtest.h>

#include <thread>

using namespace devtest;
using qortest::Bytes;
using qortest::PtyPair;
using qortest::TempRegistry;

namespace {

// Fixture shared by every test: a private registry, one pseudo-terminal pair and the status word
// each probe writes its result into.
class ComTest : public ::testing::Test {
protected:
    // The registry lives as long as the test, so entries added inside a test are seen by every
    // later Open in it.
    TempRegistry reg;
    PtyPair pty;
    // Tests reset this word by hand between steps, because a non-zero value changes how later
    // reads and writes behave.
    std::uint32_t status = 0;

    // Only "port0" is announced before each test, so the fixture's terminal gets the first port
    // number and a number such as 5 names no entry.
    void SetUp() override { reg.add("port0", pty.slavePath()); }
};

} // namespace

// Three terminals are announced; the probe is built on the second one's number with baud index 9
// and must reach only that terminal, the others staying silent.
TEST_F(ComTest, PortNumberingFollowsTheRegistry) {
    PtyPair second, third;
    reg.add("port1", second.slavePath(), "Wireless Port");
    reg.add("port2", third.slavePath());
    // The third argument is the baud index, which later tests show as 115200 on the terminal for
    // index 9.
    ComProbe com(&status, second.portNumber(), 9);
    ASSERT_TRUE(com.Open());
    EXPECT_EQ(com.Line()->Path(), second.slavePath());
    const Bytes data = {0xF0, 0x01, 0x02};
    ASSERT_TRUE(com.Write(data.data(), 3, 0));
    EXPECT_EQ(second.receive(3, 1000), data);
    // The fixture's own terminal must receive nothing, which proves the bytes went only to the
    // second pair.
    EXPECT_TRUE(pty.drain(20).empty());
    EXPECT_TRUE(third.drain(0).empty());

    // While open the port cannot change; closed, it can.
    EXPECT_EQ(com.SetPort(third.portNumber()), second.portNumber());
    // SetPort above answered with the old number, and the line must also still be open on the old
    // terminal.
    EXPECT_TRUE(com.IsOpen());
    EXPECT_EQ(com.Line()->Path(), second.slavePath());
    com.Close();
    // Once closed, SetPort accepts the new number and returns it, and the next Open follows it to
    // the third terminal.
    EXPECT_EQ(com.SetPort(third.portNumber()), third.portNumber());
    ASSERT_TRUE(com.Open());
    EXPECT_EQ(com.Line()->Path(), third.slavePath());
}

// Port 5 has no entry, since only port0 is announced; Open must fail inside 500 ms with
// StatusPortError and leave no line behind.
TEST_F(ComTest, PortBeyondTheListFailsQuickly) {
    ComProbe com(&status, 5);
    const auto t0 = Clock::now();
    EXPECT_FALSE(com.Open());
    EXPECT_LT(MsSince(t0), 500);
    EXPECT_EQ(status, StatusPortError);
    EXPECT_FALSE(com.IsOpen());
    EXPECT_EQ(com.Line(), nullptr);
}

// Open programs the rate and the time-outs and clears the status word; the later steps show how
// those settings can be changed on an open line.
TEST_F(ComTest, OpenSetsRateClearsStatusAndTimeouts) {
    ComProbe com(&status, pty.portNumber(), 9);
    // A non-zero status is set first, so the test proves that Open clears it.
    status = 0x80;
    ASSERT_TRUE(com.Open());
    EXPECT_EQ(status, 0u);
    EXPECT_TRUE(com.IsOpen());
    EXPECT_EQ(pty.baudRate(), 115200);
    // The first value is the Timeout and the third is twice it: 100 gives 200, and after
    // SetTimeout(101) the third becomes 202. The other three stay at 50.
    EXPECT_TRUE(SameTimeouts(com.Line()->Timeouts(), 100, 50, 200, 50, 50));
    com.SetTimeout(101);
    EXPECT_TRUE(SameTimeouts(com.Line()->Timeouts(), 101, 50, 202, 50, 50));
    com.SetTimeout(20000); // refused; the line keeps what it had
    EXPECT_TRUE(SameTimeouts(com.Line()->Timeouts(), 101, 50, 202, 50, 50));

    // SetBaudIndex reprograms the open line and returns the new index, here 6 giving 19200. The
    // out-of-range index 10 returns -1 and leaves both the index and the rate as they were.
    EXPECT_EQ(com.SetBaudIndex(6), 6);
    EXPECT_EQ(pty.baudRate(), 19200);
    EXPECT_TRUE(com.IsOpen());
    EXPECT_EQ(com.SetBaudIndex(10), -1);
    EXPECT_EQ(com.GetBaudIndex(), 6);
    EXPECT_EQ(pty.baudRate(), 19200);

    // Open on an open port closes and opens again.
    status = StatusShortIo;
    // Opening again resets the status word set just above, and it keeps baud index 6 rather than
    // going back to the index given to the constructor.
    ASSERT_TRUE(com.Open());
    EXPECT_EQ(status, 0u);
    EXPECT_EQ(pty.baudRate(), 19200);
}

// Forty bytes written must arrive unchanged, and five bytes already waiting must be read at once.
// Zero-length reads succeed, even with a null buffer and a first-byte time-out.
TEST_F(ComTest, ReadsAndWrites) {
    ComProbe com(&status, pty.portNumber());
    ASSERT_TRUE(com.Open());
    const Bytes out = Ramp(40, 0x20);
    ASSERT_TRUE(com.Write(out.data(), 40, 0));
    EXPECT_EQ(pty.receive(40, 1000), out);
    const Bytes in = Ramp(5, 0x61);
    pty.send(in);
    std::uint8_t buf[5];
    const auto t0 = Clock::now();
    ASSERT_TRUE(com.Read(buf, 5, 0));
    EXPECT_LT(MsSince(t0), 200); // answered at once, well before the 250 ms time-out
    EXPECT_EQ(Bytes(buf, buf + 5), in);
    EXPECT_EQ(status, 0u);
    // Asking for zero bytes succeeds without waiting and leaves the buffer untouched.
    EXPECT_TRUE(com.Read(buf, 0, 0));
    EXPECT_TRUE(com.Read(nullptr, 0, 300));
}

// Three bytes are asked for and none come, so every per-byte wait runs out in full.
TEST_F(ComTest, ReadTimeoutsAndTheBlock) {
    ComProbe com(&status, pty.portNumber());
    ASSERT_TRUE(com.Open());
    // The buffer starts as 9s so the test can see that a failed read zero-fills it.
    std::uint8_t buf[3] = {9, 9, 9};
    const auto t0 = Clock::now();
    EXPECT_FALSE(com.Read(buf, 3, 0));
    // 250 ms for the first byte plus 300 ms for the other two make 550 ms; the bound of 545 leaves
    // 5 ms for timer slack.
    const auto ms = MsSince(t0);
    // First byte: 50 x 1 + 200; the other two: 50 x 2 + 200.
    EXPECT_GE(ms, 545);
    EXPECT_LT(ms, 1000);
    // A short read sets StatusShortIo and zeroes the buffer: buf[0] and buf[2] go from 9 to 0.
    EXPECT_EQ(status, StatusShortIo);
    EXPECT_EQ(buf[0], 0);
    EXPECT_EQ(buf[2], 0);

    // Blocked: no wait, nothing read, nothing written.
    pty.send({1});
    // With StatusShortIo still in the word, Read and Write return at once. The byte sent just
    // before stays queued (RxCount 1) and nothing reaches the terminal.
    const auto t1 = Clock::now();
    EXPECT_FALSE(com.Read(buf, 1, 0));
    EXPECT_FALSE(com.Write(buf, 1, 0));
    EXPECT_LT(MsSince(t1), 100);
    EXPECT_TRUE(pty.drain(30).empty());
    EXPECT_EQ(com.GetRxCount(), 1);

    // A bad length blocks too; clearing the word ends the block.
    status = StatusBadLength;
    // StatusBadLength blocks reads in the same way.
    EXPECT_FALSE(com.Read(buf, 1, 0));
    status = 0;
    // The byte that waited through the block is delivered once the word is zero.
    EXPECT_TRUE(com.Read(buf, 1, 0));
    EXPECT_EQ(buf[0], 1);
}

// With a 1000 ms first-byte time-out and no answer, the read lasts 50 x 1 + 1000 = 1050 ms. The
// port's usual time-outs must be back afterwards.
TEST_F(ComTest, FirstByteTimeout) {
    ComProbe com(&status, pty.portNumber());
    ASSERT_TRUE(com.Open());
    std::uint8_t b = 0;
    const auto t0 = Clock::now();
    EXPECT_FALSE(com.Read(&b, 1, 1000));
    const auto ms = MsSince(t0);
    EXPECT_GE(ms, 1045); // 50 x 1 + 1000
    EXPECT_LT(ms, 1600);
    EXPECT_EQ(status, StatusShortIo);
    // The port's own time-outs are back.
    EXPECT_TRUE(SameTimeouts(com.Line()->Timeouts(), 100, 50, 200, 50, 50));

    // An answer within the first-byte time-out ends the wait at once.
    status = 0;
    // The peer answers 400 ms in, inside the 1000 ms first-byte wait, so the read must end between
    // 390 and 900 ms rather than running out the full time-out.
    std::thread peer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        pty.send({0x5A, 0x01});
    });
    std::uint8_t two[2] = {};
    const auto t1 = Clock::now();
    EXPECT_TRUE(com.Read(two, 2, 1000));
    const auto ms1 = MsSince(t1);
    peer.join();
    EXPECT_GE(ms1, 390);
    EXPECT_LT(ms1, 900);
    EXPECT_EQ(two[1], 0x01);
}

// The first byte's 250 ms wait (50 x 1 + 200) ends empty; the peer's bytes arrive at 300 ms and
// fill buf[1] to buf[4]. The read still fails with StatusShortIo, and buf[0] stays zero.
TEST_F(ComTest, FirstByteMissingFailsEvenIfTheRestArrives) {
    ComProbe com(&status, pty.portNumber());
    ASSERT_TRUE(com.Open());
    std::thread peer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300)); // after the 250 ms first read
        pty.send({1, 2, 3, 4});
    });
    std::uint8_t buf[5];
    EXPECT_FALSE(com.Read(buf, 5, 0));
    peer.join();
    EXPECT_EQ(status, StatusShortIo);
    EXPECT_EQ(buf[0], 0);
    EXPECT_EQ(buf[1], 1);
    EXPECT_EQ(buf[4], 4);
}

// Three bytes are left waiting, and a Write must throw them away, so the answer read next is the
// byte sent after the request.
TEST_F(ComTest, WriteDiscardsWaitingInput) {
    ComProbe com(&status, pty.portNumber());
    ASSERT_TRUE(com.Open());
    pty.send({0xEE, 0xEE, 0xEE});
    // Polls for up to 200 x 1 ms until all three bytes are counted, so the test does not depend on
    // how fast the terminal delivers them.
    for (int i = 0; i < 200 && com.GetRxCount() < 3; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(com.GetRxCount(), 3);
    const std::uint8_t req = 0x11;
    ASSERT_TRUE(com.Write(&req, 1, 0));
    EXPECT_EQ(com.GetRxCount(), 0);
    pty.send({0x22});
    std::uint8_t b = 0;
    ASSERT_TRUE(com.Read(&b, 1, 0));
    EXPECT_EQ(b, 0x22);
}

// A second probe with its own status word cannot open a port that is already held: it gets
// StatusPortError until the first probe closes.
TEST_F(ComTest, ExclusiveOpen) {
    ComProbe first(&status, pty.portNumber());
    ASSERT_TRUE(first.Open());
    std::uint32_t other = 0;
    ComProbe second(&other, pty.portNumber());
    EXPECT_FALSE(second.Open());
    EXPECT_EQ(other, StatusPortError);
    first.Close();
    EXPECT_TRUE(second.Open());
}

// The terminal is unplugged 50 ms into a read with a 5000 ms first-byte time-out. The read must
// end well inside 1000 ms with StatusShortIo, and the write that follows fails with
// StatusWriteError.
TEST_F(ComTest, HangUpDuringReadAndWriteThenTheDeviceComesBack) {
    ComProbe com(&status, pty.portNumber());
    // SetTimeout is called before Open, so the line opens with the longer time-out already in
    // place.
    com.SetTimeout(1000);
    ASSERT_TRUE(com.Open());
    std::thread peer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        pty.unplug();
    });
    std::uint8_t buf[8];
    const auto t0 = Clock::now();
    EXPECT_FALSE(com.Read(buf, 8, 5000));
    peer.join();
    EXPECT_LT(MsSince(t0), 1000);
    EXPECT_EQ(status, StatusShortIo);

    status = 0;
    EXPECT_FALSE(com.Write(buf, 8, 0));
    EXPECT_EQ(status, StatusWriteError);
    com.Close();

    PtyPair back;
    // Announcing "port0" again, this time on a new terminal, lets the same probe reopen under the
    // same port number.
    reg.add("port0", back.slavePath());
    ASSERT_TRUE(com.Open());
    EXPECT_EQ(status, 0u);
    ASSERT_TRUE(com.Write(buf, 2, 0));
    EXPECT_EQ(back.receive(2, 1000).size(), 2u);
}

// SendBreak(0) uses the stored BreakTime and fails while that is 0. An explicit 30 ms holds the
// line for at least that long, and a negative time fails.
TEST_F(ComTest, BreakAndModemLinesOnAPseudoTerminal) {
    ComProbe com(&status, pty.portNumber());
    ASSERT_TRUE(com.Open());
    EXPECT_FALSE(com.SendBreak(0)); // BreakTime 0
    const auto t0 = Clock::now();
    EXPECT_TRUE(com.SendBreak(30));
    EXPECT_GE(MsSince(t0), 30);
    com.SetBreakTime(15);
    EXPECT_TRUE(com.SendBreak(0));
    EXPECT_FALSE(com.SendBreak(-4));
    EXPECT_FALSE(com.SetDtr(true)); // no modem lines on a pseudo-terminal
    // DtrLine still reports the requested state although SetDtr returned false.
    EXPECT_TRUE(com.DtrLine());
    EXPECT_FALSE(com.SetRts(true));
    EXPECT_FALSE(com.GetCts());
}

// GetRxCount counts bytes waiting on an open line, and it returns -1 once the port is closed.
TEST_F(ComTest, RxCount) {
    ComProbe com(&status, pty.portNumber());
    ASSERT_TRUE(com.Open());
    EXPECT_EQ(com.GetRxCount(), 0);
    pty.send({1, 2, 3, 4});
    // Waits up to about 200 ms for all four bytes to be counted.
    for (int i = 0; i < 200 && com.GetRxCount() < 4; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(com.GetRxCount(), 4);
    com.Close();
    EXPECT_EQ(com.GetRxCount(), -1);
}
