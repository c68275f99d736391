/*
 * Implements the console layer on POSIX with signal dispositions, signal masks and file
 * descriptors. TInterrupt installs a flag-setting handler for four signals when the first nested
 * object is made, and puts the earlier handlers back when the last one goes. TEchoOff clears the
 * terminal's echo bit and arms handlers that restore the saved settings before an ending signal
 * kills the program. TBatchWake blocks the stop signals in the constructing thread and lets them
 * in only inside ppoll, which a byte written by Post to a pipe also wakes.
 */
#include "Console.h"

#include "DeviceArrivals.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <csignal>
#include <iterator>

namespace cli {

namespace {

// Written only by OnInterrupt and never cleared in this file, so after one stop every later
// Requested() call returns true for the rest of the run.
volatile std::sig_atomic_t InterruptFlag = 0;

extern "C" void OnInterrupt(int) {
    InterruptFlag = 1;
}

constexpr std::array<int, 4> InterruptSignals = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};
std::array<struct sigaction, InterruptSignals.size()> InterruptOld{};
// Counts live TInterrupt objects. Only the step from 0 to 1 installs the handler, and only the
// step back to 0 restores InterruptOld, so nested objects share one installation.
int InterruptDepth = 0;

// The terminal settings to put back when a signal ends the program at the prompt.
termios SavedTerminal{};

// Restoring the default action and raising the signal again makes the program still end by that
// signal, with echo back on.
extern "C" void RestoreTerminalAndDie(int signal) {
    ::tcsetattr(0, TCSANOW, &SavedTerminal); // async-signal-safe
    ::signal(signal, SIG_DFL);
    ::raise(signal);
}

constexpr int EndingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
struct sigaction EchoOld[std::size(EndingSignals)]{};

} // namespace

std::vector<std::string> ProgramWords(int argc, char* argv[]) {
    return std::vector<std::string>(argv, argv + argc);
}

bool IsTerminal(int stream) {
    return ::isatty(stream) == 1;
}

TInterrupt::TInterrupt() {
    if (InterruptDepth++ > 0) return;
    struct sigaction action {};
    action.sa_handler = OnInterrupt;
    // An exchange under way finishes; the work stops between exchanges.
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    for (std::size_t i = 0; i < InterruptSignals.size(); ++i)
        sigaction(InterruptSignals[i], &action, &InterruptOld[i]);
}

TInterrupt::~TInterrupt() {
    if (--InterruptDepth > 0) return;
    for (std::size_t i = 0; i < InterruptSignals.size(); ++i)
        sigaction(InterruptSignals[i], &InterruptOld[i], nullptr);
}

bool TInterrupt::Requested() {
    return InterruptFlag != 0;
}

TEchoOff::TEchoOff() {
    if (::isatty(0) != 1 || ::tcgetattr(0, &SavedTerminal) != 0) return;
    struct sigaction action {};
    action.sa_handler = RestoreTerminalAndDie;
    sigemptyset(&action.sa_mask);
    for (std::size_t i = 0; i < std::size(EndingSignals); ++i)
        sigaction(EndingSignals[i], &action, &EchoOld[i]);
    termios quiet = SavedTerminal;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    On = ::tcsetattr(0, TCSANOW, &quiet) == 0;
}

TEchoOff::~TEchoOff() {
    if (!On) return;
    ::tcsetattr(0, TCSANOW, &SavedTerminal);
    for (std::size_t i = 0; i < std::size(EndingSignals); ++i)
        sigaction(EndingSignals[i], &EchoOld[i], nullptr);
}

// A pipe a byte on which wakes the main thread in ppoll; the stop signals blocked but while it
// waits (ppoll is never restarted).
struct TBatchWake::TState {
    int Read = -1;
    int Write = -1;
    sigset_t Waiting{}; // the mask before: what ppoll waits with
};

TBatchWake::TBatchWake() : State(std::make_unique<TState>()) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) == 0) {
        State->Read = fds[0];
        State->Write = fds[1];
    }
    sigset_t stops;
    sigemptyset(&stops);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP})
        sigaddset(&stops, signal);
    // The mask as it was before is kept in Waiting. ppoll waits with it, so SIGINT, SIGTERM and
    // SIGHUP are delivered only during Wait, and the destructor puts that mask back.
    pthread_sigmask(SIG_BLOCK, &stops, &State->Waiting);
}

TBatchWake::~TBatchWake() {
    pthread_sigmask(SIG_SETMASK, &State->Waiting, nullptr);
    if (State->Read >= 0) ::close(State->Read);
    if (State->Write >= 0) ::close(State->Write);
}

void TBatchWake::Post() {
    const char byte = 1;
    // A full pipe already holds a wake-up.
    [[maybe_unused]] const auto written = ::write(State->Write, &byte, 1);
}

void TBatchWake::Wait(const qorline::TDeviceArrivals* arrivals) {
    std::vector<pollfd> fds{{State->Read, POLLIN, 0}};
    if (arrivals != nullptr)
        for (const int fd : arrivals->Descriptors())
            fds.push_back({fd, POLLIN, 0});
    ::ppoll(fds.data(), fds.size(), nullptr, &State->Waiting);
    char bytes[64];
    while (::read(State->Read, bytes, sizeof bytes) > 0) {
    }
}

std::thread TBatchWake::StartWorker(std::function<void()> work) {
    sigset_t all, old;
    sigfillset(&all);
    // A new thread inherits the creating thread's mask. Blocking every signal around the creation
    // keeps the signals off the worker, and the caller's own mask returns right after.
    pthread_sigmask(SIG_BLOCK, &all, &old);
    std::thread thread(std::move(work));
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    return thread;
}

} // namespace cli
