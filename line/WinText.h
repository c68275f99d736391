// UTF-8 <-> UTF-16 for the Win32 wide functions: the layers above keep UTF-8 std::string.
#pragma once

#ifdef _WIN32

#include <windows.h>

#include <string>

namespace qorline::win {

// Two passes: the first measures the UTF-16 length and the second converts; a failed measure gives
// an empty string.
inline std::wstring Wide(const std::string& utf8) {
    if (utf8.empty()) return {};
    const int n =
        ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(n > 0 ? n : 0), L'\0');
    if (n > 0)
        ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(),
                              n);
    return out;
}

// Same two-pass scheme, from UTF-16 back to UTF-8.
inline std::string Utf8(const std::wstring& wide) {
    if (wide.empty()) return {};
    const int n = ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()),
                                        nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(n > 0 ? n : 0), '\0');
    if (n > 0)
        ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), out.data(), n,
                              nullptr, nullptr);
    return out;
}

// An environment variable in UTF-8; empty when it is not set.
inline std::string Environment(const wchar_t* name) {
    const DWORD n = ::GetEnvironmentVariableW(name, nullptr, 0);
    if (n == 0) return {};
    std::wstring value(n, L'\0');
    const DWORD got = ::GetEnvironmentVariableW(name, value.data(), n);
    // n includes the terminator, and a successful read returns the length without it. If the
    // variable grew between the calls, got >= n and the result is empty.
    value.resize(got < n ? got : 0);
    return Utf8(value);
}

// Closes a kernel handle at the end of its scope.
class THandle {
public:
    THandle() = default;
    // Takes ownership of h. Both null and INVALID_HANDLE_VALUE count as invalid, since Win32 uses
    // each for failure.
    explicit THandle(HANDLE h) : H(h) {}
    ~THandle() { Reset(); }
    THandle(const THandle&) = delete;
    THandle& operator=(const THandle&) = delete;
    HANDLE Get() const { return H; }
    bool Valid() const { return H != nullptr && H != INVALID_HANDLE_VALUE; }
    // Gives the handle up without closing it; the caller closes it from then on.
    HANDLE Release() {
        HANDLE h = H;
        H = nullptr;
        return h;
    }
    // Closes the current handle if it is valid, then owns h.
    void Reset(HANDLE h = nullptr) {
        if (Valid()) ::CloseHandle(H);
        H = h;
    }

private:
    HANDLE H = nullptr;
};

} // namespace qorline::win

#endif
