#include "EnvOverride.h"

#include <cstdlib>

namespace qortest {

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

} // namespace qortest
