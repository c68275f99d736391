// Any bytes as a programming file: the whole-file check, the line and frame functions, and a
// run against a boot loader that accepts everything. A file the check refuses must not put a
// single byte on the line; a good one must put exactly its records there.
#include "ProgrammingFile.h"
#include "QorKivProg.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <span>
#include <vector>

namespace {

void Check(bool condition) {
    if (!condition) __builtin_trap();
}

// A boot loader on no line at all: echoes every frame and accepts it.
class TAcceptingProg : public TQorKivProg {
public:
    explicit TAcceptingProg(std::uint32_t* status)
        : TQorKivProg(nullptr, 0, 5, status, true, 0, 0) {}

    bool Open() override {
        ClearStatus();
        Opened = true;
        return true;
    }
    void Close() override { Opened = false; }
    int SetBaudIndex(int index) override { return BaudIndex = index; }

    bool Write(const void* buffer, std::uint32_t length, int) override {
        const auto* bytes = static_cast<const std::uint8_t*>(buffer);
        const std::vector<std::uint8_t> frame(bytes, bytes + length);
        Frames.push_back(frame);
        Pending.assign(frame.begin(), frame.end());
        const auto reply = [&](std::initializer_list<std::uint8_t> r) {
            Pending.insert(Pending.end(), r.begin(), r.end());
        };
        if (frame == std::vector<std::uint8_t>{0x00, 0x02, 0x02})
            reply({0x53, 0x06, 0x10, 0x03, 0x20, 0x30, 0x01, 0x40, 0xFD});
        else if (frame == std::vector<std::uint8_t>{0x00, 0x09, 0x09})
            reply({0x53, 0x01, 0x00, 0x54});
        else
            reply({0xA7, 0xA7});
        return true;
    }

    bool Read(void* buffer, std::uint32_t length, int) override {
        auto* out = static_cast<std::uint8_t*>(buffer);
        for (std::uint32_t i = 0; i < length; ++i) {
            Check(!Pending.empty());
            out[i] = Pending.front();
            Pending.pop_front();
        }
        return true;
    }

    std::vector<std::vector<std::uint8_t>> Frames;

private:
    std::deque<std::uint8_t> Pending;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    std::size_t records = 0;
    const int code = CheckProgrammingBlock(bytes, &records);
    Check(code == 0 || code == 1 || code == 2 || code > 100);
    Check((code == 0) == (records > 0));

    const TLine header = LineAt(bytes, 0);
    Check(header.Begin + header.Length <= size);
    if (size > 0 && code != 2) Check(HeaderMatches(bytes.subspan(0, header.Length)));

    // Walking the records: every line lies inside the data, and none after the refused one
    // (record code - 100) is looked at; a line that makes no frame is the refused one. A file
    // that can be sent ends with its end record.
    std::size_t position = header.Next;
    std::size_t number = 0;
    TLine line;
    std::vector<std::vector<std::uint8_t>> expected;
    while (size > 0 && code != 2 && NextRecordLine(bytes, position, line)) {
        ++number;
        Check(line.Length > 0 && line.Begin + line.Length <= size);
        std::uint8_t frame[RecordFrameMax];
        const std::size_t frameSize =
            MakeRecordFrame(bytes.subspan(line.Begin, line.Length), frame);
        Check(frameSize <= RecordFrameMax);
        if (code > 100) Check(static_cast<int>(number) <= code - 100);
        if (frameSize == 0) {
            Check(static_cast<int>(number) == code - 100);
            break;
        }
        expected.emplace_back(frame, frame + frameSize);
        const int percent = ProgressPercent(line.Next, size);
        Check(percent >= 0 && percent <= 100);
        if (static_cast<int>(number) == code - 100) break;
    }
    if (code == 0) Check(!expected.empty() && IsEndRecord(expected.back()));

    std::uint32_t status = 0;
    TAcceptingProg prog(&status);
    TProgrammingBlock block;
    block.Data.assign(data, data + size);
    Check(prog.ProgramFile(block) == code);
    if (code != 0) {
        Check(prog.Frames.empty());
    } else {
        // Boot info, initialisation, start, then the records exactly.
        Check(prog.Frames.size() == 3 + expected.size());
        Check(std::equal(expected.begin(), expected.end(), prog.Frames.begin() + 3));
    }
    return 0;
}
