#include "D2xxLibrary.h"

#include "WinText.h"

#include <windows.h>

namespace qordevice::detail {

std::string D2xxLibraryName() {
    if (std::string v = qorline::win::Environment(L"QORKIV_FTD2XX"); !v.empty()) return v;
    return "ftd2xx.dll";
}

void* LoadD2xxLibrary(std::string* error) {
    const std::wstring name = qorline::win::Wide(D2xxLibraryName());
    // A bare name: the program's folder, then System32 (where the FTDI driver puts it); the
    // current folder is left out, so that a library planted there is never loaded. A path
    // loads that file, its own dependencies searched beside it.
    const bool bare = name.find_first_of(L"\\/:") == std::wstring::npos;
    const bool absolute =
        name.size() > 2 && (name[1] == L':' || (name[0] == L'\\' && name[1] == L'\\'));
    const DWORD flags = bare ? LOAD_LIBRARY_SEARCH_APPLICATION_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32
                        : absolute
                            ? LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_DEFAULT_DIRS
                            : 0;
    // No error box for a library that is missing or broken: the caller reports it.
    const UINT previous = ::SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
    HMODULE library = ::LoadLibraryExW(name.c_str(), nullptr, flags);
    const DWORD why = ::GetLastError();
    ::SetErrorMode(previous);
    if (library == nullptr && error != nullptr) {
        wchar_t* text = nullptr;
        ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                             FORMAT_MESSAGE_IGNORE_INSERTS,
                         nullptr, why, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
        std::wstring reason = text ? text : L"";
        if (text) ::LocalFree(text);
        while (!reason.empty() && (reason.back() == L'\n' || reason.back() == L'\r' ||
                                   reason.back() == L' ' || reason.back() == L'.'))
            reason.pop_back();
        *error = reason.empty() ? "error " + std::to_string(why) : qorline::win::Utf8(reason);
    }
    return library;
}

void UnloadD2xxLibrary(void* library) {
    if (library) ::FreeLibrary(static_cast<HMODULE>(library));
}

void* D2xxSymbol(void* library, const char* name) {
    if (!library) return nullptr;
    return reinterpret_cast<void*>(::GetProcAddress(static_cast<HMODULE>(library), name));
}

} // namespace qordevice::detail
