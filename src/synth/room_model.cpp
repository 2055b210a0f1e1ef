/*
 * Models the sound that a shoe-box room adds and the short noise tails, as spectra or
 * per-frequency sums. Mirror images are built once per source position by imageSources, then
 * roomImagesResponse adds them up at one frequency, timed against the arrival held in the context.
 * The tails start as seeded xorshift noise that is shaped and scaled in time, then transformed, so
 * equal inputs give equal tails. The noise from roomNoise is drawn before roomTail, which reads it
 * through a pointer and can be run again with another absorption.
 */
#include "synth/room_model.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "synth/synth_render.h"

namespace cabir::synth {

namespace {

// A coordinate mirrored along one axis, with the bounces it took off the low and the high wall.
struct Candidate {
    double value;
    int low;
    int high;
};

// One mirroring about a wall at w turns a into 2w - a; one off each wall shifts a by twice the
// width. With a = 1 between -2 and 3 the values are 1, -5, 5, 11 and -9.
void axisCandidates(double a, double lo, double hi, Candidate out[5]) {
    out[0] = {a, 0, 0};
    out[1] = {2.0 * lo - a, 1, 0};
    out[2] = {2.0 * hi - a, 0, 1};
    out[3] = {a + 2.0 * (hi - lo), 1, 1};
    out[4] = {a - 2.0 * (hi - lo), 1, 1};
}

// Mixes a whole 32-bit word per step instead of a byte, so the results differ from the usual
// bytewise FNV-1a. The order of the words matters.
uint32_t fnv1a(std::initializer_list<uint32_t> words) {
    uint32_t h = 0x811C9DC5u;
    for (uint32_t w : words) h = (h ^ w) * 16777619u;
    return h;
}

// Keeps three decimals; the offset holds values down to -1000 non-negative. 0.5 becomes 1000500.
uint32_t word(double v) {
    return static_cast<uint32_t>(std::llround(v * 1000.0 + 1000000.0));
}

// The 32-bit xorshift noise of the tails, one value per step.
class Xorshift {
public:
    // The seed must not be 0: shifts and xors would leave the state at 0 and next() stuck at -1.
    explicit Xorshift(uint32_t seed) : state(seed) {}
    double next() {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state * (1.0 / 2147483648.0) - 1.0;
    }

private:
    uint32_t state;
};

// J1(x) approaches x / 2 near 0, so the ratio tends to 1; the test avoids 0 / 0.
double jinc(double x) {
    return std::abs(x) < 1e-6 ? 1.0 : 2.0 * besselJ1(x) / x;
}

}  // namespace

double besselJ1(double x) {
    const double ax = std::abs(x);
    if (ax < 8.0) {
        const double y = x * x;
        const double ans1 =
            x * (72362614232.0 +
                 y * (-7895059235.0 +
                      y * (242396853.1 + y * (-2972611.439 + y * (15704.48260 + y * (-30.16036606))))));
        const double ans2 =
            144725228442.0 +
            y * (2300535178.0 + y * (18583304.74 + y * (99447.43394 + y * (376.9991397 + y))));
        return ans1 / ans2;
    }
    // From 8 upwards the fit is a decaying wave in the absolute value; J1 is odd, so the sign is
    // put back at the end.
    const double z = 8.0 / ax;
    const double y = z * z;
    const double xx = ax - 2.356194491;
    const double ans1 =
        1.0 + y * (0.183105e-2 + y * (-0.3516396496e-4 + y * (0.2457520174e-5 + y * (-0.240337019e-6))));
    const double ans2 =
        0.04687499995 +
        y * (-0.2002690873e-3 + y * (0.8449199096e-5 + y * (-0.88228987e-6 + y * 0.105787412e-6)));
    const double ans = std::sqrt(0.636619772 / ax) * (std::cos(xx) * ans1 - z * std::sin(xx) * ans2);
    return x < 0.0 ? -ans : ans;
}

std::vector<ImageSource> imageSources(const RoomWalls& walls, double x, double y, double z, double facing) {
    Candidate cx[5], cy[5], cz[5];
    axisCandidates(x, walls.xlo, walls.xhi, cx);
    axisCandidates(y, walls.ylo, walls.yhi, cy);
    axisCandidates(z, walls.zlo, walls.zhi, cz);
    std::vector<ImageSource> images;
    for (const Candidate& a : cx)
        for (const Candidate& b : cy)
            for (const Candidate& c : cz) {
                // Of the 125 combinations 23 remain: 5 with one bounce and 18 with two.
                const int fl = b.low, ce = b.high, tx = a.low + a.high, tz = c.low + c.high;
                const int total = fl + ce + tx + tz;
                if (total == 0 || total >= 3 || (fl == 1 && total == 1)) continue;
                // Only an odd number of z bounces turns the source round. Floor bounces stay out
                // of the order because they have their own reflection factor.
                images.push_back(
                    {a.value, b.value, c.value, (tz % 2 == 1) ? -facing : facing, tx + ce + tz, fl});
            }
    return images;
}

std::complex<double> roomImagesResponse(const RoomContext& context, const std::vector<ImageSource>& images,
                                        double ka, double f) {
    const Cab& cab = *context.cab;
    // Absorption moves by octaves from the low value at 1 kHz to the high one at 4 kHz: 0.2 and
    // 0.6 give 0.4 at 2 kHz.
    const double alpha = cab.roomAbsorption + (cab.roomAbsorptionHigh - cab.roomAbsorption) *
                                                  std::clamp(0.5 * std::log2(f / 1000.0), 0.0, 1.0);
    // Absorption counts energy, the images add pressure, hence the root: 0.36 gives a factor of
    // 0.8.
    const double reflection = alpha < 0.0 ? 1.0 : std::sqrt(1.0 - std::min(alpha, 0.99));
    const double k0 = 2.0 * std::numbers::pi * f / 343.0;
    const double rear = 1.0 / std::sqrt(std::pow(k0 * context.equivalentRadius, 2) + 1.0) * jinc(ka);
    std::complex<double> sum = 0.0;
    for (const ImageSource& image : images) {
        const double dx = image.x - context.mic.x, dy = image.y - context.mic.y, dz = image.z - context.mic.z;
        const double t = std::sqrt(dx * dx + dy * dy + dz * dz);
        // Cosine between the source's facing and the direction to the microphone; dz points the
        // other way, hence the minus. Below 0 the microphone is behind the source and the fixed
        // rear level applies.
        const double u = -dz * image.facing / t;
        const double directivity = u >= 0.0 ? jinc(ka * std::sqrt(std::max(0.0, 1.0 - u * u))) : rear;
        const double level = directivity * std::pow(cab.floorReflection, image.floorBounces) *
                             std::pow(reflection, image.order) / t;
        sum += level * micResponse(cab, context.mic, dx, dy, dz, f) *
               std::polar(1.0, -2.0 * std::numbers::pi * f * (t / 343.0 - context.arrival));
    }
    return sum;
}

std::vector<std::complex<double>> roomTail(double absorption, const RoomTailInputs& in) {
    const Cab& cab = *in.cab;
    const double alpha = std::clamp(absorption, 0.01, 0.99);
    const double rt = 0.161 * in.volume / (in.surface * alpha);
    // Energy decay up to the middle of the fade-in, since 6.9 (start + end) is 13.8 times their
    // mean.
    const double g = std::exp((in.start + in.end) * -6.9 / rt);
    std::vector<std::complex<double>> buffer(in.n);
    double energy = 0.0;
    for (size_t i = 0; i < in.tailLength; ++i) {
        const double ti = static_cast<double>(i) / cab.sampleRate;
        const double value = (*in.noise)[i] * std::clamp((ti - in.start) / (in.end - in.start), 0.0, 1.0) *
                             std::exp(ti * -6.91 / rt);
        // Energy counts the whole tail even when only its first part is stored, so cutting the
        // tail short does not make the rest louder.
        if (i < in.stored) buffer[i] = value;
        energy += value * value;
    }
    const double scale = energy > 0.0
                             ? std::sqrt(cab.roomTail * 8.0 * std::numbers::pi * in.distance * in.distance /
                                         (in.surface * alpha / (1.0 - alpha)) * g / energy)
                             : 0.0;
    for (auto& v : buffer) v *= scale;
    fftForward(buffer);
    return buffer;
}

std::vector<double> roomNoise(const Cab& cab, const MicPose& mic, size_t count) {
    // Rounds to quarter metres, so a small microphone move usually keeps the same noise: 0.05 and
    // 0.1 both round to 0.
    auto quarter = [](double v) {
        return static_cast<uint32_t>(std::llround(std::round(4.0 * v) * 1000.0 + 1000000.0));
    };
    Xorshift noise(fnv1a({quarter(mic.x), quarter(mic.y), quarter(mic.z), word(cab.roomWidthM),
                          word(cab.roomLengthM), word(cab.roomHeightM)}));
    std::vector<double> values(count);
    for (double& v : values) v = noise.next();
    return values;
}

std::vector<std::complex<double>> noiseTail(double decayMs, const Cab& cab, size_t n, uint32_t salt) {
    Xorshift noise(fnv1a({word(cab.boxWidth), word(cab.boxHeight), word(cab.boxDepth),
                          word(static_cast<double>(cab.drivers.size()))}) ^
                   salt);
    std::vector<std::complex<double>> buffer(n);
    double energy = 0.0;
    for (size_t i = 0; i < n; ++i) {
        const double tm = static_cast<double>(i) * 1000.0 / cab.sampleRate;
        // The burst is silent for the first millisecond and fully faded in at 6 ms. Noise is drawn
        // during the silence too, which keeps the sequence tied to the sample index.
        const double value = std::exp(-tm / decayMs) * noise.next() * std::clamp((tm - 1.0) / 5.0, 0.0, 1.0);
        buffer[i] = value;
        energy += value * value;
    }
    const double scale = energy > 0.0 ? 1.0 / std::sqrt(energy) : 0.0;
    for (auto& v : buffer) v *= scale;
    fftForward(buffer);
    return buffer;
}

}  // namespace cabir::synth
