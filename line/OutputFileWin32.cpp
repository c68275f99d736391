/*
 * Checks output names and writes files through the Windows API, with UTF-8 names turned into
 * UTF-16 by Wide before any system call. CheckPath refuses an empty name, a device name, a missing
 * folder, a link whose target is gone, a read-only file, and anything that opens as other than a
 * file on a disk. TAppendFile::Open runs that check, opens the file without truncating it, and
 * checks again on the handle. Append then writes whole records at the end, and Close flushes; a
 * failure kept in State makes later Append calls refuse. WriteWholeFile writes the content under a
 * fresh hidden name beside the resolved target, flushes it and moves it over the target.
 */
#include "OutputFile.h"

#include <windows.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <utility>

namespace qorline {

namespace {

// The Windows error code goes into the int field, so SystemErrorText can turn it back into words;
// the last field says the name was not reached through a link.
TOutputCheck SystemFailure(DWORD error) {
    return {TOutputRefusal::System, static_cast<int>(error), false};
}

// The first call, with no buffer, returns the length in UTF-16 units, and the second fills a
// string of exactly that size; an empty name returns early without calling the system.
std::wstring Wide(const std::string& utf8) {
    if (utf8.empty()) return {};
    const int size =
        ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(size), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), size);
    return out;
}

bool IsSeparator(wchar_t c) {
    return c == L'\\' || c == L'/';
}

// The folder part of a name as written: "." for a bare name.
std::wstring FolderOf(const std::wstring& path) {
    // Worked cases: "C:\logs\out.txt" gives "C:\logs"; "C:\out.txt" gives "C:\", keeping the
    // separator so it stays the drive's root; "C:out.txt" gives "C:"; "\out.txt" gives "\";
    // "out.txt" gives ".".
    const auto slash = path.find_last_of(L"\\/");
    if (slash == std::wstring::npos)
        return path.size() > 1 && path[1] == L':' ? path.substr(0, 2) : L".";
    return slash == 0 || (slash == 2 && path[1] == L':') ? path.substr(0, slash + 1)
                                                         : path.substr(0, slash);
}

// A name the system takes for a device wherever it stands: CON, PRN, AUX, NUL, COM1 to COM9 and
// LPT1 to LPT9 (an extension and blanks after them included), and the device spaces \\.\ and
// \\?\GLOBALROOT.
bool IsDeviceName(const std::wstring& path) {
    if (path.size() >= 4 && IsSeparator(path[0]) && IsSeparator(path[1]) && path[2] == L'.' &&
        IsSeparator(path[3]))
        return true;
    // The base is what follows the last separator or colon, cut at its first dot and stripped of
    // trailing blanks: "C:\x\com3.log" gives "com3", and "NUL  .txt" gives "NUL".
    std::wstring base = path.substr(
        path.find_last_of(L"\\/:") == std::wstring::npos ? 0 : path.find_last_of(L"\\/:") + 1);
    base = base.substr(0, base.find(L'.'));
    while (!base.empty() && base.back() == L' ')
        base.pop_back();
    std::string upper;
    for (const wchar_t c : base)
        upper += c < 0x80 ? static_cast<char>(std::toupper(static_cast<int>(c))) : '?';
    static constexpr std::array<const char*, 4> Plain = {"CON", "PRN", "AUX", "NUL"};
    if (std::find_if(Plain.begin(), Plain.end(), [&](const char* n) { return upper == n; }) !=
        Plain.end())
        return true;
    // The name must be exactly one digit from 1 to 9 after COM or LPT: "COM0" and "COM10" are not
    // taken for devices here.
    return upper.size() == 4 && (upper.rfind("COM", 0) == 0 || upper.rfind("LPT", 0) == 0) &&
           upper[3] >= '1' && upper[3] <= '9';
}

