/*
 * Turns the JSON description of a WaveNet into typed parameters and picks the kind of model config
 * that will build it. The registered parser calls create_config, which sends configs with a
 * slimmable method to the slimmable WaveNet and parses the others at once. Each layer array is
 * parsed on its own, with single values spread out to one per layer, and the post-stack head is
 * then checked against the last array. Weights come in only later, through create.
 */
#include "nam/wavenet/config.h"

#include <cstdio>
#include <stdexcept>
#include <string>

#include "nam/get_dsp.h"
#include "nam/json_numbers.h"
#include "nam/registry.h"
#include "nam/slimmable_wavenet.h"
#include "nam/wavenet/wavenet.h"

namespace nam::wavenet {

namespace {

using json = nlohmann::json;
using activations::ActivationConfig;
using activations::ActivationType;

// Formats rates for messages without trailing zeros: 48000.0 becomes "48000", where std::to_string
// would give "48000.000000".
std::string general(double v) {
    char text[64];
    std::snprintf(text, sizeof text, "%g", v);
    return text;
}

[[noreturn]] void fail(size_t i, const std::string& what) {
    throw std::runtime_error("Layer array " + std::to_string(i) + ": " + what);
}

// A missing key of an entry reads as null, so the JSON library reports it as
// a type error, as it does a value of the wrong type.
const json& member(const json& object, const char* key) {
    // Static, because a reference to it is returned and must outlive the call.
    static const json null_value;
    const auto found = object.find(key);
    return found == object.end() ? null_value : *found;
}

// Fills the secondary slot of layers without gating, so that the list still has one entry per
// layer.
const ActivationConfig placeholder = ActivationConfig::simple(ActivationType::Tanh);
const ActivationConfig default_secondary = ActivationConfig::simple(ActivationType::Sigmoid);

// The number of dilations sets the number of layers, d. Kernel sizes, activations, gating modes
// and secondary activations must all end up with d entries, since later code indexes them by
// layer. The index i serves only the error messages.
LayerArrayParams parse_layer_array(const json& entry, size_t i) {
    const int groups_input = read_int_or(entry, "groups_input", 1);
    const int groups_input_mixin = read_int_or(entry, "groups_input_mixin", 1);
    const int channels = read_int(member(entry, "channels"), "channels");
    const int bottleneck =
        entry.contains("bottleneck") ? read_int(entry.at("bottleneck"), "bottleneck") : channels;

    Layer1x1Params layer1x1;
    if (entry.contains("layer1x1")) {
        const json& l = entry.at("layer1x1");
        layer1x1.active = l.at("active").get<bool>();
        layer1x1.groups = read_int(l.at("groups"), "layer1x1.groups");
    }
    const int input_size = read_int(member(entry, "input_size"), "input_size");
    const int condition_size = read_int(member(entry, "condition_size"), "condition_size");

    int head_size = 0, head_kernel_size = 1;
    bool head_bias = false;
    const json& head = member(entry, "head");
    // Two forms are accepted: a head object, or the flat head_size and head_bias keys. The flat
    // form has no kernel size and keeps 1.
    if (head.is_null()) {
        if (!entry.contains("head_size"))
            fail(i,
                 "expected 'head' object with out_channels, kernel_size, and bias, or legacy 'head_size' and "
                 "'head_bias'");
        head_size = read_int(entry.at("head_size"), "head_size");
        head_bias = entry.at("head_bias").get<bool>();
    } else {
        if (!head.is_object()) fail(i, "'head' must be a JSON object");
        head_size = read_int(head.at("out_channels"), "head.out_channels");
        head_kernel_size = read_int(head.at("kernel_size"), "head.kernel_size");
        head_bias = head.at("bias").get<bool>();
        if (head_kernel_size < 1) fail(i, "head.kernel_size must be >= 1");
    }

    const json& dilations_json = member(entry, "dilations");
    const size_t d = dilations_json.size();
    const std::string d_text = std::to_string(d);

    const bool has_kernel = entry.contains("kernel_size"), has_kernels = entry.contains("kernel_sizes");
    // Exactly one of the two keys must be present, so there is no silent order of preference
    // between them.
    if (has_kernel && has_kernels)
        fail(i, "only one of kernel_size (int) or kernel_sizes (array) may be provided");
    if (!has_kernel && !has_kernels)
        fail(i, "either kernel_size (int) or kernel_sizes (array) must be provided");
    std::vector<int> kernel_sizes;
    if (has_kernel) {
        // One number applies to every layer: 3 with four dilations becomes 3, 3, 3, 3.
        kernel_sizes.assign(d, read_int(entry.at("kernel_size"), "kernel_size"));
    } else {
        const json& k = entry.at("kernel_sizes");
        if (!k.is_array()) fail(i, "kernel_sizes must be an array");
        kernel_sizes = read_int_list(k, "kernel_sizes");
        if (kernel_sizes.size() != d)
            fail(i, "kernel_sizes array size (" + std::to_string(kernel_sizes.size()) +
                        ") must match dilations size (" + d_text + ")");
    }

    std::vector<ActivationConfig> activation_configs;
    const json& activation = member(entry, "activation");
    // An array gives one activation per layer; any other value is parsed once and repeated for all
    // of them.
    if (activation.is_array()) {
        for (const auto& a : activation) activation_configs.push_back(ActivationConfig::from_json(a));
        if (activation_configs.size() != d)
            fail(i, "activation array size (" + std::to_string(activation_configs.size()) +
                        ") must match dilations size (" + d_text + ")");
    } else {
        activation_configs.assign(d, ActivationConfig::from_json(activation));
    }

    std::vector<GatingMode> gating_modes;
    std::vector<ActivationConfig> secondary;
    const bool has_secondary = entry.contains("secondary_activation");
    // A layer without gating ignores whatever was given. A gated or blended one uses the given
    // value, or Sigmoid when the key is missing.
    const auto secondary_for = [&](GatingMode mode, const json* value) {
        if (mode == GatingMode::NONE) return placeholder;
        if (!value) return default_secondary;
        return ActivationConfig::from_json(*value);
    };
    // The boolean "gated" is read only when gating_mode is missing, so gating_mode wins if both
    // are there. In this form a secondary_activation key is not read.
    if (!entry.contains("gating_mode")) {
        const bool gated = entry.contains("gated") && entry.at("gated").get<bool>();
        gating_modes.assign(d, gated ? GatingMode::GATED : GatingMode::NONE);
        secondary.assign(d, gated ? default_secondary : placeholder);
    } else if (entry.at("gating_mode").is_array()) {
        const json& modes = entry.at("gating_mode");
        const json* sec = has_secondary ? &entry.at("secondary_activation") : nullptr;
        for (size_t j = 0; j < modes.size(); ++j) {
            const GatingMode mode = parseGatingMode(modes[j].get<std::string>());
            gating_modes.push_back(mode);
            // Entries for layers without gating are skipped unparsed, but they must still be there
            // because j indexes both arrays alike.
            if (sec && sec->is_array() && mode != GatingMode::NONE) {
                // The full size check comes only after the loop, so the index has to be tested
                // here before it is used.
                if (j >= sec->size())
                    fail(i, "secondary_activation array size must be at least " + std::to_string(j + 1));
                secondary.push_back(secondary_for(mode, &(*sec)[j]));
            } else {
                secondary.push_back(secondary_for(mode, sec));
            }
        }
        if (gating_modes.size() != d)
            fail(i, "gating_mode array size (" + std::to_string(gating_modes.size()) +
                        ") must match dilations size (" + d_text + ")");
        // Catches what the loop lets through: with modes gated, none, none and a single secondary
        // entry, no index goes out of range, yet the sizes 1 and 3 differ. An array that is too
        // long is also caught here.
        if (sec && sec->is_array() && sec->size() != d)
            fail(i, "secondary_activation array size (" + std::to_string(sec->size()) +
                        ") must match dilations size (" + d_text + ")");
    } else {
        const GatingMode mode = parseGatingMode(entry.at("gating_mode").get<std::string>());
        gating_modes.assign(d, mode);
        secondary.assign(d, secondary_for(mode, has_secondary ? &entry.at("secondary_activation") : nullptr));
    }

    // When the key is missing the head1x1 is inactive, with its output width set to channels and
    // one group.
    Head1x1Params head1x1{false, channels, 1};
    if (entry.contains("head1x1")) {
        const json& h = entry.at("head1x1");
        head1x1.active = h.at("active").get<bool>();
        head1x1.out_channels = read_int(h.at("out_channels"), "head1x1.out_channels");
        head1x1.groups = read_int(h.at("groups"), "head1x1.groups");
    }

    // The order of the keys, the array and the last eight constructor arguments must stay the
    // same, because only the position ties them together. Index 6 in the check below is
    // layer1x1_post_film.
    FiLMParams films[8];
    const char* film_keys[8] = {"conv_pre_film",         "conv_post_film",      "input_mixin_pre_film",
                                "input_mixin_post_film", "activation_pre_film", "activation_post_film",
                                "layer1x1_post_film",    "head1x1_post_film"};
    for (int f = 0; f < 8; ++f) films[f] = parseFiLMParams(entry, film_keys[f]);
    if (films[6].active && !layer1x1.active)
        fail(i, "layer1x1_post_film cannot be active when layer1x1.active is false");

    std::vector<int> dilations = read_int_list(dilations_json, "dilations");
    return LayerArrayParams(input_size, condition_size, head_size, head_kernel_size, channels, bottleneck,
                            std::move(kernel_sizes), std::move(dilations), std::move(activation_configs),
                            std::move(gating_modes), head_bias, groups_input, groups_input_mixin, layer1x1,
                            head1x1, std::move(secondary), films[0], films[1], films[2], films[3], films[4],
                            films[5], films[6], films[7]);
}

}  // namespace

GatingMode parseGatingMode(const std::string& text) {
    if (text == "none") return GatingMode::NONE;
    if (text == "gated") return GatingMode::GATED;
    if (text == "blended") return GatingMode::BLENDED;
    throw std::runtime_error("Invalid gating_mode: " + text);
}

// A missing key or a plain false gives the default parameters. An object counts as active unless
// it says otherwise. A plain true is a type error, since it is not an object.
FiLMParams parseFiLMParams(const json& layer, const std::string& key) {
    const auto found = layer.find(key);
    if (found == layer.end() || (found->is_boolean() && !found->get<bool>())) return FiLMParams{};
    if (!found->is_object())
        throw json::type_error::create(302, "type must be object, but is " + std::string(found->type_name()),
                                       &*found);
    FiLMParams film;
    film.active = found->value("active", true);
    film.shift = found->value("shift", true);
    film.groups = read_int_or(*found, "groups", 1);
    return film;
}

// Throws on the first problem it finds. A condition model is built along the way and travels in
// the result, so the result owns it.
WaveNetConfig parse_config_json(const json& config, double sample_rate) {
    WaveNetConfig result;
    const json& condition = member(config, "condition_dsp");
    if (!condition.is_null()) {
        result.condition_dsp = get_dsp(condition);
        const double rate = result.condition_dsp->GetExpectedSampleRate();
        // The comparison is exact, so a condition model that reports a different rate, even a
        // placeholder one, is refused.
        if (rate != sample_rate)
            throw std::runtime_error("Condition DSP expected sample rate (" + general(rate) +
                                     ") doesn't match WaveNet expected sample rate (" + general(sample_rate) +
                                     "!\n");
    }
    const json& layers = config.at("layers");
    if (!layers.is_array()) throw std::runtime_error("WaveNet config: 'layers' must be an array");
    for (size_t i = 0; i < layers.size(); ++i)
        result.layer_array_params.push_back(parse_layer_array(layers[i], i));

    const json& head = member(config, "head");
    // A missing head and an explicit null both mean that there is no post-stack head.
    result.with_head = !head.is_null();
    result.head_scale = config.at("head_scale").get<float>();
    result.in_channels = read_int_or(config, "in_channels", 1);
    // Must come before the head is parsed, because back() on an empty list is undefined.
    if (result.layer_array_params.empty())
        throw std::runtime_error("WaveNet config requires at least one layer array");
    if (result.with_head) {
        HeadParams h;
        // The input width of the head follows from the last array. A width in the JSON is optional
        // and serves only as a cross-check.
        h.in_channels = result.layer_array_params.back().head_size;
        const json& given = member(head, "in_channels");
        if (!given.is_null() && read_int(given, "head.in_channels") != h.in_channels)
            throw std::runtime_error("WaveNet config: head.in_channels (" + std::to_string(given.get<int>()) +
                                     ") must equal last layer's head_size (" + std::to_string(h.in_channels) +
                                     ")");
        h.channels = read_int(head.at("channels"), "head.channels");
        h.out_channels = read_int(head.at("out_channels"), "head.out_channels");
        h.kernel_sizes = read_int_list(head.at("kernel_sizes"), "head.kernel_sizes");
        h.activation = ActivationConfig::from_json(head.at("activation"));
        if (h.kernel_sizes.empty())
            throw std::runtime_error("WaveNet config: head.kernel_sizes must be non-empty");
        result.head_params = std::move(h);
    }
    return result;
}

// The first layer entry with a non-empty method decides for the whole model. Entries that are not
// objects are passed over here and left for the parser to report.
std::unique_ptr<ModelConfig> create_config(const json& config, double sample_rate) {
    const json& layers = member(config, "layers");
    if (layers.is_array()) {
        for (const auto& entry : layers) {
            if (!entry.is_object()) continue;
            const json& slimmable = member(entry, "slimmable");
            if (!slimmable.is_object()) continue;
            const std::string method = slimmable.value("method", std::string());
            if (method.empty()) continue;
            // This path only stores the JSON, so errors in it show up when create is called, not
            // here.
            if (method == "slice_channels_uniform")
                return slimmable_wavenet::create_config(config, sample_rate);
            throw std::runtime_error("SlimmableWavenet: unsupported slimmable method '" + method + "'");
        }
    }
    return std::make_unique<WaveNetConfig>(parse_config_json(config, sample_rate));
}

// Moves the head parameters and the condition model out of this object, so a config that has
// either one can build only one complete model.
std::unique_ptr<DSP> WaveNetConfig::create(std::vector<float> weights, double sample_rate) {
    return std::make_unique<WaveNet>(in_channels, layer_array_params, head_scale, with_head,
                                     std::move(head_params), std::move(weights), std::move(condition_dsp),
                                     sample_rate);
}

}  // namespace nam::wavenet

namespace nam {

// Slimmable models arrive under this same name; create_config tells them apart by their layer
// entries.
void registerWaveNetParser(ConfigParserRegistry& registry) {
    registry.registerParser("WaveNet", wavenet::create_config);
}

}  // namespace nam
