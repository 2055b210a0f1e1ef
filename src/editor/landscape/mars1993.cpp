/*
 * Draws the view from a moving camera into a frame of 8-bit palette entries: clouds, then a planet
 * or two mountain ridges, then height-mapped ground. makeMaps turns a seed and a look into
 * palette, clouds, heights, shades and, for three looks, the ridge profiles; setRows sizes the
 * frame and the per-column buffers. Both must run before render, which takes the camera height
 * from the ground under the position and paints back to front, each layer over the last. The
 * palette layout ties the two halves together: the draw methods write entry numbers that the
 * current look's palette method must have filled.
 */
#include "editor/landscape/mars1993.h"

#include <algorithm>
#include <cmath>

namespace velomamp::kestwell {
namespace {

constexpr double pi = 3.14159265358979;

// The one random generator: a short linear congruential sequence (s < 53125).
std::uint32_t nextState(std::uint32_t s) {
    // The result is below 53125 whatever goes in, and inputs below 65536 keep the product within
    // 32 bits, so a masked seed or an XORed state can be passed as it is.
    return (s * 171u + 11213u) % 53125u;
}

struct Rgb {
    float r, g, b;
};

// Packs opaque 0xAARRGGBB. The clamp lets shade factors run over 1 and saturate, as the top Ice
// shade with its factor 1.295 does.
std::uint32_t colourOf(Rgb c) {
    const auto part = [](float v) {
        return static_cast<std::uint32_t>(std::lroundf(std::clamp(v, 0.0f, 1.0f) * 255.0f));
    };
    return 0xFF000000u | part(c.r) << 16 | part(c.g) << 8 | part(c.b);
}

// Expects channels in 0 to 255 and does not clamp; a larger value would spill into the
// neighbouring channel.
std::uint32_t colourOf(int r, int g, int b) {
    return 0xFF000000u | static_cast<std::uint32_t>(r) << 16 | static_cast<std::uint32_t>(g) << 8 |
           static_cast<std::uint32_t>(b);
}

Rgb ramp(Rgb from, Rgb to, float a) {
    return {from.r + a * (to.r - from.r), from.g + a * (to.g - from.g), from.b + a * (to.b - from.b)};
}

// Reaches 0 and 1 with zero slope, so blends start and end without a crease. It holds only for x
// in 0 to 1; smoothClamped does the limiting.
template <typename T>
T smooth(T x) {
    return x * x * (T(3) - T(2) * x);
}

template <typename T>
T smoothClamped(T x) {
    return smooth(std::clamp(x, T(0), T(1)));
}

constexpr int bayer[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};

// Gives 1/32 to 31/32, so a fraction of 0 never rounds up and otherwise the share of raised pixels
// follows the fraction: 0.3 exceeds the thresholds of 5 of the 16 cells.
double bayerThreshold(int row, int column) {
    return (bayer[row & 3][column & 3] + 0.5) / 16.0;
}

// Midpoint displacement over a wrapping 256 x 256 map; 255 marks a texel
// not yet set.
struct Subdivider {
    std::array<std::uint8_t, 65536>& map;
    std::uint32_t s;

    // Both coordinates wrap, so column 256 is column 0 and the map tiles without a seam.
    std::uint8_t& at(int column, int row) {
        return map[static_cast<std::size_t>((row & 255) * 256 + (column & 255))];
    }

    // Offset for a midpoint, shrinking with the half side d. Adding 2070590 brings the middle
    // state, 26562, to 2^21, whose product with d << 11 wraps to 0, so offsets spread evenly about
    // zero: d = 1 gives -4 to 3, d = 2 gives -7 to 6. From d = 64 on the product itself wraps and
    // offsets span -128 to 127.
    int displacement(int d) {
        s = nextState(s);
        const auto product = (s + 2070590u) * (static_cast<std::uint32_t>(d) << 11);
        return static_cast<std::int32_t>(product) >> 24;
    }

    // Sets the middle of a side from its two ends unless a neighbouring square or a preset has
    // already set it. The clamp ends at 254 because 255 means unset. A skipped texel draws no
    // random number, so the order of calls decides which map a seed gives.
    void edge(int column, int row, int p, int q, int d) {
        auto& texel = at(column, row);
        if (texel != 255) return;
        texel = static_cast<std::uint8_t>(std::clamp(((p + q) >> 1) + displacement(d), 0, 254));
    }

