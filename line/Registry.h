// The device registry: virtual devices (pseudo-terminals played by the simulator or a test)
// announced by `*.port` files in one directory. The port listings (PortList.h) read it for
// libqorftd2xx.so's FTDI devices and TQorCom's port numbering. Nothing here throws or prints;
// what cannot be used is skipped.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qorline {

struct RegistryEntry {
    std::string FileName; // e.g. "dongle.port"
    std::string Path;     // the terminal to open
    bool HasDescription = false;
    std::string Description; // USB description (present: the entry is also an FTDI device)
    std::string Serial;      // FTDI serial number, may be empty
    std::uint32_t Location = 0;
    int Pid = 0; // the process that serves the terminal and holds a lock on the file; 0: none
};

// Files larger than this are skipped unread.
inline constexpr std::size_t RegistryFileLimit = 4096;

// QORKIV_DEVICE_DIR, else on Linux $XDG_RUNTIME_DIR/qorkiv/devices, else
// /tmp/qorkiv-<uid>/devices; on Windows %LOCALAPPDATA%\qorkiv\devices, else the same under the
// user's temporary folder.
std::string RegistryDirectory();
// The directory exists, belongs to the user and is not writable by others (on Windows: exists;
// the user's own folders are private to the user by their inherited permissions).
bool RegistryDirectoryUsable(const std::string& dir);
// A name ending in ".port" with something before it.
bool IsRegistryFileName(std::string_view name);
// Parses one file's text. False for a malformed file: a NUL or other control byte, a line
// that is not `key=value` (blank lines and `#` comments aside), a bad location, no `path`.
bool ParseRegistryFile(const std::string& fileName, const std::string& text, RegistryEntry* out);
// The default location id of an entry that gives none: derived from its file name, with the
// top bit set so that it never meets the location of a real chip.
std::uint32_t LocationFromFileName(const std::string& fileName);
#ifndef _WIN32
// Whether the process that wrote `file` still serves it: `pid` is alive and a lock is held on
// the file. A killed server leaves its file behind, and the terminal number it names may
// since belong to another program.
bool RegistryEntryServed(const std::string& file, int pid);
#endif
// Every usable entry, by file name: parsed, served, with a path that exists and is a terminal.
// On Windows an entry counts as served while its port exists: it opens, or another handle
// holds it.
std::vector<RegistryEntry> ReadRegistry();

} // namespace qorline
