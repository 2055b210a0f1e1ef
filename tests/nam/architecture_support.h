#pragma once

#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "nam/dsp.h"
#include "wavenet_reference.h"

// What the tests of the non-WaveNet architectures share: documents written
// around a config and a weight list, test signals, and streaming a model
// block by block under the allocation trap.
namespace archtest {

using Signal = namtest::Signal;
using Output = std::vector<std::vector<float>>;

nlohmann::json document(const std::string& architecture, const nlohmann::json& config,
                        const std::vector<float>& weights, double sample_rate = 48000.0);
// n values uniform in [-scale, scale], deterministic per seed.
std::vector<float> randomList(size_t n, unsigned seed, float scale);
// Independent white noise per channel, times the amplitude.
Signal noise(int channels, int frames, unsigned seed, double amplitude = 0.5);

// Resets the model for blocks of max_block (block when 0) with prewarming
// off, then runs the input through it in blocks of `block`; fails the test if
// process allocates or frees.
Output stream(nam::DSP& model, const Signal& input, int block, int max_block = 0, double rate = 48000.0);
// Largest difference from the reference, relative to the reference's peak.
double worstError(const Output& y, const Signal& reference);
// The message of what f throws, or "no error".
std::string errorOf(const std::function<void()>& f);
// The message of what loading the document throws, or "no error".
std::string loadError(const nlohmann::json& document);
// Largest absolute difference between two outputs.
double largestDifference(const Output& a, const Output& b);

}  // namespace archtest
