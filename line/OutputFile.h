// The files the tool writes (logs, reports): only regular files, never truncated by surprise,
// every write checked, never left half-written. A device node, FIFO or socket (or a symbolic link
// to one) is refused before anything opens it: opening one may block, and writing to one would
// reach a device instead of a file. On Windows a device name (NUL, COM3, \\.\...) is refused
// before anything opens it, and what is opened must be a disk file. Nothing here throws or prints.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace qorline {

enum class TOutputRefusal : std::uint8_t {
    None,
    NoName,
    Directory,
    DeviceNode, // character or block device
    Fifo,
    Socket,
    OtherKind,    // exists and is no regular file, folder, device, FIFO or socket
    DanglingLink, // a symbolic link to nothing
    NoFolder,     // the folder it would be in does not exist
    System,       // the system refused; Errno says why
};

// The system's own words for Errno: errno's on Linux, GetLastError's on Windows.
std::string SystemErrorText(int error);

struct TOutputCheck {
    TOutputRefusal Refusal = TOutputRefusal::None;
    int Errno = 0;
    bool ThroughLink = false; // the name is a symbolic link to what was refused
    explicit operator bool() const { return Refusal == TOutputRefusal::None; }
    bool operator==(const TOutputCheck&) const = default;
};

// Why, in a few English words ("it is a FIFO, not a regular file"); empty for no refusal.
std::string OutputRefusalText(const TOutputCheck& check);

enum class TOutputMode : std::uint8_t {
    Append,  // the file is opened and written at its end: it must be writable itself
    Replace, // a new file takes its place: its folder must be writable
};

// Whether `path` may take the tool's output: a regular file (or a link to one), or a new name in
// an existing folder. Opens nothing, changes nothing.
TOutputCheck CheckOutputPath(const std::string& path, TOutputMode mode);

// A log written to at its end, one record at a time, each record whole or not at all: a record
// that fails half-way is cut off again, and nothing more is written after a failure.
class TAppendFile {
public:
    TAppendFile() = default;
    ~TAppendFile();
    TAppendFile(const TAppendFile&) = delete;
    TAppendFile& operator=(const TAppendFile&) = delete;

    // Opens `path` for appending, creating it when missing; refused as CheckOutputPath refuses.
    TOutputCheck Open(const std::string& path);
    bool IsOpen() const;
    // False on the first failure and on every call after it; Failure() says why.
    bool Append(std::string_view record);
    // Flushes to the disk (where a full disk may only now be seen) and closes; false as Append.
    bool Close();
    const TOutputCheck& Failure() const { return State; }

private:
#ifdef _WIN32
    void* Handle = nullptr; // a HANDLE
#else
    int Fd = -1;
#endif
    TOutputCheck State;
};

// Writes `content` as the whole of `path`: into a new file beside it, flushed to the disk and
// then renamed over it, so that a failure at any step leaves the earlier file as it was and no
// partial one. A link to a regular file has its target replaced; an existing file keeps its mode.
TOutputCheck WriteWholeFile(const std::string& path, std::string_view content);

} // namespace qorline
