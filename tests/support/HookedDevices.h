// A dongle and a programmer that let a test or a benchmark act at an exact point of an
// operation: before a command frame goes out, or half-way through a write.
#pragma once

#include "QorKiv.h"
#include "QorKivProg.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <utility>

namespace faulttest {

// A dongle whose every command frame passes a hook just before it goes out, with the frame in
// TxBuffer: the transport asks for the receive count before each write.
class THookedKiv : public TQorKiv {
public:
    THookedKiv(std::uint32_t* status) : TQorKiv(status) {}
    std::function<void(const TQorKiv&)> BeforeFrame;

    int GetRxCount() override {
        if (BeforeFrame) BeforeFrame(*this);
        return TQorKiv::GetRxCount();
    }

    std::uint8_t FrameCommand() const { return TxLength > 2 ? TxBuffer[2] : 0; }
    int FrameTarget() const { return TxLength > 3 ? TxBuffer[3] : -1; }
    int FrameData(int i) const { return TxLength > 4 + i ? TxBuffer[4 + i] : -1; }
};

// A programmer, made as a run makes it, whose next write may be cut in two with an action
// between the parts: a cable pulled in the middle of a frame.
class THookedProg : public TQorKivProg {
public:
    struct TCut {
        std::uint32_t After = 0; // bytes that go out before the action
        std::function<void()> Then;
    };

    explicit THookedProg(std::uint32_t* status) : TQorKivProg(nullptr, 0, 5, status, true, 0, 0) {}
    std::optional<TCut> CutNextWrite;

    bool Write(const void* buffer, std::uint32_t length, int mode) override {
        if (!CutNextWrite) return TQorKivProg::Write(buffer, length, mode);
        const TCut cut = std::move(*CutNextWrite);
        CutNextWrite.reset();
        const auto* bytes = static_cast<const std::uint8_t*>(buffer);
        const std::uint32_t first = std::min(cut.After, length);
        const bool sent = TQorKivProg::Write(bytes, first, mode);
        if (cut.Then) cut.Then();
        return sent && TQorKivProg::Write(bytes + first, length - first, mode);
    }
};

} // namespace faulttest
