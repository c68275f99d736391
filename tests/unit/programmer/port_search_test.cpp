// The port search of a run: the first port whose boot loader answers.
#include "BootLink.h"
#include "Reprogramming.h"

namespace {

using namespace boottest;

TEST_F(BootLinkTest, SearchStopsAtTheBootLoader) {
    Prog->Close();
    Play(TAcceptingBootLoader{});
    Status = 0x80;
    EXPECT_EQ(FindBootLoaderPort(*Prog, &Status, ProgramTarget::Dongle), 0);
    EXPECT_TRUE(Prog->IsOpen());
    EXPECT_EQ(Prog->GetPort(), 0);
    EXPECT_EQ(Status, 0u);
}

TEST_F(BootLinkTest, SearchWithoutAnswerEndsClosed) {
    Prog->Close();
    Play([](const Bytes&) { return Bytes{}; });
    EXPECT_EQ(FindBootLoaderPort(*Prog, &Status, ProgramTarget::Remote), -1);
    EXPECT_FALSE(Prog->IsOpen());
    // Asked for its boot loader, then for the remote unit's mode at both rates.
    const auto requests = Requests();
    EXPECT_EQ(std::count(requests.begin(), requests.end(), "00 02 02"), 4);
    EXPECT_EQ(std::count(requests.begin(), requests.end(), "03 01 FC"), 2);
}

} // namespace
