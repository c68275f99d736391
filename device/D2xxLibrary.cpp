#include "D2xxLibrary.h"

#include <cstdlib>
#include <dlfcn.h>

namespace qordevice::detail {

std::string D2xxLibraryName() {
    if (const char* v = std::getenv("QORKIV_FTD2XX"); v && *v) return v;
    return "libqorftd2xx.so";
}

void* LoadD2xxLibrary() { return ::dlopen(D2xxLibraryName().c_str(), RTLD_NOW | RTLD_LOCAL); }

void UnloadD2xxLibrary(void* library) {
    if (library) ::dlclose(library);
}

} // namespace qordevice::detail
