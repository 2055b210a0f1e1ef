// The world's two generated maps and the land level read from the terrain.

#include <algorithm>
#include <cmath>
#include <set>
#include <utility>

#include "scene/world/titan_world.h"
#include "scene/world/world_math.h"

namespace velomamp::sorrelby {

namespace {

// Edge length in texels of both maps. A texel sits at row * mapSize + column, four bytes each.
constexpr int mapSize = 256;
constexpr int texels = mapSize * mapSize;

// One channel of periodic fractal gradient noise, normalised to bytes and
// written into every fourth byte of the map from `channel` on.
void noiseChannel(std::vector<std::uint8_t>& map, int channel, int baseCells, int octaves, double gain,
                  bool ridged, std::uint32_t& state) {
    // Octaves add up in floats because the range needed for the byte scaling is known only after
    // the last one.
    std::vector<float> sum(texels, 0.0f);
    std::vector<double> gx, gy;
    double amplitude = 1.0;
    for (int t = 0; t < octaves; ++t) {
        // A whole number of cells per octave makes the noise repeat at the map edge: 3 base cells
        // over six octaves give 3, 6, 12, 24, 48 and 96.
        const int d = baseCells << t;
        gx.resize(static_cast<size_t>(d) * d);
        gy.resize(gx.size());
        // Each lattice point takes one draw from the shared state, so changing a layer's cells or
        // octaves also changes the layers built after it.
        for (size_t g = 0; g < gx.size(); ++g) {
            const double a = 2.0 * pi * mulberry32(state);
            gx[g] = std::cos(a);
            gy[g] = std::sin(a);
        }
        for (int i = 0; i < mapSize; ++i) {
            const double Y = (i + 0.5) / mapSize * d;
            const double fy = Y - std::floor(Y);
            const int y0 = static_cast<int>(std::floor(Y)) % d;
            // The modulo joins the last row of cells to the first: with d = 3 and i = 255, Y is
            // about 2.99, so y0 is 2 and y1 is 0.
            const int y1 = (static_cast<int>(std::floor(Y)) + 1) % d;
            for (int j = 0; j < mapSize; ++j) {
                const double X = (j + 0.5) / mapSize * d;
                const double fx = X - std::floor(X);
                const int x0 = static_cast<int>(std::floor(X)) % d;
                const int x1 = (static_cast<int>(std::floor(X)) + 1) % d;
                const auto dot = [&](int row, int column, double ox, double oy) {
                    const size_t g = static_cast<size_t>(row) * d + column;
                    return gx[g] * ox + gy[g] * oy;
                };
                const double n00 = dot(y0, x0, fx, fy);
                const double n10 = dot(y0, x1, fx - 1.0, fy);
                const double n01 = dot(y1, x0, fx, fy - 1.0);
                const double n11 = dot(y1, x1, fx - 1.0, fy - 1.0);
                const double u = fade(fx), w = fade(fy);
                const double a = n00 + (n10 - n00) * u;
                const double b = n01 + (n11 - n01) * u;
                // Unit gradients in two dimensions peak near 0.707, so the factor stretches the
                // blend to roughly -1..1.
                double v = (a + (b - a) * w) * 1.414;
                // Folding at zero turns the zero crossings into crests: 0 becomes 1, while 0.5 and
                // -0.5 both become 0.25.
                if (ridged) v = (1.0 - std::abs(v)) * (1.0 - std::abs(v));
                sum[static_cast<size_t>(i) * mapSize + j] += static_cast<float>(v * amplitude);
            }
        }
        amplitude *= gain;
    }
    const auto [lo, hi] = std::minmax_element(sum.begin(), sum.end());
    const double mn = *lo, range = static_cast<double>(*hi) - *lo;
    // The lowest sum maps to 0 and the highest to 255, rounded to nearest. The stride of four
    // leaves the other channels untouched.
    for (int k = 0; k < texels; ++k)
        map[static_cast<size_t>(k) * 4 + channel] =
            static_cast<std::uint8_t>(std::floor((sum[k] - mn) / range * 255.0 + 0.5));
}

// Bilinear sample of one channel, wrapping, texel centres at (n + 0.5)/256.
double sampleWrapped(const std::vector<std::uint8_t>& map, int channel, double u, double v) noexcept {
    const auto axis = [](double c, int& k0, int& k1) {
        // Dropping the whole part wraps negative coordinates too. At c = 0, s is -0.5, so k0
        // becomes 255, k1 becomes 0 and the weight 0.5: halfway across the seam.
        const double s = (c - std::floor(c)) * mapSize - 0.5;
        const double f = std::floor(s);
        k0 = (static_cast<int>(f) % mapSize + mapSize) % mapSize;
        k1 = (k0 + 1) % mapSize;
        return s - f;
    };
    int c0, c1, r0, r1;
    const double fx = axis(u, c0, c1);
    const double fy = axis(v, r0, r1);
    const auto at = [&](int row, int column) {
        return static_cast<double>(map[(static_cast<size_t>(row) * mapSize + column) * 4 + channel]);
    };
    // Blends along the columns first, then between the two rows; the result stays on the 0..255
    // scale.
    const double top = at(r0, c0) + (at(r0, c1) - at(r0, c0)) * fx;
    const double bottom = at(r1, c0) + (at(r1, c1) - at(r1, c0)) * fx;
    return top + (bottom - top) * fy;
}

}  // namespace

// Fills the four channels in order from one fixed seed, so each call yields the same map. coast
// reads channels 0 and 1.
void buildTerrain(std::vector<std::uint8_t>& terrain) {
    terrain.assign(static_cast<size_t>(texels) * 4, 0);
    struct Layer {
        int baseCells, octaves;
        double gain;
        bool ridged;
    };
    static constexpr Layer layers[4] = {
        {3, 6, 0.5, false}, {4, 6, 0.55, false}, {4, 5, 0.5, true}, {8, 5, 0.6, false}};
    std::uint32_t state = 90210u;
    for (int c = 0; c < 4; ++c)
        noiseChannel(terrain, c, layers[c].baseCells, layers[c].octaves, layers[c].gain, layers[c].ridged,
                     state);
}

// Sums 46 distinct sine waves into a height and its two slopes, then packs slope x, slope y,
// squared slope and height into the four bytes.
double buildRipples(std::vector<std::uint8_t>& ripples) {
    struct Wave {
        int kx, ky;
        double amplitude, phase, length;
    };
    std::vector<Wave> waves;
    std::set<std::pair<int, int>> taken;
    std::uint32_t state = 4711u;
    while (waves.size() < 46) {
        const double u1 = mulberry32(state);
        double m = (mulberry32(state) - 0.5) * 2.2;
        // Most headings lie within 1.1 radians of the +x axis; about 18 % are turned a further 108
        // degrees either way. The extra draw happens only in that case, so the order of the draws
        // matters.
        if (u1 < 0.18) m += mulberry32(state) < 0.5 ? 0.6 * pi : -0.6 * pi;
        // The power favours long waves: a draw of 0.25 gives 0.125 * 36 + 3 = 7.5 cycles per map.
        const double r = std::pow(mulberry32(state), 1.5) * 36.0 + 3.0;
        const int kx = static_cast<int>(std::floor(r * std::cos(m) + 0.5));
        const int ky = static_cast<int>(std::floor(r * std::sin(m) + 0.5));
        // A zero vector would divide by a zero length below, and a repeat would only strengthen an
        // existing wave. Rejected candidates have already used up their draws.
        if ((kx == 0 && ky == 0) || taken.count({kx, ky})) continue;
        const double amplitude = 0.35 + 0.65 * mulberry32(state);
        const double phase = 2.0 * pi * mulberry32(state);
        taken.insert({kx, ky});
        waves.push_back({kx, ky, amplitude, phase, std::hypot(kx, ky)});
    }
    std::vector<float> gx(texels, 0.0f), gy(texels, 0.0f), h(texels, 0.0f);
    for (int i = 0; i < mapSize; ++i)
        for (int j = 0; j < mapSize; ++j) {
            const size_t k = static_cast<size_t>(i) * mapSize + j;
            for (const Wave& w : waves) {
                // Integer kx and ky advance the phase by whole turns across the map, so the
                // ripples tile.
                const double theta = 2.0 * pi * (w.kx * j + w.ky * i) / mapSize + w.phase;
                const double c = std::cos(theta);
                gx[k] += static_cast<float>(w.amplitude * w.kx / w.length * c);
                gy[k] += static_cast<float>(w.amplitude * w.ky / w.length * c);
                // Dividing by 2 pi times the length makes gx and gy the exact derivatives of this
                // height, measured per map width.
                h[k] += static_cast<float>(w.amplitude / (2.0 * pi * w.length) * std::sin(theta));
            }
        }
    double s = 0.0, slopeSum = 0.0;
    for (int k = 0; k < texels; ++k) {
        // One common divisor for both components keeps the slope's direction intact and both
        // within -1..1.
        s = std::max({s, static_cast<double>(std::abs(gx[k])), static_cast<double>(std::abs(gy[k]))});
        slopeSum += static_cast<double>(gx[k]) * gx[k] + static_cast<double>(gy[k]) * gy[k];
    }
    const auto [lo, hi] = std::minmax_element(h.begin(), h.end());
    const double hmin = *lo, hrange = static_cast<double>(*hi) - *lo;
    ripples.assign(static_cast<size_t>(texels) * 4, 0);
    // Expects 0..1. A zero slope arrives as 0.5 and is stored as 128.
    const auto byte = [](double v) { return static_cast<std::uint8_t>(std::floor(v * 255.0 + 0.5)); };
    for (int k = 0; k < texels; ++k) {
        const double nx = gx[k] / s, ny = gy[k] / s;
        std::uint8_t* texel = &ripples[static_cast<size_t>(k) * 4];
        texel[0] = byte(nx * 0.5 + 0.5);
        texel[1] = byte(ny * 0.5 + 0.5);
        // The two squares add up to at most 2, so halving keeps the value in range.
        texel[2] = byte((nx * nx + ny * ny) * 0.5);
        texel[3] = byte((h[k] - hmin) / hrange);
    }
    // The 0.5 averages over the two components per texel; dividing by s puts the result on the
    // scale of the stored slopes.
    return std::sqrt(slopeSum / texels * 0.5) / s;
}

// Needs the terrain map already built. Two samples that repeat every 46000 and 13000 units are
// mixed 72 to 28. A mix up to 0.555 gives 0 and from 0.61 on gives 1; a = 0.6 with b = 0.5 mixes
// to 0.572 and returns about 0.23.
double TitanWorld::coast(double px, double py) const noexcept {
    const double a = sampleWrapped(terrain, 0, px / 46000.0 + 0.137, py / 46000.0 + 0.713) / 255.0;
    const double b = sampleWrapped(terrain, 1, px / 13000.0 + 0.581, py / 13000.0 + 0.269) / 255.0;
    return smoothstep(clamp01((0.72 * a + 0.28 * b - 0.555) / (0.61 - 0.555)));
}

}  // namespace velomamp::sorrelby