// A handle closed when it goes.
class THandle {
public:
    // Both INVALID_HANDLE_VALUE and null count as no handle, so the destructor closes only a real
    // one.
    explicit THandle(HANDLE handle) : Handle(handle) {}
    ~THandle() {
        if (Ok()) ::CloseHandle(Handle);
    }
    THandle(const THandle&) = delete;
    THandle& operator=(const THandle&) = delete;
    bool Ok() const { return Handle != INVALID_HANDLE_VALUE && Handle != nullptr; }
    HANDLE Get() const { return Handle; }
    // Hands the handle to the caller and leaves INVALID_HANDLE_VALUE behind, so the destructor no
    // longer closes it.
    HANDLE Release() { return std::exchange(Handle, INVALID_HANDLE_VALUE); }

private:
    HANDLE Handle;
};

// Refuses what an opened handle turned out to be, if it is not a file on a disk.
TOutputCheck CheckOpened(HANDLE handle, bool throughLink) {
    // Console and other character devices are refused as DeviceNode and pipes as Fifo; only disk
    // files go on to the directory test.
    switch (::GetFileType(handle)) {
    case FILE_TYPE_DISK:
        break;
    case FILE_TYPE_CHAR:
        return {TOutputRefusal::DeviceNode, 0, throughLink};
    case FILE_TYPE_PIPE:
        return {TOutputRefusal::Fifo, 0, throughLink};
    default:
        return {TOutputRefusal::OtherKind, 0, throughLink};
    }
    // A directory opened with backup semantics is also FILE_TYPE_DISK, so the attributes must be
    // read to tell it apart.
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(handle, &info)) return SystemFailure(::GetLastError());
    if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
        return {TOutputRefusal::Directory, 0, throughLink};
    return {};
}

// Any failure to read the attributes counts as NoFolder; unlike the existence test, write access
// is not checked here.
TOutputCheck CheckFolder(const std::wstring& folder) {
    const DWORD attributes = ::GetFileAttributesW(folder.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY))
        return {TOutputRefusal::NoFolder, 0, false};
    return {};
}

// Any reparse point counts as a link, symbolic links and junctions alike.
bool IsLink(DWORD attributes) {
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

// Opens an existing name to look at what it is, reading nothing.
HANDLE OpenToLook(const std::wstring& path) {
    // Only attributes are asked for, and every kind of sharing is allowed, so another program's
    // open does not block the look. Backup semantics lets directories open and reach CheckOpened,
    // and since links are followed, a dangling one fails to open.
    return ::CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

// The file a name stands for: a link's target, the name itself otherwise.
std::wstring Resolved(const std::wstring& path) {
    // Only a reparse point is resolved; any other name, or one that cannot be opened, comes back
    // as written.
    if (!IsLink(::GetFileAttributesW(path.c_str()))) return path;
    const THandle file(OpenToLook(path));
    if (!file.Ok()) return path;
    std::wstring target(MAX_PATH, L'\0');
    // When the buffer is too small, GetFinalPathNameByHandleW returns the size it needs including
    // the terminating null, so one retry with size + 1 is enough. A zero result or a second
    // shortfall falls back to the name as written.
    DWORD size = ::GetFinalPathNameByHandleW(file.Get(), target.data(),
                                             static_cast<DWORD>(target.size()), 0);
    if (size >= target.size()) {
        target.resize(size + 1);
        size = ::GetFinalPathNameByHandleW(file.Get(), target.data(),
                                           static_cast<DWORD>(target.size()), 0);
    }
    if (size == 0 || size >= target.size()) return path;
    target.resize(size);
    return target;
}

bool WriteAll(HANDLE handle, std::string_view data) {
    while (!data.empty()) {
        // WriteFile takes a DWORD count, so writes go in chunks of at most 1 GiB; a write that
        // moves no bytes counts as a failure instead of looping for ever.
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(data.size(), 1u << 30));
        DWORD written = 0;
        if (!::WriteFile(handle, data.data(), chunk, &written, nullptr) || written == 0)
            return false;
        data.remove_prefix(written);
    }
    return true;
}

TOutputCheck CheckPath(const std::wstring& path, TOutputMode mode) {
    if (path.empty()) return {TOutputRefusal::NoName, 0, false};
    // Device names are refused before any call on the name, so nothing here opens NUL or a COM
    // port.
    if (IsDeviceName(path)) return {TOutputRefusal::DeviceNode, 0, false};
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD error = ::GetLastError();
        // ERROR_PATH_NOT_FOUND means a folder on the way is missing; ERROR_FILE_NOT_FOUND means
        // only the file is, so the name may be created once its folder checks out.
        if (error == ERROR_PATH_NOT_FOUND) return {TOutputRefusal::NoFolder, 0, false};
        if (error != ERROR_FILE_NOT_FOUND) return SystemFailure(error);
        return CheckFolder(FolderOf(path));
    }
    const bool link = IsLink(attributes);
    const THandle file(OpenToLook(path));
    if (!file.Ok()) {
        const DWORD error = ::GetLastError();
        // The look follows links, so a link whose target is gone fails to open with a not-found
        // error and is reported as DanglingLink.
        if (link && (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND))
            return {TOutputRefusal::DanglingLink, 0, true};
        return SystemFailure(error);
    }
    if (const TOutputCheck kind = CheckOpened(file.Get(), link); !kind) return kind;
    // A read-only file is refused now as access denied, before any attempt to open it for writing.
    if (attributes & FILE_ATTRIBUTE_READONLY) return SystemFailure(ERROR_ACCESS_DENIED);
    if (mode == TOutputMode::Append) return {};
    // Replace puts its temporary file beside the resolved target, so it is that folder which must
    // exist, not the link's folder.
    return CheckFolder(FolderOf(Resolved(path)));
}

} // namespace

