#include "QorDevice.h"

#include <cstdlib>
#include <cstring>

int BaudRateOfIndex(int index) {
    if (index < 0 || index >= static_cast<int>(BaudRateTable.size())) return 9600;
    const char* text = BaudRateTable[static_cast<std::size_t>(index)];
    if (!text || !*text) return 9600;
    char* end = nullptr;
    const long v = std::strtol(text, &end, 10);
    if (!end || *end != 0 || v <= 0) return 9600;
    return static_cast<int>(v);
}

TQorDevice::TQorDevice(void* /*owner*/, std::uint32_t* statusWord)
    : StatusWord(statusWord ? statusWord : &OwnWord) {
    DeviceName[sizeof DeviceName - 1] = 0;
    *StatusWord = 0;
}

TQorDevice::~TQorDevice() = default;

void TQorDevice::SetDeviceName(const char* name) {
    std::memset(DeviceName, 0, sizeof DeviceName);
    if (name) std::strncpy(DeviceName, name, sizeof DeviceName - 1);
}

std::string TQorDevice::LineModeText() const {
    const bool inTable = BaudIndex >= 0 && BaudIndex < static_cast<int>(BaudRateTable.size());
    return std::string(inTable ? BaudRateTable[static_cast<std::size_t>(BaudIndex)] : "") +
           ",n,8,1";
}

bool TQorDevice::ReadFirstThenRest(void* buffer, std::uint32_t length, int firstByteTimeout,
                                   TReadSteps& steps) {
    if (IoBlocked()) return false;
    if (!buffer && length) { // nowhere to put the bytes: nothing can be read
        SetStatusBits(StatusShortIo);
        return false;
    }
    const bool firstByte = firstByteTimeout != 0;
    if (firstByte && !steps.ApplyFirstByteTimeout(firstByteTimeout)) {
        SetStatusBits(StatusPortError);
        return false;
    }
    if (length == 0) {
        if (firstByte) steps.RestoreTimeouts();
        return true;
    }
    std::memset(buffer, 0, length);
    auto* bytes = static_cast<std::uint8_t*>(buffer);
    // The first byte alone: a first-byte time-out governs it and nothing after it.
    const std::uint32_t first = steps.ReadBytes(bytes, 1);
    if (firstByte) steps.RestoreTimeouts();
    const std::uint32_t rest = length > 1 ? steps.ReadBytes(bytes + 1, length - 1) : 0;
    if (static_cast<std::uint64_t>(first) + rest >= length) return true;
    SetStatusBits(StatusShortIo);
    return false;
}
