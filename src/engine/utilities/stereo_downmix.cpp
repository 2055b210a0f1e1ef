#include "engine/utilities/stereo_downmix.h"

#include <algorithm>
#include <cmath>

namespace velomamp::dsp {

namespace {

int modeOf(std::uint32_t word) noexcept {
    const int m = static_cast<int>((word >> 16) & 0xff);
    return m == 1 || m == 2 ? m : 0;
}

}  // namespace

void StereoDownmix::prepare(std::uint64_t activeMask, double sampleRate) noexcept {
    int count = 0;
    for (int p = 0; p < maxInputs; ++p) {
        const bool on = ((activeMask >> p) & 1u) != 0;
        inputIndex[p] = on ? count++ : -1;
        peak[p].store(0.0f, std::memory_order_relaxed);
    }
    step = static_cast<float>(1.0 / (std::max(sampleRate, 1.0) * 0.02));
    const std::uint32_t word = routing.load(std::memory_order_relaxed);
    retarget(modeOf(word), static_cast<int>((word >> 8) & 0xff), static_cast<int>(word & 0xff));
    std::copy(&targetGain[0][0], &targetGain[0][0] + buses * maxInputs, &currentGain[0][0]);
    rampCount = 0;
}

void StereoDownmix::retarget(int mode, int first, int second) noexcept {
    appliedMode = static_cast<std::uint8_t>(mode);
    appliedFirst = first;
    appliedSecond = second;
    std::fill(&targetGain[0][0], &targetGain[0][0] + buses * maxInputs, 0.0f);
    const auto set = [this](int bus, int position, float g) {
        if (position >= 0 && position < maxInputs) targetGain[bus][position] += g;
    };
    switch (mode) {
        case 1:
            for (int b = 0; b < buses; ++b) {
                set(b, first, 0.5f);
                set(b, second, 0.5f);
            }
            break;
        case 2:
            set(0, first, 1.0f);
            set(1, second, 1.0f);
            break;
        default:
            for (int b = 0; b < buses; ++b) set(b, first, 1.0f);
            break;
    }
    rampCount = static_cast<int>(std::ceil(1.0 / step)) + 2;
}

void StereoDownmix::mixBus(int bus, const float* const* inputs, int numInputs, float* buffer,
                           int numSamples) noexcept {
    float* cur = currentGain[bus];
    const float* tgt = targetGain[bus];
    if (buffer != nullptr) std::fill(buffer, buffer + numSamples, 0.0f);
    for (int p = 0; p < maxInputs; ++p) {
        if (!(cur[p] > 0.0f || tgt[p] > 0.0f)) continue;
        const int idx = inputIndex[p];
        const float* in = idx >= 0 && idx < numInputs && inputs != nullptr ? inputs[idx] : nullptr;
        if (buffer != nullptr && in != nullptr) {
            float g = cur[p];
            const float t = tgt[p];
            for (int k = 0; k < numSamples; ++k) {
                if (g != t) g = g < t ? std::min(t, g + step) : std::max(t, g - step);
                buffer[k] += in[k] * g;
            }
            cur[p] = g;
        } else {
            const float move = step * static_cast<float>(numSamples);
            cur[p] = cur[p] < tgt[p] ? std::min(tgt[p], cur[p] + move) : std::max(tgt[p], cur[p] - move);
        }
    }
}

void StereoDownmix::process(const float* const* inputs, int numInputs, float* const* outputs, int numOutputs,
                            int numSamples) noexcept {
    if (numSamples < 1) return;
    for (int p = 0; p < maxInputs; ++p) {
        const int idx = inputIndex[p];
        if (idx < 0 || idx >= numInputs || inputs == nullptr || inputs[idx] == nullptr) continue;
        float m = 0.0f;
        for (int k = 0; k < numSamples; ++k) m = std::max(m, std::abs(inputs[idx][k]));
        float seen = peak[p].load(std::memory_order_relaxed);
        while (m > seen && !peak[p].compare_exchange_weak(seen, m, std::memory_order_relaxed)) {
        }
    }

    const std::uint32_t word = routing.load(std::memory_order_relaxed);
    const int mode = modeOf(word);
    const int first = static_cast<int>((word >> 8) & 0xff);
    const int second = static_cast<int>(word & 0xff);
    if (mode != appliedMode || first != appliedFirst || (mode != 0 && second != appliedSecond))
        retarget(mode, first, second);

    float* bus0 = numOutputs > 0 && outputs != nullptr ? outputs[0] : nullptr;
    float* bus1 = numOutputs > 1 && outputs != nullptr ? outputs[1] : nullptr;
    float* bus2 = nullptr;
    for (int o = 2; o < numOutputs && bus2 == nullptr; ++o) bus2 = outputs[o];
    mixBus(0, inputs, numInputs, bus0, numSamples);
    mixBus(1, inputs, numInputs, bus1, numSamples);
    mixBus(2, inputs, numInputs, bus2, numSamples);
    for (int o = 2; o < numOutputs && bus2 != nullptr; ++o)
        if (outputs[o] != nullptr && outputs[o] != bus2) std::copy(bus2, bus2 + numSamples, outputs[o]);

    rampCount -= numSamples;
    if (rampCount <= 0) {
        rampCount = 0;
        std::copy(&targetGain[0][0], &targetGain[0][0] + buses * maxInputs, &currentGain[0][0]);
    }
}

}  // namespace velomamp::dsp
