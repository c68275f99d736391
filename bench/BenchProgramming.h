// A dongle programming run against the simulator, timed, with the time the wire and the boot
// loader themselves need for it: shared by the programming and the USB latency benchmarks.
#pragma once

#include "BenchReport.h"
#include "ProgrammingFile.h"
#include "Reprogramming.h"
#include "World.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>

namespace bench {

struct TProgrammingFigures {
    std::size_t Records = 0; // record lines, the end record included
    int Code = -1;           // ProgramFile's result
    double Seconds = 0;      // the run, from the first request to the last reply
    double LimitSeconds = 0; // what the line and the boot loader need for the same run
};

// One request of the boot loader on the wire: `out` bytes go out; the boot loader echoes each
// as it comes in (the echo overlaps the request but for its last byte), works `deviceMs` from
// the request's last byte, then sends `reply` bytes behind the echo.
inline double BootRequestSeconds(std::size_t out, std::size_t reply, double deviceMs, double rate) {
    const double byte = WireSeconds(1, rate);
    return static_cast<double>(out + reply) * byte + std::max(byte, deviceMs / 1000);
}

// The run ProgramFile makes: boot info (3 bytes out, 9 back), init (3, 4), start (2, 2), then
// every record frame with its two acknowledgement bytes.
inline double ProgrammingLimitSeconds(const TProgrammingBlock& block,
                                      const qorsim::DeviceTiming& timing) {
    constexpr double Rate = qorsim::BootLoaderRate;
    double seconds = BootRequestSeconds(3, 9, timing.commandMs, Rate) +
                     BootRequestSeconds(3, 4, timing.commandMs, Rate) +
                     BootRequestSeconds(2, 2, timing.commandMs, Rate);
    std::size_t position = LineAt(block.Data, 0).Next;
    TLine line;
    while (NextRecordLine(block.Data, position, line)) {
        std::uint8_t frame[RecordFrameMax];
        const std::size_t size =
            MakeRecordFrame(std::span(block.Data).subspan(line.Begin, line.Length), frame);
        seconds += BootRequestSeconds(size, 2, timing.recordMs, Rate);
    }
    return seconds;
}

// Sends the dongle to its boot loader, finds it as a run does, and times ProgramFile with a
// sample file of `records` data records. False (said on stderr) when the run cannot begin.
inline bool ProgramDongle(qorsim::World& world, int records, TProgrammingFigures& figures) {
    if (!world.enterBootLoader(qorsim::DongleId)) {
        std::fprintf(stderr, "the dongle did not enter its boot loader\n");
        return false;
    }
    TProgrammingBlock block;
    const std::string file = qorsim::MakeFirmwareFile(ProgramTarget::Dongle, records);
    block.Data.assign(file.begin(), file.end());
    if (CheckProgrammingBlock(block.Data, &figures.Records) != 0) return false;
    std::uint32_t word = 0;
    auto programmer = CreateProgrammer(nullptr, &word);
    if (FindBootLoaderPort(*programmer, &word, ProgramTarget::Dongle) < 0) {
        std::fprintf(stderr, "no boot loader found\n");
        return false;
    }
    const auto begin = std::chrono::steady_clock::now();
    figures.Code = programmer->ProgramFile(block);
    figures.Seconds = SecondsSince(begin);
    figures.LimitSeconds = ProgrammingLimitSeconds(block, world.timing());
    return true;
}

} // namespace bench
