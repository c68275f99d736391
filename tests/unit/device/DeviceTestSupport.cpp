#include "DeviceTestSupport.h"

#include <cstdlib>
#include <dlfcn.h>

namespace devtest {

EnvOverride::EnvOverride(const char* name, std::optional<std::string> value) : name_(name) {
    if (const char* v = std::getenv(name)) old_ = v;
    if (value)
        setenv(name, value->c_str(), 1);
    else
        unsetenv(name);
}

EnvOverride::~EnvOverride() {
    if (old_)
        setenv(name_.c_str(), old_->c_str(), 1);
    else
        unsetenv(name_.c_str());
}

bool SameTimeouts(const TLineTimeouts& t, std::uint32_t a, std::uint32_t b, std::uint32_t c,
                  std::uint32_t d, std::uint32_t e) {
    return t.ReadInterval == a && t.ReadMultiplier == b && t.ReadConstant == c &&
           t.WriteMultiplier == d && t.WriteConstant == e;
}

bool SameTimeouts(const FTTIMEOUTS& t, std::uint32_t a, std::uint32_t b, std::uint32_t c,
                  std::uint32_t d, std::uint32_t e) {
    return t.ReadIntervalTimeout == a && t.ReadTotalTimeoutMultiplier == b &&
           t.ReadTotalTimeoutConstant == c && t.WriteTotalTimeoutMultiplier == d &&
           t.WriteTotalTimeoutConstant == e;
}

DriverLibrary::DriverLibrary(const std::string& path) {
    handle_ = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
}

DriverLibrary::~DriverLibrary() {
    if (handle_) ::dlclose(handle_);
}

void* DriverLibrary::Symbol(const char* name) const {
    return handle_ ? ::dlsym(handle_, name) : nullptr;
}

std::string DoublePath(const std::string& variant) {
    return std::string(QOR_DOUBLE_DIR) + "/lib" + variant + ".so";
}

qortest::Bytes Ramp(std::size_t n, std::uint8_t start) {
    qortest::Bytes b(n);
    for (std::size_t i = 0; i < n; ++i)
        b[i] = static_cast<std::uint8_t>(start + i);
    return b;
}

} // namespace devtest
