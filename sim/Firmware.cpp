// Sample programming files: the signature header and S-record style lines whose data look
// encrypted (nobody but the boot loader could read them anyway).
#include "Engine.h"

#include <cstdio>
#include <random>
#include <sys/stat.h>

namespace qorsim {

namespace {

constexpr const char* Signature = "S0454E435259505445445F4543555F46494C455F565F30312E";
constexpr int DataPerRecord = 32;

void PutHex(std::string& out, std::uint32_t v, int digits) {
    char buf[12];
    std::snprintf(buf, sizeof buf, "%0*X", digits, v);
    out += buf;
}

// An S-record line: type, count, address, data, and the ones' complement check byte.
std::string Record(char type, int addressBytes, std::uint32_t address, const Bytes& data) {
    const int count = addressBytes + static_cast<int>(data.size()) + 1;
    unsigned sum = static_cast<unsigned>(count);
    std::string line = {'S', type};
    PutHex(line, static_cast<std::uint32_t>(count), 2);
    PutHex(line, address, addressBytes * 2);
    for (int i = 0; i < addressBytes; ++i)
        sum += (address >> (8 * i)) & 0xFF;
    for (std::uint8_t b : data) {
        PutHex(line, b, 2);
        sum += b;
    }
    PutHex(line, ~sum & 0xFF, 2);
    return line + "\r\n";
}

} // namespace

std::string MakeFirmwareFile(int target, int records, std::uint32_t seed) {
    const bool dongle = target == 1;
    const std::uint32_t base = dongle ? 0x00008000u : 0x00010000u;
    // The rest of the S0 line names the target, so that a person can tell the files apart.
    std::string text = Signature;
    unsigned sum = 0;
    for (char c : std::string(dongle ? "_DONGLE" : "_REMOTE_UNIT")) {
        PutHex(text, static_cast<unsigned char>(c), 2);
        sum += static_cast<unsigned char>(c);
    }
    PutHex(text, ~sum & 0xFF, 2);
    text += "\r\n";
    std::mt19937 rng(seed * 2654435761u + static_cast<std::uint32_t>(target));
    std::uniform_int_distribution<int> byte(0, 255);
    for (int r = 0; r < records; ++r) {
        Bytes data(DataPerRecord);
        for (auto& b : data)
            b = static_cast<std::uint8_t>(byte(rng));
        text += Record('3', 4, base + static_cast<std::uint32_t>(r * DataPerRecord), data);
    }
    text += Record('7', 4, base, {});
    return text;
}

std::vector<std::string> WriteFirmwareFiles(const std::string& dir, int records,
                                            std::string* error) {
    std::string why;
    std::vector<std::string> paths;
    for (auto [target, name] :
         {std::pair{1, "dongle-firmware.ecu"}, std::pair{2, "remote-unit-firmware.ecu"}}) {
        // mkdir -p, without making the folder private: it is not a registry
        for (std::size_t pos = 1; pos <= dir.size(); ++pos)
            if (pos == dir.size() || dir[pos] == '/') ::mkdir(dir.substr(0, pos).c_str(), 0755);
        const std::string path = dir + "/" + name;
        if (!WriteFileAtomically(path, MakeFirmwareFile(target, records), &why, 0644)) {
            if (error) *error = why;
            return {};
        }
        paths.push_back(path);
    }
    return paths;
}

} // namespace qorsim
