// The protocol layer's own cost: command-12 exchanges through SendCommand against the same
// number of raw request/reply round trips (the same frame out, the reply read in one go) on the
// same terminal, the simulated dongle paced both ways at 115200 bit/s. Their ratio should stay
// under 1.3. The raw round trip itself is stated against the wire: 4 bytes out, the dongle's
// command time, 3 bytes back.
#include "BenchReport.h"
#include "BenchWorld.h"
#include "QorKiv.h"
#include "World.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

constexpr int Exchanges = 2000;
// Both kinds alternate in rounds, so that a slow moment of the machine hits both alike.
constexpr int Round = 100;
constexpr double Target = 1.3;

using Clock = std::chrono::steady_clock;

// One command-12 request to the dongle and its reply: marker, length, channel.
constexpr std::uint8_t Request[] = {0xF0, 0x03, 0x0C, 0x00};
constexpr std::uint32_t ReplySize = 3;

} // namespace

int main() {
    int status = 0;
    {
        TBenchWorld bench("bench-radio_exchange");
        if (!bench.Start()) return 1;
        std::uint32_t word = 0;
        TQorKiv kiv(&word);
        if (!bench.OpenDongle(kiv, word)) return 1;

        Clock::duration protocol{}, raw{};
        int protocolDone = 0, rawDone = 0;
        for (int done = 0; done < Exchanges; done += Round) {
            auto begin = Clock::now();
            for (int i = 0; i < Round; ++i)
                if (kiv.SendCommand(12, 0, nullptr, 0, false, false) == 4) ++protocolDone;
            protocol += Clock::now() - begin;

            begin = Clock::now();
            for (int i = 0; i < Round; ++i) {
                std::uint8_t reply[ReplySize] = {};
                word = 0; // as every exchange does: one lost reply must not block the rest
                if (kiv.TQorFtdi::Write(Request, sizeof Request, 0) &&
                    kiv.TQorFtdi::Read(reply, ReplySize, 0) && reply[0] == TQorKiv::ReplyMarker)
                    ++rawDone;
            }
            raw += Clock::now() - begin;
        }
        using Us = std::chrono::duration<double, std::micro>;
        const double protocolUs = Us(protocol).count() / Exchanges;
        const double rawUs = Us(raw).count() / Exchanges;
        const double ratio = protocolUs / rawUs;
        std::printf("command 12 through SendCommand: %d of %d answered, %.1f us each\n",
                    protocolDone, Exchanges, protocolUs);
        std::printf("raw round trips on the same terminal: %d of %d answered, %.1f us each\n",
                    rawDone, Exchanges, rawUs);
        std::printf("ratio exchange/raw: %.3f (target <= %.1f)\n", ratio, Target);
        const double deviceMs = bench.World.timing().commandMs;
        const double wireUs =
            bench::WireSeconds(sizeof Request + ReplySize, 115200) * 1e6 + deviceMs * 1000;
        bench::Row("command exchange (SendCommand)", bench::Format("%.0f us", protocolUs),
                   bench::Format("%.0f us raw round trip", rawUs), ratio, bench::Goal::AtMost,
                   Target);
        bench::Row("raw round trip, 4 + 3 bytes", bench::Format("%.0f us", rawUs),
                   bench::Format("%.0f us wire + device", wireUs), rawUs / wireUs);
        bench::Row("command exchange against the wire", bench::Format("%.0f us", protocolUs),
                   bench::Format("%.0f us wire + device", wireUs), protocolUs / wireUs);
        // A busy machine may lose the odd reply to a time-out; more than that is a fault.
        if (protocolDone < Exchanges * 99 / 100 || rawDone < Exchanges * 99 / 100) status = 1;
    }
    return status;
}
