/*
 * Decides whether a decoded model document can be built without going through JSON weights, and
 * builds it. directBuildable is the gate and buildDirect relies on its answer, so callers ask
 * first. A plain document goes straight to buildSingle; a container runs buildSingle once per
 * submodel and wraps the results. Weights come from the decoded data by reference and are copied
 * only when a model is created.
 */
#include "stage/direct_build.h"

#include <stdexcept>
#include <string>
#include <vector>

#include "nam/slimmable_container.h"
#include "nam/version.h"

namespace tarnwick::nam::detail {
namespace {

using Json = nlohmann::json;

bool isStringMember(const Json& object, const char* key) {
    const auto found = object.find(key);
    return found != object.end() && found->is_string();
}

bool isObjectMember(const Json& object, const char* key) {
    const auto found = object.find(key);
    return found != object.end() && found->is_object();
}

// Turns a missing weights reference into an exception, so callers can use the result without a
// null check.
const std::vector<float>& referencedWeights(const Json& document, const qorm::Decoded& decoded) {
    const std::vector<float>* weights = decoded.weightsOf(document);
    if (weights == nullptr) throw std::runtime_error("Corrupted model file is missing weights.");
    return *weights;
}

// A version that is absent or not a string already throws in the JSON reader.
void verifyVersion(const Json& document) {
    ::nam::verify_config_version(document.at("version").get<std::string>());
}

}  // namespace

// Searches at any depth, through objects and arrays. The key's presence is enough, whatever its
// value.
bool containsWeightsKey(const Json& value) {
    if (value.is_object()) {
        if (value.contains("weights")) return true;
        for (const auto& [key, member] : value.items())
            if (containsWeightsKey(member)) return true;
    } else if (value.is_array()) {
        for (const Json& element : value)
            if (containsWeightsKey(element)) return true;
    }
    return false;
}

bool isPlainBuildable(const Json& document) {
    // These checks come first because get_ref throws on a non-string and the const operator[]
    // needs an existing key.
    if (!document.is_object() || !isStringMember(document, "architecture") ||
        !isObjectMember(document, "config"))
        return false;
    const auto& architecture = document["architecture"].get_ref<const std::string&>();
    // Weights nested in the configuration, such as those of an inner model, rule the document out.
    return (architecture == "WaveNet" || architecture == "Linear") && !containsWeightsKey(document["config"]);
}

bool directBuildable(const Json& document) {
    if (isPlainBuildable(document)) return true;
    if (!document.is_object() || !isStringMember(document, "architecture") ||
        !isObjectMember(document, "config") ||
        document["architecture"].get_ref<const std::string&>() != "SlimmableContainer")
        return false;
    const Json& config = document["config"];
    const auto submodels = config.find("submodels");
    // An empty submodel list is refused here.
    if (submodels == config.end() || !submodels->is_array() || submodels->empty()) return false;
    // Submodels must be plain themselves, so a container inside a container is refused, and one
    // unsuitable entry rejects the whole document.
    for (const Json& submodel : *submodels)
        if (!submodel.is_object() || !submodel.contains("model") || !isPlainBuildable(submodel["model"]))
            return false;
    return true;
}

::nam::ModelMetadata readModelMeta(const Json& document) {
    ::nam::ModelMetadata meta;
    meta.version = document.at("version").get<std::string>();
    meta.sample_rate = ::nam::get_sample_rate_from_nam_file(document);
    const auto metadata = document.find("metadata");
    if (metadata != document.end() && metadata->is_object()) {
        // An absent or null entry leaves the field unset, which differs from a level of 0. A
        // string there throws.
        const auto read = [&](const char* key, std::optional<double>& field) {
            const auto found = metadata->find(key);
            if (found != metadata->end() && !found->is_null()) field = found->get<double>();
        };
        read("loudness", meta.loudness);
        read("input_level_dbu", meta.input_level_dbu);
        read("output_level_dbu", meta.output_level_dbu);
    }
    return meta;
}

std::unique_ptr<::nam::DSP> buildSingle(const Json& document, const qorm::Decoded& decoded) {
    verifyVersion(document);
    const ::nam::ModelMetadata meta = readModelMeta(document);
    const std::vector<float>& weights = referencedWeights(document, decoded);
    const std::string architecture = document.at("architecture").get<std::string>();
    auto config = ::nam::parse_model_config_json(architecture, document.at("config"), meta.sample_rate);
    // The weights are copied because the decoded data is const and is read again when a second
    // channel is built.
    return ::nam::create_dsp(std::move(config), std::vector<float>(weights), meta);
}

std::unique_ptr<::nam::DSP> buildDirect(const qorm::Decoded& decoded) {
    const Json& document = decoded.model;
    if (document.at("architecture").get<std::string>() != "SlimmableContainer")
        return buildSingle(document, decoded);

    verifyVersion(document);
    // Called only for its exception: a container must reference weights too, although its
    // submodels bring their own.
    referencedWeights(document, decoded);
    const ::nam::ModelMetadata meta = readModelMeta(document);

    std::vector<::nam::container::Submodel> submodels;
    for (const Json& entry : document.at("config").at("submodels")) {
        ::nam::container::Submodel submodel;
        submodel.max_value = entry.at("max_value").get<double>();
        // Each submodel passes its own version check and gets its own metadata.
        submodel.model = buildSingle(entry.at("model"), decoded);
        submodels.push_back(std::move(submodel));
    }
    auto container =
        std::make_unique<::nam::container::ContainerModel>(std::move(submodels), meta.sample_rate);
    // The container's constructor receives only the sample rate, so the levels are handed over one
    // by one, and those the document lacks stay unset.
    if (meta.loudness) container->SetLoudness(*meta.loudness);
    if (meta.input_level_dbu) container->SetInputLevel(*meta.input_level_dbu);
    if (meta.output_level_dbu) container->SetOutputLevel(*meta.output_level_dbu);
    return container;
}

}  // namespace tarnwick::nam::detail
