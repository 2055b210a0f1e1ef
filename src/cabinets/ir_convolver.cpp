/*
 * Prepares a cabinet response for the partitioned convolver and hands it over without disturbing
 * the bank in use. Loading resamples and scales the samples, leaves them pending, then tries to
 * commit; a commit that cannot happen yet is retried by a later call to commitPending.
 */
#include "cabinets/ir_convolver.h"

#include <algorithm>
#include <cmath>

#include "cabinets/ir_resampler.h"
#include "cabinets/loudness_gain.h"

namespace velomamp::dsp {

bool IrConvolver::commitPending() {
    if (!pending) return true;
    if (!prepared) return false;
    if (convolver.canLoad()) {
        const int len = length;
        const int k = convolver.isMono() ? 1 : 2;
        const std::vector<float>* sources[2] = {nullptr, nullptr};
        if (!responses.empty()) {
            sources[0] = &responses[0];
            sources[1] = channelCount > 1 && responses.size() > 1 ? &responses[1] : &responses[0];
        }
        // All sources are checked before the spare bank is touched. A stereo convolver given one
        // response channel uses it for both sides.
        for (int c = 0; c < k; ++c)
            if (len > 0 && (sources[c] == nullptr || static_cast<int>(sources[c]->size()) < len))
                return false;
        const int bank = convolver.spareBank();
        for (int c = 0; c < k; ++c) convolver.sizeChannel(bank, c, len);
        convolver.setBankLayout(bank, 1, k);
        for (int c = 0; c < k; ++c)
            convolver.fillChannel(bank, c, len > 0 ? sources[c]->data() : nullptr, len);
        // The switch is requested last, once every channel of the bank is filled.
        convolver.requestSwitch();
        pending = false;
    }
    return !pending;
}

}  // namespace velomamp::dsp

namespace velomamp::cabs {

void processIrSpectrum(dsp::IrConvolver& c, const float* x, int n, double sr) {
    if (n <= 0 || x == nullptr) return;
    // The tolerance is relative: around 48000 Hz, rates within about 0.048 Hz count as equal. An
    // unusable sr is treated as the convolver's own rate.
    const bool resample =
        std::isfinite(sr) && sr >= 8000.0 && std::abs(sr - c.rate) > 1e-6 * std::max(sr, c.rate);
    std::vector<float> channel =
        resample ? resampleIr(x, static_cast<unsigned>(n), sr, c.rate, ResamplerParameters{32, 8.0, 0.95})
                 : std::vector<float>(x, x + n);
    if (channel.empty()) return;

    float g = 1.0f;
    if (c.normalise) {
        g = loudnessGain(channel.data(), static_cast<int>(channel.size()), c.rate, LoudnessWeighting::guitar);
    } else if (resample) {
        // Keeps the response's level when its sample spacing changes.
        const double ratio = sr / c.rate;
        // A 96000 Hz response brought to 48000 Hz keeps half as many samples, so it is scaled by
        // 2.
        g = (std::isnormal(ratio) && ratio > 0.0 && sr > 0.0 && c.rate > 0.0) ? static_cast<float>(ratio)
                                                                              : 1.0f;
    }
    for (float& v : channel) v *= g;

    c.responses.resize(1);
    c.responses[0] = std::move(channel);
    c.gain = g;
    // The floor keeps a zero gain out of the logarithm, giving -400 dB at the lowest.
    c.gainDb = std::isfinite(g) ? 20.0f * std::log10(std::max(g, 1e-20f)) : g;
    c.channelCount = 1;
    c.length = static_cast<std::int32_t>(c.responses[0].size());
    // A response still pending from an earlier call has been overwritten by now and will not reach
    // a bank.
    c.pending = true;
    c.commitPending();
}

}  // namespace velomamp::cabs
