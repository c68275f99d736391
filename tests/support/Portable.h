// What tests need from the system that Linux and Windows spell differently: a library loaded by
// path, a private temporary folder, an environment variable set for the whole process.
#pragma once

#include <filesystem>
#include <string>

namespace qortest {

// A shared library loaded by path for direct calls; unloaded with the object.
class LoadedLibrary {
public:
    explicit LoadedLibrary(const std::string& path);
    ~LoadedLibrary();
    LoadedLibrary(const LoadedLibrary&) = delete;
    LoadedLibrary& operator=(const LoadedLibrary&) = delete;
    bool Loaded() const { return handle_ != nullptr; }
    // Why loading failed; empty when it did not.
    const std::string& Error() const { return error_; }
    void* Symbol(const char* name) const;
    template <typename F> F Fn(const char* name) const { return reinterpret_cast<F>(Symbol(name)); }

private:
    void* handle_ = nullptr;
    std::string error_;
};

// A new empty folder in the system's temporary folder, removed with its contents at the end.
class TempDir {
public:
    explicit TempDir(const std::string& prefix = "qorkiv-test");
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& Path() const { return path_; }

private:
    std::filesystem::path path_;
};

// Sets (value null: removes) an environment variable where both the C library and, on
// Windows, the system calls read it.
void SetEnv(const char* name, const char* value);

} // namespace qortest
