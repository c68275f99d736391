// The dongle side of a device scan, shared by the window and the command line: they wrap it
// in their own progress display.
#pragma once

#include "Outcome.h"
#include "QorKiv.h"

struct TNetworkScanResult : TOutcome {
    std::int32_t Added = 0;     // records added to the device list
    std::int32_t Listed = 0;    // records listed after the scan (named ones)
    bool HadPrevious = false;   // a remote device was connected when the scan started
    bool PreviousFound = false; // ...and it was heard again
    bool PreviousReconnected = false;
    bool Complete = false; // the dongle still answered at the end (else: ScanIncomplete)
};

// Probes channels first..last (or the present channel when the range is empty or first is
// negative) with a 100 ms line time-out and 5 probes per channel, then reconnects, without
// rebinding, the remote device that was connected before, if it was heard again. The callbacks
// are installed for the scan only; the line time-out is restored at the end. The message tells
// how many devices are listed, or that the dongle stopped answering (the list is then partial
// and nothing is reconnected). The dongle's channel is where the last probe left it.
TNetworkScanResult RunNetworkScan(TQorKiv& dongle, std::int32_t first, std::int32_t last,
                                  TQorKiv::TProbeProgress onProbe,
                                  TQorKiv::TChannelProgress onChannel);
