// The dongle as every command finds it: created and opened as the window does at start-up, with
// the window's panel refreshes, and the two devices in text and JSON. From its creation to its
// end, the signals that would end the program are held back (TInterrupt): nothing stops in the
// middle of an exchange with the devices.
#pragma once

#include "DongleDiagnosis.h"
#include "Output.h"
#include "PanelOps.h"
#include "Progress.h"
#include "QorKiv.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace cli {

// --dongle: a serial number, COMn (the serial port the dongle is reached through) or the path of
// its terminal (/dev/ttyUSB0, a link to it in /dev/serial/by-id/). False for an empty word.
// Every session opened afterwards takes only that dongle.
bool ChooseDongle(const std::string& word);
// The word given, empty when none.
std::string ChosenDongleWord();
// The FTDI device the choice names among `devices` (resolving COMn through the serial ports),
// as opening will see it; a choice that names no device admits none.
TFtdiChoice DongleChoice();

// The command line's words for why no dongle opens.
struct TProblemText {
    TText Entry;
    std::string Text;
};
TProblemText ProblemText(const TOutput& out, const TDongleDiagnosis& why);

class TDongleSession {
public:
    explicit TDongleSession(TOutput& out);
    ~TDongleSession();
    TDongleSession(const TDongleSession&) = delete;
    TDongleSession& operator=(const TDongleSession&) = delete;

    // Finds and opens the dongle. False when none answers; the reason is on stderr.
    bool Open();
    // The same without a message: for runs that go on without a dongle.
    bool TryOpen();

    TQorKiv& Dongle() { return *Kiv; }
    std::uint32_t Status() const { return DongleStatus; }
    std::uint32_t* StatusWord() { return &DongleStatus; }

    // The window's panel refreshes: the local one reports LocalReadFailed when an open dongle
    // cannot be read; the remote one is silent. Each remembers whether its panel holds a device.
    void RefreshLocal();
    void RefreshRemote();
    TPanelRefresh Refresh();
    bool LocalShown() const { return LocalOk; }
    // The remote panel holds the connected remote device.
    bool RemoteShown() const;

    // The panels as they were last refreshed: text lines on stdout and JSON (null when the
    // panel holds no device).
    void PrintLocal();
    void PrintRemote();
    TJson LocalJson() const;
    TJson RemoteJson() const;

private:
    TInterrupt Interrupt; // first: before the dongle is opened, after it is closed
    // Why no dongle could be opened: no dongle, in use (by whom), waiting in its boot loader,
    // or silent. Reported as a failure of the command line's own.
    void ReportWhyNotOpen();

    TOutput& Out;
    std::uint32_t DongleStatus = 0;
    std::unique_ptr<TQorKiv> Kiv;
    bool LocalOk = false;
    bool RemoteOk = false;
};

// The words of --dongle that pick a dongle the driver library lists: its serial number, COMn and
// its terminal, as far as they are known.
std::vector<std::string> DongleWords(const qorline::FtdiDevice& device);
// The serial port (TQorCom's number, 0 for COM1) whose terminal is `path` or a link to it.
std::optional<int> SerialPortOfPath(const std::string& path);

// Parts shared by the device views.
// "4660 (0x1234)": the decimal form and the hexadecimal one of the devices' labels.
std::string AddressText(std::uint32_t address);
std::string YesNo(const TOutput& out, bool yes);
TJson VersionJson(std::uint8_t h, std::uint8_t f, std::int32_t m, std::uint8_t p,
                  const std::string& text);
TJson PowerJson(std::uint8_t index);
std::string NameOf(const char (&name)[10]);

} // namespace cli
