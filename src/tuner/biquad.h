#pragma once

namespace velomamp::tuner {

// One second-order section, coefficients normalised by a0, run in transposed
// direct form II on a two-double state.
struct Biquad {
    double b0 = 0, b1 = 0, b2 = 0, a1 = 0, a2 = 0;

    double process(double x, double* z) const noexcept {
        const double y = b0 * x + z[0];
        z[0] = b1 * x - a1 * y + z[1];
        z[1] = b2 * x - a2 * y;
        return y;
    }

    // Cookbook low-pass and high-pass at angular frequency w (radians per
    // sample); d is 1/Q (so d = 1.41421356 is Butterworth second order).
    static Biquad lowPass(double w, double d) noexcept;
    static Biquad highPass(double w, double d) noexcept;
};

}  // namespace velomamp::tuner
