/*
 * Builds model documents and test signals, runs models over them in blocks, and measures how far
 * outputs are apart. A typical test wraps a config and weights with document, loads the result,
 * feeds noise through stream and passes the output to worstError with a reference signal. The
 * random sources depend only on their seeds, so a failure can be repeated.
 */
#include "architecture_support.h"

#include <algorithm>
#include <cmath>

#include <gtest/gtest.h>

#include "nam/get_dsp.h"
#include "support/alloc_trap.h"
#include "support/errors.h"
#include "support/signals.h"

namespace archtest {

nlohmann::json document(const std::string& architecture, const nlohmann::json& config,
                        const std::vector<float>& weights, double sample_rate) {
    return {{"version", "0.7.0"},
            {"architecture", architecture},
            {"config", config},
            {"weights", weights},
            {"sample_rate", sample_rate}};
}

std::vector<float> randomList(size_t n, unsigned seed, float scale) {
    const auto next = namtest::randomWeights(seed, scale);
    std::vector<float> v(n);
    for (auto& x : v) x = next();
    return v;
}

// Channel c uses seed + 17 * c, so seed 5 gives 5, 22 and 39. Two calls whose seeds differ by 17
// would therefore share channels.
Signal noise(int channels, int frames, unsigned seed, double amplitude) {
    Signal x(channels);
    for (int c = 0; c < channels; ++c) {
        const auto s = velotest::whiteNoise(frames, static_cast<float>(amplitude), seed + 17 * c);
        x[c].assign(s.begin(), s.end());
    }
    return x;
}

Output stream(nam::DSP& model, const Signal& input, int block, int max_block, double rate) {
    // The first channel sets the length, so the other channels must be at least as long.
    const int frames = static_cast<int>(input[0].size());
    Output in(model.NumInputChannels(), std::vector<float>(frames, 0.0f));
    Output out(model.NumOutputChannels(), std::vector<float>(frames, 0.0f));
    // Model inputs without a matching signal channel stay silent, and surplus signal channels are
    // ignored.
    for (size_t c = 0; c < in.size() && c < input.size(); ++c) in[c].assign(input[c].begin(), input[c].end());
    std::vector<float*> ins(in.size()), outs(out.size());
    // Must come before Reset, which would otherwise run the prewarm.
    model.SetPrewarmOnReset(false);
    model.Reset(rate, max_block > 0 ? max_block : block);
    // Set only after Reset and the buffers above, so set-up allocations are not counted.
    velotest::AllocationTrap trap;
    for (int start = 0; start < frames; start += block) {
        // The last block may be short: 2000 frames in blocks of 31 end with one of 16.
        const int n = std::min(block, frames - start);
        for (size_t c = 0; c < in.size(); ++c) ins[c] = in[c].data() + start;
        for (size_t c = 0; c < out.size(); ++c) outs[c] = out[c].data() + start;
        model.process(ins.data(), outs.data(), n);
    }
    EXPECT_EQ(trap.count(), 0u) << "process allocated";
    EXPECT_EQ(trap.frees(), 0u) << "process freed memory";
    return out;
}

// The output must cover the reference's channels and frames. The peak is taken over all channels
// together, so an error of 0.002 against a peak of 0.5 gives 0.004 in whichever channel it occurs.
double worstError(const Output& y, const Signal& reference) {
    double worst = 0.0, peak = 0.0;
    for (size_t c = 0; c < reference.size(); ++c)
        for (size_t t = 0; t < reference[c].size(); ++t) {
            worst = std::max(worst, std::fabs(y[c][t] - reference[c][t]));
            peak = std::max(peak, std::fabs(reference[c][t]));
        }
    // With a silent reference there is nothing to divide by, so the absolute error is returned.
    return peak > 0.0 ? worst / peak : worst;
}

std::string errorOf(const std::function<void()>& f) { return velotest::errorOf(f, "no error"); }

std::string loadError(const nlohmann::json& document) {
    return errorOf([&] { nam::get_dsp(document); });
}

// Walks the shape of a, so b must be at least as large.
double largestDifference(const Output& a, const Output& b) {
    double worst = 0.0;
    for (size_t c = 0; c < a.size(); ++c)
        for (size_t t = 0; t < a[c].size(); ++t)
            worst = std::max(worst, static_cast<double>(std::fabs(a[c][t] - b[c][t])));
    return worst;
}

}  // namespace archtest
