#include "D2xxLibrary.h"

#include <cstdlib>
#include <dlfcn.h>
#include <memory>

namespace qordevice::detail {

namespace {

// dlopen of a bare name in each folder of the program's own library search path (its run
// path, $ORIGIN expanded, then the system's folders).
void* LoadFromProgramSearchPath(const std::string& name) {
    void* program = ::dlopen(nullptr, RTLD_NOW);
    if (program == nullptr) return nullptr;
    void* library = nullptr;
    Dl_serinfo size{};
    if (::dlinfo(program, RTLD_DI_SERINFOSIZE, &size) == 0 && size.dls_size > 0) {
        std::unique_ptr<Dl_serinfo, decltype(&std::free)> paths(
            static_cast<Dl_serinfo*>(std::malloc(size.dls_size)), &std::free);
        if (paths && ::dlinfo(program, RTLD_DI_SERINFOSIZE, paths.get()) == 0 &&
            ::dlinfo(program, RTLD_DI_SERINFO, paths.get()) == 0) {
            for (unsigned i = 0; i < paths->dls_cnt && library == nullptr; ++i) {
                const std::string folder = paths->dls_serpath[i].dls_name;
                library = ::dlopen((folder + "/" + name).c_str(), RTLD_NOW | RTLD_LOCAL);
            }
        }
    }
    ::dlclose(program);
    return library;
}

} // namespace

std::string D2xxLibraryName() {
    if (const char* v = std::getenv("QORKIV_FTD2XX"); v && *v) return v;
    return "libqorftd2xx.so";
}

void* LoadD2xxLibrary(std::string* error) {
    const std::string name = D2xxLibraryName();
    if (void* lib = ::dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL)) return lib;
    // The first attempt's reason is the telling one (missing file, missing symbol).
    if (error != nullptr) {
        const char* why = ::dlerror();
        *error = why != nullptr ? why : "";
    }
    if (name.find('/') != std::string::npos) return nullptr;
    // A bare name is searched in the executable's run path: build/lib beside build/bin, or the
    // private library folder of an installed tree. When dlopen is reached through an interposer
    // (the sanitizers' runtime), the loader looks at the interposer's run path instead of the
    // program's: walk the program's own here.
    return LoadFromProgramSearchPath(name);
}

void UnloadD2xxLibrary(void* library) {
    if (library) ::dlclose(library);
}

void* D2xxSymbol(void* library, const char* name) {
    return library ? ::dlsym(library, name) : nullptr;
}

} // namespace qordevice::detail
