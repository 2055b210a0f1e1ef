/*
 * Turns a parsed JSON document into a ready model in stages: the fields are copied into a dspData,
 * the architecture's parser turns the config into a ModelConfig, and that config creates the model
 * from the weights. The overloads that take a document both end in the dspData overload, which
 * consumes the weights it is given. Metadata values are applied to the finished model last.
 */
#include "nam/get_dsp.h"

#include <stdexcept>

#include "nam/registry.h"
#include "nam/version.h"

namespace nam {

namespace {

std::unique_ptr<DSP> build(dspData& data) {
    // Checked here as well as in populate_dsp_data, because a caller may pass a dspData it filled
    // itself.
    verify_config_version(data.version);
    ModelMetadata metadata;
    metadata.version = data.version;
    metadata.sample_rate = data.expected_sample_rate;
    if (data.metadata.is_object()) {
        const auto read = [&](const char* key, std::optional<double>& field) {
            const auto found = data.metadata.find(key);
            // A key holding null counts as absent, so the field stays empty and create_dsp leaves
            // the model's own value alone.
            if (found != data.metadata.end() && !found->is_null()) field = found->get<double>();
        };
        read("loudness", metadata.loudness);
        read("input_level_dbu", metadata.input_level_dbu);
        read("output_level_dbu", metadata.output_level_dbu);
    }
    // Parsing comes before the weights are taken, so a config that is refused leaves data.weights
    // in place.
    auto config =
        ConfigParserRegistry::instance().parse(data.architecture, data.config, data.expected_sample_rate);
    std::vector<float> weights = std::move(data.weights);
    // A moved-from vector has unspecified contents; clearing it makes it surely empty.
    data.weights.clear();
    return create_dsp(std::move(config), std::move(weights), metadata);
}

}  // namespace

std::unique_ptr<DSP> get_dsp(const nlohmann::json& document, DspLoadOptions options) {
    dspData data;
    return get_dsp(document, data, options);
}

std::unique_ptr<DSP> get_dsp(const nlohmann::json& document, dspData& data, DspLoadOptions options) {
    populate_dsp_data(document, data);
    // The build empties the weights of whatever it is given, so it gets a copy and the caller's
    // data stays whole.
    dspData copy = data;
    return get_dsp(copy, options);
}

std::unique_ptr<DSP> get_dsp(dspData& data, DspLoadOptions options) {
    if (!options.prewarm_on_reset) return build(data);
    // Inner models (condition models, submodels) take the same default.
    std::unique_ptr<DSP> model;
    {
        ScopedPrewarmOnResetDefault scope(*options.prewarm_on_reset);
        model = build(data);
    }
    model->SetPrewarmOnReset(*options.prewarm_on_reset);
    return model;
}

void populate_dsp_data(const nlohmann::json& document, dspData& data) {
    // Version, config and weights are read into locals first, so a failure in any of them leaves
    // data untouched.
    const std::string version = document.at("version").get<std::string>();
    verify_config_version(version);
    nlohmann::json config = document.at("config");
    std::vector<float> weights = GetWeights(document);
    data.version = version;
    data.architecture = document.at("architecture").get<std::string>();
    data.config = std::move(config);
    data.metadata = document.contains("metadata") ? document.at("metadata") : nlohmann::json();
    data.weights = std::move(weights);
    data.expected_sample_rate = get_sample_rate_from_nam_file(document);
}

std::vector<float> GetWeights(const nlohmann::json& document) {
    if (!document.is_object() || !document.contains("weights"))
        throw std::runtime_error("Corrupted model file is missing weights.");
    return document.at("weights").get<std::vector<float>>();
}

double get_sample_rate_from_nam_file(const nlohmann::json& document) {
    if (document.is_object() && document.contains("sample_rate"))
        return document.at("sample_rate").get<double>();
    return -1.0;
}

std::unique_ptr<ModelConfig> parse_model_config_json(const std::string& architecture,
                                                     const nlohmann::json& config, double sample_rate) {
    return ConfigParserRegistry::instance().parse(architecture, config, sample_rate);
}

std::unique_ptr<DSP> create_dsp(std::unique_ptr<ModelConfig> config, std::vector<float> weights,
                                const ModelMetadata& metadata) {
    std::unique_ptr<DSP> model = config->create(std::move(weights), metadata.sample_rate);
    // The test is for presence, not value: a stored loudness of 0.0 is still set.
    if (metadata.loudness) model->SetLoudness(*metadata.loudness);
    if (metadata.input_level_dbu) model->SetInputLevel(*metadata.input_level_dbu);
    if (metadata.output_level_dbu) model->SetOutputLevel(*metadata.output_level_dbu);
    return model;
}

}  // namespace nam
