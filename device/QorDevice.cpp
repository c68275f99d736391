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