    // Fills the square with corner (a, b) and side c, a power of two so that halving ends at d =
    // 1. Its corners must be set beforehand; sides and centre come before the recursion because
    // they are the corners of the four quarters.
    void run(int a, int b, int c) {
        const int d = c / 2;
        edge(a + d, b, at(a, b), at(a + c, b), d);
        edge(a + c, b + d, at(a + c, b), at(a + c, b + c), d);
        edge(a + d, b + c, at(a + c, b + c), at(a, b + c), d);
        edge(a, b + d, at(a, b + c), at(a, b), d);
        const int sum = at(a, b) + at(a + c, b) + at(a + c, b + c) + at(a, b + c);
        at(a + d, b + d) = static_cast<std::uint8_t>(std::clamp((sum >> 2) + displacement(d), 0, 254));
        if (d > 1) {
            run(a, b, d);
            run(a + d, b, d);
            run(a + d, b + d, d);
            run(a, b + d, d);
        }
    }
};

// The shared layout of the Mars, Walker and Underwater palettes.
struct LandPalette {
    Rgb hazeFrom, hazeTo, cloudFrom, cloudTo;
    Rgb fog[3];
    int fogSplit;  // entries of the first fog piece
    Rgb nearFrom, nearTo, farFrom, farTo;
    int band[3];
};

// Fills 0-63 haze below the horizon, 64-95 clouds, 97 the horizon band, 98-161 ground, 162-193
// near ridge and 194-225 far ridge. The draw methods add the same base numbers, so both sides must
// change together.
void fillLand(std::array<std::uint32_t, 256>& palette, const LandPalette& p) {
    // Entries up to 18 are hazeFrom and entries from 40 on are hazeTo; drawSky picks higher
    // entries nearer the horizon.
    for (int i = 0; i < 64; ++i)
        palette[i] =
            colourOf(ramp(p.hazeFrom, p.hazeTo, smoothClamped((static_cast<float>(i) - 18.0f) / 22.0f)));
    for (int i = 0; i < 32; ++i)
        palette[64 + i] = colourOf(ramp(p.cloudFrom, p.cloudTo, static_cast<float>(i) / 31.0f));
    palette[97] = colourOf(p.band[0], p.band[1], p.band[2]);
    // Makes the last entry exactly fog[2]: with a split of 24, rest is 39 and i = 63 gives 39 /
    // 39.
    const int rest = 63 - p.fogSplit;
    for (int i = 0; i < 64; ++i)
        palette[98 + i] =
            i < p.fogSplit
                ? colourOf(ramp(p.fog[0], p.fog[1], static_cast<float>(i) / static_cast<float>(p.fogSplit)))
                : colourOf(ramp(p.fog[1], p.fog[2],
                                static_cast<float>(i - p.fogSplit) / static_cast<float>(rest)));
    for (int i = 0; i < 32; ++i) {
        palette[162 + i] = colourOf(ramp(p.nearFrom, p.nearTo, static_cast<float>(i) / 31.0f));
        palette[194 + i] = colourOf(ramp(p.farFrom, p.farTo, static_cast<float>(i) / 31.0f));
    }
}

// A ridge profile sampled linearly at t, neighbours clamped to the profile.
float sampleRidge(const std::array<float, 1024>& p, double t) {
    // floor rather than a cast keeps the weight t - base in 0 to 1 for negative t, which
    // drawRanges passes when it looks 24 samples to the left of the profile's start.
    const double base = std::floor(t);
    const int i0 = std::clamp(static_cast<int>(base), 0, 1023);
    const int i1 = std::clamp(static_cast<int>(base) + 1, 0, 1023);
    return p[static_cast<std::size_t>(i0)] +
           static_cast<float>(t - base) * (p[static_cast<std::size_t>(i1)] - p[static_cast<std::size_t>(i0)]);
}

}  // namespace

// Rebuilds all that depends on seed and look and leaves the frame size alone. The steps on heights
// build on each other: smoothing, flattening or sea, shades, then a last smoothing.
void Mars1993::makeMaps(unsigned short seed, int newLook) {
    look = newLook;
    palette[96] = 0xFFFFFFFFu;
    for (int i = 97; i < 256; ++i) palette[static_cast<std::size_t>(i)] = 0xFF000000u;
    bandColour = 80;
    switch (look) {
        case Ice:
            makeIcePalette();
            break;
        case Titan:
            makeTitanPalette();
            break;
        case Walker:
            makeWalkerPalette();
            break;
        case Underwater:
            makeUnderwaterPalette();
            break;
        default:
            makeMarsPalette();
            break;
    }

    // Only 15 bits of the seed count, so 5 and 32773 give the same maps.
    const std::uint32_t s0 = nextState(seed & 0x7FFFu);
    // Setting 0 at the corner against 254 halfway along two sides forces broad light and dark
    // areas; edge leaves those two presets alone because they are not 255.
    clouds.fill(255);
    clouds[0] = 0;
    clouds[128] = 254;
    clouds[128 * 256] = 254;
    clouds[128 * 256 + 128] = 0;
    Subdivider{clouds, s0}.run(0, 0, 256);
    // Makes each cloud texel a palette entry from 64 to 95: 200 becomes 64 | 25 = 89.
    for (auto& v : clouds) v = static_cast<std::uint8_t>(64 | (v >> 3));

    const std::uint32_t s1 = nextState(s0);
    heights.fill(255);
    heights[0] = 128;
    Subdivider{heights, s1}.run(0, 0, 256);

    auto h = [this](int k) -> int { return heights[static_cast<std::size_t>(k & 65535)]; };
    // Smooths in place, so the order is part of the result: k - 257, one row up and one column
    // left, is usually smoothed already, while k + 4 and k + 514 usually are not. h wraps the
    // index round the map.
    for (int k = 0; k < 65536; ++k)
        heights[static_cast<std::size_t>(k)] =
            static_cast<std::uint8_t>((h(k) + h(k + 4) + h(k + 514) + h(k - 257)) >> 2);

    if (look == Titan) {
        makeSea();
    } else {
        // Quarters the relief about 128, so 0 to 254 becomes 96 to 159.
        for (auto& v : heights) v = static_cast<std::uint8_t>(128 + (static_cast<int>(v) - 128) / 4);
        // Turns the slope towards the texel three columns on into a shade from 0 to 63, with 32
        // for level ground: 140 against 135 gives 2 * 5 + 32 = 42. It reads heights before the
        // last smoothing, so shades keep detail that the final relief loses.
        for (int k = 0; k < 65536; ++k)
            shades[static_cast<std::size_t>(k)] =
                static_cast<std::uint8_t>(std::clamp(2 * (h(k) - h(k + 3)), -32, 31) + 32);
    }
    // Ice and Titan show a planet in place of ridges and never read the profiles.
    if (look == Mars || look == Walker || look == Underwater) makeRanges(s1 ^ 0x5A5Au);

    // Averages each texel with its right and lower neighbours. On Titan this also turns the step
    // at the shore into a slope.
    for (int k = 0; k < 65536; ++k)
        heights[static_cast<std::size_t>(k)] =
            static_cast<std::uint8_t>((h(k) + h(k + 1) + h(k + 256) + h(k + 257)) >> 2);
}

// Keeps the highest texels as islands and floods the rest. Land shades take 0 to 31 and sea shades
// 65 to 127, and drawGround tells the two apart by that range alone.
void Mars1993::makeSea() {
    std::array<int, 256> counts{};
    for (auto v : heights) ++counts[v];
    int threshold = 0;
    int above = 0;
    // Walks down the histogram until more than 4096 texels, a sixteenth of the map, lie at or
    // above t. Land must be strictly higher than that, so it covers at most 4096 texels.
    for (int t = 254; t >= 0; --t) {
        above += counts[static_cast<std::size_t>(t)];
        if (above > 4096) {
            threshold = t;
            break;
        }
    }
    // The loop overwrites heights while neighbours that wrap past the end still need the old
    // values.
    const auto copy = heights;
    for (int j = 0; j < 65536; ++j) {
        const int row = j >> 8;
        const int column = j & 255;
        const int h = copy[static_cast<std::size_t>(j)];
        // Land keeps half its height over the threshold, on a sea level of 128: 190 over a
        // threshold of 170 becomes 138.
        if (h > threshold) {
            heights[static_cast<std::size_t>(j)] = static_cast<std::uint8_t>(128 + ((h - threshold) >> 1));
            const int diff = h - copy[static_cast<std::size_t>((j + 3) & 65535)];
            shades[static_cast<std::size_t>(j)] =
                static_cast<std::uint8_t>(diff < -16 ? 0 : std::min(diff, 15) + 16);
        } else {
            // Two wave trains that tilt the sea's shading. Their wave numbers are whole cycles per
            // 256 texels, so they meet at the map's edges.
            const int w =
                static_cast<int>(std::lround(5.0 * std::sin(2.0 * pi * (61 * row - 11 * column) / 256.0) +
                                             11.0 * std::sin(2.0 * pi * (37 * row + 3 * column) / 256.0)));
            const int v = std::max(h + w - copy[static_cast<std::size_t>((j + 512) & 65535)], -31);
            heights[static_cast<std::size_t>(j)] = 128;
            shades[static_cast<std::size_t>(j)] = static_cast<std::uint8_t>(std::min(v, 31) + 96);
        }
    }
}

// Builds two ridge profiles whose values are fractions of the frame's rows. Both draw from the one
// state s, so swapping the two calls would change both ridges.
void Mars1993::makeRanges(unsigned seed) {
    std::uint32_t s = nextState(seed);
    const auto profile = [&s](std::array<float, 1024>& p, const float* amplitudes, float height,
                              float floor) {
        p.fill(0.0f);
        // Midpoint displacement on a ring: level 0 sets sample 512 from sample 0 on both sides,
        // and level 9 sets the odd samples from their even neighbours.
        for (int level = 0; level < 10; ++level) {
            const int q = 512 >> level;
            for (int i = q; i < 1024; i += 2 * q) {
                s = nextState(s);
                p[static_cast<std::size_t>(i)] =
                    (p[static_cast<std::size_t>(i - q)] + p[static_cast<std::size_t>((i + q) % 1024)]) /
                        2.0f +
                    (static_cast<float>(s) / 53125.0f - 0.5f) * amplitudes[level];
            }
        }
        const auto [lo, hi] = std::minmax_element(p.begin(), p.end());
        const float low = *lo;
        const float range = std::max(*hi - low, 1e-6f);
        for (auto& v : p) {
            const float n = (v - low) / range;
            // Whatever lies at or under floor becomes 0, leaving gaps between the mountains, and
            // the rest is stretched back to the full height. For the near ridge n = 0.68 gives
            // 0.5, then 0.5^1.3 = 0.41, times 0.4 = 0.16 of the rows.
            v = n > floor ? height * std::pow((n - floor) / (1.0f - floor), 1.3f) : 0.0f;
        }
    };
    static constexpr float halves[10] = {1.0f,     0.5f,      0.25f,      0.125f,      0.0625f,
                                         0.03125f, 0.015625f, 0.0078125f, 0.00390625f, 0.001953125f};
    static constexpr float far[10] = {1.0f,         0.52f,        0.2704f,      0.14060798f,  0.073116146f,
                                      0.038020395f, 0.019770604f, 0.010280713f, 0.005345971f, 0.0027799048f};
    profile(ridgeNear, halves, 0.4f, 0.36f);
    profile(ridgeFar, far, 0.12f, 0.32f);
}

// Rounds rows down to an even number, at least 2, and derives the rest from it; scale is 1 at 200
// rows. The frame is cleared and may move, so pointers into it do not survive this call.
void Mars1993::setRows(int newRows, double newAspect) {
    rows = std::max(newRows & ~1, 2);
    // Always even: 200 rows give 2 * lround(534.51) = 1070.
    width = 2 * static_cast<std::int32_t>(std::lround(5.3451 * rows * 0.5));
    aspect = newAspect;
    // Widens the planets' horizontal radius in pixels so that they look round when the frame is
    // shown at the given aspect.
    stretch = aspect > 0.0 ? static_cast<double>(width) / rows / aspect : 1.0;
    scale = rows / 200.0;
    half = rows >> 1;
    // Stays at least one row above half, because drawSky divides by (half - row) / scale - 1,
    // which is zero at 200 rows for row 99.
    horizon = half - std::max(static_cast<std::int32_t>(std::lround(scale)), 1);
    below = std::min(rows - half, static_cast<std::int32_t>(std::lround(40.0 * scale)));
    frame.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(rows), 0);
    columnRow.assign(static_cast<std::size_t>(width), 0);
    columnColour.assign(static_cast<std::size_t>(width), 0);
}

