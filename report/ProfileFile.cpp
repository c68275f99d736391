/*
 * Reads and writes profile files: JSON objects tagged with FormatName that hold a format version,
 * a channel, whether a PIN is set, and one part each for the dongle and the remote device (power
 * choice, optional firmware version, optional firmware file). ParseProfile checks field by field
 * and returns the first reason for refusal, with no profile. ReadProfile loads a size-capped
 * regular file and parses it against the file's folder, so relative firmware file names resolve
 * there. ProfileText and WriteProfile go the other way, storing file names relative to the target
 * folder where they can. Report JSON for read pair settings and profile step results is built here
 * too.
 */
#include "ProfileFile.h"

#include "OutputFile.h"
#include "RegularFile.h"

#include "TextFormat.h"

#include <array>

namespace {

constexpr const char* FormatName = "qorkiv-profile";

struct TVersionField {
    const char* Key;
    int Max;
};
constexpr std::array<TVersionField, 4> VersionFields = {
    {{"h", 0xFF}, {"f", 0xFF}, {"m", 0xFFFF}, {"p", 0xFF}}};

using qorfmt::TJson;

// A member of an object; null when absent or when `value` is no object.
const TJson& Member(const TJson& value, const char* key) {
    // A static null lets a reference be returned for a missing member without dangling.
    static const TJson Absent;
    if (!value.is_object()) return Absent;
    const auto found = value.find(key);
    return found == value.end() ? Absent : *found;
}

// An integer in [min, max]; nullopt for anything else (a fraction, a string, a number too big).
std::optional<int> IntOf(const TJson& value, int min, int max) {
    if (!value.is_number()) return std::nullopt;
    const double d = value.get<double>();
    // Only numbers with no fractional part inside [min, max] pass. For a channel, 3.0 gives 3,
    // while 2.5, 16 or the string "3" give nullopt.
    if (d != static_cast<double>(static_cast<long long>(d)) || d < min || d > max)
        return std::nullopt;
    return static_cast<int>(d);
}

std::optional<TFirmwareVersion> FirmwareOf(const TJson& value) {
    if (!value.is_object()) return std::nullopt;
    std::array<int, VersionFields.size()> v{};
    for (std::size_t i = 0; i < VersionFields.size(); ++i) {
        const auto field = IntOf(Member(value, VersionFields[i].Key), 0, VersionFields[i].Max);
        if (!field) return std::nullopt;
        v[i] = *field;
    }
    // VersionFields lists h, f, m, p, but the version is built as H, F, P, M. That is why v[3] (p)
    // comes before v[2] (m).
    return TFirmwareVersion{static_cast<std::uint8_t>(v[0]), static_cast<std::uint8_t>(v[1]),
                            static_cast<std::uint8_t>(v[3]), static_cast<std::uint16_t>(v[2])};
}

// One device's part; an empty error when it is whole.
std::string DeviceOf(const TJson& value, const char* name, const std::filesystem::path& folder,
                     TDeviceProfile& device) {
    if (!value.is_object()) return qorfmt::Arg("\"%1\" is missing or not an object", name);
    const TJson& powerValue = Member(value, "power");
    const auto power = PowerChoiceOfName(
        powerValue.is_string() ? powerValue.get_ref<const std::string&>() : std::string());
    // Non-string values are given to PowerChoiceOfName as an empty string, so the is_string test
    // keeps them from passing on their own.
    if (!powerValue.is_string() || !power)
        return qorfmt::Arg("\"%1\": \"power\" must be \"min\", \"default\" or \"max\"", name);
    device.Power = *power;
    if (const TJson& firmware = Member(value, "firmware"); !firmware.is_null()) {
        device.Firmware = FirmwareOf(firmware);
        if (!device.Firmware)
            return qorfmt::Arg("\"%1\": \"firmware\" must hold \"h\", \"f\", \"m\" and \"p\"",
                               name);
    }
    const TJson& file = Member(value, "file");
    // The file is optional, but one that is given must be a non-empty string and needs a valid
    // firmware version alongside it.
    if (file.is_null()) return {};
    if (!file.is_string() || file.get_ref<const std::string&>().empty())
        return qorfmt::Arg("\"%1\": \"file\" must be a file name", name);
    if (!device.Firmware)
        return qorfmt::Arg("\"%1\": a \"file\" needs the \"firmware\" it brings units to", name);
    const std::filesystem::path path = qorfmt::PathOfUtf8(file.get_ref<const std::string&>());
    // A relative name is joined to the profile's folder: "fw.bin" in folder "/p" becomes
    // "/p/fw.bin". Absolute names, or any name when the folder is empty, are kept as given.
    device.FirmwareFile =
        qorfmt::Utf8OfPath(path.is_relative() && !folder.empty() ? folder / path : path);
    return {};
}

TJson DeviceJson(const TDeviceProfile& device, const std::filesystem::path& folder) {
    TJson json{{"power", PowerChoiceName(device.Power)}};
    if (device.Firmware) {
        TJson firmware = FirmwareJson(*device.Firmware);
        firmware.erase("text");
        json["firmware"] = firmware;
    }
    if (!device.FirmwareFile.empty()) {
        std::filesystem::path file = qorfmt::PathOfUtf8(device.FirmwareFile);
        if (!folder.empty()) {
            std::error_code error;
            // The stored path is made absolute against the current directory and then relative to
            // the profile's folder. On a reported error or an empty result, the stored path is
            // written as it is.
            const auto relative =
                std::filesystem::relative(std::filesystem::absolute(file, error), folder, error);
            if (!error && !relative.empty()) file = relative;
        }
        json["file"] = qorfmt::Utf8OfPath(file);
    }
    return json;
}

TJson DeviceSettingsJson(const TDeviceSettings& device) {
    // Power is written both as its choice name, derived from the index, and as the raw index.
    const TPowerChoice power = PowerChoiceOfIndex(device.PowerIndex);
    return {{"name", device.Name},
            {"address", static_cast<std::int64_t>(device.Address)},
            {"power", PowerChoiceName(power)},
            {"powerIndex", device.PowerIndex},
            {"pin", device.Pin},
            {"firmware", FirmwareJson(device.Version)}};
}

// The reason of a parse error in a few words, without the parser's own prefix.
std::string ParseErrorReason(const std::string& what) {
    // Keeps the text after the first " - " and cuts it at "; last read". A message such as "...:
    // syntax error while parsing value - invalid literal; last read: 'x'" gives "invalid literal".
    const std::size_t dash = what.find(" - ");
    std::string reason = dash == std::string::npos ? what : what.substr(dash + 3);
    if (const std::size_t last = reason.find("; last read"); last != std::string::npos)
        reason.resize(last);
    return reason;
}

const char* DevicesName(TDevices devices) {
    switch (devices) {
    case TDevices::None:
        return "none";
    case TDevices::Dongle:
        return "dongle";
    case TDevices::Remote:
        return "remote";
    case TDevices::Both:
        break;
    }
    // Both, and any value outside the four named ones, give "both".
    return "both";
}

} // namespace

