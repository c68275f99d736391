// A numbered serial port (COM n+1): registry ports first, then the machine's real ones.
#pragma once

#include "LineTimeouts.h"
#include "QorDevice.h"

#include <memory>

class TSerialLine;

class TQorCom : public TQorDevice {
public:
    TQorCom(void* owner, int port, int baudIndex, std::uint32_t* statusWord, bool enabled,
            int dtrControl, int rtsControl);
    ~TQorCom() override;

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

    // Reads and drops whatever arrives until no byte has come for `quietMs`, then discards the
    // input: bytes that missed their request (a late reply, the rest of a refusal) must not be
    // read as the next one's. Waits in the line's own read; gives up after about `limitMs` of
    // steady input and at once on a line failure. True when the line went quiet.
    bool DiscardUntilQuiet(int quietMs, int limitMs);
    // The device behind the open line has gone (unplugged, its terminal closed).
    bool LineGone() const;

protected:
    // The open line; empty when closed.
    std::unique_ptr<TSerialLine> Handle;
    TLineTimeouts SavedTimeouts{};
};