// x and y count sixteenths of a texel, so the view repeats every 4096 units. Does nothing while
// width is 0; setRows gives at least 10.
void Mars1993::render(unsigned short x, unsigned short y) {
    if (width == 0) return;
    const int c = (x >> 4) & 255, c1 = (c + 1) & 255;
    const int r = (y >> 4) & 255, r1 = (r + 1) & 255;
    const int fx = x & 15, fy = y & 15;
    const auto h = [this](int row, int column) -> int {
        return heights[static_cast<std::size_t>(row * 256 + column)];
    };
    // Blends the four texels around the position in integers. The x and y steps each scale by 16,
    // so ground is height times 256: level 128 gives 32768.
    const int top = 16 * h(r, c) + fx * (h(r, c1) - h(r, c));
    const int bottom = 16 * h(r1, c) + fx * (h(r1, c1) - h(r1, c));
    const int ground = (16 * top + fy * (bottom - top)) & 0xFFFF;
    // Puts the eye 25 height units above the ground; the cap keeps the sum within 65535.
    const int camera = std::min(ground, 59135) + 6400;
    drawSky(camera, x, y);
    if (look == Titan)
        drawSaturn();
    else if (look == Ice)
        drawJupiter();
    else
        drawRanges();
    drawGround(camera, x, y);
}

