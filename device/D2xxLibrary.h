// How TQorFtdi finds and loads the D2XX library, and walks its device list.
#pragma once

#include "D2xxApi.h"
#include "PortList.h"

#include <functional>
#include <string>

namespace qordevice::detail {

// QORKIV_FTD2XX when set and not empty, else on Linux "libqorftd2xx.so" (a bare name: dlopen
// then searches the run path of the executable: $ORIGIN/../lib in the build tree, the private
// library folder when installed), on Windows the FTDI driver's own "ftd2xx.dll".
std::string D2xxLibraryName();
// Loads that name (dlopen RTLD_NOW | RTLD_LOCAL; LoadLibraryW, a bare name searched in the
// program's folder, then the system folders, never the current folder); null when it cannot be
// loaded, with the loader's reason in *error.
void* LoadD2xxLibrary(std::string* error = nullptr);
void UnloadD2xxLibrary(void* library);
// An exported function of a loaded library; null when it lacks it.
void* D2xxSymbol(void* library, const char* name);

// Walks the device list of a D2XX library in its own order: `visit` sees each device that
// FT_GetDeviceInfoDetail reports (an index it refuses is skipped; Path and Virtual stay empty)
// and returns true to stop the walk. False when the list cannot be built (`create` missing or
// failing); a missing `detail` walks nothing.
bool VisitD2xxDevices(PFN_FT_CreateDeviceInfoList create, PFN_FT_GetDeviceInfoDetail detail,
                      const std::function<bool(const qorline::FtdiDevice&)>& visit);

} // namespace qordevice::detail
