/*
 * Gives one interface to calls that differ per platform: loading a shared library and looking up
 * its symbols, making a uniquely named temporary folder, and setting or removing a process
 * environment variable. Each class releases what it owns, the library handle or the folder with
 * its contents, in its destructor.
 */
#include "Portable.h"

#include <chrono>
#include <cstdlib>
#include <stdexcept>

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#include <unistd.h>
#endif

namespace qortest {

LoadedLibrary::LoadedLibrary(const std::string& path) {
#ifdef _WIN32
    handle_ = ::LoadLibraryA(path.c_str());
    if (!handle_) error_ = "error " + std::to_string(::GetLastError());
#else
    handle_ = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle_) error_ = ::dlerror();
#endif
}

LoadedLibrary::~LoadedLibrary() {
#ifdef _WIN32
    if (handle_) ::FreeLibrary(static_cast<HMODULE>(handle_));
#else
    if (handle_) ::dlclose(handle_);
#endif
}

void* LoadedLibrary::Symbol(const char* name) const {
    if (!handle_) return nullptr;
#ifdef _WIN32
    return reinterpret_cast<void*>(::GetProcAddress(static_cast<HMODULE>(handle_), name));
#else
    return ::dlsym(handle_, name);
#endif
}

TempDir::TempDir(const std::string& prefix) {
    const auto base = std::filesystem::temp_directory_path();
#ifdef _WIN32
    const auto process = static_cast<long long>(::GetCurrentProcessId());
#else
    const auto process = static_cast<long long>(::getpid());
#endif
    // The name joins process id, a clock reading and the attempt number, e.g.
    // qorkiv-test-812-9051234-0; create_directory returns false for a name that exists, so up to
    // 100 names are tried before throwing.
    const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    for (int attempt = 0; attempt < 100 && path_.empty(); ++attempt) {
        auto candidate = base / (prefix + "-" + std::to_string(process) + "-" +
                                 std::to_string(stamp) + "-" + std::to_string(attempt));
        if (std::filesystem::create_directory(candidate)) path_ = candidate;
    }
    if (path_.empty()) throw std::runtime_error("no temporary folder");
}

TempDir::~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

void SetEnv(const char* name, const char* value) {
#ifdef _WIN32
    // The C runtime keeps its own copy of the environment apart from the process block, so both
    // are set; an empty value to _putenv_s removes the variable from the runtime's copy.
    _putenv_s(name, value ? value : "");
    ::SetEnvironmentVariableA(name, value);
#else
    if (value)
        ::setenv(name, value, 1);
    else
        ::unsetenv(name);
#endif
}

} // namespace qortest
