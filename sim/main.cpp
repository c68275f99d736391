// qorkiv-sim: runs a simulated world until interrupted, controlled through stdin and a unix
// socket in the registry directory.
#include "Engine.h"
#include "QorkivVersion.h"
#include "Registry.h"

#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <map>
#include <poll.h>
#include <string>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// The socket's file lives in the registry directory, so one registry has at most one simulator
// answering on it.
constexpr const char* SocketName = "qorkiv-sim.sock";
// A source whose unfinished line grows past this many bytes is dropped: a socket client is
// disconnected, and standard input stops being read.
constexpr std::size_t LineMax = 4096;
// A connection beyond this count is accepted and closed at once, because its descriptor goes out
// of scope unused.
constexpr std::size_t ClientMax = 16;
// Kept as a long long and bounded here, so the later conversion to int always fits.
constexpr long long RecordsMax = 100000;

// Every line of a help text under a heading of the usage.
std::string Indented(const std::string& text) {
    // Puts four spaces before every line but leaves empty lines empty. For example, "a\n\nb"
    // becomes "    a\n\n    b": the middle piece starts with '\n' and is copied unchanged.
    std::string out;
    std::size_t begin = 0;
    while (begin < text.size()) {
        const std::size_t end = text.find('\n', begin);
        const std::size_t stop = end == std::string::npos ? text.size() : end + 1;
        if (text[begin] != '\n') out += "    ";
        out += text.substr(begin, stop - begin);
        begin = stop;
    }
    return out;
}

// Also the text of the manual page qorkiv-sim(1).
void Usage(FILE* to) {
    std::fputs(R"(NAME
    qorkiv-sim - play the radio dongle and remote units on pseudo-terminals

SYNOPSIS
    qorkiv-sim [OPTIONS]
    qorkiv-sim --write-firmware DIR [--records N]

DESCRIPTION
    Plays a radio dongle and remote units on pseudo-terminals and registers
    them in the device registry, so that the tool finds them as it finds
    real hardware. Runs until interrupted (Ctrl+C, SIGTERM, or the command
    quit) and then removes its registry files.

    Commands are read from standard input and from the unix socket
    qorkiv-sim.sock in the registry directory (one command per line, one
    reply per command; quit ends the simulator). Standard input may be
    closed or at end of file: the simulator keeps running.

OPTIONS
    --registry DIR
        The device registry (default: $QORKIV_DEVICE_DIR, else
        $XDG_RUNTIME_DIR/qorkiv/devices, else /tmp/qorkiv-UID/devices).
    --scenario FILE
        The world to simulate (default: the default world below).
    --seed N
        Seed for noise and the roving interferer.
    --no-pacing
        No wire and device times: everything as fast as possible.
    --no-roving
        No interferer visiting the dongle's channel.
    --quiet
        Print no events.
    --write-firmware DIR
        Write sample programming files for both targets into DIR, then
        exit.
    --records N
        Data records per sample file, 1 to 100000 (default 64).
    --version
        Show the version and exit.
    -h, --help
        Show this text and exit.

DEFAULT WORLD
    A dongle "Gateway" (id dongle, address 0x1001, channel 5, 115200 bit/s,
    no PIN, bound to 0x2001) described "Wireless Port"; remote unit unit1
    "Station-A" (0x2001, channel 5, 2 m away, ready to connect), unit2
    "Station-B" (0x2002, channel 9), unit3 "Station-C" (0x2003, channel 12,
    PIN 1234), each with a wired serial port at 9600 bit/s; an interferer
    that visits the dongle's channel now and then (first after 20 s), so
    the tool's link supervision hops.

SCENARIO FILES
)",
               to);
    // The help texts continue under the heading that the raw text above ends with.
    std::fputs(Indented(qorsim::World::scenarioHelp()).c_str(), to);
    std::fputs("\nCONTROL COMMANDS\n", to);
    std::fputs(Indented(qorsim::World::controlHelp()).c_str(), to);
}

void Say(const std::string& text) {
    // Output may go nowhere (no terminal any more): nothing to do about it.
    [[maybe_unused]] auto n = std::fwrite(text.data(), 1, text.size(), stdout);
    // Flushing makes events and replies appear at once even when standard output is a pipe, which
    // stdio would otherwise buffer.
    std::fflush(stdout);
}

struct Client {
    qorsim::UniqueFd fd;
    // Holds bytes after the last newline until the rest of that line arrives.
    std::string pending;
};

bool IsQuit(const std::string& line) {
    const auto t = qorsim::Tokenize(line);
    // Only a line that is exactly one of these words counts; "quit now" goes to the world's
    // control command like any other line.
    return t.size() == 1 && (t[0] == "quit" || t[0] == "exit" || t[0] == "stop");
}

