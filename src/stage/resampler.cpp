#include "stage/resampler.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <numbers>

namespace tarnwick::nam {
namespace {

constexpr double kaiserBeta = 8.6;
constexpr double cutoffMargin = 0.99;

bool positiveFinite(double rate) {
    return std::isfinite(rate) && rate > 0.0;
}

// Zeroth-order modified Bessel function of the first kind, by its power series.
double besselI0(double z) {
    const double q = (z / 2.0) * (z / 2.0);
    double sum = 1.0;
    double term = 1.0;
    for (int k = 1; k <= 63; ++k) {
        term = term * q / (static_cast<double>(k) * k);
        sum += term;
        if (term < sum * 1e-18) break;
    }
    return sum;
}

// lround for latency figures: a rate that is not a sensible number must not
// make the conversion undefined, so the result is held within int.
int roundedLatency(double samples) {
    if (!(samples > 0.0)) return 0;
    if (samples >= static_cast<double>(INT_MAX)) return INT_MAX;
    return static_cast<int>(std::lround(samples));
}

}  // namespace

void NamStage::Resampler::design(int capacity, double sourceRate, double targetRate) {
    if (!positiveFinite(sourceRate) || !positiveFinite(targetRate)) sourceRate = targetRate = 1.0;
    step = sourceRate / targetRate;
    if (!std::isfinite(step) || step < 0.000001 || !(step > 0.0) || step > 1000000.0) step = 1.0;
    identity = (sourceRate - targetRate == 0.0);

    designed = false;
    fill = 0;
    position = 32.0;
    const int usable = std::min(std::max(capacity, 0), 2147483575);
    buffer.assign(static_cast<std::size_t>(usable) + 72, 0.0f);

    if (identity) {
        std::vector<float>().swap(table);
    } else {
        table.assign(static_cast<std::size_t>(phases + 1) * taps, 0.0f);
        const double fc = std::min(targetRate / sourceRate, 1.0) * cutoffMargin;
        const double i0Beta = besselI0(kaiserBeta);
        double row[taps];
        for (int p = 0; p <= phases; ++p) {
            const double phi = static_cast<double>(p) / phases;
            double sum = 0.0;
            for (int t = 0; t < taps; ++t) {
                const double r = (t - 31) - phi;
                const double x = std::numbers::pi * fc * r;
                const double h = std::abs(r) < 1e-12 ? fc : fc * std::sin(x) / x;
                const double u = r / 32.0;
                const double w =
                    std::abs(u) >= 1.0 ? 0.0 : besselI0(kaiserBeta * std::sqrt(1.0 - u * u)) / i0Beta;
                row[t] = h * w;
                sum += row[t];
            }
            const bool normalise = sum != 0.0 && !std::isnan(sum);
            for (int t = 0; t < taps; ++t)
                table[static_cast<std::size_t>(p) * taps + t] =
                    static_cast<float>(normalise ? row[t] / sum : row[t]);
        }
    }
    fill = taps;
    designed = true;
}

void NamStage::Resampler::dropOldest(int count) noexcept {
    std::memmove(buffer.data(), buffer.data() + count,
                 sizeof(float) * static_cast<std::size_t>(fill - count));
    fill -= count;
}

void NamStage::Resampler::push(const float* samples, int count) noexcept {
    if (count <= 0 || samples == nullptr) return;
    const int size = static_cast<int>(buffer.size());
    if (count > size) {
        samples += count - size;
        count = size;
        fill = 0;
        position = 31.0;
    } else if (size - fill < count) {
        const int d = std::min(count - (size - fill), fill);
        dropOldest(d);
        position = std::max(31.0, position - d);
    }
    std::memcpy(buffer.data() + fill, samples, sizeof(float) * static_cast<std::size_t>(count));
    fill += count;
}

int NamStage::Resampler::pull(float* out, int max) noexcept {
    if (!designed) return 0;
    int produced = 0;
    const float* data = buffer.data();
    while (produced < max) {
        const double floorPos = std::floor(position);
        if (floorPos >= fill - 32 || floorPos < 31) break;
        const int idx = static_cast<int>(floorPos);
        if (identity) {
            out[produced] = data[idx];
        } else {
            const double d = (position - floorPos) * phases;
            const int e = std::clamp(static_cast<int>(d), 0, phases - 1);
            const float f = static_cast<float>(d - e);
            const float* lo = table.data() + static_cast<std::size_t>(e) * taps;
            const float* hi = lo + taps;
            const float* x = data + idx - 31;
            float acc = 0.0f;
            for (int t = 0; t < taps; ++t) acc += (lo[t] + (hi[t] - lo[t]) * f) * x[t];
            out[produced] = acc;
        }
        position += step;
        ++produced;
    }
    const double consumed = std::floor(position) - 31.0;
    if (consumed > 0.0) {
        const int k = consumed >= fill ? fill : static_cast<int>(consumed);
        if (k > 0) {
            dropOldest(k);
            position -= k;
        }
    }
    return produced;
}

void NamStage::Resampler::clear() noexcept {
    if (!designed || buffer.size() < static_cast<std::size_t>(taps)) return;
    std::fill(buffer.begin(), buffer.begin() + taps, 0.0f);
    fill = taps;
    position = 32.0;
}

NamStage::RateMatch NamStage::rateMatch(double hostRate, double modelRate) {
    RateMatch match;
    match.modelRate = modelRate > 0.0 ? modelRate : 48000.0;
    match.resample = std::abs(hostRate - match.modelRate) > 0.5;
    match.latencySamples = match.resample ? roundedLatency(hostRate * 32.0 / match.modelRate + 32.0) : 0;
    return match;
}

int NamStage::maxLatencySamples(double sampleRate) {
    return roundedLatency(sampleRate * 32.0 / 47999.5 + 32.0);
}

}  // namespace tarnwick::nam
