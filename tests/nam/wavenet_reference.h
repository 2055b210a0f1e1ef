#pragma once

#include <functional>
#include <memory>
#include <random>
#include <vector>

#include <nlohmann/json.hpp>

// A plain whole-signal WaveNet written from the model format alone: loops over
// every frame, tap and channel in double precision, weights read in the
// format's order. It reads only the explicit per-layer form of a config (every
// list spelt out), which is what the exactness tests write.
namespace namtest {

using Signal = std::vector<std::vector<double>>;  // [channel][frame]

class ReferenceWaveNet {
public:
    // Draws every weight from next() in the format's order; the drawn values
    // become the weight list of the document (see document()).
    ReferenceWaveNet(const nlohmann::json& config, const std::function<float()>& next);

    // Output channels for the whole input, all history starting at zero.
    Signal run(const Signal& input) const;

    int inputChannels() const { return inChannels; }
    int outputChannels() const;
    // A complete model document of this network with the weights drawn.
    nlohmann::json document() const;

    struct Conv;
    struct Film;
    struct Layer;
    struct Array;

private:
    nlohmann::json config;
    int inChannels = 1;
    std::vector<std::shared_ptr<Array>> arrays;
    std::vector<std::shared_ptr<Conv>> headConvs;
    nlohmann::json headActivation;
    std::shared_ptr<ReferenceWaveNet> condition;
    std::vector<float> weights;
    double headScale = 0.0;
};

// Weights uniform in [-scale, scale], deterministic per seed.
std::function<float()> randomWeights(unsigned seed, float scale);

}  // namespace namtest
