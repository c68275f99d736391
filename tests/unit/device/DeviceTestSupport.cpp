/*
 * Builds a D2XX test-double library path from the build-time directory, "lib", the variant name
 * and the library suffix.
 */
#include "DeviceTestSupport.h"

namespace devtest {

std::string DoublePath(const std::string& variant) {
    return std::string(QOR_DOUBLE_DIR) + "/lib" + variant + QOR_DOUBLE_SUFFIX;
}

} // namespace devtest
