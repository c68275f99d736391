// The colours of a waterfall: one for each scan value, the same in the window and the report.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>

// The waterfall's scale ends where the analyzer's chart ends; louder values take its last colour.
inline constexpr int EnergyPaletteTop = 50;

// 0xRRGGBB of a scan value: dark blue at the noise floor, through purple and red near the hop
// level to orange and pale yellow at the top of the scale. No green: in the pictures green marks
// the recommended channel only.
constexpr std::uint32_t EnergyColour(int value) {
    struct TStop {
        int At;
        std::uint32_t Rgb;
    };
    constexpr std::array<TStop, 6> stops = {{{0, 0x00003C},
                                             {8, 0x3B0F70},
                                             {16, 0x8C2981},
                                             {24, 0xDE4968},
                                             {36, 0xFE9F6D},
                                             {EnergyPaletteTop, 0xFCFDBF}}};
    const int v = std::clamp(value, 0, EnergyPaletteTop);
    std::size_t i = 1;
    while (i + 1 < stops.size() && v > stops[i].At)
        ++i;
    const TStop a = stops[i - 1], b = stops[i];
    const int span = b.At - a.At;
    const int t = v - a.At;
    std::uint32_t rgb = 0;
    for (int shift = 16; shift >= 0; shift -= 8) {
        const int ca = static_cast<int>((a.Rgb >> shift) & 0xFF);
        const int cb = static_cast<int>((b.Rgb >> shift) & 0xFF);
        rgb |= static_cast<std::uint32_t>(ca + (cb - ca) * t / span) << shift;
    }
    return rgb;
}
