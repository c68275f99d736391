// Programs a file of 240 records into the simulated dongle's boot loader, the line paced at
// 9600 bit/s, and compares the run's time with the time the line itself needs for the bytes
// exchanged: every frame out, its echo and the two acknowledgement bytes, plus the boot info,
// initialisation and start requests before the records.
//
// The simulator paces what the device sends; what the tool sends crosses the terminal at once
// (on a real line it overlaps the echo, which follows it byte by byte). So a second ratio
// compares the run with the device's own bytes alone: how much the programmer adds to the
// time the wire really takes.
#include "BenchWorld.h"
#include "Reprogramming.h"
#include "World.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

constexpr int Records = 240;
constexpr double BitsPerByte = 10; // start bit, 8 data bits, stop bit
constexpr double LineRate = 9600;

// Request out, echo, reply: boot info (3 + 3 + 9), initialisation (3 + 3 + 4), start (2 + 2 + 2).
constexpr std::size_t StartBytes = 15 + 10 + 6;
constexpr std::size_t StartDeviceBytes = 12 + 7 + 4;

struct TLineBytes {
    std::size_t All = StartBytes;
    std::size_t FromDevice = StartDeviceBytes;
};

TLineBytes CountBytes(const TProgrammingBlock& block) {
    TLineBytes total;
    std::size_t position = LineAt(block.Data, 0).Next;
    TLine line;
    while (NextRecordLine(block.Data, position, line)) {
        std::uint8_t frame[RecordFrameMax];
        const std::size_t size =
            MakeRecordFrame(std::span(block.Data).subspan(line.Begin, line.Length), frame);
        total.All += 2 * size + 2;
        total.FromDevice += size + 2;
    }
    return total;
}

} // namespace

int main() {
    int status = 0;
    {
        TBenchWorld bench("bench-programmer");
        qorsim::World& world = bench.World;
        if (!bench.Start()) return 1;
        if (!world.enterBootLoader(qorsim::DongleId)) {
            std::fprintf(stderr, "bench-programmer: the dongle did not enter its boot loader\n");
            return 1;
        }
        TProgrammingBlock block;
        const std::string file = qorsim::MakeFirmwareFile(ProgramTarget::Dongle, Records);
        block.Data.assign(file.begin(), file.end());
        std::size_t records = 0;
        if (CheckProgrammingBlock(block.Data, &records) != 0) return 1;

        std::uint32_t word = 0;
        auto programmer = CreateProgrammer(nullptr, &word);
        if (FindBootLoaderPort(*programmer, &word, ProgramTarget::Dongle) < 0) {
            std::fprintf(stderr, "bench-programmer: no boot loader found\n");
            return 1;
        }
        const auto begin = std::chrono::steady_clock::now();
        const int code = programmer->ProgramFile(block);
        const std::chrono::duration<double> run = std::chrono::steady_clock::now() - begin;

        const TLineBytes bytes = CountBytes(block);
        const auto lineTime = [](std::size_t n) {
            return static_cast<double>(n) * BitsPerByte / LineRate;
        };
        std::printf("records: %zu, result code: %d, run time: %.3f s\n", records, code,
                    run.count());
        std::printf("bytes exchanged: %zu, line time at 9600 bit/s: %.3f s, ratio run/line: "
                    "%.3f (target <= 1.10)\n",
                    bytes.All, lineTime(bytes.All), run.count() / lineTime(bytes.All));
        std::printf("bytes from the device (echoes, replies): %zu, line time: %.3f s, ratio "
                    "run/line: %.3f\n",
                    bytes.FromDevice, lineTime(bytes.FromDevice),
                    run.count() / lineTime(bytes.FromDevice));
        status = code == 0 ? 0 : 1;
    }
    return status;
}
