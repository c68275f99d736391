#include "ProfileFile.h"

#include "OutputFile.h"
#include "RegularFile.h"

#include <QJsonDocument>
#include <QJsonParseError>
#include <QJsonValue>

#include <array>

namespace {

constexpr const char* FormatName = "qorkiv-profile";

struct TVersionField {
    const char* Key;
    int Max;
};
constexpr std::array<TVersionField, 4> VersionFields = {
    {{"h", 0xFF}, {"f", 0xFF}, {"m", 0xFFFF}, {"p", 0xFF}}};

std::filesystem::path PathOf(const QString& utf8) {
    return std::filesystem::path(utf8.toStdString());
}

// An integer in [min, max]; nullopt for anything else (a fraction, a string, a number too big).
std::optional<int> IntOf(const QJsonValue& value, int min, int max) {
    if (!value.isDouble()) return std::nullopt;
    const double d = value.toDouble();
    if (d != static_cast<double>(static_cast<long long>(d)) || d < min || d > max)
        return std::nullopt;
    return static_cast<int>(d);
}

std::optional<TFirmwareVersion> FirmwareOf(const QJsonValue& value) {
    if (!value.isObject()) return std::nullopt;
    std::array<int, VersionFields.size()> v{};
    for (std::size_t i = 0; i < VersionFields.size(); ++i) {
        const auto field = IntOf(value[VersionFields[i].Key], 0, VersionFields[i].Max);
        if (!field) return std::nullopt;
        v[i] = *field;
    }
    return TFirmwareVersion{static_cast<std::uint8_t>(v[0]), static_cast<std::uint8_t>(v[1]),
                            static_cast<std::uint8_t>(v[3]), static_cast<std::uint16_t>(v[2])};
}

// One device's part; an empty error when it is whole.
QString DeviceOf(const QJsonValue& value, const char* which, const std::filesystem::path& folder,
                 TDeviceProfile& device) {
    const QString name = QString::fromLatin1(which);
    if (!value.isObject()) return QString("\"%1\" is missing or not an object").arg(name);
    const auto power = PowerChoiceOfName(value["power"].toString().toStdString());
    if (!value["power"].isString() || !power)
        return QString("\"%1\": \"power\" must be \"min\", \"default\" or \"max\"").arg(name);
    device.Power = *power;
    if (!value["firmware"].isUndefined() && !value["firmware"].isNull()) {
        device.Firmware = FirmwareOf(value["firmware"]);
        if (!device.Firmware)
            return QString("\"%1\": \"firmware\" must hold \"h\", \"f\", \"m\" and \"p\"")
                .arg(name);
    }
    const QJsonValue file = value["file"];
    if (file.isUndefined() || file.isNull()) return {};
    if (!file.isString() || file.toString().isEmpty())
        return QString("\"%1\": \"file\" must be a file name").arg(name);
    if (!device.Firmware)
        return QString("\"%1\": a \"file\" needs the \"firmware\" it brings units to").arg(name);
    const std::filesystem::path path = PathOf(file.toString());
    device.FirmwareFile = (path.is_relative() && !folder.empty() ? folder / path : path).string();
    return {};
}

QJsonObject DeviceJson(const TDeviceProfile& device, const std::filesystem::path& folder) {
    QJsonObject json{{"power", PowerChoiceName(device.Power)}};
    if (device.Firmware) {
        QJsonObject firmware = FirmwareJson(*device.Firmware);
        firmware.remove("text");
        json["firmware"] = firmware;
    }
    if (!device.FirmwareFile.empty()) {
        std::filesystem::path file(device.FirmwareFile);
        if (!folder.empty()) {
            std::error_code error;
            const auto relative =
                std::filesystem::relative(std::filesystem::absolute(file, error), folder, error);
            if (!error && !relative.empty()) file = relative;
        }
        json["file"] = QString::fromStdString(file.string());
    }
    return json;
}

QJsonObject DeviceSettingsJson(const TDeviceSettings& device) {
    const TPowerChoice power = PowerChoiceOfIndex(device.PowerIndex);
    return {{"name", QString::fromStdString(device.Name)},
            {"address", static_cast<qint64>(device.Address)},
            {"power", PowerChoiceName(power)},
            {"powerIndex", device.PowerIndex},
            {"pin", device.Pin},
            {"firmware", FirmwareJson(device.Version)}};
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
    return "both";
}

} // namespace

