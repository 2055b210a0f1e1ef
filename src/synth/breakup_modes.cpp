/*
 * Draws each driver's breakup modes and level from a seeded generator. One base set, evenly spaced
 * in log frequency apart from some jitter, is shared by the drivers, and each gets a copy with
 * small random deviations. The draws come from a single sequence, so adding, dropping or
 * reordering one changes the later values for the same seed.
 */
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <random>

#include "synth/cab_synth.h"

namespace cabir::synth {

namespace {

// Uniform numbers from two 32-bit Mersenne Twister outputs, so the draw is the
// same on every platform and standard library.
class Draw {
public:
    explicit Draw(uint32_t seed) : engine(seed) {}
    double operator()() {
        // Two separate statements fix which output becomes the low word. Rounding can bring the
        // result to exactly 1.
        const double w1 = static_cast<double>(static_cast<uint32_t>(engine()));
        const double w2 = static_cast<double>(static_cast<uint32_t>(engine()));
        return (w1 + w2 * 4294967296.0) / 18446744073709551616.0;
    }

private:
    std::mt19937 engine;
};

double numberOr(const KeyValues& map, const char* key, double fallback) {
    const auto it = map.find(key);
    if (it == map.end() || it->second.empty()) return fallback;
    return readNumber(it->second);
}

// Texts use a dozen or two modes per driver; 10^8 had been drawn on request.
constexpr int64_t maxModeCount = 256;

// A text's number as a whole number, truncated, out-of-range values held at the
// ends of int64 and NaN as 0 (converting those directly is undefined).
int64_t clampedInt64(double v) {
    if (std::isnan(v)) return 0;
    // As a double the literal rounds up to 2^63, the first value that no longer fits.
    if (v >= 9223372036854775807.0) return std::numeric_limits<int64_t>::max();
    if (v <= -9223372036854775808.0) return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(v);
}

double between(std::pair<double, double> range, double u) {
    return range.first + (range.second - range.first) * u;
}

}  // namespace

void generateModes(Cab& cab, const KeyValues& map) {
    cab.driverModes.clear();
    cab.driverGains.clear();
    const double seedNumber = numberOr(map, "seed", 1.0);
    // Keeps the low 32 bits, so a seed of -1 becomes 4294967295 and 1.9 becomes 1.
    Draw u(static_cast<uint32_t>(static_cast<uint64_t>(clampedInt64(seedNumber))));

    const auto [lo, hi] = readRange(map, "breakup_hz", 1200.0, 7000.0);
    const int count = static_cast<int>(
        std::clamp<int64_t>(clampedInt64(numberOr(map, "mode_count", 16.0)), 0, maxModeCount));
    const double jitter = numberOr(map, "mode_spacing_jitter_fraction", 0.2);
    const auto [qLo, qHi] = readRange(map, "mode_Q", 3.0, 9.0);
    const auto residue = readRange(map, "mode_residue_abs", 0.08, 0.4);
    const double modeGain = numberOr(map, "mode_gain", 1.0);
    const bool levelModel = map.count("mode_level_rel_piston_db_first3") != 0;
    const auto levelFirst = readRange(map, "mode_level_rel_piston_db_first3", 4.0, 8.0);
    const auto levelRest = readRange(map, "mode_level_rel_piston_db_rest", -2.0, 4.0);
    const double axisymmetricShare = numberOr(map, "mode_axisymmetric_share", 0.25);
    const double asymmetryEps = numberOr(map, "mode_asymmetry_eps", 0.0);
    const auto frequencySpread = readRange(map, "driver_mode_frequency_spread_percent", -1.5, 1.5);
    const auto residueSpread = readRange(map, "driver_mode_residue_spread_db", -1.0, 1.0);
    const auto sensitivitySpread = readRange(map, "driver_sensitivity_spread_db", -0.5, 0.5);

    std::vector<Mode> base;
    // Log distance between neighbours: 1200 to 7000 Hz with 16 modes gives a factor of about 1.125
    // per step. The max keeps a single mode from dividing by zero.
    const double step = std::log(hi / lo) / std::max(count - 1, 1);
    for (int i = 0; i < count; ++i) {
        Mode m;
        m.hz = lo * std::exp((i + jitter * (2.0 * u() - 1.0)) * step);
        m.q = qLo * std::pow(qHi / qLo, u());
        double r = between(residue, u()) * modeGain;
        if (u() < 0.5) r = -r;
        // The factor just under 7 holds the order at 6 or less even when the draw is 1.
        m.radialOrder = static_cast<int32_t>(u() * 6.999);
        // Drawn in the level model too, although r and k go unused there, so the first eight draws
        // of a mode serve the same purpose in both models.
        const int32_t k = static_cast<int32_t>(u() * 3.999);
        m.angularPhase = 2.0 * std::numbers::pi * u();
        m.radialPhase = std::numbers::pi * u();
        if (!levelModel) {
            m.amplitude = r;
            m.angularOrder = k;
            m.asymmetry = 0.0;
        } else {
            const double level = between(i < 3 ? levelFirst : levelRest, u());
            // The piston part counts as 1, so 6 dB needs an added 0.995, and a negative level
            // gives a negative amplitude. The flip below uses up a draw only when the level is
            // above 0.
            m.amplitude = std::pow(10.0, level / 20.0) - 1.0;
            if (level > 0.0 && u() < 0.3) m.amplitude = -m.amplitude;
            if (axisymmetricShare > u())
                m.angularOrder = 0;
            else
                m.angularOrder = static_cast<int32_t>(u() * 2.999) + 1;
            m.asymmetry = u() < 0.5 ? -asymmetryEps : asymmetryEps;
        }
        base.push_back(m);
    }

    for (size_t d = 0; d < cab.drivers.size(); ++d) {
        std::vector<Mode> copy = base;
        for (Mode& m : copy) {
            m.hz *= 1.0 + between(frequencySpread, u()) / 100.0;
            m.amplitude *= std::pow(10.0, between(residueSpread, u()) / 20.0);
        }
        // Both lists grow in step with cab.drivers, and binResponse reads them by the same index.
        cab.driverModes.push_back(std::move(copy));
        cab.driverGains.push_back(std::pow(10.0, between(sensitivitySpread, u()) / 20.0));
    }
}

}  // namespace cabir::synth
