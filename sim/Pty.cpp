/*
 * Opens a pseudo-terminal pair set to raw 9600 bit/s, reads back the line rate its peer has set,
 * writes files through a temporary name and a rename, and prepares a registry directory owned by
 * this user. Pty::Open builds the pair one call at a time, and any failed call makes it return
 * null with the call's name and the errno text in error. WriteFileAtomically can pass its open,
 * exclusively locked descriptor back through lock, so the lock stays held after the call returns.
 */
#include "Engine.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace qorsim {

// Closes the descriptor held so far, if any, before taking the new one, so resetting to -1 just
// releases it.
void UniqueFd::reset(int fd) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
}

std::unique_ptr<Pty> Pty::Open(std::string* error) {
    // errno is read when fail runs, so each use must come straight after the call that failed,
    // before anything else can change errno.
    auto fail = [error](const char* what) -> std::unique_ptr<Pty> {
        if (error) *error = std::string(what) + ": " + std::strerror(errno);
        return nullptr;
    };
    auto pty = std::make_unique<Pty>();
    // O_NOCTTY keeps the master from becoming this process's controlling terminal, and O_NONBLOCK
    // makes reads on it return at once when no bytes wait.
    pty->master_.reset(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK));
    if (!pty->master_) return fail("posix_openpt");
    // Both calls must succeed before the slave can be opened; a failure in either one is reported
    // as "unlockpt".
    if (::grantpt(pty->master()) != 0 || ::unlockpt(pty->master()) != 0) return fail("unlockpt");
    char name[128];
    // ptsname_r writes the slave's path into the local buffer; the path is kept so the device can
    // later be opened by name.
    if (::ptsname_r(pty->master(), name, sizeof name) != 0) return fail("ptsname");
    pty->path_ = name;
    // The slave is opened here so its terminal attributes can be set before anyone else opens it.
    pty->slave_.reset(::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK));
    if (!pty->slave_) return fail("open slave");
    termios t{};
    if (::tcgetattr(pty->slave_.get(), &t) != 0) return fail("tcgetattr");
    ::cfmakeraw(&t);
    // cfmakeraw turns off echo, line editing and character translation, so bytes pass through
    // unchanged; CLOCAL ignores modem control lines and CREAD enables receiving.
    t.c_cflag |= CLOCAL | CREAD;
    ::cfsetispeed(&t, B9600);
    ::cfsetospeed(&t, B9600);
    // TCSANOW applies the settings at once, without waiting for pending output.
    if (::tcsetattr(pty->slave_.get(), TCSANOW, &t) != 0) return fail("tcsetattr");
    return pty;
}

// Reads the output speed seen on the master, so a peer that sets B19200 on the slave gives 19200;
// a failed tcgetattr or a speed outside this list gives 0.
int Pty::lineRate() const {
    termios t{};
    if (::tcgetattr(master(), &t) != 0) return 0;
    switch (::cfgetospeed(&t)) {
    case B110:
        return 110;
    case B300:
        return 300;
    case B1200:
        return 1200;
    case B2400:
        return 2400;
    case B4800:
        return 4800;
    case B9600:
        return 9600;
    case B19200:
        return 19200;
    case B38400:
        return 38400;
    case B57600:
        return 57600;
    case B115200:
        return 115200;
    case B230400:
        return 230400;
    default:
        return 0;
    }
}

// Readers of path see either the old file or the complete new one, never a partial write, because
// the data goes to path + ".tmp" first and is renamed over path only once written in full. The
// mode only applies when the temporary file is created.
bool WriteFileAtomically(const std::string& path, const std::string& content, std::string* error,
                         unsigned mode, UniqueFd* lock) {
    const std::string temp = path + ".tmp";
    UniqueFd fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, mode));
    // O_NOFOLLOW refuses a symbolic link at the temporary name, and LOCK_NB makes flock fail at
    // once rather than wait when another descriptor holds the lock.
    if (!fd || (lock && ::flock(fd.get(), LOCK_EX | LOCK_NB) != 0)) {
        if (error) *error = temp + ": " + std::strerror(errno);
        ::unlink(temp.c_str());
        return false;
    }
    std::size_t done = 0;
    // write may accept fewer bytes than asked, so the loop advances by n until all content is
    // written; EINTR is retried and any other error or a zero write gives up.
    while (done < content.size()) {
        const ssize_t n = ::write(fd.get(), content.data() + done, content.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (error) *error = temp + ": " + std::strerror(errno);
            ::unlink(temp.c_str());
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    // The temporary file sits in the same directory as path, so the rename stays on one file
    // system and replaces path in a single step.
    if (::rename(temp.c_str(), path.c_str()) != 0) {
        if (error) *error = path + ": " + std::strerror(errno);
        ::unlink(temp.c_str());
        return false;
    }
    // Handing over the descriptor keeps the lock, which now belongs to the file at path; otherwise
    // fd closes at scope end and the lock is released.
    if (lock) *lock = std::move(fd);
    return true;
}

// Starting at 1 skips the leading '/' of an absolute path; for "/run/a/reg" the loop makes "/run",
// "/run/a" and "/run/a/reg", and EEXIST on any level is ignored.
bool EnsurePrivateDirectory(const std::string& dir, std::string* error) {
    if (dir.empty()) {
        if (error) *error = "no registry directory";
        return false;
    }
    // Every missing level is made private; levels that exist are left as they are.
    for (std::size_t pos = 1; pos <= dir.size(); ++pos) {
        if (pos != dir.size() && dir[pos] != '/') continue;
        const std::string part = dir.substr(0, pos);
        if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) {
            if (error) *error = part + ": " + std::strerror(errno);
            return false;
        }
    }
    struct stat st {};
    // mkdir also reports EEXIST for an existing plain file, so only this stat shows whether the
    // final path really is a directory.
    if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        if (error) *error = dir + ": not a directory";
        return false;
    }
    // The driver library ignores a registry that others may write to; say so now rather
    // than leave a user wondering why no device appears.
    if (st.st_uid != ::geteuid() || (st.st_mode & S_IWOTH)) {
        // Only write access for others is refused; a directory that its group can write to passes.
        if (error) *error = dir + ": must belong to this user and not be writable by others";
        return false;
    }
    return true;
}

} // namespace qorsim
