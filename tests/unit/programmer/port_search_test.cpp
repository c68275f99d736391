// The port search of a run: the first port whose boot loader answers; after a preparation only a
// boot loader already waiting; one named port; a search that can be stopped and says which port
// it asks. And what answers on the port after a transfer.
#include "BootLink.h"
#include "Reprogramming.h"

#include <algorithm>
#include <optional>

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

    // Named, the silent port is the one asked (once more at the end, where a late reply may
    // have hidden its boot loader), and nothing else is found.
    search.Port = Pty.portNumber();
    asked.clear();
    EXPECT_EQ(SearchBootLoader(*Prog, &Status, ProgramTarget::Dongle, search).Port, -1);
    EXPECT_EQ(asked, (std::vector<int>{Pty.portNumber(), Pty.portNumber()}));
}

// Where the target should be is asked first; where it should not be, last.
TEST_F(TwoPorts, TheExpectedPortFirstAndTheDonglesLast) {
    Play(TAcceptingBootLoader{});
    SecondPeer = std::make_unique<qortest::ScriptedPeer>(Second, TAcceptingBootLoader{});
    std::vector<int> asked;
    TPortSearch search;
    search.OnPort = [&](int port) {
        asked.push_back(port);
        return false;
    };
    search.First = {Second.slavePath()};
    EXPECT_EQ(SearchBootLoader(*Prog, &Status, ProgramTarget::Dongle, search).Port,
              Second.portNumber());
    EXPECT_EQ(asked, std::vector<int>{Second.portNumber()});
    Prog->Close();

    search.First.clear();
    search.Last = {Pty.slavePath()};
    asked.clear();
    EXPECT_EQ(SearchBootLoader(*Prog, &Status, ProgramTarget::Dongle, search).Port,
              Second.portNumber());
    EXPECT_EQ(asked, std::vector<int>{Second.portNumber()});
    EXPECT_TRUE(Requests().empty());
}

// A remote unit's application whose identity reply carries its own address (bytes 12 and 13 of
// the reply, low byte first), as the unit's radio identity does.
qortest::ScriptedPeer::Responder UnitAt(std::uint16_t address) {
    return [address](const Bytes& request) {
        if (request != Hex("03 01 FC")) return Bytes{};
        Bytes reply = Hex("11 64 03 00 07 02 00 00 00 00 00 00 01 10");
        reply.push_back(static_cast<std::uint8_t>(address));
        reply.push_back(static_cast<std::uint8_t>(address >> 8));
        reply.push_back('A');
        reply.push_back(0);
        return reply;
    };
}

// What answers on a port, asked without switching anything: a dongle's port is not even opened.
TEST_F(TwoPorts, AskPortSaysWhatAnswersAndChangesNothing) {
    struct TCase {
        const char* Name;
        qortest::ScriptedPeer::Responder Device;
        TAsk Ask;
        TPortFinding::TKind Kind;
        int LoaderTarget;
        std::optional<std::uint16_t> Address;
    };
    const TCase cases[] = {
        {"unit with its address", UnitAt(0x2002), TAsk::ApplicationFirst,
         TPortFinding::RemoteApplication, 0, 0x2002},
        {"unit without its address", TSwitchingDevice{&Pty, 2, 2}, TAsk::BootLoaderFirst,
         TPortFinding::RemoteApplication, 0, std::nullopt},
        {"remote boot loader", TSwitchingDevice{&Pty, 3, 2}, TAsk::ApplicationFirst,
         TPortFinding::BootLoader, 2, std::nullopt},
        {"dongle boot loader", TSwitchingDevice{&Pty, 3, 1}, TAsk::BootLoaderFirst,
         TPortFinding::BootLoader, 1, std::nullopt},
        {"boot loader, application only", TSwitchingDevice{&Pty, 3, 2}, TAsk::ApplicationOnly,
         TPortFinding::Nothing, 0, std::nullopt},
        {"silence", [](const Bytes&) { return Bytes{}; }, TAsk::BootLoaderFirst,
         TPortFinding::Nothing, 0, std::nullopt},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        Peer.reset();
        Play(c.Device);
        const TPortFinding finding = AskPort(*Prog, Pty.portNumber(), {Second.slavePath()}, c.Ask);
        EXPECT_EQ(finding.Kind, c.Kind);
        EXPECT_EQ(finding.LoaderTarget, c.LoaderTarget);
        EXPECT_EQ(finding.Address, c.Address);
        EXPECT_FALSE(Prog->IsOpen());
        for (const std::string& request : Requests()) {
            EXPECT_NE(request, "05 0F 00 FF ED");
            EXPECT_NE(request, "03 04 F9");
            EXPECT_NE(request, "00 09 09");
        }
    }
    Peer.reset();
    SecondPeer = std::make_unique<qortest::ScriptedPeer>(Second, TAcceptingBootLoader{});
    EXPECT_EQ(AskPort(*Prog, Second.portNumber(), {Second.slavePath()}, TAsk::BootLoaderFirst).Kind,
              TPortFinding::DonglePort);
    EXPECT_TRUE(SecondPeer->requests().empty());
}

// The connected unit's wired port is found by its address; another unit's is passed by.
TEST_F(TwoPorts, TheConnectedUnitIsFoundByItsAddress) {
    Play(UnitAt(0x2002));
    SecondPeer = std::make_unique<qortest::ScriptedPeer>(Second, UnitAt(0x2001));
    EXPECT_EQ(FindRemoteApplication(*Prog, &Status, 0x2001, {}, {}), Second.slavePath());
    EXPECT_EQ(FindRemoteApplication(*Prog, &Status, 0x2003, {}, {}), "");
    // Not asked where the dongle is.
    EXPECT_EQ(FindRemoteApplication(*Prog, &Status, 0x2001, {Second.slavePath()}, {}), "");
    EXPECT_FALSE(Prog->IsOpen());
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
    // The ports there are, in order, up to the one the stop came at.
    EXPECT_TRUE(std::is_sorted(asked.begin(), asked.end()));
    EXPECT_EQ(std::adjacent_find(asked.begin(), asked.end()), asked.end());
    EXPECT_NE(std::find(asked.begin(), asked.end(), Pty.portNumber()), asked.end());
    ASSERT_FALSE(asked.empty());
    EXPECT_EQ(asked.back(), Second.portNumber());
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
