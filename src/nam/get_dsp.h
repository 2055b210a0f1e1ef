#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "nam/dsp.h"
#include "nam/model_config.h"

// Turning a neural-amp-model document into a running model: the version gate,
// the metadata and the architecture registry. Loading runs on any thread but
// the audio thread; several threads may load at once. Every failure is an
// exception with a full message; nothing is returned then.
namespace nam {

// The document taken apart.
struct dspData {
    std::string version;
    std::string architecture;
    nlohmann::json config;
    nlohmann::json metadata;  // null when absent
    std::vector<float> weights;
    double expected_sample_rate = -1.0;
};

// What create_dsp applies to a new model.
struct ModelMetadata {
    std::string version;
    double sample_rate = -1.0;
    std::optional<double> loudness;
    std::optional<double> input_level_dbu;
    std::optional<double> output_level_dbu;
};

struct DspLoadOptions {
    std::optional<bool> prewarm_on_reset;
};

std::unique_ptr<DSP> get_dsp(const nlohmann::json& document, DspLoadOptions options = {});
// Fills data from the document; data keeps its weights.
std::unique_ptr<DSP> get_dsp(const nlohmann::json& document, dspData& data, DspLoadOptions options = {});
// Builds from data, moving its weights out.
std::unique_ptr<DSP> get_dsp(dspData& data, DspLoadOptions options = {});

void populate_dsp_data(const nlohmann::json& document, dspData& data);
std::vector<float> GetWeights(const nlohmann::json& document);
double get_sample_rate_from_nam_file(const nlohmann::json& document);
std::unique_ptr<ModelConfig> parse_model_config_json(const std::string& architecture,
                                                     const nlohmann::json& config, double sample_rate);
std::unique_ptr<DSP> create_dsp(std::unique_ptr<ModelConfig> config, std::vector<float> weights,
                                const ModelMetadata& metadata);

}  // namespace nam
