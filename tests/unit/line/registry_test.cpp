// The device registry: parsing, robustness, where it lives, and what the listings take from it.
#include "EnvOverride.h"
#include "PortList.h"
#include "PtyPeer.h"
#include "Registry.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using qortest::EnvOverride;
using qortest::PtyPair;
using qortest::TempRegistry;

// In this example, a '#' starts a comment even after a value. Spaces around '=', trailing spaces
// and a closing CR are dropped. Blank lines are allowed, the unknown key "future" is ignored, and
// location accepts hex with 0x.
TEST(RegistryParse, KeysValuesAndComments) {
    qorline::RegistryEntry e;
    ASSERT_TRUE(qorline::ParseRegistryFile(
        "a.port",
        "# a dongle\npath=/dev/pts/7            # required\ndescription = Wireless Port\r\n"
        "serial=SIM00001\nlocation=0x1001\nfuture=ignored\n\n",
        &e));
    EXPECT_EQ(e.Path, "/dev/pts/7");
    EXPECT_TRUE(e.HasDescription);
    EXPECT_EQ(e.Description, "Wireless Port");
    EXPECT_EQ(e.Serial, "SIM00001");
    EXPECT_EQ(e.Location, 0x1001u);

    // The entry object is reused here. HasDescription reads false again, so a parse does not keep
    // fields from the previous one. The last line needs no closing newline, and location is also
    // read as decimal.
    ASSERT_TRUE(qorline::ParseRegistryFile("b.port", "path=/dev/pts/3\nlocation=4097", &e));
    EXPECT_FALSE(e.HasDescription);
    EXPECT_EQ(e.Location, 4097u);

    // Without a location line, the location comes from LocationFromFileName of the file name.
    ASSERT_TRUE(qorline::ParseRegistryFile("c.port", "path=/dev/pts/3\n", &e));
    EXPECT_EQ(e.Location, qorline::LocationFromFileName("c.port"));
}

// Each case here is refused: empty text, a missing or empty path, a line without '=', an empty
// key, a location that is not a number, above 32 bits (0x100000000 is 2^32) or empty, a NUL byte,
// the bytes ff fe, a control character, and text longer than RegistryFileLimit.
TEST(RegistryParse, MalformedFilesAreRefused) {
    qorline::RegistryEntry e;
    EXPECT_FALSE(qorline::ParseRegistryFile("x.port", "", &e));
    EXPECT_FALSE(qorline::ParseRegistryFile("x.port", "description=No path\n", &e));
    EXPECT_FALSE(qorline::ParseRegistryFile("x.port", "path=\n", &e));
    EXPECT_FALSE(qorline::ParseRegistryFile("x.port", "path=/dev/pts/1\njunk line\n", &e));
    EXPECT_FALSE(qorline::ParseRegistryFile("x.port", "path=/dev/pts/1\n=value\n", &e));
    EXPECT_FALSE(qorline::ParseRegistryFile("x.port", "path=/dev/pts/1\nlocation=12ab\n", &e));
    EXPECT_FALSE(
        qorline::ParseRegistryFile("x.port", "path=/dev/pts/1\nlocation=0x100000000\n", &e));
    EXPECT_FALSE(qorline::ParseRegistryFile("x.port", "path=/dev/pts/1\nlocation=\n", &e));
    // The explicit length 17 keeps the embedded NUL: 15 characters of "path=/dev/pts/1", plus NUL,
    // plus newline.
    EXPECT_FALSE(qorline::ParseRegistryFile("x.port", std::string("path=/dev/pts/1\0\n", 17), &e));
    EXPECT_FALSE(
        qorline::ParseRegistryFile("x.port", "path=/dev/pts/1\ndescription=\xff\xfe\n", &e));
    EXPECT_FALSE(qorline::ParseRegistryFile("x.port", "path=/dev/pts/1\x01\n", &e));
    EXPECT_FALSE(qorline::ParseRegistryFile(
        "x.port", "path=/dev/pts/1\n" + std::string(qorline::RegistryFileLimit, '#'), &e));
    // The two-byte sequence c3 a8 is accepted, unlike the ff fe refused above.
    EXPECT_TRUE(
        qorline::ParseRegistryFile("x.port", "path=/dev/pts/1\ndescription=Port \xc3\xa8\n", &e));
}

