// What the USB-serial chip's latency timer costs: command exchanges and a dongle programming
// run with the simulator's USB latency model at 16 ms (the chip's default under Linux) and at
// 1 ms (the low-latency setting the tool asks for, and the shipped udev rule's), the line paced
// both ways. Every figure is stated against the wire and device time of the same work; the
// difference between the two latencies is what the setting buys.
#include "BenchProgramming.h"
#include "BenchReport.h"
#include "BenchWorld.h"
#include "QorKiv.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>

namespace {

constexpr int Exchanges = 200;
constexpr int Records = 240;
constexpr double Latencies[] = {16, 1};
// F0 03 0C 00 out, 64 03 channel back.
constexpr double ExchangeBytes = 4 + 3;

struct TFigures {
    double ExchangeMs = 0;
    double RunSeconds = 0;
};

} // namespace

int main() {
    int status = 0;
    TFigures at[std::size(Latencies)];
    double exchangeLimitMs = 0;
    for (std::size_t i = 0; i < std::size(Latencies); ++i) {
        const double latency = Latencies[i];
        TBenchWorld bench("bench-usb_latency");
        bench.World.setUsbLatency({latency, 62});
        if (!bench.Start()) return 1;
        {
            std::uint32_t word = 0;
            TQorKiv kiv(&word);
            if (!bench.OpenDongle(kiv, word)) return 1;
            int answered = 0;
            const auto begin = std::chrono::steady_clock::now();
            for (int n = 0; n < Exchanges; ++n)
                if (kiv.SendCommand(12, 0, nullptr, 0, false, false) == 4) ++answered;
            at[i].ExchangeMs = bench::SecondsSince(begin) * 1000 / Exchanges;
            if (answered != Exchanges) status = 1;
        }
        exchangeLimitMs =
            bench::WireSeconds(ExchangeBytes, 115200) * 1000 + bench.World.timing().commandMs;
        std::printf("USB latency %2.0f ms: command 12 exchange %.2f ms (wire + device %.2f ms)\n",
                    latency, at[i].ExchangeMs, exchangeLimitMs);
        bench::Row(bench::Format("command exchange, USB latency %.0f ms", latency),
                   bench::Format("%.2f ms", at[i].ExchangeMs),
                   bench::Format("%.2f ms wire + device", exchangeLimitMs),
                   at[i].ExchangeMs / exchangeLimitMs);

        bench::TProgrammingFigures run;
        if (!bench::ProgramDongle(bench.World, Records, run)) return 1;
        if (run.Code != 0) {
            std::fprintf(stderr, "bench-usb_latency: the programming run ended with code %d\n",
                         run.Code);
            status = 1;
        }
        at[i].RunSeconds = run.Seconds;
        std::printf("USB latency %2.0f ms: programming run of %zu records %.3f s (wire + record "
                    "time %.3f s)\n",
                    latency, run.Records, run.Seconds, run.LimitSeconds);
        bench::Row(bench::Format("programming run, USB latency %.0f ms", latency),
                   run.Code == 0 ? bench::Format("%.3f s", run.Seconds)
                                 : bench::Format("failed (code %.0f)", run.Code),
                   bench::Format("%.3f s wire + record time", run.LimitSeconds),
                   run.Code == 0 ? run.Seconds / run.LimitSeconds : std::nan(""));
    }
    const double exchangeCost = at[0].ExchangeMs - at[1].ExchangeMs;
    const double runCost = at[0].RunSeconds - at[1].RunSeconds;
    std::printf("16 ms against 1 ms: %.2f ms more per command exchange, %.3f s more per "
                "programming run of %d records\n",
                exchangeCost, runCost, Records);
    bench::Row("16 ms latency, cost per command exchange", bench::Format("+%.2f ms", exchangeCost),
               bench::Format("%.2f ms at 1 ms", at[1].ExchangeMs),
               at[0].ExchangeMs / at[1].ExchangeMs);
    if (status == 0)
        bench::Row("16 ms latency, cost per programming run", bench::Format("+%.3f s", runCost),
                   bench::Format("%.3f s at 1 ms", at[1].RunSeconds),
                   at[0].RunSeconds / at[1].RunSeconds);
    return status;
}
