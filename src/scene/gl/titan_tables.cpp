/*
 * Converts the scene's 8-bit display colours to linear light once, on first use, and hands out one
 * shared read-only table.
 */
#include "scene/gl/titan_tables.h"

#include <cmath>

namespace velomamp::sorrelby {

namespace {

Rgb linear(int r, int g, int b) noexcept {
    const auto channel = [](int c) { return std::pow(c / 255.0, 2.2); };
    return {channel(r), channel(g), channel(b)};
}

}  // namespace

const ScenePalette& scenePalette() noexcept {
    // The values are positional, so they must follow the member order of ScenePalette; horizon's
    // 206 becomes about 0.625.
    static const ScenePalette palette{
        linear(206, 138, 64),  linear(62, 36, 18),    linear(140, 98, 50),   linear(166, 140, 178),
        linear(34, 22, 38),    linear(10, 6, 13),     linear(214, 172, 136), linear(214, 196, 186),
        linear(120, 104, 140), linear(214, 204, 218), linear(112, 98, 132),  linear(60, 52, 74),
        linear(124, 110, 124), linear(226, 214, 255),
    };
    return palette;
}

}  // namespace velomamp::sorrelby
