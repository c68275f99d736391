// Serial line behind an FTDI USB-serial chip, reached through a D2XX library loaded at run time.
#pragma once

#include "D2xxApi.h"
#include "PortList.h"
#include "QorDevice.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// The FTDI devices as the D2XX library that TQorFtdi loads reports them: what the transport
// can open (the library named by QORKIV_FTD2XX, or libqorftd2xx.so). For listings.
struct TFtdiDeviceList {
    std::string LibraryName; // what was loaded: QORKIV_FTD2XX, or libqorftd2xx.so
    bool LibraryLoaded = false;
    std::string LoadError; // the loader's reason when the library could not be loaded
    bool CanList = false;  // FT_CreateDeviceInfoList resolved and returned FT_OK
    // Indices whose FT_GetDeviceInfoDetail failed are left out.
    std::vector<qorline::FtdiDevice> Devices;
};

// Which FTDI device opening may take: by serial number, by location id, or (both empty) any.
struct TFtdiChoice {
    std::string Serial;
    std::uint32_t Location = 0;

    bool Any() const { return Serial.empty() && Location == 0; }
    bool Admits(const qorline::FtdiDevice& d) const {
        return (Serial.empty() || d.Serial == Serial) && (Location == 0 || d.Location == Location);
    }
    // Whether opening by `description` may take `d`: not open already, its USB description
    // contains `description` (case-sensitive), and the choice admits it. Of a listing, the first
    // device it takes is the one opened.
    bool Takes(const qorline::FtdiDevice& d, const char* description) const {
        return !d.Opened() && HasDescription(d, description) && Admits(d);
    }
    static bool HasDescription(const qorline::FtdiDevice& d, const char* description) {
        return description != nullptr && d.Description.find(description) != std::string::npos;
    }
};

// The device of `devices` that opening by `description` under `choice` would take; none when
// no device may be taken.
const qorline::FtdiDevice* DeviceToOpen(const std::vector<qorline::FtdiDevice>& devices,
                                        const char* description, const TFtdiChoice& choice);

class TQorFtdi : public TQorDevice {
public:
    TQorFtdi(void* owner, int port, int baudIndex, std::uint32_t* statusWord, bool enabled,
             int dtrControl, int rtsControl);
    ~TQorFtdi() override;

    int GetPort() override;
    int SetPort(int port) override;
    int GetBaudIndex() override;
    int SetBaudIndex(int index) override;
    void SetDtrControl(int mode) override;
    void SetRtsControl(int mode) override;
    void SetTimeout(int ms) override;
    int GetTimeout() override;
    bool Open() override;
    void Close() override;
    bool IsOpen() override;
    bool Read(void* buffer, std::uint32_t length, int firstByteTimeout) override;
    bool Write(const void* buffer, std::uint32_t length, int mode) override;
    int GetRxCount() override;
    bool SendBreak(int ms) override;
    void SetBreakTime(int ms) override;
    int GetBreakTime() override;
    bool SetDtr(bool on) override;
    bool SetRts(bool on) override;
    bool GetCts() override;
    void Disable() override;
    void Enable() override;
    bool IsEnabled() override;

    // The transport half of opening: the first FTDI device not already open whose USB
    // description contains `text` (case-sensitive), opened by its location id.
    bool OpenByDescription(const char* text);
    // Limits every later open to the devices `choice` admits.
    void Choose(TFtdiChoice choice) { Choice = std::move(choice); }
    // The location id of the device last opened, kept after Close; 0 before any open. Lets a
    // caller find the device's own serial port once the line is closed.
    std::uint32_t LastLocation() const { return OpenedLocation; }

    // Loads the D2XX library exactly as the constructor does (same name, same search), lists
    // what it reports, and unloads it again. Opens no line.
    static TFtdiDeviceList ListDevices();

    // Reads and drops whatever arrives until no byte has come for `quietMs`, then discards the
    // input queue: a reply that came too late must not wait there for the next request. Waits in
    // the line's own read (never in a sleep loop); gives up after about `limitMs` of steady input
    // and at once on a line failure. True when the line went quiet. The status word is left
    // alone: it tells about the exchange that failed.
    bool DiscardUntilQuiet(int quietMs, int limitMs);

protected:
    FT_HANDLE Handle = nullptr;
    FTTIMEOUTS SavedTimeouts{};
    bool PurgeBeforeWrite = true;
    void* DriverLibrary = nullptr;
    TFtdiChoice Choice;
    std::uint32_t OpenedLocation = 0;

    PFN_FT_CreateDeviceInfoList FT_CreateDeviceInfoList = nullptr;
    PFN_FT_GetDeviceInfoDetail FT_GetDeviceInfoDetail = nullptr;
    PFN_FT_W32_CreateFile FT_W32_CreateFile = nullptr;
    PFN_FT_W32_CloseHandle FT_W32_CloseHandle = nullptr;
    PFN_FT_W32_GetCommState FT_W32_GetCommState = nullptr;
    PFN_FT_W32_SetCommState FT_W32_SetCommState = nullptr;
    PFN_FT_W32_GetCommTimeouts FT_W32_GetCommTimeouts = nullptr;
    PFN_FT_W32_SetCommTimeouts FT_W32_SetCommTimeouts = nullptr;
    PFN_FT_W32_SetupComm FT_W32_SetupComm = nullptr;
    PFN_FT_W32_PurgeComm FT_W32_PurgeComm = nullptr;
    PFN_FT_W32_ReadFile FT_W32_ReadFile = nullptr;
    PFN_FT_W32_WriteFile FT_W32_WriteFile = nullptr;
    PFN_FT_W32_SetCommBreak FT_W32_SetCommBreak = nullptr;
    PFN_FT_W32_ClearCommBreak FT_W32_ClearCommBreak = nullptr;
    PFN_FT_W32_EscapeCommFunction FT_W32_EscapeCommFunction = nullptr;
    PFN_FT_W32_GetCommModemStatus FT_W32_GetCommModemStatus = nullptr;
    PFN_FT_W32_ClearCommError FT_W32_ClearCommError = nullptr;
};
