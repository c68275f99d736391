/*
 * Runs helper programs for tests through posix_spawnp, giving each the test's environment with the
 * requested changes applied. RunProgram sends the child's standard input all at once, closes it,
 * and collects standard output and error with poll until both reach end of file, then reaps the
 * child and returns its exit status. TBackgroundProgram starts a child with /dev/null on standard
 * input and error, and on standard output unless captured; a captured output pipe is read by
 * ReadUntil, and Stop or the destructor signals and reaps the child. All pipes are created
 * close-on-exec, and dup2 clears that flag on the descriptors it produces, so the child inherits
 * only its descriptors 0 to 2.
 */
#include "ChildProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

// The process environment that the child's environment is built from.
extern char** environ;

namespace qortest {

namespace {

// Both ends are -1 when the pipe cannot be created; Close can be called more than once on the same
// end.
struct TPipe {
    int Fd[2] = {-1, -1};
    TPipe() {
        if (::pipe2(Fd, O_CLOEXEC) != 0) Fd[0] = Fd[1] = -1;
    }
    ~TPipe() {
        Close(0);
        Close(1);
    }
    void Close(int end) {
        if (Fd[end] >= 0) ::close(Fd[end]);
        Fd[end] = -1;
    }
};

// Text up to the first '='; an entry without '=' yields the whole string as the name.
std::string NameOf(const std::string& entry) {
    return entry.substr(0, entry.find('='));
}

// The test's environment with the changes made.
std::vector<std::string> Environment(const TEnvironment& changes) {
    std::vector<std::string> env;
    // Drops every inherited variable named in the changes, then appends only the changes that
    // contain '='. Example: {"HOME=/x", "LANG"} removes HOME and LANG and adds HOME=/x.
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        bool changed = false;
        for (const auto& c : changes)
            changed = changed || NameOf(c) == NameOf(entry);
        if (!changed) env.push_back(entry);
    }
    for (const auto& c : changes)
        if (c.find('=') != std::string::npos) env.push_back(c);
    return env;
}

// The pointers point into the strings of words, so words must stay alive and unchanged while they
// are used; the trailing null ends the array, as argv and envp require.
std::vector<char*> Pointers(std::vector<std::string>& words) {
    std::vector<char*> out;
    for (auto& w : words)
        out.push_back(w.data());
    out.push_back(nullptr);
    return out;
}

} // namespace

TChildRun RunProgram(const std::vector<std::string>& argv, const std::string& input,
                     const TEnvironment& changes) {
    TChildRun run;
    if (argv.empty()) return run;
    TPipe in, out, err;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in.Fd[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out.Fd[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err.Fd[1], 2);
    std::vector<std::string> words = argv;
    std::vector<std::string> env = Environment(changes);
    auto args = Pointers(words);
    auto envp = Pointers(env);
    pid_t pid = -1;
    // posix_spawnp returns an error number instead of setting errno, which is why spawned is what
    // gets passed to strerror.
    const int spawned = ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        run.Err = "cannot start " + argv[0] + ": " + std::strerror(spawned);
        return run;
    }
    // The parent closes the child's ends, so that reads on out and err reach end of file once the
    // child and its descendants exit.
    in.Close(0);
    out.Close(1);
    err.Close(1);
    // Small inputs fit the pipe; the child reads them when it wants.
    if (!input.empty() && ::write(in.Fd[1], input.data(), input.size()) < 0) run.Err = "no input";
    // Closing the write end gives the child end of file on its standard input.
    in.Close(1);

    // A stream that ends is given fd -1, which poll ignores; the loop ends once both streams have
    // ended.
    std::array<pollfd, 2> fds{{{out.Fd[0], POLLIN, 0}, {err.Fd[0], POLLIN, 0}}};
    std::array<std::string*, 2> sinks{&run.Out, &run.Err};
    int open = 2;
    while (open > 0) {
        if (::poll(fds.data(), fds.size(), -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        for (std::size_t i = 0; i < fds.size(); ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            char buffer[4096];
            const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                sinks[i]->append(buffer, static_cast<std::size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                fds[i].fd = -1;
                --open;
            }
        }
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // -1 when the child was ended by a signal.
    run.Status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

TBackgroundProgram::TBackgroundProgram(const std::vector<std::string>& argv,
                                       const TEnvironment& changes, bool captureOutput) {
    // Pid stays -1 when argv is empty or the pipe cannot be made, so Started reports false.
    if (argv.empty()) return;
    int out[2] = {-1, -1};
    if (captureOutput && ::pipe2(out, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (captureOutput)
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    else
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<std::string> words = argv;
    std::vector<std::string> env = Environment(changes);
    auto args = Pointers(words);
    auto envp = Pointers(env);
    if (::posix_spawnp(&Pid, args[0], &actions, nullptr, args.data(), envp.data()) != 0) Pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    if (captureOutput) {
        ::close(out[1]);
        Output = out[0];
    }
}

TBackgroundProgram::~TBackgroundProgram() {
    Stop();
    if (Output >= 0) ::close(Output);
}

// Reads one byte at a time so nothing after the matching line is consumed. The timeout applies to
// each wait for a byte, and any partial text is thrown away on timeout or end of file.
std::string TBackgroundProgram::ReadUntil(const std::string& text, int timeoutMs) {
    std::string seen;
    if (Output < 0) return seen;
    for (;;) {
        pollfd p{Output, POLLIN, 0};
        char c = 0;
        if (::poll(&p, 1, timeoutMs) <= 0 || ::read(Output, &c, 1) != 1) return {};
        seen.push_back(c);
        if (c == '\n' && seen.find(text) != std::string::npos) return seen;
    }
}

// Setting Pid to -1 makes a second Stop, including the one in the destructor, return -1 without
// signalling or waiting.
int TBackgroundProgram::Stop(int signal) {
    if (Pid <= 0) return -1;
    if (signal != 0) ::kill(Pid, signal);
    int status = 0;
    while (::waitpid(Pid, &status, 0) < 0 && errno == EINTR) {
    }
    Pid = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace qortest
