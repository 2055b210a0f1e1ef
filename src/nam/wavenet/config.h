#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "nam/dsp.h"
#include "nam/model_config.h"
#include "nam/wavenet/params.h"

namespace nam {
class ConfigParserRegistry;
}

// Reading the "config" object of a WaveNet document into its records, with
// every older key form, and building the model from them. Runs on loading
// threads; keeps no state between calls.
namespace nam::wavenet {

class WaveNetConfig : public ModelConfig {
public:
    int in_channels = 1;
    std::vector<LayerArrayParams> layer_array_params;
    float head_scale = 0.0f;
    bool with_head = false;
    std::optional<HeadParams> head_params;
    std::unique_ptr<DSP> condition_dsp;

    // Moves the head and the condition model into the new model, so a
    // configuration serves for one model.
    std::unique_ptr<DSP> create(std::vector<float> weights, double sample_rate) override;
};

// sample_rate is the expected rate of the model being loaded; it serves to
// check the condition model's.
WaveNetConfig parse_config_json(const nlohmann::json& config, double sample_rate);
// The parser registered for "WaveNet".
std::unique_ptr<ModelConfig> create_config(const nlohmann::json& config, double sample_rate);

GatingMode parseGatingMode(const std::string& text);
FiLMParams parseFiLMParams(const nlohmann::json& layer, const std::string& key);

}  // namespace nam::wavenet

namespace nam {
void registerWaveNetParser(ConfigParserRegistry& registry);
}
