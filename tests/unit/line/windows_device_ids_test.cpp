// The Windows names of ports and USB devices, read as text (built and run on every platform).
#include "WindowsDeviceIds.h"

#include <gtest/gtest.h>

namespace {

using qorline::UsbIdentity;

TEST(WindowsDeviceIds, ComNumbers) {
    const struct {
        const char* Name;
        int Number;
    } cases[] = {
        {"COM1", 1},  {"com11", 11},   {"\\\\.\\COM256", 256}, {"COM0", 0}, {"COM", 0},
        {"COM3x", 0}, {"COM 3", 0},    {"COM+3", 0},           {"LPT1", 0}, {"/dev/ttyS0", 0},
        {"", 0},      {"COM12345", 0}, {"\\\\.\\CNCA0", 0}};
    for (const auto& c : cases)
        EXPECT_EQ(qorline::ComNumberOf(c.Name), c.Number) << c.Name;
    // ComName runs the other way: 7 gives "COM7".
    EXPECT_EQ(qorline::ComName(7), "COM7");
}

TEST(WindowsDeviceIds, UsbInstanceIds) {
    const struct {
        const char* Id;
        bool Ok;
        std::uint16_t Vendor, Product;
        int Interface;
        const char* Serial;
    } cases[] = {
        {"USB\\VID_0403&PID_6001\\A50285BI", true, 0x0403, 0x6001, -1, "A50285BI"},
        {"usb\\vid_0403&pid_6015\\DN01ABCD", true, 0x0403, 0x6015, -1, "DN01ABCD"},
        // A generated instance part is no serial number.
        {"USB\\VID_067B&PID_2303\\5&1A2B3C4D&0&2", true, 0x067B, 0x2303, -1, ""},
        {"USB\\VID_0403&PID_6010&MI_01\\6&2C4F&0&0001", true, 0x0403, 0x6010, 1, ""},
        // The bus driver's names carry the channel letter; a one-channel chip reports none.
        {"FTDIBUS\\VID_0403+PID_6001+A50285BIA\\0000", true, 0x0403, 0x6001, 0, "A50285BI"},
        {"FTDIBUS\\VID_0403+PID_6010+FT4ZS6I5B\\0000", true, 0x0403, 0x6010, 1, "FT4ZS6I5B"},
        {"FTDIBUS\\VID_0403+PID_6001+\\0000", false, 0, 0, -1, ""},
        {"USB\\VID_0403&PID_6001", false, 0, 0, -1, ""},
        {"USB\\VID_&PID_6001\\X", false, 0, 0, -1, ""},
        {"ACPI\\PNP0501\\1", false, 0, 0, -1, ""},
        {"", false, 0, 0, -1, ""},
    };
    for (const auto& c : cases) {
        UsbIdentity u;
        // ASSERT rather than EXPECT, so a mismatch ends the test before any field of u is
        // compared.
        ASSERT_EQ(qorline::ParseUsbInstanceId(c.Id, &u), c.Ok) << c.Id;
        // A rejected id leaves nothing to compare, so only accepted ids reach the field checks.
        if (!c.Ok) continue;
        EXPECT_EQ(u.Vendor, c.Vendor) << c.Id;
        EXPECT_EQ(u.Product, c.Product) << c.Id;
        // Interface is -1 when the id names none. For FTDIBUS ids it comes from the letter after
        // the serial (A gives 0, B gives 1), and that letter is dropped from Serial.
        EXPECT_EQ(u.Interface, c.Interface) << c.Id;
        EXPECT_EQ(u.Serial, c.Serial) << c.Id;
    }
}

TEST(WindowsDeviceIds, LocationsFromLocationTexts) {
    // Port 2 on hub 3 gives 0x320. A port past 15, trailing text, another format or empty text all
    // give 0.
    EXPECT_EQ(qorline::LocationFromLocationInfo("Port_#0002.Hub_#0003"), 0x320u);
    EXPECT_EQ(qorline::LocationFromLocationInfo("Port_#0016.Hub_#0001"), 0u); // port past 15
    EXPECT_EQ(qorline::LocationFromLocationInfo("Port_#0002.Hub_#0003 "), 0u);
    EXPECT_EQ(qorline::LocationFromLocationInfo("0000.0014.0000.001.000.000.000.000.000"), 0u);
    EXPECT_EQ(qorline::LocationFromLocationInfo(""), 0u);
}

} // namespace