// Another simulator answering on the socket owns this registry; a stale socket is replaced.
bool OpenControlSocket(const std::string& path, qorsim::UniqueFd& out, std::string* error) {
    sockaddr_un addr{};
    // sun_path must also hold the terminating zero, which the memcpy below copies, so a path of
    // exactly its size is refused too.
    if (path.size() >= sizeof addr.sun_path) {
        *error = path + ": path too long for a socket";
        return false;
    }
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    {
        qorsim::UniqueFd probe(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
        // A successful connect means a live listener. If the connect fails (no file, or nobody
        // listening), the file is taken as stale and removed before binding.
        if (probe && ::connect(probe.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
            *error = "another simulator is running on this registry (" + path + ")";
            return false;
        }
    }
    ::unlink(path.c_str());
    // Non-blocking, so accept4 in the loop cannot hang if a pending connection vanishes between
    // poll and accept.
    qorsim::UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!fd || ::bind(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(fd.get(), 4) != 0) {
        *error = path + ": " + std::strerror(errno);
        return false;
    }
    out = std::move(fd);
    return true;
}

void Send(int fd, const std::string& text) {
    // MSG_DONTWAIT keeps a client that does not read from stalling the loop, at the cost of a
    // reply that may be cut short or lost. MSG_NOSIGNAL means a closed peer raises no SIGPIPE.
    [[maybe_unused]] auto n = ::send(fd, text.data(), text.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
}

} // namespace

int main(int argc, char** argv) {
    std::string registry, scenarioFile;
    std::optional<std::string> firmwareDir;
    long long records = 64;
    bool paced = true, roving = true, quiet = false;
    std::optional<std::uint32_t> seed;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // An option's value is the next word; an empty one or another option is a mistake
        // (`--registry --quiet` must not make a registry named --quiet). A negative number is
        // a value, refused by the number's own bounds.
        auto value = [&](std::string* out) {
            // Past the last argument the value is taken as empty, which is refused.
            const char* next = i + 1 < argc ? argv[i + 1] : "";
            // A word such as "-5" has a digit after the dash and counts as a value; ParseInt then
            // refuses it by its bounds. A lone "-" counts as an option.
            const bool option =
                next[0] == '-' && !std::isdigit(static_cast<unsigned char>(next[1]));
            if (next[0] == 0 || option) {
                std::fprintf(stderr, "qorkiv-sim: %s needs a value%s%s\n", a.c_str(),
                             option ? ", not the option " : "", option ? next : "");
                return false;
            }
            *out = argv[++i];
            return true;
        };
        auto number = [&](long long min, long long max, long long* out) {
            std::string text;
            if (!value(&text)) return false;
            if (qorsim::ParseInt(text, min, max, out)) return true;
            std::fprintf(stderr, "qorkiv-sim: %s takes %lld to %lld\n", a.c_str(), min, max);
            return false;
        };
        std::string text;
        long long n = 0;
        if (a == "--help" || a == "-h") {
            Usage(stdout);
            return 0;
        } else if (a == "--version") {
            std::printf("qorkiv-sim %s\n", QorkivVersion);
            return 0;
        } else if (a == "--registry") {
            if (!value(&registry)) return 2;
        } else if (a == "--scenario") {
            if (!value(&scenarioFile)) return 2;
        } else if (a == "--seed") {
            // The seed accepts the full unsigned 32-bit range.
            if (!number(0, 0xFFFFFFFFLL, &n)) return 2;
            seed = static_cast<std::uint32_t>(n);
        } else if (a == "--no-pacing") {
            paced = false;
        } else if (a == "--no-roving") {
            roving = false;
        } else if (a == "--quiet") {
            quiet = true;
        } else if (a == "--write-firmware") {
            if (!value(&text)) return 2;
            firmwareDir = text;
        } else if (a == "--records") {
            if (!number(1, RecordsMax, &records)) return 2;
        } else {
            std::fprintf(stderr, "qorkiv-sim: unknown option %s (try --help)\n", a.c_str());
            return 2;
        }
    }

    // Writing firmware ends the program before any world exists; of the other options only
    // --records affects it.
    if (firmwareDir) {
        std::string why;
        const auto paths =
            qorsim::WriteFirmwareFiles(*firmwareDir, static_cast<int>(records), &why);
        if (paths.empty()) {
            std::fprintf(stderr, "qorkiv-sim: %s\n", why.c_str());
            return 1;
        }
        for (const auto& p : paths)
            Say(p + "\n");
        return 0;
    }

    // The scenario file is loaded first, and the command-line options below are laid over it.
    qorsim::Scenario scenario = qorsim::World::defaultScenario();
    if (!scenarioFile.empty()) {
        std::string why;
        auto s = qorsim::World::loadScenario(scenarioFile, &why);
        if (!s) {
            std::fprintf(stderr, "qorkiv-sim: %s\n", why.c_str());
            return 2;
        }
        scenario = *s;
    }
    if (seed) scenario.seed = *seed;
    // Pacing always comes from the command line: it is on unless --no-pacing is given, whatever
    // the scenario file says.
    scenario.paced = paced;
    // The command line can only switch roving off; a scenario that disables it stays disabled.
    if (!roving) scenario.roving.enabled = false;
    if (registry.empty()) registry = qorline::RegistryDirectory();

    // Signals arrive through a descriptor, so that the loop below ends cleanly.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    // Blocking happens before the World's thread is created, which inherits this mask, so SIGINT
    // and SIGTERM only queue for the signalfd instead of killing any thread.
    pthread_sigmask(SIG_BLOCK, &signals, nullptr); // before the simulator thread exists
    qorsim::UniqueFd signalFd(::signalfd(-1, &signals, SFD_CLOEXEC | SFD_NONBLOCK));
    // Running on without a terminal: a closed terminal or socket must not end the process.
    std::signal(SIGHUP, SIG_IGN);
    std::signal(SIGPIPE, SIG_IGN);

    qorsim::World world(scenario);
    if (!quiet) world.setEventSink([](const std::string& e) { Say("qorkiv-sim: " + e + "\n"); });
    std::string why;
    const std::string socketPath = registry + "/" + SocketName;
    qorsim::UniqueFd listener;
    // The checks run in this order so that a second simulator on the same registry is refused by
    // the socket probe before world.start writes any registry files. On any failure the world has
    // not been started.
    if (!qorsim::EnsurePrivateDirectory(registry, &why) ||
        !OpenControlSocket(socketPath, listener, &why) || !world.start(registry, &why)) {
        std::fprintf(stderr, "qorkiv-sim: %s\n", why.c_str());
        return 1;
    }
    Say("qorkiv-sim: registry " + registry + "\n");
    for (const auto& r : world.registrations())
        Say("qorkiv-sim: " + r.id + " at " + r.path +
            (r.description.empty() ? std::string(" (serial port)")
                                   : " (\"" + r.description + "\")") +
            ", " + r.file + "\n");
    Say("qorkiv-sim: control socket " + socketPath + "; pacing " + (paced ? "on" : "off") +
        "; type help for commands\n");

    bool stdinOpen = true, quit = false;
    std::string stdinPending;
    std::map<int, Client> clients;
    while (!quit) {
        // The poll set is rebuilt on every pass: signals at index 0, the listener at 1, standard
        // input next while open, then the clients in map order. The index walk below depends on
        // this layout.
        std::vector<pollfd> fds{{signalFd.get(), POLLIN, 0}, {listener.get(), POLLIN, 0}};
        if (stdinOpen) fds.push_back({STDIN_FILENO, POLLIN, 0});
        for (auto& [fd, c] : clients)
            fds.push_back({fd, POLLIN, 0});
        // The wait has no time-out, because the simulator runs on its own thread and this loop
        // only serves commands.
        if (::poll(fds.data(), fds.size(), -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        // The pending signal is never read out; it only ends the loop so the cleanup below runs.
        if (fds[0].revents & POLLIN) break;
        if (fds[1].revents & POLLIN) {
            qorsim::UniqueFd c(
                ::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
            if (c && clients.size() < ClientMax) {
                const int fd = c.get();
                clients[fd].fd = std::move(c);
            }
        }
        // Splits what arrived into lines and answers each; false when the source is done.
        auto serve = [&](int fd, std::string& pending, bool isStdin) {
            // One read per wake-up. It may hold several lines, and each complete line gets its own
            // reply.
            char buf[1024];
            const ssize_t n = ::read(fd, buf, sizeof buf);
            if (n < 0 && (errno == EINTR || errno == EAGAIN)) return true;
            if (n <= 0) return false;
            pending.append(buf, static_cast<std::size_t>(n));
            std::size_t nl;
            while ((nl = pending.find('\n')) != std::string::npos) {
                const std::string line = pending.substr(0, nl);
                pending.erase(0, nl + 1);
                if (IsQuit(line)) {
                    // Lines after a quit in the same buffer are not answered.
                    quit = true;
                    if (!isStdin) Send(fd, "ok bye\n");
                    return true;
                }
                const std::string reply = world.control(line);
                if (isStdin)
                    Say(reply);
                else
                    Send(fd, reply);
            }
            // The length check sees only the unfinished tail, since complete lines were removed
            // above.
            return pending.size() <= LineMax;
        };
        std::size_t next = 2;
        if (stdinOpen) {
            // On POLLHUP the read still runs, so final data is handled; a read of 0 then closes
            // standard input while the simulator keeps running. POLLNVAL closes it without a read.
            if (fds[next].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL))
                stdinOpen = (fds[next].revents & POLLNVAL)
                                ? false
                                : serve(STDIN_FILENO, stdinPending, true);
            ++next;
        }
        for (; next < fds.size(); ++next) {
            if (!(fds[next].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            auto it = clients.find(fds[next].fd);
            // Erasing the client closes its descriptor through UniqueFd.
            if (it != clients.end() && !serve(it->first, it->second.pending, false))
                clients.erase(it);
        }
    }
    // Clients are closed first and then the world is stopped, which removes its registry files.
    // Only then are the listener and its socket file removed, so the registry looks taken until
    // the devices are gone.
    clients.clear();
    world.stop();
    listener.reset();
    ::unlink(socketPath.c_str());
    Say("qorkiv-sim: stopped; registry files removed\n");
    return 0;
}
