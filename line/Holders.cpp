/*
 * Finds which other processes hold given character devices by walking /proc. FindNodeHolders goes
 * through every numeric /proc entry whose fd folder it can open. It reads each descriptor's link
 * target, and only for targets under /dev/ does it stat through the descriptor. It collects the
 * wanted device numbers that process has open, then adds one NodeHolder per device with the
 * command name and sorts the result by pid. CharDeviceOf supplies the numbers to look for, with 0
 * meaning none, and HolderOf picks a holder from the sorted list.
 */
#include "Holders.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qorline {

namespace {

// Empty names are refused, so only names made wholly of digits, like the pid folders and
// descriptor numbers, pass.
bool AllDigits(const char* s) {
    if (*s == '\0') return false;
    for (; *s != '\0'; ++s)
        if (*s < '0' || *s > '9') return false;
    return true;
}

std::string CommandName(int pid) {
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/comm", pid);
    std::string text;
    // At most 64 bytes are read, and a missing or unreadable file leaves text empty, which becomes
    // "?".
    if (FILE* f = std::fopen(path, "re")) {
        char buf[64];
        const std::size_t n = std::fread(buf, 1, sizeof buf, f);
        text.assign(buf, n);
        std::fclose(f);
    }
    return CommandNameFromComm(text);
}

} // namespace

dev_t CharDeviceOf(const std::string& path) {
    struct stat st {};
    // Returns 0 for an empty path, a failed stat, or anything that is not a character device.
    // Callers treat 0 as no device.
    if (path.empty() || ::stat(path.c_str(), &st) != 0 || !S_ISCHR(st.st_mode)) return 0;
    return st.st_rdev;
}

std::string CommandNameFromComm(const std::string& text) {
    // Keeps the text before the first line end: "bash\n" gives "bash", and "\n" or "" gives "?".
    std::string name = text.substr(0, text.find('\n'));
    return name.empty() ? "?" : name;
}

std::vector<NodeHolder> FindNodeHolders(const std::vector<dev_t>& devices) {
    std::vector<NodeHolder> found;
    // If every number is 0 there is nothing to match, so /proc is not walked at all.
    const bool any = std::any_of(devices.begin(), devices.end(), [](dev_t d) { return d != 0; });
    if (!any) return found;
    DIR* proc = ::opendir("/proc");
    if (proc == nullptr) return found;
    const int self = static_cast<int>(::getpid());
    while (const dirent* pe = ::readdir(proc)) {
        if (!AllDigits(pe->d_name)) continue;
        const int pid = std::atoi(pe->d_name);
        if (pid == self) continue;
        const std::string fdDir = std::string("/proc/") + pe->d_name + "/fd";
        DIR* fds = ::opendir(fdDir.c_str()); // another user's process: not readable, not seen
        if (fds == nullptr) continue;
        std::vector<dev_t> held;
        while (const dirent* fe = ::readdir(fds)) {
            if (!AllDigits(fe->d_name)) continue;
            // Only device nodes are looked at: stat of another file could wait on a network
            // mount that hangs.
            char target[16] = {};
            // readlinkat does not add a terminating zero, so the buffer starts zeroed and one byte
            // is held back. Longer targets are cut to 15 bytes, which is enough to test the
            // "/dev/" prefix. Results under 5, including the -1 of an error, are skipped.
            if (::readlinkat(::dirfd(fds), fe->d_name, target, sizeof target - 1) < 5 ||
                std::strncmp(target, "/dev/", 5) != 0)
                continue;
            struct stat st {};
            // stat follows the descriptor to the node it has open.
            if (::fstatat(::dirfd(fds), fe->d_name, &st, 0) != 0 || !S_ISCHR(st.st_mode)) continue;
            if (std::find(devices.begin(), devices.end(), st.st_rdev) == devices.end()) continue;
            // A device open on several descriptors of one process is recorded once for that
            // process.
            if (std::find(held.begin(), held.end(), st.st_rdev) == held.end())
                held.push_back(st.st_rdev);
        }
        ::closedir(fds);
        if (held.empty()) continue;
        const std::string name = CommandName(pid);
        for (const dev_t d : held)
            found.push_back(NodeHolder{d, pid, name});
    }
    ::closedir(proc);
    std::sort(found.begin(), found.end(),
              [](const NodeHolder& a, const NodeHolder& b) { return a.Pid < b.Pid; });
    return found;
}

const NodeHolder* HolderOf(const std::vector<NodeHolder>& holders, dev_t device, int server) {
    // Device 0 is the "none" of CharDeviceOf and never matches a holder.
    if (device == 0) return nullptr;
    const auto it =
        std::find_if(holders.begin(), holders.end(), [device, server](const NodeHolder& h) {
            return h.Device == device && h.Pid != server;
        });
    return it == holders.end() ? nullptr : &*it;
}

} // namespace qorline
