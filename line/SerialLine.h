// One serial line over POSIX termios + poll, shared by TQorCom and libqorftd2xx.so.
//
// Opening takes the line exclusively (flock LOCK_EX|LOCK_NB, then TIOCEXCL) and is refused
// while another handle holds it. Reads and writes follow the Win32 COMMTIMEOUTS rules exactly:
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

    void SetTimeouts(const TLineTimeouts& timeouts) { Timeouts_ = timeouts; }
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
    // TIOCM_* bits of the modem lines.
    bool GetModemBits(int* bits) const;
    // Bytes waiting in the receive / transmit queue, -1 when they cannot be read.
    int RxCount() const;
    int TxCount() const;

    // Whether another handle, in any process, holds the line's exclusive lock. Does not open
    // the line (opening a real port would pulse its modem lines).
    static bool IsHeld(const std::string& path);
    // Whether `path` names a terminal device (serial port, USB serial, pseudo-terminal slave).
    static bool IsTerminalPath(const std::string& path);

private:
    TSerialLine(int fd, std::string path, bool pty);
    void AskLowLatency();

    int Fd_ = -1;
    std::string Path_;
    bool Pty_ = false;
    bool HungUp_ = false;
    TLineTimeouts Timeouts_{};
};