void Mars1993::drawSky(int camera, unsigned x, unsigned y) {
    std::array<std::uint8_t, 256> lookup{};
    for (int i = 0; i < 256; ++i) lookup[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i);
    const bool tinted = look == Mars || look == Walker || look == Underwater;
    const auto f = static_cast<std::int64_t>(std::lround(width / 2.0 - 128.0 * scale));
    // k falls as the camera rises, from below 1.5 * 2^27 down towards 2^27, which brings the cloud
    // layer closer.
    const std::int32_t k32 =
        static_cast<std::int32_t>((static_cast<std::uint32_t>(-camera * 1024) & 0x3FFE000u) | 0x8000000u);
    const double k = k32;
    for (int row = 0; row < horizon; ++row) {
        // Halves the cloud contrast and slides it along the ramp, from entries 64-79 in the top
        // row to 80-95 in the row next to the horizon.
        if (tinted) {
            const int g = static_cast<int>(std::lround(16.0 * row / (horizon >= 3 ? horizon - 1 : 1)));
            for (int n = 0; n < 32; ++n)
                lookup[static_cast<std::size_t>(64 + n)] =
                    static_cast<std::uint8_t>(64 | std::clamp(g + n / 2, 0, 31));
        }
        const auto depth = static_cast<std::int64_t>(std::floor(k / ((half - row) / scale - 1.0)));
        const auto step = static_cast<std::int64_t>(std::floor(static_cast<double>(depth) / (128.0 * scale)));
        const auto d = static_cast<std::uint32_t>(depth);
        // Holds the map row in the top byte, the column in the next and the column's fraction in
        // the low 16 bits, so address >> 16 indexes clouds directly. One texel takes 128 units of
        // x or y against 16 on the ground, so clouds pass eight times slower.
        std::uint32_t address = ((((y << 9) + d) << 8) & 0xFF000000u) | (((x << 9) - d) & 0x00FFFFFFu);
        // Goes back to the left edge. As step is depth over 128 * scale, the column for x itself
        // falls at mid-frame.
        address -= static_cast<std::uint32_t>(f * step);
        auto* out = frame.data() + static_cast<std::size_t>(row) * static_cast<std::size_t>(width);
        for (int i = 0; i < width; ++i) {
            out[i] = lookup[clouds[address >> 16]];
            address += static_cast<std::uint32_t>(step);
        }
    }
    // Covers the rows where the cloud projection has no usable divisor.
    for (int row = std::max(horizon, 0); row < half; ++row)
        std::fill_n(frame.data() + static_cast<std::size_t>(row) * static_cast<std::size_t>(width), width,
                    bandColour);
    // Lays a haze strip under the horizon that shows wherever ridges and ground leave it open. The
    // entry falls with each step down: a camera at 39168 starts at 38 and has reached 9 twelve
    // steps lower.
    const auto lifted = static_cast<unsigned>((camera >> 1) + 10);
    for (int j = 0; j < below; ++j) {
        const auto steps = static_cast<unsigned>(std::floor(j / scale)) + 4u;
        const auto v = static_cast<std::uint8_t>(std::min((lifted / steps) >> 7, 63u));
        std::fill_n(frame.data() + static_cast<std::size_t>(half + j) * static_cast<std::size_t>(width),
                    width, v);
    }
}

// Paints the far ridge first so that the near one covers it. Position plays no part, so the ridges
// stand still while the ground moves.
void Mars1993::drawRanges() {
    struct Pass {
        const std::array<float, 1024>* profile;
        double a;
        double offsetX, offsetY;
        int base;
    };
    const Pass passes[2] = {{&ridgeFar, 1.4, 0.0, 0.0, 194}, {&ridgeNear, 0.9, 97.0, 61.0, 162}};
    const int last = half + below;
    for (const auto& pass : passes) {
        const auto& p = *pass.profile;
        for (int i = 0; i < width; ++i) {
            const double t = i * 1023.0 / (width >= 3 ? width - 1 : 1);
            const double g = static_cast<double>(sampleRidge(p, t)) * rows;
            if (g < 0.5) continue;
            const int top = std::max(static_cast<int>(std::lround(horizon - g)), 0);
            if (top >= last) continue;
            // Rise in pixels per pixel across 48 samples; flanks that climb to the right are lit
            // and the others darkened.
            const double slope = static_cast<double>(sampleRidge(p, t + 24.0) - sampleRidge(p, t - 24.0)) *
                                 rows / (width * 48.0 / 1023.0);
            const int light = static_cast<int>(std::lround(13.0 * std::clamp(slope, -1.0, 1.0)));
            const double b = i / scale * pass.a;
            for (int row = top; row < last; ++row) {
                // Reads shades as a rock texture turned by a 0.6/0.8 rotation, so its rows do not
                // line up with the screen's.
                const double w = (horizon - row) / scale * pass.a;
                const auto tx = std::lround(0.6 * b + 0.8 * w + pass.offsetX) & 255;
                const auto ty = std::lround(0.8 * b - 0.6 * w + pass.offsetY) & 255;
                const int shade = shades[static_cast<std::size_t>(ty * 256 + tx)];
                // Level texture, 32, lands mid-ramp: with light 7 it gives 32 + 7 - 16 = 23, which
                // is entry 217 on the far ridge.
                frame[static_cast<std::size_t>(row) * static_cast<std::size_t>(width) +
                      static_cast<std::size_t>(i)] =
                    static_cast<std::uint8_t>(std::clamp(shade + light - 16, 0, 31) + pass.base);
            }
        }
    }
}

