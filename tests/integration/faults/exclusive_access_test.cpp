// While the tool holds the dongle or a serial port, nobody else gets it: not a second instance of
// the tool (its own process), not the command line, not a program that takes the same lock. The
// second instance says so cleanly, and the holder's line is not disturbed. The other way round,
// a lock held by another program keeps the tool out.
#include "ChildProcess.h"
#include "FaultWorld.h"
#include "PortList.h"
#include "QorCom.h"
#include "Reprogramming.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

using namespace faulttest;
using namespace qortest;
using namespace std::chrono_literals;

// flock(1) exits with this when the lock is taken by someone else.
constexpr int Conflict = 9;

class ExclusiveAccess : public FaultWorld {
protected:
    static TChildRun Second(const std::vector<std::string>& args) {
        std::vector<std::string> argv{QORKIV_SECOND_INSTANCE};
        argv.insert(argv.end(), args.begin(), args.end());
        return RunProgram(argv);
    }
    static TChildRun Cli(const std::vector<std::string>& args) {
        std::vector<std::string> argv{QORKIV_CLI};
        argv.insert(argv.end(), args.begin(), args.end());
        return RunProgram(argv);
    }
    static QJsonObject Json(const TChildRun& run) {
        return QJsonDocument::fromJson(QByteArray::fromStdString(run.Out)).object();
    }
    // A program that respects locks, asking without waiting.
    static int TryLock(const std::string& path) {
        return RunProgram({"flock", "--nonblock", "--conflict-exit-code", std::to_string(Conflict),
                           path, "true"})
            .Status;
    }
    static bool HaveFlock() { return RunProgram({"flock", "--version"}).Status == 0; }

    // Another program that has a terminal open and takes no lock, as a terminal program does;
    // it shows as "sleep". Waits until it has the terminal open.
    std::unique_ptr<TBackgroundProgram> OpenElsewhere(const std::string& path) {
        auto holder = std::make_unique<TBackgroundProgram>(
            std::vector<std::string>{"sh", "-c", "exec sleep 60 <>\"$0\"", path});
        EXPECT_TRUE(holder->Started());
        for (int i = 0; i < 500 && !HolderOf(path); ++i)
            std::this_thread::sleep_for(10ms);
        EXPECT_TRUE(HolderOf(path)) << "the other program did not open the terminal";
        return holder;
    }
    static const qorline::SerialPort* Find(const std::vector<qorline::SerialPort>& ports,
                                           const std::string& path) {
        for (const auto& port : ports)
            if (port.Path == path) return &port;
        return nullptr;
    }
    static bool HolderOf(const std::string& path) {
        const auto ports = qorline::ListSerialPorts();
        const auto* port = Find(ports, path);
        return port != nullptr && port->HolderName == "sleep";
    }

    int PortOf(const std::string& id) const {
        for (const auto& port : qorline::ListSerialPorts())
            if (port.Path == World.portPath(id)) return port.Port;
        return -1;
    }

    // Holds the lock on a terminal from another program until the object goes.
    std::unique_ptr<TBackgroundProgram> HoldElsewhere(const std::string& path) {
        auto holder = std::make_unique<TBackgroundProgram>(
            std::vector<std::string>{"flock", "--exclusive", "--no-fork", path, "sleep", "60"});
        EXPECT_TRUE(holder->Started());
        for (int i = 0; i < 500 && TryLock(path) != Conflict; ++i)
            std::this_thread::sleep_for(10ms);
        EXPECT_EQ(TryLock(path), Conflict) << "the other program did not take the lock";
        return holder;
    }
};

