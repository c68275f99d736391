/*
 * Reads Windows port names, USB device instance identifiers and USB location text as plain
 * strings. Small helpers take a case-blind prefix or a bounded run of digits off the front of a
 * string_view and move it on. Each public function chains them and gives 0 or false at the first
 * piece that does not match. No state is kept between calls.
 */
#include "WindowsDeviceIds.h"

#include "D2xxApi.h"

#include <cctype>

namespace qorline {

namespace {

// Each byte goes to toupper as unsigned char, so bytes above 127 compare without a negative
// argument.
bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (std::toupper(static_cast<unsigned char>(text[i])) !=
            std::toupper(static_cast<unsigned char>(prefix[i])))
            return false;
    return true;
}

// Digits of `base` from the start of `text`, at least one and at most `most`; the rest is left in
// `text`.
bool TakeNumber(std::string_view* text, int base, std::size_t most, std::uint32_t* value) {
    std::uint32_t v = 0;
    std::size_t n = 0;
    // The `most` cap keeps the value small: four hex digits reach at most 0xFFFF and four decimal
    // ones 9999, so the uint32 never overflows.
    while (n < text->size() && n < most) {
        const char c = static_cast<char>(std::toupper(static_cast<unsigned char>((*text)[n])));
        int d = -1;
        if (c >= '0' && c <= '9') d = c - '0';
        if (base == 16 && c >= 'A' && c <= 'F') d = c - 'A' + 10;
        if (d < 0) break;
        v = v * static_cast<std::uint32_t>(base) + static_cast<std::uint32_t>(d);
        ++n;
    }
    // With no digit taken, `text` and `value` are left as they were.
    if (n == 0) return false;
    text->remove_prefix(n);
    *value = v;
    return true;
}

bool TakePrefix(std::string_view* text, std::string_view prefix) {
    if (!StartsWithNoCase(*text, prefix)) return false;
    text->remove_prefix(prefix.size());
    return true;
}

bool SingleChannel(std::uint16_t product) {
    return product != FtdiProduct2232H && product != FtdiProduct4232H;
}

} // namespace

int ComNumberOf(std::string_view name) {
    // The prefix before COM is optional, so its result is ignored. "COM12345" gives 0: four digits
    // are taken, "5" remains and `name` is not empty.
    TakePrefix(&name, "\\\\.\\");
    if (!TakePrefix(&name, "COM")) return 0;
    std::uint32_t number = 0;
    if (!TakeNumber(&name, 10, 4, &number) || !name.empty() || number == 0) return 0;
    return static_cast<int>(number);
}

std::string ComName(int number) {
    return "COM" + std::to_string(number);
}

bool ParseUsbInstanceId(std::string_view id, UsbIdentity* out) {
    UsbIdentity u;
    std::uint32_t vendor = 0, product = 0;
    // "USB\VID_0403&PID_6001\A50285BI" gives vendor 0x0403 and product 0x6001, has no MI_, and the
    // instance part after the slash becomes the serial.
    if (TakePrefix(&id, "USB\\VID_")) {
        if (!TakeNumber(&id, 16, 4, &vendor) || !TakePrefix(&id, "&PID_") ||
            !TakeNumber(&id, 16, 4, &product))
            return false;
        if (TakePrefix(&id, "&MI_")) {
            std::uint32_t function = 0;
            if (!TakeNumber(&id, 16, 2, &function)) return false;
            u.Interface = static_cast<int>(function);
        }
        // Anything else before the instance part (a revision, say) is left alone.
        const std::size_t slash = id.find('\\');
        if (slash == std::string_view::npos) return false;
        const std::string_view instance = id.substr(slash + 1);
        // A generated instance part holds '&'; a serial number never does.
        if (u.Interface < 0 && !instance.empty() && instance.find('&') == std::string_view::npos)
            u.Serial = std::string(instance);
    } else if (TakePrefix(&id, "FTDIBUS\\VID_")) {
        if (!TakeNumber(&id, 16, 4, &vendor) || !TakePrefix(&id, "+PID_") ||
            !TakeNumber(&id, 16, 4, &product) || !TakePrefix(&id, "+"))
            return false;
        const std::size_t slash = id.find('\\');
        // Without a slash, substr with npos keeps the whole rest as the serial.
        std::string serial(id.substr(0, slash));
        if (serial.empty()) return false;
        const char channel = serial.back();
        if (channel >= 'A' && channel <= 'D') u.Interface = channel - 'A';
        // "A50285BIA" with product 6001 gives interface 0 and serial "A50285BI"; for a 2232H or
        // 4232H the letter stays in the serial. The interface is set from any last letter A to D,
        // whatever the product.
        if (SingleChannel(static_cast<std::uint16_t>(product)) && channel == 'A') serial.pop_back();
        u.Serial = serial;
    } else {
        return false;
    }
    u.Vendor = static_cast<std::uint16_t>(vendor);
    u.Product = static_cast<std::uint16_t>(product);
    *out = std::move(u);
    return true;
}

std::uint32_t LocationFromLocationInfo(std::string_view info) {
    std::uint32_t port = 0, hub = 0;
    if (!TakePrefix(&info, "Port_#") || !TakeNumber(&info, 10, 4, &port) ||
        !TakePrefix(&info, ".Hub_#") || !TakeNumber(&info, 10, 4, &hub) || !info.empty())
        return 0;
    if (port > 0xF || hub > 0xFFFF) return 0;
    // "Port_#0002.Hub_#0003" gives port 2 and hub 3: (3 << 8) | (2 << 4) = 0x320. Port 0 on hub 0
    // also gives 0, the same as text not in that form.
    return (hub << 8) | (port << 4);
}

} // namespace qorline
