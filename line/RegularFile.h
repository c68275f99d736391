// Reading a whole regular file of bounded size, refusing anything else (a directory, a device, a
// pipe) without blocking on it. Plain C++ interface; the platform's calls stay in RegularFile.cpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <vector>

namespace qorline {

enum class TFileRead { Ok, CannotOpen, NotAFile, TooLarge, ReadError };

// The whole of `path`, at most `limit` bytes (a file that grows past it while being read is too
// large too). On any result but Ok `data` is left empty. Running out of memory is a ReadError.
TFileRead ReadRegularFile(const std::filesystem::path& path, std::size_t limit,
                          std::vector<std::uint8_t>& data);

} // namespace qorline