TEST_F(ExclusiveAccess, DongleHeldByTheToolIsRefusedToEveryoneElse) {
    if (!HaveFlock()) GTEST_SKIP() << "flock(1) is not installed";
    std::uint32_t status = 0;
    TQorKiv kiv(&status);
    ASSERT_TRUE(kiv.Open());
    const std::string path = World.portPath(qorsim::DongleId);

    // Listed, counted as already open, and refused: the port error of a dongle not found.
    const TChildRun second = Second({"dongle"});
    EXPECT_EQ(second.Status, 1) << second.All();
    EXPECT_EQ(second.Out, "open=0 status=0x0400 listed=1 held=1\n");

    const TChildRun info = Cli({"info"});
    EXPECT_EQ(info.Status, 3);
    EXPECT_TRUE(info.Out.empty()) << info.Out;
    EXPECT_NE(info.Err.find("in use by"), std::string::npos) << info.Err;
    const TChildRun json = Cli({"info", "--json"});
    EXPECT_EQ(json.Status, 3);
    EXPECT_EQ(Json(json)["status"].toInt(), 3);
    EXPECT_FALSE(Json(json)["ok"].toBool(true));

    bool listedInUse = false;
    for (const auto& d : Json(Cli({"list", "--json"}))["ftdi"].toObject()["devices"].toArray())
        if (d.toObject()["description"].toString().contains("Wireless Port"))
            listedInUse = d.toObject()["inUse"].toBool();
    EXPECT_TRUE(listedInUse);

    EXPECT_EQ(TryLock(path), Conflict);

    // None of them disturbed the holder's line.
    EXPECT_TRUE(kiv.Ping(TQorKiv::TargetDongle));
    EXPECT_EQ(status, 0u);
    std::int32_t quality = 0;
    EXPECT_TRUE(kiv.ReadLinkQuality(quality, TQorKiv::TargetRemote));

    kiv.Close();
    const TChildRun free = Second({"dongle"});
    EXPECT_EQ(free.Status, 0) << free.All();
    EXPECT_EQ(free.Out, "open=1 status=0x0000 listed=1 held=0\n");
    EXPECT_EQ(Cli({"info"}).Status, 0);
    EXPECT_EQ(TryLock(path), 0);
}

TEST_F(ExclusiveAccess, SerialPortHeldByTheToolIsRefusedToEveryoneElse) {
    if (!HaveFlock()) GTEST_SKIP() << "flock(1) is not installed";
    const int port = PortOf("unit1");
    ASSERT_GE(port, 0);
    std::uint32_t status = 0;
    TQorCom com(nullptr, port, 5, &status, true, 0, 0);
    ASSERT_TRUE(com.Open());
    const std::string path = World.portPath("unit1");

    const TChildRun second = Second({"com", std::to_string(port)});
    EXPECT_EQ(second.Status, 1) << second.All();
    EXPECT_EQ(second.Out, "open=0 status=0x0400\n");
    EXPECT_EQ(TryLock(path), Conflict);
    bool listedInUse = false;
    for (const auto& p : Json(Cli({"list", "--json"}))["ports"].toArray())
        if (p.toObject()["port"].toInt() == port) listedInUse = p.toObject()["inUse"].toBool();
    EXPECT_TRUE(listedInUse);

    // The holder still talks to the unit's wired port: the mode query gets its reply.
    const std::uint8_t query[] = {0x03, 0x01, 0xFC};
    ASSERT_TRUE(com.Write(query, sizeof query, 0));
    std::uint8_t reply[2] = {};
    ASSERT_TRUE(com.Read(reply, 2, 0));
    EXPECT_EQ(reply[1], 0x64);

    com.Close();
    const TChildRun free = Second({"com", std::to_string(port)});
    EXPECT_EQ(free.Status, 0) << free.All();
    EXPECT_EQ(free.Out, "open=1 status=0x0000\n");
    EXPECT_EQ(TryLock(path), 0);
}

TEST_F(ExclusiveAccess, ALockHeldByAnotherProgramKeepsTheToolOutOfTheDongle) {
    if (!HaveFlock()) GTEST_SKIP() << "flock(1) is not installed";
    auto holder = HoldElsewhere(World.portPath(qorsim::DongleId));

    std::uint32_t status = 0;
    TQorKiv kiv(&status);
    EXPECT_FALSE(kiv.Open());
    EXPECT_EQ(status, StatusPortError);
    EXPECT_FALSE(kiv.IsOpen());
    EXPECT_EQ(Cli({"info"}).Status, 3);
    EXPECT_TRUE(World.commands().empty()) << "a frame reached a dongle someone else holds";

    holder->Stop();
    EXPECT_TRUE(kiv.Open());
    EXPECT_EQ(status, 0u);
}