// With ALLOCATE_BUFFER the system writes a pointer to the buffer it allocated into text, hence the
// cast of &text, and LocalFree releases it. A code with no message becomes "system error N".
std::string SystemErrorText(int error) {
    char* text = nullptr;
    const DWORD size = ::FormatMessageA(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, static_cast<DWORD>(error), MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US),
        reinterpret_cast<char*>(&text), 0, nullptr);
    // For example, "Access is denied.\r\n" comes out as "Access is denied".
    std::string words = size > 0 && text != nullptr ? std::string(text, size)
                                                    : "system error " + std::to_string(error);
    if (text != nullptr) ::LocalFree(text);
    // One line without its full stop: the caller's sentence goes on after it.
    while (!words.empty() && (words.back() == '\n' || words.back() == '\r' || words.back() == ' ' ||
                              words.back() == '.'))
        words.pop_back();
    return words;
}

TOutputCheck CheckOutputPath(const std::string& path, TOutputMode mode) {
    return CheckPath(Wide(path), mode);
}

bool TAppendFile::IsOpen() const {
    // Open stores only a handle that passed CheckOpened, so null is the one closed value.
    return Handle != nullptr;
}

TAppendFile::~TAppendFile() {
    if (Handle != nullptr) ::CloseHandle(Handle);
}

