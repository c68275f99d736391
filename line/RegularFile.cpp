/*
 * Reads one whole file into memory only when it is a regular file within a size limit:
 * ReadRegularFile opens it through a small set of per-platform calls, checks type and size on the
 * open handle, then ReadAll gathers the bytes in chunks. TFile closes the handle on every return
 * path.
 */
#include "RegularFile.h"

#include <new>

#ifdef _WIN32
#include <windows.h>
#else
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace qorline {

namespace {

#ifdef _WIN32
using TNative = HANDLE;

// A folder does not open as a file here; it is still something that is not a file.
bool IsFolder(const std::filesystem::path& path) {
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}
const TNative NoFile = INVALID_HANDLE_VALUE;

TNative OpenFile(const std::filesystem::path& path) {
    return ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

void CloseFile(TNative f) {
    ::CloseHandle(f);
}

// -1: not a regular file; -2: cannot tell.
long long RegularSize(TNative f) {
    // A pipe or a device is not of disk type; the size joins the two 32-bit halves.
    if (::GetFileType(f) != FILE_TYPE_DISK) return -1;
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(f, &info)) return -2;
    if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return -1;
    return static_cast<long long>((static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) |
                                  info.nFileSizeLow);
}

// Bytes read, 0 at the end, -1 on a failure.
long long ReadSome(TNative f, std::uint8_t* buffer, std::size_t size) {
    DWORD got = 0;
    if (!::ReadFile(f, buffer, static_cast<DWORD>(size), &got, nullptr)) return -1;
    return got;
}
#else
using TNative = int;

bool IsFolder(const std::filesystem::path&) {
    return false; // a folder opens, and fstat tells what it is
}
const TNative NoFile = -1;

TNative OpenFile(const std::filesystem::path& path) {
    // O_NONBLOCK: opening a FIFO must not wait for a writer.
    return ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
}

void CloseFile(TNative f) {
    ::close(f);
}

long long RegularSize(TNative f) {
    struct stat info {};
    if (::fstat(f, &info) != 0) return -2;
    if (!S_ISREG(info.st_mode)) return -1;
    return info.st_size;
}

long long ReadSome(TNative f, std::uint8_t* buffer, std::size_t size) {
    // A read cut short by a signal is retried, so -1 means a real failure.
    for (;;) {
        const ssize_t n = ::read(f, buffer, size);
        if (n < 0 && errno == EINTR) continue;
        return n;
    }
}
#endif

class TFile {
public:
    explicit TFile(TNative f) : F(f) {}
    ~TFile() {
        if (F != NoFile) CloseFile(F);
    }
    TFile(const TFile&) = delete;
    TFile& operator=(const TFile&) = delete;
    TNative Get() const { return F; }

private:
    TNative F;
};

// Reads 64 KiB chunks until a read returns 0 rather than stopping at `expected`, and checks the
// running total before each append, so a file that grew since its size was taken gives TooLarge:
// with a limit of 4096 and a file of 4000 bytes grown to 5000, a first read of 5000 bytes already
// fails.
TFileRead ReadAll(TNative f, std::size_t expected, std::size_t limit,
                  std::vector<std::uint8_t>& data) {
    data.reserve(expected);
    std::vector<std::uint8_t> chunk(65536);
    for (;;) {
        const long long n = ReadSome(f, chunk.data(), chunk.size());
        if (n < 0) return TFileRead::ReadError;
        if (n == 0) return TFileRead::Ok;
        if (data.size() + static_cast<std::size_t>(n) > limit) return TFileRead::TooLarge;
        data.insert(data.end(), chunk.begin(), chunk.begin() + n);
    }
}

} // namespace

TFileRead ReadRegularFile(const std::filesystem::path& path, std::size_t limit,
                          std::vector<std::uint8_t>& data) {
    // Cleared first so that no earlier content survives into any result; shrink_to_fit also gives
    // back its memory.
    data.clear();
    data.shrink_to_fit();
    TFile file(OpenFile(path));
    // Opening fails on a folder only on Windows, so the attribute check tells a folder (NotAFile)
    // from a path that cannot be opened; on POSIX, fstat sorts folders out below.
    if (file.Get() == NoFile) return IsFolder(path) ? TFileRead::NotAFile : TFileRead::CannotOpen;
    const long long size = RegularSize(file.Get());
    if (size == -2) return TFileRead::ReadError;
    if (size < 0) return TFileRead::NotAFile;
    if (static_cast<unsigned long long>(size) > limit) return TFileRead::TooLarge;
    TFileRead result = TFileRead::ReadError;
    // Allocating the chunk, reserving `size` or appending may throw bad_alloc; that becomes a
    // ReadError instead of escaping.
    try {
        result = ReadAll(file.Get(), static_cast<std::size_t>(size), limit, data);
    } catch (const std::bad_alloc&) {
        result = TFileRead::ReadError;
    }
    if (result != TFileRead::Ok) {
        data.clear();
        data.shrink_to_fit();
    }
    return result;
}

} // namespace qorline
