/*
 * Computes base-2 logarithm and exponential, sine, hyperbolic tangent and the power 20^-x in
 * double precision. The logarithm, exponential and sine shrink their argument to a small interval,
 * sum a series of fixed length there, then put the exponent or quadrant back. The power of 20 is
 * built on the exponential here, while the hyperbolic tangent leans on std::exp away from zero. No
 * state is kept between calls.
 */
#include "engine/utilities/precise_math.h"

#include <limits>
#include <numbers>

namespace velomamp::dsp {

namespace {
constexpr double kLn2 = 0.6931471805599453;
}

double log2(double x) noexcept {
    if (std::isnan(x) || x < 0.0) return std::numeric_limits<double>::quiet_NaN();
    if (x == 0.0) return -std::numeric_limits<double>::infinity();
    if (std::isinf(x)) return x;
    int bias = 0;
    // Subnormals are lifted into the normal range by 2^54; bias takes the 54 off the result again.
    if (x < std::numeric_limits<double>::min()) {
        x *= 0x1p54;
        bias = -54;
    }
    int e = 0;
    double m = std::frexp(x, &e);  // m in [0.5, 1)
    // Centres m on 1, in [0.707, 1.414), so |s| stays below 0.172 and the short series suffices.
    // For x = 8, frexp gives 0.5 and 4, which become 1 and 3; s is 0 and the result exactly 3.
    if (m < std::numbers::sqrt2 * 0.5) {
        m *= 2.0;
        e -= 1;
    }
    const double s = (m - 1.0) / (m + 1.0);
    const double s2 = s * s;
    // 1 + s^2/3 + s^4/5 + ... + s^20/21, evaluated from the top term down.
    double series = 0.0;
    for (int k = 21; k >= 3; k -= 2) series = (series + 1.0 / k) * s2;
    const double lnM = 2.0 * s * (1.0 + series);
    return static_cast<double>(e + bias) + lnM / kLn2;
}

double exp2(double x) noexcept {
    if (std::isnan(x)) return x;
    if (x >= 1024.0) return std::numeric_limits<double>::infinity();
    if (x <= -1075.0) return 0.0;
    // For x = 2.5 the tie rounds to even: k = 2, r = 0.5 ln 2, and 1.41421 scaled by 2^2 gives
    // 5.65685.
    const double k = std::nearbyint(x);
    const double r = (x - k) * kLn2;
    // Taylor series of e^r up to r^13, |r| <= ln2 / 2.
    double term = 1.0;
    double sum = 1.0;
    for (int i = 1; i <= 13; ++i) {
        term *= r / i;
        sum += term;
    }
    return std::ldexp(sum, static_cast<int>(k));
}

double sin(double x) noexcept {
    // The negated comparison also catches NaN, which would pass a plain >= test.
    if (!(std::fabs(x) < 0x1p24)) return std::numeric_limits<double>::quiet_NaN();
    // pi/2 in three parts; the fused products keep the reduction exact to
    // double precision for every argument up to 2^24.
    constexpr double kTwoOverPi = 0.63661977236758134308;
    constexpr double kPio2Hi = 1.5707963267948966;
    constexpr double kPio2Mid = 6.123233995736766e-17;
    constexpr double kPio2Lo = -1.4973849048591698e-33;
    const double q = std::nearbyint(x * kTwoOverPi);
    double r = std::fma(-q, kPio2Hi, x);
    r = std::fma(-q, kPio2Mid, r);
    r = std::fma(-q, kPio2Lo, r);
    const double r2 = r * r;
    // Horner forms of the two Taylor polynomials.
    double s = 1.0;
    for (int k = 15; k >= 3; k -= 2) s = 1.0 - r2 / (k * (k - 1)) * s;
    s *= r;
    double c = 1.0;
    for (int k = 16; k >= 2; k -= 2) c = 1.0 - r2 / (k * (k - 1)) * c;
    // Masking keeps negative q right: q = -1 gives 3, so sin(-pi/2) returns -cos(0) = -1.
    const auto quadrant = static_cast<std::int64_t>(q) & 3;
    switch (quadrant) {
        case 0:
            return s;
        case 1:
            return c;
        case 2:
            return -s;
        default:
            return -c;
    }
}

double tanh(double x) noexcept {
    const double a = std::fabs(x);
    // Near zero the exponential form below would subtract nearly equal numbers and lose digits, so
    // an odd polynomial takes over.
    if (a < 0.0625) {
        const double x2 = x * x;
        return x *
               (1.0 + x2 * (-1.0 / 3.0 + x2 * (2.0 / 15.0 + x2 * (-17.0 / 315.0 + x2 * (62.0 / 2835.0)))));
    }
    // Past 20 the remainder, about 2e^-40, is too small to change 1.0 in a double.
    if (a > 20.0) return x > 0.0 ? 1.0 : -1.0;
    const double t = 1.0 - 2.0 / (std::exp(2.0 * a) + 1.0);
    return x < 0.0 ? -t : t;
}

double darkToFactor(double x) noexcept {
    if (std::isnan(x)) return x;
    // log2(20) split so that the product keeps its low bits.
    constexpr double kLog2Of20Hi = 4.321928094887363;
    constexpr double kLog2Of20Lo = -2.779274581527034e-16;
    const double hi = -x * kLog2Of20Hi;
    // The fused product recovers the rounding error of hi; 2^lo is then close enough to 1 + lo ln
    // 2. For x = 1 the result is 0.05.
    const double lo = std::fma(-x, kLog2Of20Hi, -hi) - x * kLog2Of20Lo;
    return exp2(hi) * (1.0 + lo * kLn2);
}

}  // namespace velomamp::dsp
