/*
 * Tunes and clears a state-variable filter whose per-sample step is inline in the header. prepare
 * comes before design, which divides by the stored rate; design leaves the integrator states
 * alone, so it can be repeated while the filter runs.
 */
#include "engine/filters/svf.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <iterator>
#include <numbers>

#include "engine/utilities/time_constants.h"

namespace velomamp::dsp {

void Svf::prepare(double rate, int numChannels) noexcept {
    sampleRate = rate;
    channels = std::clamp(numChannels, 1, maxChannels);
    reset();
}

void Svf::reset() noexcept {
    std::fill(std::begin(ic1), std::end(ic1), 0.0f);
    std::fill(std::begin(ic2), std::end(ic2), 0.0f);
}

void Svf::design(Type type, double frequency, double k) noexcept {
    const double f = std::clamp(frequency, 1.0, 0.49 * sampleRate);
    const double g = std::tan(std::numbers::pi * f / sampleRate);
    a1 = 1.0 / (1.0 + g * (g + k));
    a2 = g * a1;
    a3 = g * a2;
    // The step yields v1 (band-pass) and v2 (low-pass), so the high-pass is in - k v1 - v2 and the
    // all-pass is in - 2k v1.
    switch (type) {
        case Type::lowPass:
            m0 = 0.0, m1 = 0.0, m2 = 1.0;
            break;
        case Type::highPass:
            m0 = 1.0, m1 = -k, m2 = -1.0;
            break;
        case Type::allPass:
            m0 = 1.0, m1 = -2.0 * k, m2 = 0.0;
            break;
    }
}

bool Svf::isIdle() const noexcept {
    for (int c = 0; c < maxChannels; ++c)
        if (std::bit_cast<unsigned>(ic1[c]) != 0u || std::bit_cast<unsigned>(ic2[c]) != 0u) return false;
    return true;
}

void Svf::flushStates() noexcept {
    for (int c = 0; c < maxChannels; ++c) {
        ic1[c] = flushed(ic1[c]);
        ic2[c] = flushed(ic2[c]);
    }
}

}  // namespace velomamp::dsp
