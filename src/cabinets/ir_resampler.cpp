/*
 * Converts a response to another sample rate by weighting the input samples around each output
 * position with a Kaiser-windowed sinc. resampleIr splits the position into a whole index and a
 * fraction, asks a KernelCache for that fraction's weights, and computes and stores them on a
 * miss. The cache lives for one call, so nothing carries over to the next.
 */
#include "cabinets/ir_resampler.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

namespace velomamp::cabs {

namespace {

// All ones is the bit pattern of a NaN, so the key of a finite fraction can't be mistaken for a
// free slot.
constexpr std::uint64_t kEmpty = ~std::uint64_t{0};

std::uint64_t mix(std::uint64_t key) noexcept {
    std::uint64_t z = key + 0x9e3779b97f4a7c15ULL;
    z ^= z >> 30;
    z *= 0xbf58476d1ce4e5b9ULL;
    z ^= z >> 27;
    z *= 0x94d049bb133111ebULL;
    z ^= z >> 31;
    return z;
}

// Modified Bessel function of order zero, by its power series.
double besselI0(double z) {
    const double quarter = z * z / 4.0;
    double term = 1.0, sum = 1.0;
    for (int k = 1; k < 63; ++k) {
        term *= quarter / (static_cast<double>(k) * k);
        sum += term;
        if (term < 1e-17 * sum) break;
    }
    return sum;
}

std::uint64_t bitsOf(double v) {
    std::uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    return bits;
}

}  // namespace

KernelCache::KernelCache(int halfWidth, long long outputs) : stride(2 * halfWidth + 1) {
    // The stride is 2h weights plus their sum, and the cap bounds the store at 1048576 doubles.
    // With h = 32 the stride is 65 and at most 16131 kernels fit.
    capacity = std::max<long long>(1, std::min<long long>(outputs, 1048576 / stride));
    std::uint64_t table = 1;
    while (table < static_cast<std::uint64_t>(2 * capacity)) table <<= 1;
    // The table size is a power of two, so masking replaces a modulo. It is at least twice the
    // capacity: 16131 kernels get 32768 slots.
    mask = table - 1;
    keys.assign(table, kEmpty);
    index.assign(table, -1);
}

// Linear probing that ends at the key or at a free slot. It relies on the table never being more
// than half full; a full table would make it loop forever.
std::size_t KernelCache::slotOf(std::uint64_t key) const noexcept {
    std::size_t slot = mix(key) & mask;
    while (keys[slot] != kEmpty && keys[slot] != key) slot = (slot + 1) & mask;
    return slot;
}

const double* KernelCache::find(double fraction) {
    if (!enabled) return nullptr;
    const std::uint64_t key = bitsOf(fraction);
    const std::size_t slot = slotOf(key);
    if (keys[slot] == key) {
        ++hits;
        return kernels.data() + static_cast<std::size_t>(index[slot]) * stride;
    }
    ++misses;
    // One hit is enough to keep the cache on for the rest of the call, as hits never goes back to
    // 0.
    if (hits == 0 && misses >= 4096) enabled = false;
    return nullptr;
}

void KernelCache::store(double fraction, const double* weightsAndSum) {
    if (!enabled) return;
    const auto stored = static_cast<long long>(kernels.size() / stride);
    if (stored >= capacity) return;
    const std::uint64_t key = bitsOf(fraction);
    const std::size_t slot = slotOf(key);
    if (keys[slot] == key) return;
    // Reserving the full capacity once keeps pointers returned by find valid while later kernels
    // are appended.
    if (kernels.empty()) kernels.reserve(static_cast<std::size_t>(capacity) * stride);
    keys[slot] = key;
    index[slot] = static_cast<std::int32_t>(stored);
    kernels.insert(kernels.end(), weightsAndSum, weightsAndSum + stride);
}

std::vector<float> resampleIr(const float* x, unsigned count, double rateIn, double rateOut,
                              ResamplerParameters parameters) {
    if (!std::isfinite(rateIn) || !std::isfinite(rateOut) || x == nullptr || count == 0 || !(rateIn > 0.0) ||
        !(rateOut > 0.0))
        return {};
    const double r = rateOut / rateIn;
    if (!std::isnormal(r) || !(r > 0.0)) return {};
    const double outputs = static_cast<double>(count) * r;
    if (outputs >= 2147483647.0) return {};
    long long m = std::llround(outputs);
    double beta = parameters.beta < 0.0 ? 8.0 : parameters.beta;
    if (m > 16777216 || parameters.halfWidth > 4096 || beta > 53.0) return {};
    // A very short input can round to no output at all: 1 sample at a ratio of 0.25 still gives
    // one.
    m = std::max<long long>(m, 1);
    const int h = std::max(parameters.halfWidth, 1);
    if ((static_cast<double>(m) - 0.5) / r - 0.5 + h + 2 >= 2147483647.0) return {};

    const double fcut = (parameters.cutoff > 0.0 && parameters.cutoff <= 1.0) ? parameters.cutoff : 0.95;
    // The cut-off in cycles per input sample. Halving the rate with fcut 0.95 gives 0.2375, just
    // below the new Nyquist frequency at 0.25.
    const double w = std::min(r, 1.0) * 0.5 * fcut;
    const double i0Beta = besselI0(beta);
    const int taps = 2 * h;

    // Weights depend only on the fraction of the output position, so they are
    // computed from it alone: cached or not, the same numbers come out.
    std::vector<double> weights(taps + 1);
    auto computeWeights = [&](double fraction) {
        double total = 0.0;
        for (int t = 0; t < taps; ++t) {
            // The signed distance from tap t to the output position, in input samples; it falls
            // from fraction + h - 1 to fraction - h.
            const double d = fraction + static_cast<double>(h - 1 - t);
            const double kernel = std::abs(d) < 1e-12
                                      ? 2.0 * w
                                      : std::sin(2.0 * std::numbers::pi * w * d) / (std::numbers::pi * d);
            const double ratio = d / h;
            const double window =
                std::abs(ratio) < 1.0 ? besselI0(beta * std::sqrt(1.0 - ratio * ratio)) / i0Beta : 0.0;
            weights[t] = kernel * window;
            total += weights[t];
        }
        weights[taps] = total;
    };

    KernelCache cache(h, m);
    std::vector<float> y(static_cast<std::size_t>(m));
    const auto n = static_cast<long long>(count);
    for (long long j = 0; j < m; ++j) {
        // Lines up sample centres rather than first samples. At r = 2 output 0 sits at -0.25,
        // which splits into index -1 and fraction 0.75; such negative indices bypass the cache.
        const double centre = (static_cast<double>(j) + 0.5) / r - 0.5;
        const double lower = std::floor(centre);
        const double fraction = centre - lower;
        const auto l = static_cast<long long>(lower);
        const double* wt = nullptr;
        if (l >= 0) wt = cache.find(fraction);
        if (wt == nullptr) {
            computeWeights(fraction);
            if (l >= 0) cache.store(fraction, weights.data());
            wt = weights.data();
        }
        double sum = 0.0;
        const long long firstIndex = l - h + 1;
        // Clips the taps to the input. The division below still uses the sum of all taps, so the
        // edges fade instead of being scaled up.
        const int from = static_cast<int>(std::clamp<long long>(-firstIndex, 0, taps));
        const int to = static_cast<int>(std::clamp<long long>(n - firstIndex, 0, taps));
        for (int t = from; t < to; ++t) sum += static_cast<double>(x[firstIndex + t]) * wt[t];
        const double total = wt[taps];
        y[static_cast<std::size_t>(j)] = total != 0.0 ? static_cast<float>(sum / total) : 0.0f;
    }
    return y;
}

}  // namespace velomamp::cabs
