// Commands that send the dongle, or the remote unit over the radio, towards its boot loader.
#include "CommandCodes.h"
#include "QorKiv.h"

bool TQorKiv::EnterBootLoader() {
    return SendCommand(KivCommand::EnterBootLoader, TargetDongle, nullptr, 0, false, false) >= 0;
}

bool TQorKiv::WriteCheckupRegister(std::int32_t target, std::uint8_t first, std::uint8_t second) {
    const std::uint8_t data[] = {first, second};
    return SendCommand(KivCommand::WriteCheckupRegister, target, data, sizeof data, false, false) >=
           0;
}

bool TQorKiv::RequestBoot(std::int32_t target) {
    // The device may restart before its reply is complete, so the outcome is not looked at.
    SendCommand(KivCommand::RequestBoot, target, nullptr, 0, false, false);
    return true;
}
