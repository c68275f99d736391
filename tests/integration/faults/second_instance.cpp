// A second instance of the tool's device layer, run as its own process by the exclusive-access
// tests: it tries to open the dongle or a numbered serial port and says what happened.
//
//   qorkiv-second-instance dongle   -> "open=0|1 status=0x.... listed=0|1 held=0|1"
//   qorkiv-second-instance com N    -> "open=0|1 status=0x...."
//
// listed/held: whether the driver library lists a "Wireless Port" device, and whether it
// reports it as already open (flags bit 0). Exit status 0 when the line opened, 1 when it did
// not, 2 on a usage error.
#include "QorCom.h"
#include "QorKiv.h"

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
    const std::string what = argc > 1 ? argv[1] : "";
    std::uint32_t status = 0;
    bool opened = false;
    if (what == "dongle" && argc == 2) {
        bool listed = false, held = false;
        for (const auto& d : TQorFtdi::ListDevices().Devices) {
            if (d.Description.find("Wireless Port") == std::string::npos) continue;
            listed = true;
            held = held || d.Opened();
        }
        TQorKiv kiv(&status);
        opened = kiv.Open();
        std::printf("open=%d status=0x%04x listed=%d held=%d\n", opened ? 1 : 0,
                    static_cast<unsigned>(status), listed ? 1 : 0, held ? 1 : 0);
    } else if (what == "com" && argc == 3) {
        TQorCom com(nullptr, std::atoi(argv[2]), 5, &status, true, 0, 0);
        opened = com.Open();
        std::printf("open=%d status=0x%04x\n", opened ? 1 : 0, static_cast<unsigned>(status));
    } else {
        std::fprintf(stderr, "usage: %s dongle | com N\n", argv[0]);
        return 2;
    }
    return opened ? 0 : 1;
}