// The pid line is optional, and Pid is 0 without it. A pid that is given must be a positive
// decimal with no trailing text and must not be too large.
TEST(RegistryParse, ServerPid) {
    qorline::RegistryEntry e;
    ASSERT_TRUE(qorline::ParseRegistryFile("a.port", "path=/dev/pts/7\npid=4242\n", &e));
    EXPECT_EQ(e.Pid, 4242);
    ASSERT_TRUE(qorline::ParseRegistryFile("a.port", "path=/dev/pts/7\n", &e));
    EXPECT_EQ(e.Pid, 0);
    for (const char* bad : {"pid=", "pid=0", "pid=-3", "pid=12x", "pid=99999999999"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(
            qorline::ParseRegistryFile("a.port", std::string("path=/dev/pts/7\n") + bad, &e));
    }
}

// The default location is the same on each call for a name, differs between these two names,
// always has the top bit set and is not all ones.
TEST(RegistryParse, DefaultLocation) {
    const auto a = qorline::LocationFromFileName("dongle.port");
    EXPECT_EQ(a, qorline::LocationFromFileName("dongle.port"));
    EXPECT_NE(a, qorline::LocationFromFileName("remote.port"));
    EXPECT_NE(a & 0x80000000u, 0u);
    EXPECT_NE(a, 0xFFFFFFFFu);
}

// QORKIV_DEVICE_DIR wins when set. Otherwise the directory is $XDG_RUNTIME_DIR/qorkiv/devices, and
// without that, /tmp/qorkiv-<uid>/devices.
TEST(RegistryDir, DefaultLocations) {
    {
        EnvOverride dir("QORKIV_DEVICE_DIR", std::nullopt);
        EnvOverride xdg("XDG_RUNTIME_DIR", "/run/user/1234");
        EXPECT_EQ(qorline::RegistryDirectory(), "/run/user/1234/qorkiv/devices");
    }
    {
        EnvOverride dir("QORKIV_DEVICE_DIR", std::nullopt);
        EnvOverride xdg("XDG_RUNTIME_DIR", std::nullopt);
        EXPECT_EQ(qorline::RegistryDirectory(),
                  "/tmp/qorkiv-" + std::to_string(getuid()) + "/devices");
    }
    EnvOverride dir("QORKIV_DEVICE_DIR", "/some/where");
    EXPECT_EQ(qorline::RegistryDirectory(), "/some/where");
}

// Of twelve files, only three survive. Refused are a binary blob, an oversized file, a path to
// /dev/null, to a regular file, to a missing pty or to a directory, an entry with no path, a name
// not ending in .port, a FIFO and a directory named .port. The survivors come back sorted by file
// name.
TEST(Registry, SkipsWhatCannotBeUsedAndSortsByFileName) {
    TempRegistry reg;
    PtyPair a, b, c;
    reg.add("20-b", b.slavePath(), "Wireless Port", "SER2");
    reg.add("10-a", a.slavePath());
    reg.add("30-c", c.slavePath(), "USB Serial Port", "", "0x42");
    reg.writeRaw("00-garbage.port", std::string("\x7f"
                                                "ELF\x02\x01\x01\0\0\0garbage\xff\xfe",
                                                20));
    reg.writeRaw("01-huge.port", "path=" + a.slavePath() + "\n" + std::string(1 << 20, 'x'));
    reg.writeRaw("02-null.port", "path=/dev/null\ndescription=USB Serial Port\n");
    reg.writeRaw("03-file.port", "path=" + reg.dir() + "/10-a.port\n");
    reg.writeRaw("04-missing.port", "path=/dev/pts/999999\ndescription=USB Serial Port\n");
    reg.writeRaw("05-dir.port", "path=/tmp\n");
    reg.writeRaw("06-nopath.port", "description=USB Serial Port\n");
    reg.writeRaw("readme.txt", "path=" + a.slavePath() + "\n");
    // Opening a FIFO for reading would wait for a writer, so the listing has to pass over it
    // without such an open.
    ASSERT_EQ(mkfifo((reg.dir() + "/07-fifo.port").c_str(), 0600), 0); // must not stall the listing
    ASSERT_EQ(mkdir((reg.dir() + "/08-subdir.port").c_str(), 0700), 0);

    const auto entries = qorline::ReadRegistry();
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].FileName, "10-a.port");
    EXPECT_EQ(entries[0].Path, a.slavePath());
    EXPECT_FALSE(entries[0].HasDescription);
    EXPECT_EQ(entries[1].FileName, "20-b.port");
    EXPECT_EQ(entries[1].Description, "Wireless Port");
    EXPECT_EQ(entries[1].Serial, "SER2");
    // The "0x42" given as location text is read as hex.
    EXPECT_EQ(entries[2].Location, 0x42u);
}

