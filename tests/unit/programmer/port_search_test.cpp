// The port search of a run: the first port whose boot loader answers; after a preparation only a
// boot loader already waiting; one named port; a search that can be stopped and says which port
// it asks. And what answers on the port after a transfer.
#include "BootLink.h"
#include "Reprogramming.h"

namespace {

using namespace boottest;

int Count(const std::vector<std::string>& requests, const std::string& request) {
    return static_cast<int>(std::count(requests.begin(), requests.end(), request));
}

TEST_F(BootLinkTest, SearchStopsAtTheBootLoader) {
    Prog->Close();
    Play(TAcceptingBootLoader{});
    Status = 0x80;
    EXPECT_EQ(FindBootLoaderPort(*Prog, &Status, ProgramTarget::Dongle), Pty.portNumber());
    EXPECT_TRUE(Prog->IsOpen());
    EXPECT_EQ(Prog->GetPort(), Pty.portNumber());
    EXPECT_EQ(Status, 0u);
}

TEST_F(BootLinkTest, SearchWithoutAnswerEndsClosed) {
    Prog->Close();
    Play([](const Bytes&) { return Bytes{}; });
    EXPECT_EQ(FindBootLoaderPort(*Prog, &Status, ProgramTarget::Remote), -1);
    EXPECT_FALSE(Prog->IsOpen());
    // Asked for its boot loader, then for the remote unit's mode at both rates.
    const auto requests = Requests();
    EXPECT_EQ(Count(requests, "00 02 02"), 4);
    EXPECT_EQ(Count(requests, "03 01 FC"), 2);
}

// After the target was sent to its boot loader through the dongle, an application that answers
// is some other device: it is only asked for its boot loader, never for its mode, never switched.
TEST_F(BootLinkTest, SearchForAWaitingBootLoaderSwitchesNoApplication) {
    Prog->Close();
    TSwitchingDevice unit{&Pty, 2, 2};
    Play(unit);
    TPortSearch search;
    search.BootLoaderOnly = true;
    const TPortSearchResult result =
        SearchBootLoader(*Prog, &Status, ProgramTarget::Remote, search);
    EXPECT_EQ(result.Port, -1);
    EXPECT_EQ(result.SwitchedPort, -1);
    EXPECT_FALSE(Prog->IsOpen());
    EXPECT_EQ(*unit.Mode, 2);
    for (const std::string& request : Requests())
        EXPECT_EQ(request, "00 02 02");

    // Its own boot loader is taken.
    Peer.reset();
    Play(TSwitchingDevice{&Pty, 3, 2});
    EXPECT_EQ(SearchBootLoader(*Prog, &Status, ProgramTarget::Remote, search).Port,
              Pty.portNumber());
}

class TwoPorts : public BootLinkTest {
protected:
    void SetUp() override {
        BootLinkTest::SetUp();
        Registry.add("b-port", Second.slavePath());
        Prog->Close();
    }
    void TearDown() override {
        SecondPeer.reset();
        BootLinkTest::TearDown();
    }
    qortest::PtyPair Second;
    std::unique_ptr<qortest::ScriptedPeer> SecondPeer;
};

TEST_F(TwoPorts, OnePortNamedIsTheOnlyOneAsked) {
    Play([](const Bytes&) { return Bytes{}; });
    SecondPeer = std::make_unique<qortest::ScriptedPeer>(Second, TAcceptingBootLoader{});
    std::vector<int> asked;
    TPortSearch search;
    search.Port = Second.portNumber();
    search.OnPort = [&](int port) {
        asked.push_back(port);
        return false;
    };
    EXPECT_EQ(SearchBootLoader(*Prog, &Status, ProgramTarget::Dongle, search).Port,
              Second.portNumber());
    EXPECT_EQ(asked, std::vector<int>{Second.portNumber()});
    EXPECT_TRUE(Requests().empty());
    Prog->Close();

    // Named, the silent port is the one asked, and nothing else is found.
    search.Port = Pty.portNumber();
    asked.clear();
    EXPECT_EQ(SearchBootLoader(*Prog, &Status, ProgramTarget::Dongle, search).Port, -1);
    EXPECT_EQ(asked, std::vector<int>{Pty.portNumber()});
}

TEST_F(TwoPorts, EveryPortIsReportedAndAStopEndsTheSearchBeforeIt) {
    Play([](const Bytes&) { return Bytes{}; });
    SecondPeer = std::make_unique<qortest::ScriptedPeer>(Second, TAcceptingBootLoader{});
    std::vector<int> asked;
    TPortSearch search;
    search.OnPort = [&](int port) {
        asked.push_back(port);
        return port == Second.portNumber(); // stopped before the second port is opened
    };
    const TPortSearchResult result =
        SearchBootLoader(*Prog, &Status, ProgramTarget::Dongle, search);
    EXPECT_TRUE(result.Stopped);
    EXPECT_EQ(result.Port, -1);
    // Every port from the first, in order, up to the one the stop came at.
    std::vector<int> expected;
    for (int port = 0; port <= Second.portNumber(); ++port)
        expected.push_back(port);
    EXPECT_EQ(asked, expected);
    EXPECT_FALSE(Prog->IsOpen());
    EXPECT_TRUE(SecondPeer->requests().empty());
}

// An application sent to its boot loader that then stays silent has been changed: the search goes
// no further, so that no second device is switched.
TEST_F(TwoPorts, SearchEndsAtAnApplicationItSwitched) {
    Play([](const Bytes& request) {
        if (request == Hex("03 01 FC")) return Hex("07 64 05 06 07 02 08 09");
        if (request == Hex("05 0F 00 FF ED") || request == Hex("03 04 F9")) return Hex("01 64");
        return Bytes{};
    });
    SecondPeer = std::make_unique<qortest::ScriptedPeer>(Second, TSwitchingDevice{&Second, 2, 2});
    const TPortSearchResult result = SearchBootLoader(*Prog, &Status, ProgramTarget::Remote, {});
    EXPECT_EQ(result.Port, -1);
    EXPECT_EQ(result.SwitchedPort, Pty.portNumber());
    EXPECT_TRUE(SecondPeer->requests().empty());
}

TEST_F(BootLinkTest, ProbeAfterATransfer) {
    struct TCase {
        const char* Name;
        qortest::ScriptedPeer::Responder Device;
        TPortAnswer Answer;
    };
    const TCase cases[] = {
        {"dongle application", TSwitchingDevice{&Pty, 1, 1, 115200}, TPortAnswer::Application},
        {"boot loader", TSwitchingDevice{&Pty, 3, 1}, TPortAnswer::BootLoader},
        {"another target's boot loader", TSwitchingDevice{&Pty, 3, 2}, TPortAnswer::Nothing},
        {"remote application", TSwitchingDevice{&Pty, 2, 2}, TPortAnswer::Nothing},
        {"silence", [](const Bytes&) { return Bytes{}; }, TPortAnswer::Nothing},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        Peer.reset();
        Play(c.Device);
        TFirmwareVersion version;
        EXPECT_EQ(ProbeTarget(*Prog, Pty.slavePath(), ProgramTarget::Dongle, 1, &version),
                  c.Answer);
        EXPECT_FALSE(Prog->IsOpen());
        if (c.Answer == TPortAnswer::Application) {
            EXPECT_EQ(version, (TFirmwareVersion{5, 6, 7, 0x0801}));
        }
        // Asking changes nothing: no switch, no initialisation.
        for (const std::string& request : Requests()) {
            EXPECT_NE(request, "F0 03 1C 00 F1");
            EXPECT_NE(request, "00 09 09");
        }
    }
}

TEST_F(BootLinkTest, ProbeOfARemoteUnitReadsItsVersionOnItsPort) {
    Play(TSwitchingDevice{&Pty, 2, 2});
    TFirmwareVersion version;
    EXPECT_EQ(ProbeTarget(*Prog, Pty.slavePath(), ProgramTarget::Remote, 1, &version),
              TPortAnswer::Application);
    EXPECT_EQ(version, (TFirmwareVersion{5, 6, 7, 0x0802}));
}

} // namespace
