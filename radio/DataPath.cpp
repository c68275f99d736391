// The radio link as a serial line to the remote unit's wired port: numbered data blocks out,
// plain bytes in.
#include "CommandCodes.h"
#include "QorKiv.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

namespace {

constexpr std::uint32_t PieceSize = 100;
// Paces the pieces for the remote unit, which passes each on to its wired port.
constexpr auto PiecePause = std::chrono::milliseconds(30);
constexpr int SuperviseMask = 0xFF;
constexpr int KeepSequence = 0x8000;

// The sequence runs 1 to 255 and never carries 0.
void AdvanceSequence(std::uint8_t& sequence) {
    ++sequence;
    if (sequence == 0) ++sequence;
}

} // namespace

bool TQorKiv::Read(void* buffer, std::uint32_t length, int firstByteTimeout) {
    ClearRx();
    // No quiet wait here, though a command's late reply may still come: the remote unit's bytes
    // cannot be told from it, and what the remote unit sent is never dropped. The wait stays due
    // for the next request.
    return TQorFtdi::Read(buffer, length, firstByteTimeout);
}

bool TQorKiv::Write(const void* buffer, std::uint32_t length, int mode) {
    if (buffer == nullptr && length > 0) return false;
    if ((mode & SuperviseMask) != 0) {
        if (!CheckLinkAndHop()) return false;
        if ((mode & KeepSequence) == 0) AdvanceSequence(DataSequence);
    } else {
        AdvanceSequence(DataSequence);
    }

    const auto* bytes = static_cast<const std::uint8_t*>(buffer);
    auto sendBlock = [this](const std::uint8_t* piece, std::uint32_t count) {
        DataBlock[0] = DataSequence;
        if (count > 0) std::memcpy(DataBlock + 1, piece, count);
        return SendCommand(KivCommand::DataBlock, TargetRemote, DataBlock,
                           static_cast<std::uint8_t>(count + 1), true, false) >= 0;
    };

    if (length <= PieceSize) return sendBlock(bytes, length);

    // Input that arrives between pieces must not be discarded.
    PurgeBeforeWrite = false;
    for (std::uint32_t offset = 0; offset < length; offset += PieceSize) {
        const std::uint32_t count = std::min(PieceSize, length - offset);
        AdvanceSequence(DataSequence);
        if (!sendBlock(bytes + offset, count)) {
            PurgeBeforeWrite = true;
            return false;
        }
        std::this_thread::sleep_for(PiecePause);
    }
    PurgeBeforeWrite = true;
    return true;
}
