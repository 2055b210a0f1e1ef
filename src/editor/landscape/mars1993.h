#pragma once

// A flight over an endless fractal landscape drawn entirely in software: the
// windscreen's stand-in when it cannot draw its scene with OpenGL. Integer
// and fixed-point work on 256 x 256 byte maps that wrap at their edges
// (midpoint-displacement terrain, perspective clouds, a column-wise height
// field ray cast with a y-buffer and shaded spans, distant ridges and, for
// two looks, a dithered planet), into an 8-bit indexed frame with a
// 256-entry ARGB palette. Everything follows from the seed and the look, so
// the same seed always gives the same flight.
//
// Call makeMaps once per seed and look, setRows whenever the view's size
// changes, render every frame; then read frame, palette, width and rows.
// Not thread-safe; the windscreen uses it on the message thread.

#include <array>
#include <cstdint>
#include <vector>

namespace velomamp::kestwell {

class Mars1993 {
public:
    enum Look { Mars = 0, Ice = 1, Titan = 2, Walker = 3, Underwater = 4 };

    // Builds the palette and every map for the seed (only its low 15 bits
    // count) and look; any look above 4 gets the Mars palette and nothing more.
    void makeMaps(unsigned short seed, int look);
    // Frame size: rows rounded down to even (at least 2), the width from them;
    // aspect is the view's width over its height. Clears the frame.
    void setRows(int rows, double aspect);
    // One frame seen from map position (x, y) in 12.4 fixed point (the maps
    // repeat every 4096 units). Nothing before setRows.
    void render(unsigned short x, unsigned short y);

    std::array<std::uint8_t, 65536> heights{};
    std::array<std::uint8_t, 65536> shades{};
    std::array<std::uint8_t, 65536> clouds{};
    std::array<std::uint32_t, 256> palette{};
    std::vector<std::uint8_t> frame;
    std::vector<std::int32_t> columnRow;
    std::vector<std::int32_t> columnColour;
    std::int32_t width = 0;
    std::int32_t rows = 0;
    double scale = 0.0;
    double aspect = 0.0;
    double stretch = 1.0;
    std::int32_t half = 0;
    std::int32_t horizon = 0;
    std::int32_t below = 0;
    std::int32_t look = Mars;
    std::uint8_t bandColour = 80;
    std::array<float, 1024> ridgeNear{};
    std::array<float, 1024> ridgeFar{};

private:
    void makeIcePalette();
    void makeTitanPalette();
    void makeWalkerPalette();
    void makeUnderwaterPalette();
    void makeMarsPalette();
    void makeSea();
    void makeRanges(unsigned seed);
    void drawRanges();
    void drawSky(int camera, unsigned x, unsigned y);
    void drawJupiter();
    void drawSaturn();
    void drawGround(int camera, unsigned x, unsigned y);
};

}  // namespace velomamp::kestwell