TEST_F(ExclusiveAccess, ProgrammerSkipsAPortAnotherProgramHolds) {
    if (!HaveFlock()) GTEST_SKIP() << "flock(1) is not installed";
    // The dongle's boot loader is the only port: the units' cables are out.
    for (const auto& id : World.remoteIds())
        ASSERT_TRUE(World.unplug(id));
    ASSERT_TRUE(World.enterBootLoader(qorsim::DongleId));
    auto holder = HoldElsewhere(World.portPath(qorsim::DongleId));

    std::uint32_t status = 0;
    auto programmer = CreateProgrammer(nullptr, &status);
    EXPECT_EQ(FindBootLoaderPort(*programmer, &status, ProgramTarget::Dongle), -1);
    EXPECT_FALSE(programmer->IsOpen());

    holder->Stop();
    EXPECT_EQ(FindBootLoaderPort(*programmer, &status, ProgramTarget::Dongle),
              PortOf(qorsim::DongleId));
    EXPECT_TRUE(programmer->IsOpen());
}

TEST_F(ExclusiveAccess, AProgramWithTheDongleOpenWithoutALockIsNamedAndLeftAlone) {
    const std::string path = World.portPath(qorsim::DongleId);
    auto holder = OpenElsewhere(path);

    // list names the holder, for the FTDI device and for its serial port.
    const TChildRun list = Cli({"list"});
    EXPECT_EQ(list.Status, 0);
    EXPECT_NE(list.Out.find("Wireless Port"), std::string::npos) << list.Out;
    EXPECT_NE(list.Out.find("(in use by sleep (pid "), std::string::npos) << list.Out;
    const QJsonObject json = Json(Cli({"list", "--json"}));
    const QJsonObject dongle = json["ftdi"].toObject()["devices"].toArray().first().toObject();
    EXPECT_TRUE(dongle["inUse"].toBool());
    EXPECT_EQ(dongle["holder"].toObject()["name"].toString(), "sleep");
    const int pid = dongle["holder"].toObject()["pid"].toInt();
    EXPECT_GT(pid, 0);
    EXPECT_NE(pid, static_cast<int>(::getpid()));
    EXPECT_TRUE(json["dongle"].isNull()) << "the dongle in use would be picked";
    bool portNamed = false;
    for (const auto& p : json["ports"].toArray())
        if (p.toObject()["path"].toString().toStdString() == path)
            portNamed = p.toObject()["holder"].toObject()["pid"].toInt() == pid;
    EXPECT_TRUE(portNamed);

    // Opening skips it as a dongle in use: the command line says by whom, with the exit of a
    // dongle not found; the transport sets the port error.
    const TChildRun info = Cli({"info"});
    EXPECT_EQ(info.Status, 3);
    EXPECT_NE(info.Err.find("in use by sleep (pid " + std::to_string(pid) + ")"), std::string::npos)
        << info.Err;
    std::uint32_t status = 0;
    TQorKiv kiv(&status);
    EXPECT_FALSE(kiv.Open());
    EXPECT_EQ(status, StatusPortError);
    // The serial port is skipped too, as the programmer's search would.
    TQorCom com(nullptr, PortOf(qorsim::DongleId), 5, &status, true, 0, 0);
    EXPECT_FALSE(com.Open());
    EXPECT_TRUE(World.commands().empty()) << "a frame reached a dongle another program has open";

    holder->Stop();
    EXPECT_EQ(Cli({"list"}).Out.find("in use"), std::string::npos);
    EXPECT_TRUE(kiv.Open());
}

} // namespace