TProfileRead ParseProfile(std::string_view text, const std::filesystem::path& folder) {
    auto refused = [](const std::string& why) { return TProfileRead{std::nullopt, why}; };
    TJson root;
    try {
        root = TJson::parse(text);
    } catch (const TJson::parse_error& error) {
        // The reported byte is the parser's count less one, held at zero or above.
        return refused(qorfmt::Arg("not JSON (%1 at byte %2)", ParseErrorReason(error.what()),
                                   error.byte > 0 ? error.byte - 1 : 0));
    }
    const TJson& format = Member(root, "format");
    if (!root.is_object() || !format.is_string() ||
        format.get_ref<const std::string&>() != FormatName)
        return refused(qorfmt::Arg("not a profile (\"format\" is not \"%1\")", FormatName));
    const auto version = IntOf(Member(root, "version"), 1, 1'000'000);
    if (!version) return refused("\"version\" is missing or not a number");
    // Versions from 1 up to TProfile::FormatVersion are read; only newer ones are refused.
    if (*version > TProfile::FormatVersion)
        return refused(qorfmt::Arg("made for a newer format (version %1; this program reads %2)",
                                   *version, TProfile::FormatVersion));
    TProfile profile;
    const auto channel = IntOf(Member(root, "channel"), ChannelFirst, ChannelLast);
    if (!channel)
        return refused(qorfmt::Arg("\"channel\" must be %1 to %2", ChannelFirst, ChannelLast));
    profile.Channel = *channel;
    // Only whether a PIN is set: a PIN itself is refused, never read on.
    const TJson& pin = Member(root, "pin");
    if (!pin.is_boolean()) return refused("\"pin\" must be true or false (a profile holds no PIN)");
    profile.Pin = pin.get<bool>();
    // The dongle is checked before the remote device, so the first faulty part is the one
    // reported.
    if (std::string why = DeviceOf(Member(root, "dongle"), "dongle", folder, profile.Dongle);
        !why.empty())
        return refused(why);
    if (std::string why = DeviceOf(Member(root, "remote"), "remote", folder, profile.Remote);
        !why.empty())
        return refused(why);
    return {profile, {}};
}

