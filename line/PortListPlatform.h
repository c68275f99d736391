// What the port listings ask of the platform (PortListPosix.cpp, PortListWin32.cpp).
#pragma once

#include "PortList.h"

#include <string>
#include <vector>

namespace qorline::platform {

struct HoldQuery {
    std::string Path;
    int Server = 0;       // the process that plays a registry device (holds it by design)
    bool Virtual = false; // a registry device: may be opened to see whether it is held
};

struct LineHold {
    bool Held = false;
    int Pid = 0; // another process that has the line open without our lock
    std::string Name;
};

// One answer per line, in order.
std::vector<LineHold> FindHolds(const std::vector<HoldQuery>& lines);
// Gives every port its Port and ComNumber, and puts the list in port order.
void NumberPorts(std::vector<SerialPort>* ports);
std::string SerialPortPath(int port);

} // namespace qorline::platform
