// The tool's output files: what may be written (a table of the kinds of file a name can stand
// for), appending whole records, and replacing a file without ever leaving a partial one.
#include "OutputFile.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

namespace {

using namespace qorline;
namespace fs = std::filesystem;
using R = TOutputRefusal;

std::string Read(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), {}};
}

class OutputFile : public testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/qorkiv-output-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        Dir = pattern;
        std::ofstream(Path("regular")) << "earlier\n";
        ASSERT_EQ(::mkfifo(Path("fifo").c_str(), 0600), 0);
        fs::create_directory(Path("folder"));
        // A device node like /dev/null, made here: only root may.
        HaveDevice = ::mknod(Path("device").c_str(), S_IFCHR | 0666, ::makedev(1, 3)) == 0;
        Socket = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        Path("socket").copy(address.sun_path, sizeof address.sun_path - 1);
        ASSERT_EQ(::bind(Socket, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        for (const char* target : {"regular", "fifo", "device", "socket", "missing"})
            fs::create_symlink(Path(target), Path(std::string("link-") + target));
    }
    void TearDown() override {
        ::close(Socket);
        fs::remove_all(Dir);
    }
    std::string Path(const std::string& name) const { return Dir + "/" + name; }
    // What the name is now, without following a link.
    fs::file_type Kind(const std::string& name) const {
        return fs::symlink_status(Path(name)).type();
    }

    std::string Dir;
    bool HaveDevice = false;
    int Socket = -1;
};

struct TKindCase {
    const char* Name;
    TOutputRefusal Refusal;
    bool ThroughLink;
};

TEST_F(OutputFile, OnlyRegularFilesAndNewNamesAreWritten) {
    const TKindCase cases[] = {
        {"regular", R::None, false},
        {"new", R::None, false},
        {"link-regular", R::None, false},
        {"fifo", R::Fifo, false},
        {"link-fifo", R::Fifo, true},
        {"device", R::DeviceNode, false},
        {"link-device", R::DeviceNode, true},
        {"socket", R::Socket, false},
        {"link-socket", R::Socket, true},
        {"folder", R::Directory, false},
        {"link-missing", R::DanglingLink, true},
        {"missing/new", R::NoFolder, false},
        {"regular/new", R::NoFolder, false},
        {"", R::NoName, false},
    };
    for (const TKindCase& c : cases) {
        SCOPED_TRACE(c.Name);
        if (std::string(c.Name).find("device") != std::string::npos && !HaveDevice) continue;
        const std::string path = *c.Name != 0 ? Path(c.Name) : std::string();
        const fs::file_type before = Kind(c.Name);
        for (const TOutputMode mode : {TOutputMode::Append, TOutputMode::Replace}) {
            const TOutputCheck check = CheckOutputPath(path, mode);
            EXPECT_EQ(check.Refusal, c.Refusal);
            EXPECT_EQ(check.ThroughLink, c.ThroughLink);
            EXPECT_EQ(OutputRefusalText(check).empty(), c.Refusal == R::None);
        }
        if (c.Refusal == R::None) continue;
        // Refused before anything opens it (a FIFO without a reader would hold the open up),
        // and left as it was.
        TAppendFile log;
        EXPECT_EQ(log.Open(path).Refusal, c.Refusal);
        EXPECT_FALSE(log.IsOpen());
        EXPECT_FALSE(log.Append("x\n"));
        EXPECT_EQ(WriteWholeFile(path, "page").Refusal, c.Refusal);
        EXPECT_EQ(Kind(c.Name), before);
    }
    EXPECT_NE(OutputRefusalText(CheckOutputPath(Path("link-fifo"), TOutputMode::Append))
                  .find("symbolic link to a FIFO"),
              std::string::npos);
    if (!HaveDevice) GTEST_SKIP() << "not root: no device node could be made";
}

TEST_F(OutputFile, AppendAddsToAnEarlierFileAndFollowsALinkToARegularOne) {
    TAppendFile log;
    ASSERT_TRUE(log.Open(Path("link-regular")));
    EXPECT_TRUE(log.Append("one\n"));
    EXPECT_TRUE(log.Append("two\n"));
    EXPECT_TRUE(log.Close());
    EXPECT_EQ(Read(Path("regular")), "earlier\none\ntwo\n");
    EXPECT_EQ(Kind("link-regular"), fs::file_type::symlink);

    ::chmod(Path("regular").c_str(), 0444);
    if (::geteuid() != 0) {
        const TOutputCheck readOnly = log.Open(Path("regular"));
        EXPECT_EQ(readOnly.Refusal, R::System);
        EXPECT_EQ(readOnly.Errno, EACCES);
    }
}

// In a child whose files may not grow past `limit` bytes (RLIMIT_FSIZE, the cheap stand-in for
// a full disk), runs `work` and exits with its result; the child's exit status, -1 when it did
// not exit.
int WithFileSizeLimit(rlim_t limit, const std::function<int()>& work) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        // The limit's signal would end the child; ignored, the write fails with EFBIG instead.
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit small{limit, limit};
        ::setrlimit(RLIMIT_FSIZE, &small);
        ::_exit(work());
    }
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

TEST_F(OutputFile, ALogThatCannotGrowEndsWithAWholeRecordAndStopsWriting) {
    const std::string path = Path("full.jsonl");
    const std::string record = std::string(99, 'r') + "\n";
    // 0: the write past the limit failed with EFBIG and every later one was refused.
    const int result = WithFileSizeLimit(1050, [&] {
        TAppendFile log;
        if (!log.Open(path)) return 10;
        int written = 0;
        while (log.Append(record))
            ++written;
        if (written != 10) return 11;
        if (log.Failure().Refusal != R::System || log.Failure().Errno != EFBIG) return 12;
        if (log.Append("\n") || log.Close()) return 13;
        return 0;
    });
    EXPECT_EQ(result, 0);
    const std::string content = Read(path);
    EXPECT_EQ(content.size(), 1000u) << "the half record was cut off";
    EXPECT_EQ(content.back(), '\n');
}

TEST_F(OutputFile, ReplacingWritesTheWholeFileAndKeepsItsModeAndTheLink) {
    ::chmod(Path("regular").c_str(), 0640);
    EXPECT_TRUE(WriteWholeFile(Path("link-regular"), "<html>new</html>\n"));
    EXPECT_EQ(Read(Path("regular")), "<html>new</html>\n");
    EXPECT_EQ(Kind("link-regular"), fs::file_type::symlink);
    EXPECT_EQ(fs::status(Path("regular")).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    EXPECT_TRUE(WriteWholeFile(Path("new.html"), "page"));
    EXPECT_EQ(Read(Path("new.html")), "page");
}

TEST_F(OutputFile, AFailedReplacementLeavesTheEarlierFileAndNoOther) {
    const int result = WithFileSizeLimit(1000, [&] {
        const TOutputCheck check = WriteWholeFile(Path("regular"), std::string(5000, 'p'));
        return check.Refusal == R::System && check.Errno == EFBIG ? 0 : 1;
    });
    EXPECT_EQ(result, 0);
    EXPECT_EQ(Read(Path("regular")), "earlier\n");
    std::size_t entries = 0;
    for (const auto& entry : fs::directory_iterator(Dir))
        entries += entry.path().filename().string().rfind(".regular", 0) == 0 ? 1 : 0;
    EXPECT_EQ(entries, 0u) << "a temporary file was left behind";
}

} // namespace