// Projects the map rows ahead of the camera from far to near. columnRow and columnColour carry
// each column's last screen row and colour from one slice to the next.
void Mars1993::drawGround(int camera, unsigned x, unsigned y) {
    // 32000 lies below any frame row, so the farthest slice only records where it lands and paints
    // nothing.
    std::fill(columnRow.begin(), columnRow.end(), 32000);
    std::fill(columnColour.begin(), columnColour.end(), 0);
    std::array<int, 256> lookup{};
    for (int i = 0; i < 256; ++i) lookup[static_cast<std::size_t>(i)] = i;
    // Spaces slices by 1 texel up to 40, by 2 up to 60 and by 4 up to 100, where the gaps are
    // small on screen.
    static const std::array<int, 61> distances = [] {
        std::array<int, 61> d{};
        for (int i = 0; i <= 40; ++i) d[static_cast<std::size_t>(i)] = i;
        for (int i = 41; i <= 50; ++i) d[static_cast<std::size_t>(i)] = 42 + 2 * (i - 41);
        for (int i = 51; i <= 60; ++i) d[static_cast<std::size_t>(i)] = 64 + 4 * (i - 51);
        return d;
    }();
    const int fy = static_cast<int>(y & 15);
    const int mapY = static_cast<int>(y >> 4);
    const auto mapX = static_cast<std::int32_t>(x << 12);
    const bool fogged = look == Mars || look == Walker || look == Underwater;
    for (int slice = 60; slice >= 1; --slice) {
        const int dist = distances[static_cast<std::size_t>(slice)];
        if (fogged) {
            // Squeezes the shades towards the fog end with distance: at 100, level shade 32
            // becomes 24.4 * 0.65 + 22.05, about 38, so entry 136.
            const double l = 0.35 * dist / 100.0;
            for (int j = 0; j < 64; ++j)
                lookup[static_cast<std::size_t>(j)] =
                    98 +
                    std::clamp(static_cast<int>(std::lround(48.0 * j / 63.0 * (1.0 - l) + 63.0 * l)), 0, 63);
        } else if (look == Titan) {
            // Land takes 162 to 193 and sea 98 to 161. The runs adjoin, so blending entry numbers
            // across a shore stays within ground colours. Only the sea loses contrast with
            // distance.
            for (int j = 0; j < 32; ++j) lookup[static_cast<std::size_t>(j)] = 193 - j;
            const double l = dist / (dist + 20.0);
            for (int j = 0; j < 64; ++j)
                lookup[static_cast<std::size_t>(64 + j)] =
                    98 +
                    std::clamp(static_cast<int>(std::lround((j - 32) * (1.0 - 0.85 * l) + 34.0 - 20.0 * l)),
                               0, 63);
        }
        // The XOR turns fy into 15 - fy, so a row glides nearer as y grows: at distance 5, z runs
        // from 95 to 80, and the next unit makes it distance 4 with z = 79.
        const int z = (16 * dist + fy) ^ 15;
        int eye = 32000;
        std::int64_t hs = 0;
        // The nearest slice keeps the huge eye value and no lift, so it lands on the last row and
        // closes the ground down to the frame's bottom.
        if (slice != 1) {
            eye = static_cast<int>(std::floor(scale * camera / z)) + half;
            hs = static_cast<std::int64_t>(std::floor(scale * 65536.0 / z));
        }
        const auto step = static_cast<std::int32_t>(std::floor(static_cast<double>(z << 6) / scale));
        const std::int32_t stepHi = step >> 16;
        const std::int32_t stepLo = step & 0xFFFF;
        const int mapRow = (dist + mapY) & 255;
        // Steps back half a frame from x, in unsigned arithmetic so that wrapping is defined; x
        // then lies at mid-frame.
        const auto start = static_cast<std::int32_t>(static_cast<std::uint32_t>(mapX) -
                                                     static_cast<std::uint32_t>(step) *
                                                         static_cast<std::uint32_t>(width >> 1));
        std::int32_t column = start >> 16;
        std::int32_t frac = (start >> 1) & 0x7FFF;
        for (int j = 0; j < width; ++j) {
            const std::int32_t sum = stepLo + 2 * frac;
            column = (column + stepHi + (sum >> 16)) & 255;
            frac = (sum >> 1) & 0x7FFF;
            const int t0 = mapRow * 256 + column;
            const int t1 = (t0 + 1) & 0xFFFF;
            const int h0 = heights[static_cast<std::size_t>(t0)];
            const int h1 = heights[static_cast<std::size_t>(t1)];
            const int rise = (h1 - h0) * frac;
            // Interpolated height times 256. The negative branch rounds down as a shift would: a
            // rise of -129 gives -2.
            const int height = (256 * h0 + (rise >= 0 ? rise / 128 : -((-rise + 127) / 128))) & 0xFFFF;
            const int lift = static_cast<int>((height * hs) >> 16);
            int screenRow = eye - lift;
            // -1 rather than 0 for ground above the frame, so that filling from previous + 1
            // starts at row 0.
            screenRow = screenRow < 0 ? -1 : std::min(screenRow, rows - 1);
            const int l0 = lookup[shades[static_cast<std::size_t>(t0)]];
            const int l1 = lookup[shades[static_cast<std::size_t>(t1)]];
            // A palette entry with 8 fraction bits. Blending entry numbers works only because
            // neighbouring entries form one ramp.
            const int colour = (256 * l0 + ((sum >> 8) & 0xFE) * (l1 - l0)) & 0xFFFF;
            const int previous = columnRow[static_cast<std::size_t>(j)];
            columnRow[static_cast<std::size_t>(j)] = screenRow;
            // Ground that lands lower than the slice behind it fills the rows between, shading
            // from the old colour to the new. Ground that lands higher paints nothing but moves
            // columnRow up, so the next nearer slice paints over what it hides.
            if (screenRow > previous) {
                const int from = columnColour[static_cast<std::size_t>(j)];
                const int n = screenRow - previous;
                const int delta = (colour - from) / n;
                for (int k = 0; k < n; ++k)
                    frame[static_cast<std::size_t>(previous + 1 + k) * static_cast<std::size_t>(width) +
                          static_cast<std::size_t>(j)] =
                        static_cast<std::uint8_t>(((from + k * delta) >> 8) & 255);
            }
            columnColour[static_cast<std::size_t>(j)] = colour;
        }
    }
}

