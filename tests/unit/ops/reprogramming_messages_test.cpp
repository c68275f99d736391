// The message of each outcome of a reprogramming run.
#include "ReprogrammingRun.h"

#include <gtest/gtest.h>

namespace {

// Code 0 is the only success. Codes 3 and 4 share one entry. Codes from 101 upward are refused
// records that carry code minus 100 (100345 gives 100245). Code 100 itself, 6 and negative codes
// fall to the generic error.
TEST(ReprogrammingMessages, ResultCodes) {
    struct TCase {
        int Code;
        TText Entry;
        std::optional<std::int64_t> Number;
        bool IsError;
    };
    for (const TCase& c : {TCase{0, TText::ProgramSuccess, std::nullopt, false},
                           TCase{1, TText::ProgramNoData, std::nullopt, true},
                           TCase{2, TText::ProgramWrongSignature, std::nullopt, true},
                           TCase{3, TText::ProgramInitFailed, std::nullopt, true},
                           TCase{4, TText::ProgramInitFailed, std::nullopt, true},
                           TCase{5, TText::ProgramStartFailed, std::nullopt, true},
                           TCase{101, TText::ProgramRecordRefused, 1, true},
                           TCase{103, TText::ProgramRecordRefused, 3, true},
                           TCase{100345, TText::ProgramRecordRefused, 100245, true},
                           TCase{6, TText::ProgramGenericError, std::nullopt, true},
                           TCase{100, TText::ProgramGenericError, std::nullopt, true},
                           TCase{-1, TText::ProgramGenericError, std::nullopt, true}}) {
        // Tags every failing expectation with the code being checked.
        SCOPED_TRACE(c.Code);
        const TMessage m = ResultMessage(c.Code);
        EXPECT_EQ(m.Entry, c.Entry);
        EXPECT_EQ(m.Number, c.Number);
        // A result message never carries a follow-up text.
        EXPECT_EQ(m.After, TText::None);
        EXPECT_EQ(m.IsError, c.IsError);
    }
}

// No preparation failure yields an empty message, which tests false. The not-found message depends
// on which target was searched for.
TEST(ReprogrammingMessages, PreparationAndSearch) {
    EXPECT_FALSE(PrepareMessage(TPrepareFailure::None));
    EXPECT_EQ(PrepareMessage(TPrepareFailure::EnterBootLoader).Entry,
              TText::ProgramEnterBootLoaderFailed);
    EXPECT_EQ(PrepareMessage(TPrepareFailure::CheckupRegister).Entry, TText::ProgramCheckupFailed);
    EXPECT_EQ(PrepareMessage(TPrepareFailure::SaveSettings).Entry, TText::ProgramRemoteSaveFailed);
    EXPECT_EQ(NotFoundMessage(ProgramTarget::Dongle), TMessage::Failure(TText::ProgramNoDongle));
    EXPECT_EQ(NotFoundMessage(ProgramTarget::Remote), TMessage::Failure(TText::ProgramNoRemote));
}

// The entry names stand for the rows the texts were written for.
TEST(ReprogrammingMessages, EntryNumbers) {
    // These pinned values match the raw entry numbers the ProgRunMessages tests expect (36, 41,
    // 47). Renumbering TText would break both files.
    EXPECT_EQ(static_cast<int>(TText::ProgramNoFile), 34);
    EXPECT_EQ(static_cast<int>(TText::ProgramSuccess), 36);
    EXPECT_EQ(static_cast<int>(TText::ProgramRecordRefused), 41);
    EXPECT_EQ(static_cast<int>(TText::ProgramNoRemote), 47);
}

} // namespace
