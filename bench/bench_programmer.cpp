// Programs files of 60, 120 and 240 records into the simulated dongle's boot loader, the line
// paced both ways at 9600 bit/s, and compares each run with what the wire and the boot loader
// themselves need: every request out, the echo (overlapping the request but for its last
// byte), the boot loader's time for it (one record: its flash write) and the reply. A run
// should take at most 1.10 of that, and its cost per record should not grow with the file.
#include "BenchProgramming.h"
#include "BenchWorld.h"

#include <cmath>
#include <cstdio>
#include <string>

namespace {

constexpr int Sizes[] = {60, 120, 240};
constexpr double Target = 1.10;

} // namespace

int main() {
    int status = 0;
    {
        TBenchWorld bench("bench-programmer");
        if (!bench.Start()) return 1;
        double perRecord[std::size(Sizes)] = {};
        for (std::size_t i = 0; i < std::size(Sizes); ++i) {
            bench::TProgrammingFigures run;
            if (!bench::ProgramDongle(bench.World, Sizes[i], run)) return 1;
            const double ratio = run.Seconds / run.LimitSeconds;
            perRecord[i] = run.Seconds / static_cast<double>(run.Records);
            std::printf("records: %zu, result code: %d, run time: %.3f s, wire and boot loader: "
                        "%.3f s, ratio %.3f (target <= %.2f)\n",
                        run.Records, run.Code, run.Seconds, run.LimitSeconds, ratio, Target);
            bench::Row("programming run, " + std::to_string(run.Records) + " records",
                       run.Code == 0 ? bench::Format("%.3f s", run.Seconds)
                                     : bench::Format("failed (code %.0f)", run.Code),
                       bench::Format("%.3f s wire + record time", run.LimitSeconds),
                       run.Code == 0 ? ratio : std::nan(""), bench::Goal::AtMost, Target);
            if (run.Code != 0) status = 1;
        }
        if (status != 0) return status; // no growth without every run
        const double growth = perRecord[std::size(Sizes) - 1] / perRecord[0];
        std::printf("time per record, 240 records against 60: %.3f\n", growth);
        bench::Row("programming growth, per record 240 vs 60",
                   bench::Format("%.2f ms/record", perRecord[std::size(Sizes) - 1] * 1000),
                   bench::Format("%.2f ms/record", perRecord[0] * 1000), growth,
                   bench::Goal::AtMost, Target);
    }
    return status;
}