// Draws the lit disc by rows, stopping above the horizon. l and b are heights and widths from the
// centre in radii, and e is the depth towards the viewer.
void Mars1993::drawJupiter() {
    const double rho = 0.343 * rows;
    const double cy = half - 0.152 * rows;
    const double cx = 0.7063 * width;
    const double g = stretch * rho;
    const int first = std::max(static_cast<int>(std::floor(cy - rho)), 0);
    const int lastRow = std::min(static_cast<int>(std::ceil(cy + rho)), horizon - 1);
    for (int i = first; i <= lastRow; ++i) {
        const double l = (cy - i) / rho;
        const double m = g * std::sqrt(std::max(1.0 - l * l, 0.0));
        const int from = std::max(static_cast<int>(std::ceil(cx - m)), 0);
        const int to = std::min(static_cast<int>(std::floor(cx + m)), width - 1);
        const double phi = std::asin(std::clamp(l, -1.0, 1.0));
        const int band = std::clamp(static_cast<int>((phi / pi + 0.5) * 24.0), 0, 23);
        for (int p = from; p <= to; ++p) {
            const double b = (p - cx) / g;
            const double e = std::sqrt(std::max(1.0 - b * b - l * l, 0.0));
            // Light from the upper right and the viewer's side; brightness fades out around n = 0
            // instead of breaking off.
            const double n = 0.7662738790648134 * e + 0.5513570579570657 * b + 0.3298935235858572 * l;
            const double terminator = smoothClamped((n + 0.06) / 0.4);
            const double v =
                std::clamp((0.55 + 0.45 * e) * (0.9 + 0.1 * std::max(n, 0.0)) * terminator, 0.0, 1.0) * 5.0;
            // Dithers the brightness to six levels: 2.3 becomes 3 in 5 of 16 cells and 2 in the
            // others.
            const int level =
                std::min(static_cast<int>(v) + (v - std::floor(v) > bayerThreshold(i, p) ? 1 : 0), 5);
            const double lambda = std::asin(std::clamp(b / std::max(std::cos(phi), 1e-6), -1.0, 1.0));
            // An ellipse in longitude and latitude, so the spot narrows with the globe's curve.
            // Its entries start at 242, right after the last band's 98 + 6 * 23 + 5 = 241.
            const bool spot =
                (lambda - 0.35) * (lambda - 0.35) / 0.0441 + (phi - 0.36) * (phi - 0.36) / 0.007225 < 0.8;
            frame[static_cast<std::size_t>(i) * static_cast<std::size_t>(width) +
                  static_cast<std::size_t>(p)] =
                static_cast<std::uint8_t>(spot ? 242 + level : 98 + 6 * band + level);
        }
    }
}

