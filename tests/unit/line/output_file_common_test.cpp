// The checked output file as both systems have it: what is refused before anything opens it,
// appending whole records, and a replacement that leaves no other file.
#include "OutputFile.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;
using namespace qorline;

namespace {

// Each test gets its own folder under the system temporary directory, named after the test, and
// the folder is removed when the test ends.
class OutputFileBoth : public ::testing::Test {
protected:
    void SetUp() override {
        Folder = fs::temp_directory_path() /
                 ("qorkiv-output-" +
                  std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        // Any folder left by an earlier run is cleared, so each test starts empty.
        fs::remove_all(Folder);
        fs::create_directories(Folder);
    }
    void TearDown() override { fs::remove_all(Folder); }

    std::string Name(const char* file) const { return (Folder / file).string(); }
    static std::string Content(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }
    fs::path Folder;
};

} // namespace

TEST_F(OutputFileBoth, WhatIsNoRegularFileIsRefusedBeforeItIsOpened) {
#ifdef _WIN32
    const std::string device = "NUL";
    const std::string other = "C:\\COM1.txt"; // a device whatever its folder and extension
#else
    const std::string device = "/dev/null";
    const std::string other = "/dev/zero";
#endif
    const struct {
        std::string Path;
        TOutputRefusal Refusal;
    } cases[] = {
        {"", TOutputRefusal::NoName},
        {Folder.string(), TOutputRefusal::Directory},
        {device, TOutputRefusal::DeviceNode},
        {other, TOutputRefusal::DeviceNode},
        {Name("missing/report.html"), TOutputRefusal::NoFolder},
    };
    // Each path must get the same refusal from all three entry points, in both modes, and the
    // append file must stay closed.
    for (const auto& c : cases)
        for (const TOutputMode mode : {TOutputMode::Append, TOutputMode::Replace}) {
            SCOPED_TRACE(c.Path);
            EXPECT_EQ(CheckOutputPath(c.Path, mode).Refusal, c.Refusal);
            EXPECT_EQ(WriteWholeFile(c.Path, "x").Refusal, c.Refusal);
            TAppendFile log;
            EXPECT_EQ(log.Open(c.Path).Refusal, c.Refusal);
            EXPECT_FALSE(log.IsOpen());
        }
    EXPECT_TRUE(CheckOutputPath(Name("new.html"), TOutputMode::Replace));
    // Checking a new name for replacement succeeds without creating the file.
    EXPECT_FALSE(fs::exists(Name("new.html")));
}

TEST_F(OutputFileBoth, RecordsAreAppendedAndAReplacementLeavesOnlyTheNewFile) {
    TAppendFile log;
    ASSERT_TRUE(log.Open(Name("run.jsonl")));
    EXPECT_TRUE(log.Append("{\"a\":1}\n"));
    EXPECT_TRUE(log.Append("{\"b\":2}\n"));
    EXPECT_TRUE(log.Close());
    // Reopening appends after the existing records and does not truncate the file.
    ASSERT_TRUE(log.Open(Name("run.jsonl")));
    EXPECT_TRUE(log.Append("{\"c\":3}\n"));
    EXPECT_TRUE(log.Close());
    EXPECT_EQ(Content(Name("run.jsonl")), "{\"a\":1}\n{\"b\":2}\n{\"c\":3}\n");

    ASSERT_TRUE(WriteWholeFile(Name("page.html"), "first, and longer"));
    // A shorter second write replaces the first text completely, leaving no tail of the longer
    // one.
    ASSERT_TRUE(WriteWholeFile(Name("page.html"), "second"));
    EXPECT_EQ(Content(Name("page.html")), "second");
    std::size_t files = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(Folder))
        ++files;
    // Only the log and the page remain in the folder, so the replacement left no temporary file
    // behind.
    EXPECT_EQ(files, 2u); // the log and the page: no temporary file left
}
