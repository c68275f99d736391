// What the registry reader asks of the platform (RegistryPosix.cpp, RegistryWin32.cpp).
#pragma once

#include "Registry.h"

#include <string>
#include <vector>

namespace qorline::platform {

// The names of the `*.port` files in `dir`, in no particular order.
std::vector<std::string> RegistryFileNames(const std::string& dir);
std::string RegistryFilePath(const std::string& dir, const std::string& name);
// A regular file of at most RegistryFileLimit bytes; false for anything else.
bool ReadRegistryFile(const std::string& path, std::string* out);
// Whether the program that announced `entry` still serves it.
bool RegistryEntryServed(const std::string& file, const RegistryEntry& entry);

} // namespace qorline::platform
