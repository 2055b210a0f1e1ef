#include "engine/utilities/time_constants.h"

#include <cmath>

namespace velomamp::dsp {

float onePoleCoefficient(double ms, double sampleRate) noexcept {
    if (!(std::isfinite(ms) && ms > 0.0 && std::isfinite(sampleRate) && sampleRate > 0.0)) return 0.0f;
    const double c = std::exp(-1.0 / (ms * 0.001 * sampleRate));
    if (!(c >= flushLimit)) return 0.0f;
    const float f = static_cast<float>(c);
    return f >= 1.0f ? largestBelowOne : f;
}

double smoothingFactor(double seconds, double sampleRate) noexcept {
    if (!(seconds > 0.0 && sampleRate > 0.0)) return 1.0;
    return 1.0 - std::exp(-1.0 / (seconds * sampleRate));
}

}  // namespace velomamp::dsp
