/*
 * Keeps one small record per dongle address in a per-user state folder, so that a change of the
 * pair interrupted midway can be found on the next run. StateFolder picks the folder: LOCALAPPDATA
 * on Windows, else XDG_STATE_HOME, else HOME/.local/state. WritePendingChange writes five
 * key=value lines to a randomly named temporary file and renames it over the record.
 * ReadPendingChange accepts only a file that matches the Fields table exactly, and
 * ClearPendingChange deletes the record. The Fields table sets both the written order and the
 * ranges a read accepts.
 */
#include "PendingChange.h"

#include <array>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <system_error>

namespace fs = std::filesystem;

namespace {

// A record is a handful of short lines; anything bigger is not one of ours.
constexpr std::uintmax_t RecordSizeMax = 1024;

// A record key and the inclusive range its value must fall in when read back.
struct TField {
    const char* Key;
    std::int64_t Min, Max;
};
// In the file's order: key=value, one a line.
constexpr std::array<TField, 5> Fields = {{{"dongle", 0, 0xFFFF},
                                           {"unit-from", 0, 0xFFFF},
                                           {"unit-to", 0, 0xFFFF},
                                           {"channel-from", -1, 15},
                                           {"channel-to", -1, 15}}};

// The order must match Fields, because index i is paired with Fields[i] when writing and values[i]
// is unpacked by position when reading.
std::array<std::int64_t, Fields.size()> ValuesOf(const TPendingChange& c) {
    return {c.Dongle, c.UnitFrom, c.UnitTo, c.ChannelFrom, c.ChannelTo};
}

// For example, dongle 4660 gives "pair-4660.change" in the state folder; with no folder the path
// is empty, and every caller then does nothing or fails.
fs::path RecordPath(std::uint32_t dongle) {
    const fs::path folder = StateFolder();
    if (folder.empty()) return {};
    return folder / ("pair-" + std::to_string(dongle) + ".change");
}

// Only a regular file, or nothing, may stand where a record is written or read.
bool RegularOrMissing(const fs::path& path) {
    std::error_code ec;
    const fs::file_status status = fs::symlink_status(path, ec);
    // A failed query refuses the path unless the status it returned still says not_found.
    if (ec) return status.type() == fs::file_type::not_found;
    return status.type() == fs::file_type::not_found || status.type() == fs::file_type::regular;
}

const char* Variable(const char* name) {
    const char* value = std::getenv(name);
    // A variable set to an empty string counts as unset, so StateFolder falls through to the next
    // choice.
    return value != nullptr && *value != '\0' ? value : nullptr;
}

} // namespace

fs::path StateFolder() {
#ifdef _WIN32
    if (const char* local = Variable("LOCALAPPDATA")) return fs::path(local) / "qorkiv";
#endif
    if (const char* state = Variable("XDG_STATE_HOME")) return fs::path(state) / "qorkiv";
    if (const char* home = Variable("HOME")) return fs::path(home) / ".local" / "state" / "qorkiv";
    return {};
}

bool WritePendingChange(const TPendingChange& change) {
    const fs::path path = RecordPath(change.Dongle);
    if (path.empty() || !RegularOrMissing(path)) return false;
    std::error_code ec;
    // Only a folder this call created is made owner-only; an existing folder keeps its
    // permissions.
    if (fs::create_directories(path.parent_path(), ec))
        fs::permissions(path.parent_path(), fs::perms::owner_all, ec);
    if (!fs::is_directory(path.parent_path(), ec)) return false;

    std::random_device random;
    fs::path temporary = path;
    // The random suffix keeps two writers from sharing one temporary file.
    temporary += ".tmp" + std::to_string(random());
    if (!RegularOrMissing(temporary)) return false;
    std::ostringstream text;
    const auto values = ValuesOf(change);
    for (std::size_t i = 0; i < Fields.size(); ++i)
        text << Fields[i].Key << '=' << values[i] << '\n';
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << text.str();
        out.flush();
        if (!out) {
            out.close();
            fs::remove(temporary, ec);
            return false;
        }
    }
    // The rename puts the whole file in place in one step, so a reader finds either the previous
    // record or the complete new one.
    fs::rename(temporary, path, ec);
    if (ec) {
        fs::remove(temporary, ec);
        return false;
    }
    return true;
}

std::optional<TPendingChange> ReadPendingChange(std::uint32_t dongle) {
    const fs::path path = RecordPath(dongle);
    std::error_code ec;
    // The ec check after file_size catches a size query that failed.
    if (path.empty() || fs::symlink_status(path, ec).type() != fs::file_type::regular ||
        fs::file_size(path, ec) > RecordSizeMax || ec)
        return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    std::array<std::int64_t, Fields.size()> values{};
    std::array<bool, Fields.size()> seen{};
    // A line without '=', or with an unknown or repeated key, rejects the whole record.
    for (std::string line; std::getline(in, line);) {
        const auto equals = line.find('=');
        if (equals == std::string::npos) return std::nullopt;
        const std::string key = line.substr(0, equals);
        std::size_t i = 0;
        while (i < Fields.size() && key != Fields[i].Key)
            ++i;
        if (i == Fields.size() || seen[i]) return std::nullopt;
        std::istringstream number(line.substr(equals + 1));
        std::int64_t value = 0;
        // The eof test rejects trailing text, so "channel-to=3x" fails, and "dongle=70000" fails
        // because it exceeds 0xFFFF.
        if (!(number >> value) || !number.eof() || value < Fields[i].Min || value > Fields[i].Max)
            return std::nullopt;
        values[i] = value;
        seen[i] = true;
    }
    // All five keys must be present.
    for (const bool s : seen)
        if (!s) return std::nullopt;
    TPendingChange change;
    // The range checks above ensure each value fits its field's type.
    change.Dongle = static_cast<std::uint32_t>(values[0]);
    change.UnitFrom = static_cast<std::uint32_t>(values[1]);
    change.UnitTo = static_cast<std::uint32_t>(values[2]);
    change.ChannelFrom = static_cast<std::int32_t>(values[3]);
    change.ChannelTo = static_cast<std::int32_t>(values[4]);
    // A record under another dongle's name is not this one's.
    if (change.Dongle != dongle) return std::nullopt;
    return change;
}

void ClearPendingChange(std::uint32_t dongle) {
    const fs::path path = RecordPath(dongle);
    std::error_code ec;
    // Only a regular file is removed, and a failed removal is silently ignored.
    if (!path.empty() && fs::symlink_status(path, ec).type() == fs::file_type::regular)
        fs::remove(path, ec);
}
