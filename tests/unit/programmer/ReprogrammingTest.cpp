// The shared pieces of a run: the port search and the message of each outcome.
#include "Reprogramming.h"
#include "BootLink.h"

namespace {

using namespace boottest;

// Same code table as TMessage's, but with raw entry numbers. Number is -1 when the message carries
// none.
TEST(ProgRunMessages, ResultCodes) {
    struct TCase {
        int Code, Entry, Number;
        bool IsError;
    };
    for (const TCase& c :
         {TCase{0, 36, -1, false}, TCase{1, 37, -1, true}, TCase{2, 38, -1, true},
          TCase{3, 39, -1, true}, TCase{4, 39, -1, true}, TCase{5, 40, -1, true},
          TCase{101, 41, 1, true}, TCase{103, 41, 3, true}, TCase{100345, 41, 100245, true},
          TCase{6, 42, -1, true}, TCase{100, 42, -1, true}, TCase{-1, 42, -1, true}}) {
        SCOPED_TRACE(c.Code);
        const TRunMessage m = ResultMessage(c.Code);
        EXPECT_EQ(m.Entry, c.Entry);
        EXPECT_EQ(m.Number, c.Number);
        EXPECT_EQ(m.IsError, c.IsError);
    }
}

TEST(ProgRunMessages, PreparationAndSearch) {
    // The none failure maps to entry 0, meaning no message.
    EXPECT_EQ(PrepareMessage(TPrepareFailure::None).Entry, 0);
    EXPECT_EQ(PrepareMessage(TPrepareFailure::EnterBootLoader).Entry, 43);
    EXPECT_EQ(PrepareMessage(TPrepareFailure::CheckupRegister).Entry, 45);
    EXPECT_EQ(PrepareMessage(TPrepareFailure::SaveSettings).Entry, 46);
    EXPECT_EQ(NotFoundMessage(ProgramTarget::Dongle).Entry, 44);
    EXPECT_EQ(NotFoundMessage(ProgramTarget::Remote).Entry, 47);
}

// The search opens the port itself, so it starts closed. Status is preset to 0x80 to show that
// finding the boot loader on port 0 clears it and leaves the port open there.
TEST_F(BootLinkTest, SearchStopsAtTheBootLoader) {
    Prog->Close();
    Play(TAcceptingBootLoader{});
    Status = 0x80;
    EXPECT_EQ(FindBootLoaderPort(*Prog, &Status, ProgramTarget::Dongle), 0);
    EXPECT_TRUE(Prog->IsOpen());
    EXPECT_EQ(Prog->GetPort(), 0);
    EXPECT_EQ(Status, 0u);
}

// With silence, the search returns -1 and closes the port again. The boot-info request goes out
// four times, and the remote mode query once per rate.
TEST_F(BootLinkTest, SearchWithoutAnswerEndsClosed) {
    Prog->Close();
    Play([](const Bytes&) { return Bytes{}; });
    EXPECT_EQ(FindBootLoaderPort(*Prog, &Status, ProgramTarget::Remote), -1);
    EXPECT_FALSE(Prog->IsOpen());
    // Asked for its boot loader, then for the remote unit's mode at both rates.
    const auto requests = Requests();
    // Four tries is the retry count a failing request makes, as the case table also shows.
    EXPECT_EQ(std::count(requests.begin(), requests.end(), "00 02 02"), 4);
    EXPECT_EQ(std::count(requests.begin(), requests.end(), "03 01 FC"), 2);
}

} // namespace
