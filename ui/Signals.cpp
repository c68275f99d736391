#include "Signals.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace {

// Written only by the signal handler's one write(), which is async-signal-safe.
volatile std::sig_atomic_t WriteEnd = -1;

extern "C" void OnSignal(int signal) {
    const int saved = errno;
    const auto number = static_cast<unsigned char>(signal);
    // A full pipe already holds a signal the loop has not read: losing this one loses nothing.
    [[maybe_unused]] const ssize_t written = ::write(WriteEnd, &number, 1);
    errno = saved;
}

} // namespace

TSignalPipe::TSignalPipe(QObject* parent) : QObject(parent) {
    if (WriteEnd >= 0 || ::pipe2(Pipe.data(), O_CLOEXEC | O_NONBLOCK) != 0) return;
    WriteEnd = Pipe[1];
    Notifier = std::make_unique<QSocketNotifier>(Pipe[0], QSocketNotifier::Read);
    connect(Notifier.get(), &QSocketNotifier::activated, this, [this] { Read(); });
    struct sigaction action {};
    action.sa_handler = OnSignal;
    // Reads and writes under way go on; the loop sees the signal when they are done.
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    for (std::size_t i = 0; i < Signals.size(); ++i)
        sigaction(Signals[i], &action, &Old[i]);
}

TSignalPipe::~TSignalPipe() {
    if (!Notifier) return;
    for (std::size_t i = 0; i < Signals.size(); ++i)
        sigaction(Signals[i], &Old[i], nullptr);
    WriteEnd = -1;
    Notifier.reset();
    ::close(Pipe[0]);
    ::close(Pipe[1]);
}

void TSignalPipe::Read() {
    unsigned char numbers[16];
    ssize_t n = 0;
    while ((n = ::read(Pipe[0], numbers, sizeof numbers)) > 0)
        for (ssize_t i = 0; i < n; ++i)
            emit Arrived(numbers[i]);
}
