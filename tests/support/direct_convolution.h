#pragma once

#include <span>
#include <vector>

// Double-precision references for convolution tests.
namespace velotest {

// Output sample n of the linear convolution of x with h, summed directly in
// double precision (inputs before sample 0 count as silence).
double convolvedSampleAt(std::span<const float> h, std::span<const float> x, int n);

// Output indices that test a convolution cheaply: every sample below `head`,
// then `count` runs of `run` samples spread over the rest of numSamples, the
// last one ending at the end.
std::vector<int> convolutionCheckpoints(int numSamples, int head, int count, int run);

// Relative RMS error in dB of out[idx] against ref (one value per index).
double relativeErrorDbAt(std::span<const float> out, std::span<const int> idx, std::span<const double> ref);

}  // namespace velotest
