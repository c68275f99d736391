/*
 * Saves the variable's prior value, sets or removes it through SetEnv, and the destructor puts
 * that value back or removes the variable again.
 */
#include "EnvOverride.h"

#include "Portable.h"

#include <cstdlib>

namespace qortest {

EnvOverride::EnvOverride(const char* name, std::optional<std::string> value) : name_(name) {
    if (const char* v = std::getenv(name)) old_ = v;
    SetEnv(name, value ? value->c_str() : nullptr);
}

EnvOverride::~EnvOverride() {
    SetEnv(name_.c_str(), old_ ? old_->c_str() : nullptr);
}

} // namespace qortest