void Mars1993::drawSaturn() {
    const double rho = 0.06951 * rows;
    const double cy = half - 0.15346 * rows;
    const double cx = 0.39328 * width;
    const double g = stretch * rho;
    const int firstRow = std::max(static_cast<int>(std::floor(cy - 1.1 * rho)), 0);
    const int lastRow = std::min(static_cast<int>(std::ceil(cy + 1.1 * rho)), horizon - 1);
    const int firstColumn = std::max(static_cast<int>(std::floor(cx - 2.35 * g)), 0);
    const int lastColumn = std::min(static_cast<int>(std::ceil(cx + 2.35 * g)), width - 1);
    // Half the width of the globe's soft rim, about a pixel and a little more; theta dithers it.
    const double o = 1.0 / rho + 0.07;
    constexpr double tiltCos = 0.9743700647852352, tiltSin = 0.22495105434386478;
    for (int i = firstRow; i <= lastRow; ++i) {
        for (int j = firstColumn; j <= lastColumn; ++j) {
            auto& pixel = frame[static_cast<std::size_t>(i) * static_cast<std::size_t>(width) +
                                static_cast<std::size_t>(j)];
            const double u = (cy - i) / rho;
            const double w0 = (j - cx) / g;
            // Turns the pixel into the planet's tilted axes: a along the rings, w towards the
            // upper pole.
            const double a = w0 * tiltCos - u * tiltSin;
            const double w = w0 * tiltSin + u * tiltCos;
            const double theta = bayerThreshold(i, j);

            // Distance in the ring plane, seen nearly edge-on. The ring spans about 1.22 to 2.27
            // radii, with a gap from 1.9 that keeps a fifth of its density.
            const double r = std::hypot(a, w / 0.075);
            const double gap = smoothClamped((r - 1.9) / 0.030000000000000027) *
                               (1.0 - smoothClamped((r - 1.99) / 0.030000000000000027));
            const double ring = smoothClamped((r - 1.22) / 0.08000000000000007) *
                                (1.0 - smoothClamped((r - 2.18) / 0.08999999999999986)) * (1.0 - 0.8 * gap);
            const auto ringColour = static_cast<std::uint8_t>(
                242 + std::clamp(static_cast<int>((0.15 * std::sin(31.0 * r) + 0.15) / 0.3 * 3.0), 0, 2));
            // The upper half of the ring is drawn before the globe, which hides it; the lower half
            // comes after and crosses in front.
            if (w > 0.0 && ring > theta) pixel = ringColour;

            const double kk = w / 0.9;
            const double ll = std::hypot(a, kk);
            const double edge = std::clamp((ll - (1.0 - o)) / (o + 1.0 - (1.0 - o)), 0.0, 1.0);
            if (theta < 1.0 - smooth(edge)) {
                const double e = std::sqrt(std::max(1.0 - ll * ll, 0.0));
                const double light = smoothClamped(
                    (0.7517687372465124 * e + 0.5559281781044377 * a + 0.3546655135310803 * kk + 0.15) / 0.6);
                // The rings' shadow, a narrow dark line just below the centre that fades with the
                // light.
                const double shadow = std::exp(-((w + 0.16) / 0.05) * ((w + 0.16) / 0.05));
                // Undoes the palette's spacing: its shade factors run evenly from 0.044 to 1, so
                // this maps brightness to level 0 to 3.
                const double v =
                    std::clamp(((0.55 + 0.45 * e) * (0.08 + 0.92 * light) * (1.0 - 0.6 * shadow * light) -
                                0.044000000000000004) /
                                   0.956,
                               0.0, 1.0) *
                    3.0;
                // Shifts the dither by two rows and two columns, so shading does not follow the
                // pattern that the rim uses.
                const int index = ((i & 3) * 4 + (j & 3)) ^ 10;
                const double theta2 = (bayer[index >> 2][index & 3] + 0.5) / 16.0;
                const int level = std::min(static_cast<int>(v) + (v - std::floor(v) > theta2 ? 1 : 0), 3);
                const int band = std::clamp(static_cast<int>((kk + 1.0) * 0.5 * 12.0), 0, 11);
                pixel = static_cast<std::uint8_t>(194 + 4 * band + level);
            }
            if (w <= 0.0 && ring > theta) pixel = ringColour;
        }
    }
}

void Mars1993::makeMarsPalette() {
    // The band triple is hazeTo in 8 bits (0.77 * 255 = 196), so the horizon band continues the
    // haze below it; change the two together. Walker and Underwater keep the same match.
    fillLand(palette, {{0.57769233f, 0.34410256f, 0.1897436f},
                       {0.77f, 0.53f, 0.35f},
                       {0.68f, 0.48f, 0.35f},
                       {0.81f, 0.58f, 0.40f},
                       {{0.17f, 0.08f, 0.03f}, {0.47f, 0.24f, 0.10f}, {0.77f, 0.53f, 0.35f}},
                       24,
                       {0.34f, 0.2f, 0.12f},
                       {0.8f, 0.52f, 0.32f},
                       {0.62f, 0.43f, 0.3f},
                       {0.8f, 0.6f, 0.44f},
                       {196, 135, 89}});
    bandColour = 97;
}

void Mars1993::makeWalkerPalette() {
    fillLand(palette, {{0.12774193f, 0.20064515f, 0.20548385f},
                       {0.3f, 0.12f, 0.16f},
                       {0.1f, 0.05f, 0.2f},
                       {0.42f, 0.14f, 0.14f},
                       {{0.04f, 0.02f, 0.06f}, {0.12f, 0.1f, 0.13f}, {0.16f, 0.62f, 0.52f}},
                       32,
                       {0.03f, 0.02f, 0.05f},
                       {0.14f, 0.08f, 0.16f},
                       {0.16f, 0.07f, 0.14f},
                       {0.26f, 0.11f, 0.16f},
                       {77, 31, 41}});
    bandColour = 97;
}

// The cloud ramp runs from light to dark here, so the row tint in drawSky darkens clouds towards
// the horizon.
void Mars1993::makeUnderwaterPalette() {
    fillLand(palette, {{0.4780645f, 0.39419356f, 0.57419354f},
                       {0.06f, 0.4f, 0.44f},
                       {0.3f, 0.62f, 0.62f},
                       {0.06f, 0.36f, 0.4f},
                       {{0.1f, 0.07f, 0.16f}, {0.42f, 0.34f, 0.52f}, {0.72f, 0.62f, 0.8f}},
                       32,
                       {0.03f, 0.08f, 0.1f},
                       {0.1f, 0.2f, 0.24f},
                       {0.05f, 0.26f, 0.3f},
                       {0.08f, 0.33f, 0.37f},
                       {15, 102, 112}});
    bandColour = 97;
}

