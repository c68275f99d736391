#include "OutputFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace qorline {

namespace {

TOutputCheck SystemFailure(int error) {
    return {TOutputRefusal::System, error, false};
}

// What a name that exists is, as far as writing to it goes.
TOutputRefusal KindOf(mode_t mode) {
    if (S_ISREG(mode)) return TOutputRefusal::None;
    if (S_ISDIR(mode)) return TOutputRefusal::Directory;
    if (S_ISCHR(mode) || S_ISBLK(mode)) return TOutputRefusal::DeviceNode;
    if (S_ISFIFO(mode)) return TOutputRefusal::Fifo;
    if (S_ISSOCK(mode)) return TOutputRefusal::Socket;
    return TOutputRefusal::OtherKind;
}

bool IsLink(const std::string& path) {
    struct stat link {};
    return ::lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode);
}

// The folder part of a name as written: "." for a bare name.
std::string FolderOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

TOutputCheck CheckFolder(const std::string& folder) {
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0) {
        if (errno == ENOENT || errno == ENOTDIR) return {TOutputRefusal::NoFolder, 0, false};
        return SystemFailure(errno);
    }
    if (!S_ISDIR(st.st_mode)) return {TOutputRefusal::NoFolder, 0, false};
    if (::access(folder.c_str(), W_OK | X_OK) != 0) return SystemFailure(errno);
    return {};
}

// The file a name stands for: a link's target, the name itself otherwise.
std::string Resolved(const std::string& path) {
    char buffer[PATH_MAX];
    if (IsLink(path) && ::realpath(path.c_str(), buffer) != nullptr) return buffer;
    return path;
}

bool WriteAll(int fd, std::string_view data) {
    while (!data.empty()) {
        const ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// Refuses what a freshly opened descriptor turned out to be, if it is not a regular file: the name
// may have changed since it was checked.
TOutputCheck CheckOpened(int fd, bool throughLink) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return SystemFailure(errno);
    const TOutputRefusal kind = KindOf(st.st_mode);
    if (kind != TOutputRefusal::None) return {kind, 0, throughLink};
    return {};
}

} // namespace

std::string SystemErrorText(int error) {
    return std::strerror(error);
}

TOutputCheck CheckOutputPath(const std::string& path, TOutputMode mode) {
    if (path.empty()) return {TOutputRefusal::NoName, 0, false};
    const bool link = IsLink(path);
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        if (errno == ENOTDIR) return {TOutputRefusal::NoFolder, 0, false};
        if (errno != ENOENT) return SystemFailure(errno);
        if (link) return {TOutputRefusal::DanglingLink, 0, true};
        return CheckFolder(FolderOf(path));
    }
    const TOutputRefusal kind = KindOf(st.st_mode);
    if (kind != TOutputRefusal::None) return {kind, 0, link};
    if (mode == TOutputMode::Append)
        return ::access(path.c_str(), W_OK) == 0 ? TOutputCheck{} : SystemFailure(errno);
    return CheckFolder(FolderOf(Resolved(path)));
}

bool TAppendFile::IsOpen() const {
    return Fd >= 0;
}

TAppendFile::~TAppendFile() {
    if (Fd >= 0) ::close(Fd);
}

TOutputCheck TAppendFile::Open(const std::string& path) {
    if (Fd >= 0) Close();
    State = CheckOutputPath(path, TOutputMode::Append);
    if (!State) return State;
    // Not blocking: should a FIFO have taken the name meanwhile, the open does not wait for a
    // reader, and the check after it refuses it.
    const int fd = ::open(path.c_str(),
                          O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0666);
    if (fd < 0) return State = SystemFailure(errno);
    State = CheckOpened(fd, IsLink(path));
    if (State) {
        const int flags = ::fcntl(fd, F_GETFL);
        if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0)
            State = SystemFailure(errno);
    }
    if (!State) {
        ::close(fd);
        return State;
    }
    Fd = fd;
    return State;
}

bool TAppendFile::Append(std::string_view record) {
    if (Fd < 0 || !State) return false;
    const off_t before = ::lseek(Fd, 0, SEEK_END);
    if (before < 0) {
        State = SystemFailure(errno);
        return false;
    }
    if (WriteAll(Fd, record)) return true;
    State = SystemFailure(errno);
    // Whatever part of the record did go out is taken back: the file ends with a whole record.
    (void)!::ftruncate(Fd, before);
    return false;
}

bool TAppendFile::Close() {
    if (Fd < 0) return static_cast<bool>(State);
    if (State && ::fsync(Fd) != 0 && errno != EINVAL) State = SystemFailure(errno);
    if (::close(Fd) != 0 && State && errno != EINTR) State = SystemFailure(errno);
    Fd = -1;
    return static_cast<bool>(State);
}

TOutputCheck WriteWholeFile(const std::string& path, std::string_view content) {
    const TOutputCheck check = CheckOutputPath(path, TOutputMode::Replace);
    if (!check) return check;
    const std::string target = Resolved(path);
    struct stat old {};
    const bool existed = ::stat(target.c_str(), &old) == 0;

    // A new name beside the target: the rename that follows stays within one file system.
    const std::string folder = FolderOf(target);
    const std::string base = target.substr(target.find_last_of('/') + 1);
    static std::atomic<unsigned> made{0};
    std::string temporary;
    int fd = -1;
    for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
        temporary = folder + "/." + base + "." + std::to_string(::getpid()) + "." +
                    std::to_string(made++) + ".tmp";
        fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
        if (fd < 0 && errno != EEXIST) return SystemFailure(errno);
    }
    if (fd < 0) return SystemFailure(EEXIST);

    TOutputCheck result;
    if (!WriteAll(fd, content)) {
        result = SystemFailure(errno);
    } else if (existed && ::fchmod(fd, old.st_mode & 07777) != 0) {
        // The page replaces the file as it was: same permissions, and the owner when allowed.
        result = SystemFailure(errno);
    } else {
        if (existed && ::geteuid() == 0) (void)!::fchown(fd, old.st_uid, old.st_gid);
        if (::fsync(fd) != 0) result = SystemFailure(errno);
    }
    if (::close(fd) != 0 && result) result = SystemFailure(errno);
    if (result && ::rename(temporary.c_str(), target.c_str()) != 0) result = SystemFailure(errno);
    if (!result) {
        ::unlink(temporary.c_str());
        return result;
    }
    // The rename itself reaches the disk with the folder.
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return {};
}

} // namespace qorline
