/*
 * Designs the tuner's second-order sections, dividing every coefficient by a0 so that
 * Biquad::process needs no leading term.
 */
#include "tuner/biquad.h"

#include <cmath>

namespace velomamp::tuner {

// Gain at 0 Hz is 1, since numerator and denominator both sum to 2(1 - c)/a0.
Biquad Biquad::lowPass(double w, double d) noexcept {
    const double alpha = std::sin(w) / d;
    const double a0 = 1.0 + alpha;
    const double c = std::cos(w);
    Biquad q;
    q.b0 = q.b2 = (1.0 - c) / 2.0 / a0;
    q.b1 = (1.0 - c) / a0;
    q.a1 = -2.0 * c / a0;
    q.a2 = (1.0 - alpha) / a0;
    return q;
}

Biquad Biquad::highPass(double w, double d) noexcept {
    const double alpha = std::sin(w) / d;
    const double a0 = 1.0 + alpha;
    const double c = std::cos(w);
    Biquad q;
    q.b0 = q.b2 = (1.0 + c) / 2.0 / a0;
    q.b1 = -(1.0 + c) / a0;
    q.a1 = -2.0 * c / a0;
    q.a2 = (1.0 - alpha) / a0;
    return q;
}

}  // namespace velomamp::tuner