void Mars1993::makeTitanPalette() {
    for (int i = 0; i < 64; ++i)
        palette[static_cast<std::size_t>(i)] =
            colourOf(ramp({0.279375f, 0.18625f, 0.0978125f}, {0.6f, 0.5f, 0.52f},
                          smoothClamped((static_cast<float>(i) - 18.0f) / 22.0f)));
    for (int i = 0; i < 32; ++i)
        palette[static_cast<std::size_t>(64 + i)] =
            colourOf(ramp({0.4f, 0.25f, 0.12f}, {0.81f, 0.54f, 0.25f}, static_cast<float>(i) / 31.0f));
    const Rgb fog[3] = {{0.12f, 0.08f, 0.05f}, {0.42f, 0.28f, 0.14f}, {0.6f, 0.42f, 0.23f}};
    for (int i = 0; i < 64; ++i)
        palette[static_cast<std::size_t>(98 + i)] =
            i < 32 ? colourOf(ramp(fog[0], fog[1], static_cast<float>(i) / 32.0f))
                   : colourOf(ramp(fog[1], fog[2], static_cast<float>(i - 32) / 31.0f));
    // Stored backwards to match drawGround's 193 - j: shade 31, the brightest, is entry 162.
    for (int j = 0; j < 32; ++j) {
        const float a = static_cast<float>(j) / 31.0f;
        palette[static_cast<std::size_t>(193 - j)] =
            colourOf(Rgb{0.12f + a * 0.38f, 0.08f + a * 0.27f, 0.07f + a * 0.13f});
    }
    palette[97] = colourOf(166, 140, 179);
    bandColour = 97;

    // Saturn's bands, lit shades gamma-encoded, the darkest tinted towards the night side.
    const auto mix = [](float a, float b, float p) { return a + (b - a) * p; };
    const Rgb night{0.3310258f, 0.12957273f, 0.024421806f};
    const auto encode = [](float v) { return std::pow(std::max(v, 0.0f), 0.45454544f); };
    for (int u = 0; u < 12; ++u) {
        const float c = (static_cast<float>(u) + 0.5f) / 12.0f * 2.0f - 1.0f;
        const float d = std::clamp(
            0.5f + 0.17f * std::sin(8.5f * c + 0.7f) + 0.08f * std::sin(21.0f * c + 2.0f), 0.0f, 1.0f);
        const float p = smoothClamped((std::abs(c) - 0.75f) / 0.19999999f);
        const Rgb colour{mix(0.66f + 0.15999997f * d, 0.55f, p), 0.85f * mix(0.56f + 0.18f * d, 0.56f, p),
                         0.65f * mix(0.4f + 0.16f * d, 0.62f, p)};
        const float factors[4] = {0.044f, 0.36266667f, 0.6813333f, 1.0f};
        for (int k = 0; k < 4; ++k) {
            Rgb shade{colour.r * factors[k], colour.g * factors[k], colour.b * factors[k]};
            // The two blends leave a third of the band's own colour, 0.8 * 0.42 = 0.336, and the
            // rest is night.
            if (k == 0) {
                shade = ramp(shade, night, 0.2f);
                shade = ramp(night, shade, 0.42f);
            }
            palette[static_cast<std::size_t>(194 + 4 * u + k)] =
                colourOf(Rgb{encode(shade.r), encode(shade.g), encode(shade.b)});
        }
    }
    palette[242] = colourOf(163, 119, 75);
    palette[243] = colourOf(166, 122, 79);
    palette[244] = colourOf(168, 125, 82);
}

// Ground shades index entries 0 to 63 directly in this look, and both pieces meet at level shade
// 32. The cloud entries are black, so the cloud layer drawSky still paints shows as dark sky.
void Mars1993::makeIcePalette() {
    for (int i = 0; i < 64; ++i)
        palette[static_cast<std::size_t>(i)] =
            i < 32 ? colourOf(Rgb{0.15f + static_cast<float>(i) / 32.0f * 0.54999995f,
                                  0.23f + static_cast<float>(i) / 32.0f * 0.53999996f,
                                  0.4f + static_cast<float>(i) / 32.0f * 0.47f})
                   : colourOf(Rgb{0.7f + static_cast<float>(i - 32) / 31.0f * 0.3f,
                                  0.77f + static_cast<float>(i - 32) / 31.0f * 0.23000002f,
                                  0.87f + static_cast<float>(i - 32) / 31.0f * 0.13f});
    for (int i = 64; i < 96; ++i) palette[static_cast<std::size_t>(i)] = 0xFF000000u;
    palette[97] = colourOf(150, 171, 204);
    bandColour = 97;

    // Jupiter's bands: a bright equator, a belt and paler polar regions.
    for (int u = 0; u < 24; ++u) {
        // Latitude of the band's middle, cut evenly by angle as drawJupiter does when it picks a
        // band.
        const float m = ((static_cast<float>(u) + 0.5f) / 24.0f - 0.5f) * static_cast<float>(pi);
        const float o = 0.5f * std::sin(14.0f * m + 0.6f) + 0.5f;
        const float w =
            0.7f * smoothClamped((o - 0.2f) / 0.6f) + 0.3f * (0.5f * std::sin(31.0f * m + 1.7f) + 0.5f);
        const float t = w + (0.85f - w) * smoothClamped(1.0f - std::abs(m) / 0.08f);
        Rgb colour{0.56f + 0.39f * t, 0.36f + 0.54f * t, 0.24f + 0.56f * t};
        const float belt = 0.5f * smoothClamped((std::abs(m + 0.12f) - 0.35f) / 0.1f) *
                           (1.0f - smoothClamped((std::abs(m + 0.12f) - 0.45f) / 0.15f));
        colour = ramp(colour, {0.74f, 0.62f, 0.5f}, belt);
        colour = ramp(colour, {0.78f, 0.7f, 0.58f}, smoothClamped((std::abs(m) - 0.9f) / 0.4f));
        colour = ramp(colour, {0.62f, 0.6f, 0.68f}, smoothClamped((std::abs(m) - 1.15f) / 0.3f));
        for (int k = 0; k < 6; ++k) {
            const float f = 0.045f + 0.25f * static_cast<float>(k);
            palette[static_cast<std::size_t>(98 + 6 * u + k)] =
                colourOf(Rgb{colour.r * f, colour.g * f, colour.b * f});
        }
    }
    for (int k = 0; k < 6; ++k) {
        const float f = 0.036f + 0.2f * static_cast<float>(k);
        palette[static_cast<std::size_t>(242 + k)] = colourOf(Rgb{1.0f * f, 0.6f * f, 0.45f * f});
    }
}

}  // namespace velomamp::kestwell
