// What the command line needs of the system it runs on, each in a file of its own per platform
// (ConsolePosix.cpp, ConsoleWin32.cpp): the program's words, whether a stream is a terminal,
// the stop that Ctrl-C asks for, typing without echo, and the wait of batch's main thread.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace qorline {
class TDeviceArrivals;
}

namespace cli {

// The words of the command line as UTF-8 (on Windows from the wide form, whatever the code
// page), the program's name first; and the console set to take UTF-8 as it stands.
std::vector<std::string> ProgramWords(int argc, char* argv[]);
// 0 standard input, 1 standard output, 2 standard error.
bool IsTerminal(int stream);

// While one exists, SIGINT, SIGTERM, SIGHUP and SIGPIPE (on Windows the console's Ctrl-C,
// Ctrl-Break and close) set a flag instead of ending the program in the middle of an exchange.
// Long work looks at the flag between its steps and stops where the devices are as they were (a
// scan puts the channel back; a reprogramming run stops only before anything was sent), a change
// in progress finishes, and the program exits with what it did. A write to a closed pipe
// (`scan 2>&1 | head -3`) then fails instead of ending the program. They may nest.
class TInterrupt {
public:
    TInterrupt();
    ~TInterrupt();
    TInterrupt(const TInterrupt&) = delete;
    TInterrupt& operator=(const TInterrupt&) = delete;

    static bool Requested();
};

// Echo off on a terminal at standard input for the life of the object. A stop that ends the
// program meanwhile (Ctrl-C at the prompt) turns it back on first: a shell left without echo is
// hard to use.
class TEchoOff {
public:
    TEchoOff();
    ~TEchoOff();
    TEchoOff(const TEchoOff&) = delete;
    TEchoOff& operator=(const TEchoOff&) = delete;
    bool Active() const { return On; }

private:
    bool On = false;
};

// What batch's main thread waits on: a wake-up from a worker, a device arrival, or a stop. While
// one exists the stop signals reach the program only inside Wait(), so that one coming between a
// look at TInterrupt::Requested() and the wait still ends it.
class TBatchWake {
public:
    TBatchWake();
    ~TBatchWake();
    TBatchWake(const TBatchWake&) = delete;
    TBatchWake& operator=(const TBatchWake&) = delete;

    // From any thread.
    void Post();
    // Until Post(), a stop, or (with `arrivals`) a device that may have arrived.
    void Wait(const qorline::TDeviceArrivals* arrivals);
    // A thread that never takes the stop signals: the main thread takes them.
    std::thread StartWorker(std::function<void()> work);

private:
    struct TState;
    std::unique_ptr<TState> State;
};

} // namespace cli
