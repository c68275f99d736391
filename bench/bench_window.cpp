// The window against the simulator's default world: time from process start to the window
// shown, peak memory of the running window, and CPU used per second by the idle window while the
// link monitor runs. The simulator runs in this process; the window runs in a child process of
// its own, so that its start-up, memory and CPU are its own.
#if __has_include("QorKivLight.h")

#include "BenchReport.h"
#include "PtyPeer.h"
#include "QorKivLight.h"
#include "World.h"

#include <QApplication>
#include <QTest>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

constexpr int IdleWarmUpMs = 1000;
constexpr int IdleMeasureMs = 5000;
constexpr double StartUpTargetMs = 1000;
constexpr double MemoryTargetMb = 120;
constexpr double CpuTargetPercent = 3;

double MonotonicMs() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

double CpuMs() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    auto ms = [](const timeval& v) {
        return static_cast<double>(v.tv_sec) * 1e3 + static_cast<double>(v.tv_usec) / 1e3;
    };
    return ms(u.ru_utime) + ms(u.ru_stime);
}

// Peak resident memory of this process, in MB.
double PeakMb() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::atof(line.c_str() + 6) / 1024.0;
    return -1;
}

// The window process: prints "shown <monotonic ms>", "peak <MB>", "cpu <percent>".
int RunWindow(int argc, char** argv) {
    QApplication app(argc, argv);
    TQorKivFormLight window(nullptr, [](const QString& text, QMessageBox::Icon) {
        std::fprintf(stderr, "message: %s\n", qPrintable(text));
    });
    window.show();
    if (!QTest::qWaitForWindowExposed(&window)) return 2;
    std::printf("shown %.3f\n", MonotonicMs());
    std::printf("open %d\n", window.Dongle->IsOpen() ? 1 : 0);

    QTest::qWait(IdleWarmUpMs);
    const double cpu0 = CpuMs();
    const double wall0 = MonotonicMs();
    QTest::qWait(IdleMeasureMs);
    const double cpu = CpuMs() - cpu0;
    const double wall = MonotonicMs() - wall0;
    std::printf("connected %d\n", window.ImageConnected->isVisible() ? 1 : 0);
    std::printf("peak %.1f\n", PeakMb());
    std::printf("cpu %.2f\n", 100.0 * cpu / wall);
    window.close();
    return 0;
}

struct ChildResult {
    double shownMs = -1;
    double peakMb = -1;
    double cpuPercent = -1;
    bool open = false;
    bool connected = false;
};

bool RunChild(const char* self, double& startMs, ChildResult& result) {
    int out[2];
    if (pipe(out) != 0) return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    char window[] = "--window";
    char* argv[] = {const_cast<char*>(self), window, nullptr};
    pid_t pid = 0;
    startMs = MonotonicMs();
    const int spawned = posix_spawn(&pid, self, &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    if (spawned != 0) {
        close(out[0]);
        return false;
    }
    FILE* in = fdopen(out[0], "r");
    char line[256];
    while (in && std::fgets(line, sizeof line, in)) {
        double value = 0;
        char key[32] = {};
        if (std::sscanf(line, "%31s %lf", key, &value) != 2) continue;
        const std::string k = key;
        if (k == "shown") result.shownMs = value;
        if (k == "peak") result.peakMb = value;
        if (k == "cpu") result.cpuPercent = value;
        if (k == "open") result.open = value != 0;
        if (k == "connected") result.connected = value != 0;
    }
    if (in) std::fclose(in);
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

const char* Verdict(bool met) {
    return met ? "ok" : "MISSED";
}

} // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "--window") == 0) return RunWindow(argc, argv);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);

    qortest::TempRegistry registry; // the child inherits the private registry
    auto scenario = qorsim::World::defaultScenario();
    scenario.paced = true;           // the dongle's line at its real rate
    scenario.roving.enabled = false; // no hop during the idle measurement
    qorsim::World world(scenario);
    std::string error;
    if (!world.start(registry.dir(), &error)) {
        std::fprintf(stderr, "bench-window: simulator: %s\n", error.c_str());
        return 1;
    }

    double startMs = 0;
    ChildResult r;
    const bool ran = RunChild("/proc/self/exe", startMs, r);
    world.stop();
    if (!ran || r.shownMs < 0 || !r.open) {
        std::fprintf(stderr, "bench-window: the window did not start with the dongle open\n");
        return 1;
    }
    // Start-up has no fixed waits with the simulated line: its CTS is off, so the dongle gets
    // no wake-up breaks (six of 10 ms otherwise).
    const double startUp = r.shownMs - startMs;
    std::printf("start-up to window shown (default world, 115200 bit/s): %.0f ms  "
                "(target < %.0f ms: %s)\n",
                startUp, StartUpTargetMs, Verdict(startUp < StartUpTargetMs));
    std::printf("peak memory of the running window:                     %.1f MB  "
                "(target < %.0f MB: %s)\n",
                r.peakMb, MemoryTargetMb, Verdict(r.peakMb > 0 && r.peakMb < MemoryTargetMb));
    std::printf("idle CPU with the link monitor running (%s):        %.2f %% of one core  "
                "(target < %.0f %%: %s)\n",
                r.connected ? "connected" : "NOT connected", r.cpuPercent, CpuTargetPercent,
                Verdict(r.cpuPercent >= 0 && r.cpuPercent < CpuTargetPercent));
    // Targets of their own; the limit is the target itself.
    bench::Row("window start-up to shown", bench::Format("%.0f ms", startUp),
               bench::Format("%.0f ms", StartUpTargetMs), startUp / StartUpTargetMs,
               bench::Goal::AtMost, 1.0);
    bench::Row("window peak memory", bench::Format("%.1f MB", r.peakMb),
               bench::Format("%.0f MB", MemoryTargetMb), r.peakMb / MemoryTargetMb,
               bench::Goal::AtMost, 1.0);
    bench::Row("window idle CPU, link monitor running", bench::Format("%.2f %%", r.cpuPercent),
               bench::Format("%.0f %% of one core", CpuTargetPercent),
               r.cpuPercent / CpuTargetPercent, bench::Goal::AtMost, 1.0);
    return 0;
}

#else

#include <cstdio>

int main() {
    std::puts("bench-window: built without the window");
    return 0;
}

#endif
