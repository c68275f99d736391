// The five line time-outs of a serial line, in milliseconds, in the Win32 COMMTIMEOUTS order:
// a read ends when no byte follows the previous one within ReadInterval, or after
// ReadMultiplier * bytes + ReadConstant in all; a write gets WriteMultiplier * bytes +
// WriteConstant. A zero value leaves that bound off.
#pragma once

#include <cstdint>

struct TLineTimeouts {
    std::uint32_t ReadInterval = 0;
    std::uint32_t ReadMultiplier = 0;
    std::uint32_t ReadConstant = 0;
    std::uint32_t WriteMultiplier = 0;
    std::uint32_t WriteConstant = 0;
};
