#include "Registry.h"

#include "RegistryPlatform.h"
#include "SerialLine.h"
#include "WinText.h"
#include "WindowsDeviceIds.h"

#include <windows.h>

namespace qorline {

namespace {

using win::THandle;

std::string Folder(const wchar_t* variable) {
    std::string base = win::Environment(variable);
    if (base.empty()) return {};
    if (base.back() != '\\' && base.back() != '/') base += '\\';
    return base + "qorkiv\\devices";
}

} // namespace

std::string RegistryDirectory() {
    if (std::string d = win::Environment(L"QORKIV_DEVICE_DIR"); !d.empty()) return d;
    if (std::string d = Folder(L"LOCALAPPDATA"); !d.empty()) return d;
    wchar_t temp[MAX_PATH + 1] = {};
    const DWORD n = ::GetTempPathW(MAX_PATH + 1, temp);
    std::string base = win::Utf8(std::wstring(temp, n <= MAX_PATH ? n : 0));
    if (!base.empty() && base.back() != '\\') base += '\\';
    return base + "qorkiv\\devices";
}

bool RegistryDirectoryUsable(const std::string& dir) {
    if (dir.empty()) return false;
    const DWORD attributes = ::GetFileAttributesW(win::Wide(dir).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

namespace platform {

std::vector<std::string> RegistryFileNames(const std::string& dir) {
    std::vector<std::string> names;
    WIN32_FIND_DATAW found{};
    const HANDLE search = ::FindFirstFileW(win::Wide(dir + "\\*.port").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return names;
    do {
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
        const std::string name = win::Utf8(found.cFileName);
        // The pattern also matches the short 8.3 names of longer endings (".ports").
        if (IsRegistryFileName(name)) names.push_back(name);
    } while (::FindNextFileW(search, &found));
    ::FindClose(search);
    return names;
}

std::string RegistryFilePath(const std::string& dir, const std::string& name) {
    return dir + "\\" + name;
}

bool ReadRegistryFile(const std::string& path, std::string* out) {
    // Shared for reading and writing: the program that announces an entry may still hold it.
    THandle file(::CreateFileW(win::Wide(path).c_str(), GENERIC_READ,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.Valid() || ::GetFileType(file.Get()) != FILE_TYPE_DISK) return false;
    LARGE_INTEGER size{};
    if (!::GetFileSizeEx(file.Get(), &size) || size.QuadPart < 0 ||
        size.QuadPart > static_cast<LONGLONG>(RegistryFileLimit))
        return false;
    std::string text(RegistryFileLimit + 1, '\0');
    DWORD got = 0;
    // One more byte than allowed: a file that grew while being read is refused.
    if (!::ReadFile(file.Get(), text.data(), static_cast<DWORD>(text.size()), &got, nullptr) ||
        got > RegistryFileLimit)
        return false;
    text.resize(got);
    *out = std::move(text);
    return true;
}

// Served while the port exists: it opens, or another handle holds it. A registry port is a
// virtual one (a simulator's, a test's), so opening it for a moment disturbs nothing.
bool RegistryEntryServed(const std::string& /*file*/, const RegistryEntry& entry) {
    if (!TSerialLine::IsTerminalPath(entry.Path)) return false;
    if (TSerialLine::IsHeld(entry.Path)) return true;
    TLineOpenError error = TLineOpenError::None;
    const auto line = TSerialLine::Open(entry.Path, &error);
    return line != nullptr || error == TLineOpenError::Busy;
}

} // namespace platform

} // namespace qorline
