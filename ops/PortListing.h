// What is plugged in, as both front ends list it: the FTDI devices the driver library reports,
// each with what the line layer sees of it (its terminal and serial port, who holds it), and the
// serial ports.
#pragma once

#include "QorFtdi.h"

#include <string>
#include <vector>

struct TListedFtdi {
    qorline::FtdiDevice Device; // as the driver library reports it: that is what opens
    std::string Path;           // its terminal; empty when the line layer does not see it
    int ComNumber = 0;          // the serial port on that terminal; 0 when none is
    int HolderPid = 0;          // another process that holds it, where that can be seen
    std::string HolderName;
    bool Dongle = false;  // described as a dongle
    bool Default = false; // the dongle an open without a choice takes
};

struct TPortListing {
    std::string LibraryName; // the D2XX library asked
    bool LibraryLoaded = false;
    std::string LoadError;
    std::vector<TListedFtdi> Ftdi;
    std::vector<qorline::SerialPort> Ports;
};

TPortListing ListPorts();
