#include "Registry.h"

#include "RegistryPlatform.h"

#include <cerrno>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qorline {

namespace {

// Reads a regular file of at most RegistryFileLimit bytes; false for anything else.
bool ReadLimited(const std::string& path, std::string* out) {
    // O_NONBLOCK: a FIFO dropped into the directory must not stall the listing.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return false;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
        st.st_size > static_cast<off_t>(RegistryFileLimit)) {
        ::close(fd);
        return false;
    }
    std::string text;
    char buf[1024];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            ::close(fd);
            return false;
        }
        if (n == 0) break;
        text.append(buf, static_cast<std::size_t>(n));
        if (text.size() > RegistryFileLimit) { // grew while being read
            ::close(fd);
            return false;
        }
    }
    ::close(fd);
    *out = std::move(text);
    return true;
}

} // namespace

std::string RegistryDirectory() {
    if (const char* d = std::getenv("QORKIV_DEVICE_DIR"); d && *d) return d;
    if (const char* x = std::getenv("XDG_RUNTIME_DIR"); x && *x)
        return std::string(x) + "/qorkiv/devices";
    return "/tmp/qorkiv-" + std::to_string(::getuid()) + "/devices";
}

bool RegistryDirectoryUsable(const std::string& dir) {
    struct stat st {};
    if (dir.empty() || ::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
    if (st.st_uid != ::geteuid()) return false;
    if (st.st_mode & S_IWOTH) return false;
    return true;
}

namespace platform {

std::vector<std::string> RegistryFileNames(const std::string& dir) {
    std::vector<std::string> names;
    DIR* d = ::opendir(dir.c_str());
    if (!d) return names;
    while (dirent* de = ::readdir(d))
        if (IsRegistryFileName(de->d_name)) names.push_back(de->d_name);
    ::closedir(d);
    return names;
}

std::string RegistryFilePath(const std::string& dir, const std::string& name) {
    return dir + "/" + name;
}

bool ReadRegistryFile(const std::string& path, std::string* out) {
    return ReadLimited(path, out);
}

bool RegistryEntryServed(const std::string& file, const RegistryEntry& entry) {
    return qorline::RegistryEntryServed(file, entry.Pid);
}

} // namespace platform

bool RegistryEntryServed(const std::string& file, int pid) {
    if (pid <= 0 || (::kill(pid, 0) != 0 && errno != EPERM)) return false;
    const int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return false;
    // The server holds LOCK_EX for as long as it serves; a shared lock we can take means it has
    // gone (the lock ends with its last descriptor). A lock taken is given back at once.
    const bool free = ::flock(fd, LOCK_SH | LOCK_NB) == 0;
    ::close(fd);
    return !free;
}

} // namespace qorline
