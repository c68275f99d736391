// The record a change of the pair leaves for recover: written whole, read back only as it was
// written and only for its own dongle, never over anything but a regular file.
#include "EnvOverride.h"
#include "PendingChange.h"
#include "Portable.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;

class PendingChange : public testing::Test {
protected:
    void SetUp() override {
        Dir = Temp.Path();
#ifdef _WIN32
        State = std::make_unique<qortest::EnvOverride>("LOCALAPPDATA", Dir.string());
#else
        State = std::make_unique<qortest::EnvOverride>("XDG_STATE_HOME", Dir.string());
#endif
    }
    void TearDown() override {
        State.reset();
    }
    fs::path RecordOf(std::uint32_t dongle) {
        return Dir / "qorkiv" / ("pair-" + std::to_string(dongle) + ".change");
    }

    qortest::TempDir Temp{"qorkiv-state"};
    fs::path Dir;
    std::unique_ptr<qortest::EnvOverride> State;
};

TEST_F(PendingChange, WrittenReadBackAndStruckOutForItsOwnDongleOnly) {
    const TPendingChange change{0x1001, 0x2001, 0x2222, 5, 10};
    ASSERT_TRUE(WritePendingChange(change));
#ifndef _WIN32
    EXPECT_EQ(fs::status(Dir / "qorkiv").permissions() & fs::perms::all, fs::perms::owner_all);
#endif
    EXPECT_EQ(ReadPendingChange(0x1001), change);
    EXPECT_FALSE(ReadPendingChange(0x1002));
    // Nothing but the record is left in the folder: the temporary file was renamed into place.
    EXPECT_EQ(std::distance(fs::directory_iterator(Dir / "qorkiv"), fs::directory_iterator()), 1);
    ClearPendingChange(0x1001);
    EXPECT_FALSE(ReadPendingChange(0x1001));
}

TEST_F(PendingChange, AFileThatIsNotARecordCountsAsNone) {
    const std::pair<const char*, const char*> cases[] = {
        {"empty", ""},
        {"a key missing", "dongle=4097\nunit-from=8193\nunit-to=8738\nchannel-from=5\n"},
        {"a channel out of range",
         "dongle=4097\nunit-from=8193\nunit-to=8738\nchannel-from=5\nchannel-to=16\n"},
        {"another dongle's",
         "dongle=4098\nunit-from=8193\nunit-to=8738\nchannel-from=5\nchannel-to=6\n"},
        {"a key twice", "dongle=4097\ndongle=4097\nunit-to=8738\nchannel-from=5\nchannel-to=6\n"},
        {"not a number", "dongle=4097\nunit-from=x\nunit-to=8738\nchannel-from=5\nchannel-to=6\n"},
    };
    fs::create_directories(RecordOf(4097).parent_path());
    for (const auto& [what, text] : cases) {
        SCOPED_TRACE(what);
        std::ofstream(RecordOf(4097), std::ios::binary | std::ios::trunc) << text;
        EXPECT_FALSE(ReadPendingChange(4097));
    }
}

// A FIFO or a folder where the record goes is neither written over nor read.
TEST_F(PendingChange, OnlyARegularFileIsWrittenOrRead) {
#ifndef _WIN32
    fs::create_directories(RecordOf(4097).parent_path());
    ASSERT_EQ(::mkfifo(RecordOf(4097).c_str(), 0600), 0);
    EXPECT_FALSE(WritePendingChange({4097, 8193, 8738, 5, 5}));
    EXPECT_FALSE(ReadPendingChange(4097));
    ClearPendingChange(4097);
    EXPECT_TRUE(fs::is_fifo(RecordOf(4097)));
#endif

    fs::create_directories(RecordOf(4098));
    EXPECT_FALSE(WritePendingChange({4098, 8193, 8738, 5, 5}));
}

TEST_F(PendingChange, WithoutAStateFolderNothingIsWritten) {
    const qortest::EnvOverride noState("XDG_STATE_HOME", std::nullopt);
    const qortest::EnvOverride noHome("HOME", std::nullopt);
#ifdef _WIN32
    const qortest::EnvOverride noLocal("LOCALAPPDATA", std::nullopt);
#endif
    EXPECT_TRUE(StateFolder().empty());
    EXPECT_FALSE(WritePendingChange({4097, 8193, 8738, 5, 5}));
}

} // namespace
