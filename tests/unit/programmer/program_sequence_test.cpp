// ConnectBootLoader and ProgramFile against scripted devices: which requests go out, in which
// order, what comes back to the caller, and when the port is closed.
#include "BootLink.h"
#include "FileCases.h"

#include <atomic>
#include <mutex>

namespace {

using namespace boottest;

// Copies the text's characters into the block's data and leaves every other field of the block at
// its default.
TProgrammingBlock BlockOf(const std::string& content) {
    TProgrammingBlock block;
    block.Data.assign(content.begin(), content.end());
    return block;
}

// Pairs the scripted-port fixture with the shared file table, so each case that
// CheckProgrammingBlock judges on its own is also sent through a whole ProgramFile run.
class FileOnTheWireTest : public BootLinkTest,
                          public testing::WithParamInterface<filecases::TFileCase> {};

// Every file of the table, through the whole run: a bad file sends nothing at all.
TEST_P(FileOnTheWireTest, CodeAndFramesReceived) {
    const auto& c = GetParam();
    Play(TAcceptingBootLoader{});
    // A code of 0 means the file was accepted. Any other code must stop the run before a single
    // request reaches the port.
    EXPECT_EQ(Prog->ProgramFile(BlockOf(c.Content)), c.Code);
    auto requests = Requests();
    if (c.Code != 0) {
        EXPECT_TRUE(requests.empty());
        return;
    }
    // Every accepted run opens with these three requests in this order. All that follows must be
    // exactly the case's frames.
    const std::vector<std::string> start = {"00 02 02", "00 09 09", "93 93"};
    // Guards the begin() + 3 below, which would run past the end of a shorter list.
    ASSERT_GE(requests.size(), start.size());
    EXPECT_EQ(std::vector<std::string>(requests.begin(), requests.begin() + 3), start);
    EXPECT_EQ(std::vector<std::string>(requests.begin() + 3, requests.end()), c.Frames);
}

INSTANTIATE_TEST_SUITE_P(ProgFile, FileOnTheWireTest, testing::ValuesIn(filecases::Cases()),
                         [](const auto& info) { return std::string(info.param.Name); });

// `count` data records and the end record.
std::string ManyRecords(int count) {
    // Each data record carries address i as four hex digits and one data byte i & 0xFF, each
    // followed by the same pair 4F. For i = 2 the line is S1050002024F, whose frame is the third
    // one refused below.
    std::string content = filecases::Header + "\r\n";
    // The longest line, S105 plus eight digits plus CR LF, is 14 characters and the terminator, so
    // 32 is ample.
    char line[32];
    for (int i = 0; i < count; ++i) {
        std::snprintf(line, sizeof line, "S105%04X%02X4F\r\n", i, i & 0xFF);
        content += line;
    }
    return content + "S9030000FC\r\n";
}

TEST_F(BootLinkTest, ProgressFromZeroTo100) {
    Play(TAcceptingBootLoader{});
    std::vector<std::pair<int, int>> reports;
    Prog->OnProgress = [&](int percent, int zero) { reports.emplace_back(percent, zero); };
    ASSERT_EQ(Prog->ProgramFile(BlockOf(ManyRecords(10))), 0);
    // Ten data records plus the end record give 11 reports, and one more at 0 before the first
    // gives 12.
    ASSERT_EQ(reports.size(), 12u); // before record 1, then one per record, the end record too
    EXPECT_EQ(reports.front().first, 0);
    EXPECT_EQ(reports.back().first, 100);
    for (std::size_t i = 1; i < reports.size(); ++i) {
        EXPECT_GT(reports[i].first, reports[i - 1].first);
        EXPECT_EQ(reports[i].second, 0);
    }
}

TEST_F(BootLinkTest, RecordRefusedFourTimesEndsTheRun) {
    TAcceptingBootLoader loader;
    const Bytes third = Hex("53 31 05 00 02 02 4F");
    // Only the third data record is refused. The two before it go through.
    loader.Refuse = [&](const Bytes& frame) { return frame == third; };
    Play(loader);
    std::vector<int> reports;
    Prog->OnProgress = [&](int percent, int) { reports.push_back(percent); };
    // With six records, the third is refused on every try, and 103 is the code for that.
    EXPECT_EQ(Prog->ProgramFile(BlockOf(ManyRecords(6))), 103);
    auto requests = Requests();
    // That is the three opening requests, the frames of records 0 and 1, and then four tries at
    // the third.
    ASSERT_EQ(requests.size(), 3u + 2u + 4u);
    for (std::size_t i = 5; i < requests.size(); ++i)
        EXPECT_EQ(requests[i], qortest::hex(third));
    // The opening 0 plus one report for each of the two records that were accepted.
    EXPECT_EQ(reports.size(), 3u); // none after the refused record
    // After a refused record the port stays open, unlike the failure without a boot loader below.
    EXPECT_TRUE(Prog->IsOpen());
}

TEST_F(BootLinkTest, ProgramFileWithoutBootLoaderClosesThePort) {
    // An echo is never a boot loader's reply, so the run ends with 3 and closes the port.
    Play([](const Bytes& request) { return request; }); // echoes, never answers
    EXPECT_EQ(Prog->ProgramFile(BlockOf(ManyRecords(2))), 3);
    EXPECT_FALSE(Prog->IsOpen());
}

TEST_F(BootLinkTest, ProgramFileOpensThePortItself) {
    Play(TAcceptingBootLoader{});
    // Closed first, to show that ProgramFile opens the port itself.
    Prog->Close();
    EXPECT_EQ(Prog->ProgramFile(BlockOf(ManyRecords(2))), 0);
}

TEST_F(BootLinkTest, ProgramFileStepsThatFail) {
    struct TStep {
        std::string Request, Reply;
        int Code;
    };
    // Each step replaces the reply to one opening request and expects its own code, 4 or 5. All
    // other requests are answered by the accepting loader.
    for (const TStep& step :
         {TStep{"00 09 09", "00 09 09 53 01 05 59", 4}, TStep{"93 93", "93 93 A7 53", 5}}) {
        SCOPED_TRACE(step.Request);
        TAcceptingBootLoader loader;
        Play([&](const Bytes& request) {
            return request == Hex(step.Request) ? Hex(step.Reply) : loader(request);
        });
        EXPECT_EQ(Prog->ProgramFile(BlockOf(ManyRecords(2))), step.Code);
        for (const auto& r : Requests())
            EXPECT_NE(r.substr(0, 2), "53"); // no record went out
        // A fresh peer is needed for the next step. The port is expected to stay open after either
        // failure.
        Peer.reset();
        ASSERT_TRUE(Prog->IsOpen());
    }
}

TEST_F(BootLinkTest, BootLoaderOfTheWantedTargetAcceptedAtOnce) {
    // The device is already in the boot loader of the wanted target, so a single boot loader
    // request is enough.
    Play(TSwitchingDevice{&Pty, 3, 1});
    EXPECT_TRUE(Prog->ConnectBootLoader(ProgramTarget::Dongle));
    EXPECT_EQ(Requests(), std::vector<std::string>{"00 02 02"});
    EXPECT_TRUE(Prog->IsOpen());
}

TEST_F(BootLinkTest, BootLoaderOfTheOtherTargetOrFourByteReplyRefused) {
    // The boot loader of the other target is refused and the port is closed. A loader whose reply
    // has four bytes is refused in the same way.
    Play(TSwitchingDevice{&Pty, 3, 2});
    EXPECT_FALSE(Prog->ConnectBootLoader(ProgramTarget::Dongle));
    EXPECT_FALSE(Prog->IsOpen());
    Peer.reset();
    TSwitchingDevice fourBytes{&Pty, 3, 1};
    fourBytes.FourByteLoader = true;
    Play(fourBytes);
    EXPECT_FALSE(Prog->ConnectBootLoader(ProgramTarget::Dongle));
    EXPECT_FALSE(Prog->IsOpen());
}

TEST_F(BootLinkTest, DongleApplicationAt115200SwitchedAndAskedAt9600) {
    TSwitchingDevice dongle{&Pty, 1, 1};
    dongle.ApplicationRate = 115200;
    Play(dongle);
    EXPECT_TRUE(Prog->ConnectBootLoader(ProgramTarget::Dongle));
    // The dongle's application runs at 115200, but the switch is made and the boot loader asked at
    // 9600, which the port is left at.
    EXPECT_EQ(Pty.baudRate(), 9600);
    const auto requests = Requests();
    ASSERT_GE(requests.size(), 3u);
    // The three requests are the ask, the switch and the boot loader request, in that order.
    EXPECT_EQ(requests[requests.size() - 3], "F0 03 01 00 0C");
    EXPECT_EQ(requests[requests.size() - 2], "F0 03 1C 00 F1");
    EXPECT_EQ(requests.back(), "00 02 02");
}

TEST_F(BootLinkTest, RemoteApplicationSwitched) {
    Play(TSwitchingDevice{&Pty, 2, 2});
    EXPECT_TRUE(Prog->ConnectBootLoader(ProgramTarget::Remote));
    const auto requests = Requests();
    ASSERT_GE(requests.size(), 4u);
    // The remote unit is asked for its mode, sent through two switch requests, and then asked for
    // its boot loader.
    EXPECT_EQ(std::vector<std::string>(requests.end() - 4, requests.end()),
              (std::vector<std::string>{"03 01 FC", "05 0F 00 FF ED", "03 04 F9", "00 02 02"}));
}

TEST_F(BootLinkTest, RemoteApplicationIsNoDongle) {
    Play(TSwitchingDevice{&Pty, 2, 2});
    // Wanted as a dongle, a remote unit is asked and then left alone, and the port is closed.
    EXPECT_FALSE(Prog->ConnectBootLoader(ProgramTarget::Dongle));
    EXPECT_FALSE(Prog->IsOpen());
    const auto requests = Requests();
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(requests.back(), "F0 03 01 00 0C"); // asked, and not switched
}

} // namespace
