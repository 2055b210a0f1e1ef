#pragma once

#include <complex>

namespace velomamp::dsp {

// In-place radix-2 complex FFT of n points (a power of two), unscaled in both
// directions: forward then inverse gives the input times n. Nothing happens
// for n below 2 or not a power of two. Twiddles advance in double precision.
void complexFft(std::complex<float>* data, int n, bool inverse);

}  // namespace velomamp::dsp