TOutputCheck TAppendFile::Open(const std::string& path) {
    // Closing first also flushes the old file; whatever State that close leaves is overwritten by
    // the new check.
    if (Handle != nullptr) Close();
    const std::wstring name = Wide(path);
    State = CheckPath(name, TOutputMode::Append);
    if (!State) return State;
    // OPEN_ALWAYS creates a missing file and opens an existing one without truncating it;
    // FILE_SHARE_READ lets others read but not write. THandle closes the handle on every refusal
    // below.
    THandle file(::CreateFileW(name.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                               FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.Ok()) return State = SystemFailure(::GetLastError());
    // The name may have changed between CheckPath and the open, so the handle itself is checked,
    // and the link flag is read anew.
    State = CheckOpened(file.Get(), IsLink(::GetFileAttributesW(name.c_str())));
    if (State) Handle = file.Release();
    return State;
}

bool TAppendFile::Append(std::string_view record) {
    if (Handle == nullptr || !State) return false;
    LARGE_INTEGER before{};
    // The handle is not opened for appending, so each record moves the pointer to the end itself;
    // before keeps that offset to cut back to.
    if (!::SetFilePointerEx(Handle, LARGE_INTEGER{}, &before, FILE_END)) {
        State = SystemFailure(::GetLastError());
        return false;
    }
    if (WriteAll(Handle, record)) return true;
    State = SystemFailure(::GetLastError());
    // Whatever part of the record did go out is taken back: the file ends with a whole record.
    if (::SetFilePointerEx(Handle, before, nullptr, FILE_BEGIN)) ::SetEndOfFile(Handle);
    return false;
}

bool TAppendFile::Close() {
    if (Handle == nullptr) return static_cast<bool>(State);
    // Flushing happens only while no failure is recorded, and Close returns State as it stands
    // afterwards, so an earlier failed Append also makes Close return false.
    if (State && !::FlushFileBuffers(Handle)) State = SystemFailure(::GetLastError());
    ::CloseHandle(Handle);
    Handle = nullptr;
    return static_cast<bool>(State);
}

TOutputCheck WriteWholeFile(const std::string& path, std::string_view content) {
    const std::wstring name = Wide(path);
    const TOutputCheck check = CheckPath(name, TOutputMode::Replace);
    if (!check) return check;
    // Writing to the resolved target replaces the file a link points at and leaves the link itself
    // in place.
    const std::wstring target = Resolved(name);

    // A new name beside the target: the move that follows stays within one volume.
    const std::wstring folder = FolderOf(target);
    const auto slash = target.find_last_of(L"\\/:");
    const std::wstring base = slash == std::wstring::npos ? target : target.substr(slash + 1);
    // A backslash is added unless the folder already ends in a separator or a colon: "C:\logs"
    // becomes "C:\logs\", while "C:\" and "C:" stay as they are.
    const std::wstring prefix =
        folder +
        (folder.empty() || IsSeparator(folder.back()) || folder.back() == L':' ? L"" : L"\\");
    static std::atomic<unsigned> made{0};
    std::wstring temporary;
    HANDLE handle = INVALID_HANDLE_VALUE;
    for (int attempt = 0; attempt < 16 && handle == INVALID_HANDLE_VALUE; ++attempt) {
        // For example "C:\logs\.out.txt.4120.0.tmp". The atomic counter keeps two calls in one
        // process from building the same name; CREATE_NEW fails with ERROR_FILE_EXISTS when a name
        // is taken, which gets another try, and any other error ends the call.
        temporary = prefix + L"." + base + L"." + std::to_wstring(::GetCurrentProcessId()) + L"." +
                    std::to_wstring(made++) + L".tmp";
        handle = ::CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle == INVALID_HANDLE_VALUE && ::GetLastError() != ERROR_FILE_EXISTS)
            return SystemFailure(::GetLastError());
    }
    THandle file(handle);
    // Sixteen names all taken are reported as ERROR_FILE_EXISTS.
    if (!file.Ok()) return SystemFailure(ERROR_FILE_EXISTS);

    TOutputCheck result;
    // The content is flushed to disk before the name is switched over to it.
    if (!WriteAll(file.Get(), content) || !::FlushFileBuffers(file.Get()))
        result = SystemFailure(::GetLastError());
    ::CloseHandle(file.Release());
    // REPLACE_EXISTING moves over an existing target, and WRITE_THROUGH returns only once the move
    // is on disk. Until this call the target is untouched, and on any failure the temporary file
    // is deleted.
    if (result && !::MoveFileExW(temporary.c_str(), target.c_str(),
                                 MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        result = SystemFailure(::GetLastError());
    if (!result) ::DeleteFileW(temporary.c_str());
    return result;
}

} // namespace qorline