TProfileRead ParseProfile(const QByteArray& text, const std::filesystem::path& folder) {
    auto refused = [](const QString& why) { return TProfileRead{std::nullopt, why}; };
    QJsonParseError parseError{};
    const QJsonDocument document = QJsonDocument::fromJson(text, &parseError);
    if (parseError.error != QJsonParseError::NoError)
        return refused(QString("not JSON (%1 at byte %2)")
                           .arg(parseError.errorString())
                           .arg(parseError.offset));
    const QJsonObject root = document.object();
    if (!document.isObject() || root["format"].toString() != QLatin1String(FormatName))
        return refused(QString("not a profile (\"format\" is not \"%1\")").arg(FormatName));
    const auto version = IntOf(root["version"], 1, 1'000'000);
    if (!version) return refused(QStringLiteral("\"version\" is missing or not a number"));
    if (*version > TProfile::FormatVersion)
        return refused(QString("made for a newer format (version %1; this program reads %2)")
                           .arg(*version)
                           .arg(TProfile::FormatVersion));
    TProfile profile;
    const auto channel = IntOf(root["channel"], ChannelFirst, ChannelLast);
    if (!channel)
        return refused(QString("\"channel\" must be %1 to %2").arg(ChannelFirst).arg(ChannelLast));
    profile.Channel = *channel;
    // Only whether a PIN is set: a PIN itself is refused, never read on.
    if (!root["pin"].isBool())
        return refused(QStringLiteral("\"pin\" must be true or false (a profile holds no PIN)"));
    profile.Pin = root["pin"].toBool();
    if (QString why = DeviceOf(root["dongle"], "dongle", folder, profile.Dongle); !why.isEmpty())
        return refused(why);
    if (QString why = DeviceOf(root["remote"], "remote", folder, profile.Remote); !why.isEmpty())
        return refused(why);
    return {profile, {}};
}

TProfileRead ReadProfile(const std::string& path) {
    std::vector<std::uint8_t> data;
    switch (qorline::ReadRegularFile(path, ProfileSizeMax, data)) {
    case qorline::TFileRead::Ok:
        break;
    case qorline::TFileRead::CannotOpen:
        return {std::nullopt, QStringLiteral("it cannot be opened")};
    case qorline::TFileRead::NotAFile:
        return {std::nullopt, QStringLiteral("it is not a regular file")};
    case qorline::TFileRead::TooLarge:
        return {std::nullopt, QString("it is larger than %1 bytes").arg(ProfileSizeMax)};
    case qorline::TFileRead::ReadError:
        return {std::nullopt, QStringLiteral("it cannot be read")};
    }
    const QByteArray text(reinterpret_cast<const char*>(data.data()),
                          static_cast<qsizetype>(data.size()));
    return ParseProfile(text, std::filesystem::path(path).parent_path());
}

QByteArray ProfileText(const TProfile& profile, const std::filesystem::path& folder) {
    const QJsonObject root{{"format", FormatName},
                           {"version", TProfile::FormatVersion},
                           {"channel", profile.Channel},
                           {"pin", profile.Pin},
                           {"dongle", DeviceJson(profile.Dongle, folder)},
                           {"remote", DeviceJson(profile.Remote, folder)}};
    return QJsonDocument(root).toJson(QJsonDocument::Indented);
}

bool WriteProfile(const std::string& path, const TProfile& profile, QString* error) {
    std::error_code ignored;
    const std::filesystem::path folder =
        std::filesystem::absolute(std::filesystem::path(path), ignored).parent_path();
    const QByteArray text = ProfileText(profile, folder);
    const qorline::TOutputCheck written =
        qorline::WriteWholeFile(path, std::string_view(text.constData(), text.size()));
    if (!written && error != nullptr)
        *error = QString::fromLocal8Bit(qorline::OutputRefusalText(written).c_str());
    return static_cast<bool>(written);
}

QJsonObject FirmwareJson(const TFirmwareVersion& version) {
    return {{"h", version.H},
            {"f", version.F},
            {"m", version.M},
            {"p", version.P},
            {"text", QString::fromStdString(VersionText(version))}};
}

QJsonObject PairSettingsJson(const TPairSettings& pair) {
    if (!pair.Read) return {{"read", false}};
    return {{"read", true},
            {"channel", pair.Channel},
            {"dongle", DeviceSettingsJson(pair.Dongle)},
            {"remote", pair.HasRemote ? QJsonValue(DeviceSettingsJson(pair.Remote))
                                      : QJsonValue(QJsonValue::Null)}};
}

QJsonArray ProfileStepsJson(const std::vector<TProfileStepResult>& steps) {
    QJsonArray json;
    for (const TProfileStepResult& step : steps)
        json.append(QJsonObject{{"step", ProfileStepName(step.Step)},
                                {"done", step.Done},
                                {"changed", DevicesName(step.Changed)}});
    return json;
}
