// One serial line, shared by TQorCom and the D2XX-compatible library: POSIX termios + poll on
// Linux (SerialLinePosix.cpp), the Win32 communication functions on Windows
// (SerialLineWin32.cpp).
//
// Opening takes the line exclusively and is refused while another handle holds it: on Linux
// flock LOCK_EX|LOCK_NB, then TIOCEXCL; on Windows the port opens without sharing, and a named
// object per port lets our programs see each other's hold where the system does not refuse a
// second open (Wine). Reads and writes follow the Win32 COMMTIMEOUTS rules exactly (on Windows
// the driver applies them):
// a read ends when no byte follows the previous one within ReadInterval (the interval timer
// starts at the first byte of the call), or when ReadMultiplier * length + ReadConstant has
// passed since the call began; a write may take WriteMultiplier * length + WriteConstant.
// A zero value leaves that bound off (all zero: wait for every byte). The Win32 special values
// with ReadInterval = 0xFFFFFFFF are honoured too. Waiting is done in poll, never in sleep
// loops; a hang-up (the other side closed, the device unplugged) ends a read or a write at
// once as a line failure.
//
// Pseudo-terminals carry no break and no modem lines: SetBreak succeeds and does nothing,
// SetDtr/SetRts/GetModemBits fail. Nothing here throws or prints.
//
// Paths: a device node on Linux (/dev/ttyUSB0, /dev/pts/7); a port name on Windows (COM11, or
// a device path such as \\.\COM11).
#pragma once

#include "LineTimeouts.h"

#include <cstdint>
#include <memory>
#include <string>

// Character format and rate of a line (what a Win32 DCB says about the wire).
struct TLineFormat {
    std::uint32_t Rate = 9600; // bit/s; the standard termios rates only
    std::uint8_t DataBits = 8; // 5..8
    char Parity = 'n';         // n(one), o(dd), e(ven), m(ark), s(pace)
    std::uint8_t StopBits = 1; // 1 or 2
    bool RtsCts = false;       // hardware flow control

    // Parses a Win32 mode text "rate,parity,data,stop", for example "9600,n,8,1".
    static bool FromModeText(const char* text, TLineFormat* out);
};

enum class TLineOpenError { None, NotFound, Busy, NotTerminal, Failed };

// Modem input lines as GetModemBits reports them (the Win32 MS_*_ON values).
inline constexpr int ModemCts = 0x10;
inline constexpr int ModemDsr = 0x20;
inline constexpr int ModemRing = 0x40;
inline constexpr int ModemRlsd = 0x80;

class TSerialLine {
public:
    // Opens `path` exclusively, raw 8-N-1 at 9600 bit/s, all time-outs off, input discarded.
    // Null when the line does not exist, is held by another handle, or is not a terminal.
    static std::unique_ptr<TSerialLine> Open(const std::string& path,
                                             TLineOpenError* error = nullptr);
    ~TSerialLine();
    TSerialLine(const TSerialLine&) = delete;
    TSerialLine& operator=(const TSerialLine&) = delete;

    const std::string& Path() const { return Path_; }
    bool IsPseudoTerminal() const { return Pty_; }
    // True once a read or a write has seen the other side go away.
    bool HungUp() const { return HungUp_; }

    bool SetFormat(const TLineFormat& format);
    bool GetFormat(TLineFormat* format) const;
    bool SetRate(std::uint32_t rate);

    // False when the line refuses them (Windows): it keeps the ones it had.
    bool SetTimeouts(const TLineTimeouts& timeouts);
    const TLineTimeouts& Timeouts() const { return Timeouts_; }

    // Up to `length` bytes within the read time-outs; *done gets the count in every case.
    // True when the call ended normally (all bytes, or a time-out); false on a line failure
    // (hang-up, I/O error).
    bool Read(void* buffer, std::uint32_t length, std::uint32_t* done);
    // Up to `length` bytes within the write time-outs; *done gets the count in every case.
    // True when the call ended normally (all bytes, or a time-out); false on a line failure.
    bool Write(const void* buffer, std::uint32_t length, std::uint32_t* done);

    // Discards received bytes not yet read (input) and bytes not yet sent (output). On a
    // pseudo-terminal every written byte has been sent: only the input is discarded.
    bool Purge(bool input, bool output);
    // Waits until the output queue has been sent (nothing to wait for on a pseudo-terminal).
    bool Drain();
    bool SetBreak(bool on);
    bool SetDtr(bool on);
    bool SetRts(bool on);
    // Modem* bits of the modem input lines.
    bool GetModemBits(int* bits) const;
    // Bytes waiting in the receive / transmit queue, -1 when they cannot be read.
    int RxCount() const;
    int TxCount() const;

    // Whether another handle, in any process, holds the line's exclusive lock (on Windows: one
    // of our programs holds the port). Does not open the line (opening a real port would pulse
    // its modem lines).
    static bool IsHeld(const std::string& path);
    // Whether `path` names a terminal device (serial port, USB serial, pseudo-terminal slave);
    // on Windows, whether it has the form of a port name.
    static bool IsTerminalPath(const std::string& path);

private:
#ifdef _WIN32
    TSerialLine(void* handle, void* hold, std::string path);

    void* Handle_ = nullptr; // the port
    void* Hold_ = nullptr;   // the named object that tells our other programs the port is held
#else
    TSerialLine(int fd, std::string path, bool pty);
    void AskLowLatency();

    int Fd_ = -1;
#endif
    std::string Path_;
    bool Pty_ = false;
    bool HungUp_ = false;
    TLineTimeouts Timeouts_{};
};
