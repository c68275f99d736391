#include "D2xxLibrary.h"

#include <climits>
#include <cstdlib>
#include <dlfcn.h>
#include <unistd.h>

namespace qordevice::detail {

std::string D2xxLibraryName() {
    if (const char* v = std::getenv("QORKIV_FTD2XX"); v && *v) return v;
    return "libqorftd2xx.so";
}

void* LoadD2xxLibrary() {
    const std::string name = D2xxLibraryName();
    if (void* lib = ::dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL)) return lib;
    if (name.find('/') != std::string::npos) return nullptr;
    // A bare name is searched in the executable's run path, $ORIGIN/../lib. When dlopen is
    // reached through an interposer (the sanitizers' runtime), the loader looks at the
    // interposer's run path instead of the program's: look in the program's own here.
    char exe[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n <= 0) return nullptr;
    std::string dir(exe, static_cast<std::size_t>(n));
    const auto slash = dir.rfind('/');
    if (slash == std::string::npos) return nullptr;
    dir.resize(slash);
    return ::dlopen((dir + "/../lib/" + name).c_str(), RTLD_NOW | RTLD_LOCAL);
}

void UnloadD2xxLibrary(void* library) {
    if (library) ::dlclose(library);
}

} // namespace qordevice::detail
