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

bool VisitD2xxDevices(PFN_FT_CreateDeviceInfoList create, PFN_FT_GetDeviceInfoDetail detail,
                      const std::function<bool(const qorline::FtdiDevice&)>& visit) {
    DWORD count = 0;
    if (!create || create(&count) != FT_OK) return false;
    for (DWORD i = 0; i < count && detail; ++i) {
        DWORD flags = 0, type = 0, id = 0, location = 0;
        char serial[D2xxSerialSize] = {};
        char description[D2xxDescriptionSize] = {};
        FT_HANDLE handle = nullptr;
        if (detail(i, &flags, &type, &id, &location, serial, description, &handle) != FT_OK)
            continue;
        // A library that fills the whole field leaves no terminating zero.
        serial[sizeof serial - 1] = 0;
        description[sizeof description - 1] = 0;
        qorline::FtdiDevice d;
        d.Index = static_cast<int>(i);
        d.Flags = flags;
        d.Type = type;
        d.Id = id;
        d.Location = location;
        d.Serial = serial;
        d.Description = description;
        if (visit(d)) break;
    }
    return true;
}

} // namespace qordevice::detail
