#pragma once

#include <memory>
#include <vector>

#include "nam/dsp.h"

namespace nam {

// The parsed configuration of one architecture, ready to build its model.
class ModelConfig {
public:
    virtual ~ModelConfig() = default;
    // Builds the model, consuming the weights; never returns null.
    virtual std::unique_ptr<DSP> create(std::vector<float> weights, double sample_rate) = 0;
};

}  // namespace nam
