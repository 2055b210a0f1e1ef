/*
 * Equal-tempered note number to hertz; note 81 with reference 440 gives 880.
 */
#include "tuner/pitch.h"

#include <cmath>

namespace velomamp::tuner {

double noteFrequency(double note, double referenceA) noexcept {
    return std::pow(2.0, (note - 69.0) / 12.0) * referenceA;
}

}  // namespace velomamp::tuner
