// How the device layer finds and loads the D2XX library (TQorFtdi and the device list alike).
#pragma once

#include <string>

namespace qordevice::detail {

// QORKIV_FTD2XX when set and not empty, else "libqorftd2xx.so" (a bare name: dlopen then
// searches the run path of the executable: $ORIGIN/../lib in the build tree, the private library
// folder when installed).
std::string D2xxLibraryName();
// dlopen of that name, RTLD_NOW | RTLD_LOCAL; null when it cannot be loaded.
void* LoadD2xxLibrary();
void UnloadD2xxLibrary(void* library);

} // namespace qordevice::detail
