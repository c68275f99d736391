/*
 * Walks a D2XX library's device list through its two exported functions, giving each reported
 * device to a visitor as an FtdiDevice.
 */
#include "D2xxLibrary.h"

namespace qordevice::detail {

bool VisitD2xxDevices(PFN_FT_CreateDeviceInfoList create, PFN_FT_GetDeviceInfoDetail detail,
                      const std::function<bool(const qorline::FtdiDevice&)>& visit) {
    DWORD count = 0;
    if (!create || create(&count) != FT_OK) return false;
    // A null `detail` ends the loop at once, so the list counts as built but empty.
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
        // Stops the walk as soon as the visitor asks; the result is still true.
        if (visit(d)) break;
    }
    return true;
}

} // namespace qordevice::detail
