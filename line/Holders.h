// Which other processes have a device node open, found as fuser(1) finds them: by walking
// /proc/<pid>/fd. A program that takes no lock (a terminal program, a modem manager) is seen
// this way only. Processes of other users cannot be read without privileges and are not
// seen. Nothing here opens a device, throws or prints.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace qorline {

struct NodeHolder {
    dev_t Device = 0; // the device number of the node held
    int Pid = 0;      // the process
    std::string Name; // its command name (/proc/<pid>/comm), "?" when unreadable
};

// The device number of a character device node; 0 when `path` is none.
dev_t CharDeviceOf(const std::string& path);
// Every process but this one that has one of `devices` open. One walk of /proc for all.
std::vector<NodeHolder> FindNodeHolders(const std::vector<dev_t>& devices);
// The first holder of `device` in `holders` other than `server` (the process that plays a
// registry device holds its terminal by design), or null.
const NodeHolder* HolderOf(const std::vector<NodeHolder>& holders, dev_t device, int server = 0);
// A /proc/<pid>/comm text without its line end; "?" when empty.
std::string CommandNameFromComm(const std::string& text);

} // namespace qorline