// An entry is kept only while a live server holds a lock on its file. The file and a pid line
// alone are not enough.
TEST(Registry, EntriesWhoseServerIsGoneAreIgnored) {
    TempRegistry reg;
    PtyPair a, b, c, d, e;
    const std::string self = std::to_string(::getpid());
    reg.add("a-served", a.slavePath());
    // Its server was killed: the lock went with it, the file stayed.
    reg.add("b-abandoned", b.slavePath());
    reg.abandon("b-abandoned");
    // A process that is gone; no pid can be this high.
    reg.writeServed("c-gone.port", "path=" + c.slavePath() + "\npid=1073741823\n");
    // With no pid line, a file is dropped as well.
    reg.writeServed("d-no-server.port", "path=" + d.slavePath() + "\n");
    // A live process that holds no lock on the file (a pid reused by another program).
    reg.writeRaw("e-unlocked.port", "path=" + e.slavePath() + "\npid=" + self + "\n");
    const auto entries = qorline::ReadRegistry();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].FileName, "a-served.port");
    EXPECT_EQ(entries[0].Pid, ::getpid());
    // RegistryEntryServed checks a file against the pid expected to serve it. The abandoned
    // entry's lock is gone, so it fails.
    EXPECT_TRUE(qorline::RegistryEntryServed(reg.dir() + "/a-served.port", ::getpid()));
    EXPECT_FALSE(qorline::RegistryEntryServed(reg.dir() + "/b-abandoned.port", ::getpid()));
}

// Once others may write to the directory (0777), ReadRegistry and ListFtdiDevices come back empty.
// Back at 0755 the entry returns, so the check is made on each read.
TEST(Registry, DirectoryWritableByOthersIsIgnored) {
    TempRegistry reg;
    PtyPair a;
    reg.add("a", a.slavePath(), "USB Serial Port");
    ASSERT_EQ(qorline::ReadRegistry().size(), 1u);
    ASSERT_EQ(chmod(reg.dir().c_str(), 0777), 0);
    EXPECT_TRUE(qorline::ReadRegistry().empty());
    EXPECT_TRUE(qorline::ListFtdiDevices().empty());
    ASSERT_EQ(chmod(reg.dir().c_str(), 0755), 0);
    EXPECT_EQ(qorline::ReadRegistry().size(), 1u);
}

// Giving the directory to another user id hides its entries. Root is needed for the chown and for
// handing it back afterwards.
TEST(Registry, DirectoryOfAnotherUserIsIgnored) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to give the directory away";
    TempRegistry reg;
    PtyPair a;
    reg.add("a", a.slavePath());
    ASSERT_EQ(qorline::ReadRegistry().size(), 1u);
    ASSERT_EQ(chown(reg.dir().c_str(), 65534, 65534), 0);
    EXPECT_TRUE(qorline::ReadRegistry().empty());
    EXPECT_TRUE(qorline::ListSerialPorts().empty());
    ASSERT_EQ(chown(reg.dir().c_str(), 0, 0), 0);
}

// A directory that does not exist gives empty lists rather than a failure. Real ports are switched
// off, so ListSerialPorts has nothing else to show.
TEST(Registry, MissingDirectory) {
    EnvOverride dir("QORKIV_DEVICE_DIR", "/nonexistent/qorkiv/devices");
    EnvOverride real("QORKIV_REAL_PORTS", "0");
    EXPECT_TRUE(qorline::ReadRegistry().empty());
    EXPECT_TRUE(qorline::ListSerialPorts().empty());
}
