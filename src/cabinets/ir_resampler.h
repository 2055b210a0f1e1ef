#pragma once

#include <cstdint>
#include <vector>

namespace velomamp::cabs {

// Windowed-sinc resampler settings.
struct ResamplerParameters {
    std::int32_t halfWidth = 32;  // input samples on each side of the output position
    double beta = 8.0;            // Kaiser window shape
    double cutoff = 0.95;         // fraction of the lower Nyquist frequency
};

// Memo of resampler taps for one resampling call, keyed by the bit pattern of
// the output position's fraction. Bounded in size, and it switches itself off
// when it does not pay; it never changes a result.
class KernelCache {
public:
    KernelCache(int halfWidth, long long outputs);

    // The 2h weights and their sum for a fraction, or null when not stored.
    const double* find(double fraction);
    // Stores the 2h weights followed by their sum, while there is room.
    void store(double fraction, const double* weightsAndSum);
    bool isEnabled() const noexcept { return enabled; }
    long long getHits() const noexcept { return hits; }
    long long getMisses() const noexcept { return misses; }

private:
    std::size_t slotOf(std::uint64_t key) const noexcept;

    std::vector<std::uint64_t> keys;  // all ones when empty
    std::vector<std::int32_t> index;
    std::vector<double> kernels;  // stride 2h + 1
    int stride;
    long long capacity;
    std::uint64_t mask;
    bool enabled = true;
    long long hits = 0;
    long long misses = 0;
};

// Resamples a response from rateIn to rateOut with a Kaiser-windowed sinc
// whose gain at 0 Hz is exactly 1 (samples beyond the ends count as zeros).
// Empty when refused: bad rates or parameters, or more than 2^24 outputs.
std::vector<float> resampleIr(const float* input, unsigned count, double rateIn, double rateOut,
                              ResamplerParameters parameters);

}  // namespace velomamp::cabs