TProfileRead ReadProfile(const std::string& path) {
    std::vector<std::uint8_t> data;
    switch (qorline::ReadRegularFile(qorfmt::PathOfUtf8(path), ProfileSizeMax, data)) {
    case qorline::TFileRead::Ok:
        break;
    case qorline::TFileRead::CannotOpen:
        return {std::nullopt, "it cannot be opened"};
    case qorline::TFileRead::NotAFile:
        return {std::nullopt, "it is not a regular file"};
    case qorline::TFileRead::TooLarge:
        return {std::nullopt, qorfmt::Arg("it is larger than %1 bytes", ProfileSizeMax)};
    case qorline::TFileRead::ReadError:
        return {std::nullopt, "it cannot be read"};
    }
    const std::string_view text(reinterpret_cast<const char*>(data.data()), data.size());
    // For a bare file name the parent path is empty, so relative firmware file names are left as
    // written.
    return ParseProfile(text, qorfmt::PathOfUtf8(path).parent_path());
}

std::string ProfileText(const TProfile& profile, const std::filesystem::path& folder) {
    const TJson root{{"format", FormatName},
                     {"version", TProfile::FormatVersion},
                     {"channel", profile.Channel},
                     {"pin", profile.Pin},
                     {"dongle", DeviceJson(profile.Dongle, folder)},
                     {"remote", DeviceJson(profile.Remote, folder)}};
    return qorfmt::JsonText(root);
}

bool WriteProfile(const std::string& path, const TProfile& profile, std::string* error) {
    std::error_code ignored;
    // The absolute folder makes stored file names relative to where the file really lands. If
    // absolute fails it yields an empty path, so the folder is empty and file names are written
    // unchanged.
    const std::filesystem::path folder =
        std::filesystem::absolute(qorfmt::PathOfUtf8(path), ignored).parent_path();
    const qorline::TOutputCheck written =
        qorline::WriteWholeFile(path, ProfileText(profile, folder));
    // The refusal text is set only on failure and only when the caller gave a place for it.
    if (!written && error != nullptr) *error = qorline::OutputRefusalText(written);
    return static_cast<bool>(written);
}

TJson FirmwareJson(const TFirmwareVersion& version) {
    return {{"h", version.H},
            {"f", version.F},
            {"m", version.M},
            {"p", version.P},
            {"text", VersionText(version)}};
}

TJson PairSettingsJson(const TPairSettings& pair) {
    // An unread pair gives just {"read": false}. A pair without a remote device writes "remote" as
    // null.
    if (!pair.Read) return {{"read", false}};
    return {{"read", true},
            {"channel", pair.Channel},
            {"dongle", DeviceSettingsJson(pair.Dongle)},
            {"remote", pair.HasRemote ? DeviceSettingsJson(pair.Remote) : TJson()}};
}

TJson ProfileStepsJson(const std::vector<TProfileStepResult>& steps) {
    // Starting from an explicit array makes an empty step list print as [] rather than null.
    TJson json = TJson::array();
    for (const TProfileStepResult& step : steps)
        json.push_back(TJson{{"step", ProfileStepName(step.Step)},
                             {"done", step.Done},
                             {"changed", DevicesName(step.Changed)}});
    return json;
}
