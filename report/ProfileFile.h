// The profile as a file (small, versioned JSON; never a PIN) and the JSON of what applying one did,
// for the command line's output, the batch's record and the window.
//
//   {"format": "qorkiv-profile", "version": 1, "channel": 5, "pin": false,
//    "dongle": {"power": "default", "firmware": {"h": 2, "f": 1, "m": 1, "p": 4},
//               "file": "dongle.ecu"},
//    "remote": {"power": "max", "firmware": {"h": 3, "f": 0, "m": 2, "p": 7}}}
//
// "file" (optional) is relative to the profile's folder, or absolute. Keys not listed are ignored;
// a newer "version" is refused.
#pragma once

#include "Profile.h"

#include "JsonText.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

// Profiles larger than this are no profile.
inline constexpr std::size_t ProfileSizeMax = 64 * 1024;

struct TProfileRead {
    std::optional<TProfile> Profile;
    std::string Error; // in a few English words, as the file checks of the line layer give them
};

// `folder`: where the profile lies, for its relative file names (kept as written when empty).
TProfileRead ParseProfile(std::string_view text, const std::filesystem::path& folder = {});
// Reads `path` (a file name as the system takes it: a regular file of at most ProfileSizeMax
// bytes) and parses it.
TProfileRead ReadProfile(const std::string& path);
// The file's text: file names relative to `folder` (as they stand when empty).
std::string ProfileText(const TProfile& profile, const std::filesystem::path& folder = {});
// Writes the profile to `path` whole or not at all, regular files only; false with `error` set.
bool WriteProfile(const std::string& path, const TProfile& profile, std::string* error);

// {"h", "f", "m", "p", "text"}
qorfmt::TJson FirmwareJson(const TFirmwareVersion& version);
// A pair as read: {"channel", "dongle": {...}, "remote": {...} or null}; never a PIN, only
// whether one is set.
qorfmt::TJson PairSettingsJson(const TPairSettings& pair);
// The steps tried: [{"step", "done", "changed": "none|dongle|remote|both"}].
qorfmt::TJson ProfileStepsJson(const std::vector<TProfileStepResult>& steps);
