// qorkiv-manpage: writes a program's manual page from the help text the program prints. Used by
// the build only.
//
//   qorkiv-manpage --output FILE --name NAME --section N --source TEXT [--see-also PAGE]...
//                  [--commands WORD] -- PROGRAM [ARGUMENT]...
//
// PROGRAM ARGUMENT... prints the help text. With --commands, each command of its COMMANDS
// section is asked for its own text as PROGRAM WORD COMMAND.
#include "ManPage.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// What the program writes on standard output; false, and why, when it cannot run or fails.
bool Capture(const std::vector<std::string>& argv, std::string* out, std::string* error) {
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) {
        *error = std::strerror(errno);
        return false;
    }
    const pid_t pid = ::fork();
    if (pid < 0) {
        *error = std::strerror(errno);
        ::close(pipeFds[0]);
        ::close(pipeFds[1]);
        return false;
    }
    if (pid == 0) {
        ::dup2(pipeFds[1], STDOUT_FILENO);
        ::close(pipeFds[0]);
        ::close(pipeFds[1]);
        std::vector<char*> args;
        for (const std::string& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        ::execv(args[0], args.data());
        std::fprintf(stderr, "qorkiv-manpage: %s: %s\n", argv[0].c_str(), std::strerror(errno));
        ::_exit(127);
    }
    ::close(pipeFds[1]);
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(pipeFds[0], buffer, sizeof buffer);
        if (n > 0) {
            out->append(buffer, static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        break;
    }
    ::close(pipeFds[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        *error = argv[0] + " did not exit with status 0";
        return false;
    }
    return true;
}

int Usage() {
    std::fputs("usage: qorkiv-manpage --output FILE --name NAME --section N --source TEXT "
               "[--see-also PAGE]... [--commands WORD] -- PROGRAM [ARGUMENT]...\n",
               stderr);
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    qorman::TManPage page;
    std::string output, commandWord;
    std::vector<std::string> program;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--") {
            program.assign(argv + i + 1, argv + argc);
            break;
        }
        if (i + 1 >= argc) return Usage();
        const std::string value = argv[++i];
        if (a == "--output")
            output = value;
        else if (a == "--name")
            page.Name = value;
        else if (a == "--section")
            page.Section = std::atoi(value.c_str());
        else if (a == "--source")
            page.Source = value;
        else if (a == "--see-also")
            page.SeeAlso.push_back(value);
        else if (a == "--commands")
            commandWord = value;
        else
            return Usage();
    }
    if (output.empty() || page.Name.empty() || page.Section <= 0 || program.empty()) return Usage();

    std::string error;
    if (!Capture(program, &page.Text, &error)) {
        std::fprintf(stderr, "qorkiv-manpage: %s\n", error.c_str());
        return 1;
    }
    if (!commandWord.empty()) {
        for (const std::string& name : qorman::CommandNames(page.Text)) {
            std::string text;
            if (!Capture({program.front(), commandWord, name}, &text, &error)) {
                std::fprintf(stderr, "qorkiv-manpage: %s\n", error.c_str());
                return 1;
            }
            page.Commands.push_back(text);
        }
    }

    std::ofstream file(output, std::ios::binary | std::ios::trunc);
    file << qorman::RenderManPage(page);
    file.close();
    if (!file) {
        std::fprintf(stderr, "qorkiv-manpage: cannot write %s\n", output.c_str());
        return 1;
    }
    return 0;
}
