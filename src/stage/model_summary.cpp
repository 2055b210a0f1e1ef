/*
 * Estimates from the configuration JSON how many past samples a model depends on, and whether it
 * contains a Linear or LSTM model, without building anything. summarize runs two recursive walks:
 * estimate for the length, and contains with matchesOrContains for the architectures. Both follow
 * the keys they know and hand the rest to sideKeyScan, whose visitor either marks the estimate
 * uncertain or searches on. The uncertain flag is passed by reference through the whole estimate,
 * so summarize may read it only after that has finished.
 */
#include "stage/model_summary.h"

#include <algorithm>
#include <cstdint>
#include <optional>

namespace tarnwick::nam::detail {
namespace {

using Json = nlohmann::json;

constexpr std::int64_t intMax = 2147483647;
// Added once to the bound, however many doubtful values were met.
constexpr std::int64_t uncertainAllowance = 48000;
constexpr std::int32_t extraTailSamples = 2048;
// Counts steps through unread keys only; following submodels or condition_dsp does not raise the
// depth.
constexpr int maxScanDepth = 32;

// Null means a missing key or a parent that is no object. A key holding a JSON null still returns
// a pointer.
const Json* member(const Json& object, const char* key) {
    if (!object.is_object()) return nullptr;
    const auto found = object.find(key);
    return found == object.end() ? nullptr : &*found;
}

// A value of the wrong type is treated like a missing one and does not make the estimate
// uncertain.
const Json* objectMember(const Json& object, const char* key) {
    const Json* value = member(object, key);
    return value != nullptr && value->is_object() ? value : nullptr;
}

const Json* arrayMember(const Json& object, const char* key) {
    const Json* value = member(object, key);
    return value != nullptr && value->is_array() ? value : nullptr;
}

// Additions of the estimate saturate at the int32 maximum.
std::int64_t saturatingAdd(std::int64_t a, std::int64_t b) {
    return std::min(a + b, intMax);
}

// Integers as the estimate understands them; anything else makes it uncertain.
std::optional<std::int64_t> readInteger(const Json& value, bool& uncertain) {
    // Unsigned comes first because the library's integer test accepts unsigned values as well, and
    // a huge one would wrap when read as signed.
    if (value.is_number_unsigned()) {
        const auto v = value.get<std::uint64_t>();
        if (v <= static_cast<std::uint64_t>(intMax)) return static_cast<std::int64_t>(v);
    } else if (value.is_number_integer()) {
        const auto v = value.get<std::int64_t>();
        if (v >= -intMax - 1 && v <= intMax) return v;
    } else if (value.is_number_float()) {
        const double v = value.get<double>();
        // The range check keeps the cast defined. Fractions are cut off, so 2.9 reads as 2.
        if (v >= -2147483648.0 && v <= 2147483647.0) return static_cast<std::int64_t>(v);
    } else if (value.is_boolean()) {
        return value.get<bool>() ? 1 : 0;
    }
    // Numbers outside the int32 range end up here too, besides strings, nulls, arrays and objects.
    uncertain = true;
    return std::nullopt;
}

// One typical key of the right type is enough; receptive_field counts with any type.
bool looksLikeModel(const Json& value) {
    return objectMember(value, "config") || objectMember(value, "model") || arrayMember(value, "layers") ||
           arrayMember(value, "dilations") || arrayMember(value, "submodels") ||
           objectMember(value, "condition_dsp") || member(value, "receptive_field");
}

template <typename Visitor>
void visitUnreadKeys(const Json& object, bool (*isRead)(std::string_view), Visitor& visit) {
    for (const auto& [key, value] : object.items()) {
        // Read keys are skipped because the caller walks them itself.
        if (isRead(key)) continue;
        if (looksLikeModel(value)) {
            // A value that looks like a model is visited whole; the visitor decides whether to go
            // deeper.
            visit(value);
        } else if (key == "config" && value.is_object()) {
            // A config object is visited even if nothing in it looks like a model. This also lets
            // scanPred step from a model found under an unread key into its configuration.
            visit(value);
        } else if (value.is_array()) {
            // Only the direct elements of an array are tested, not arrays nested in it.
            for (const Json& element : value)
                if (looksLikeModel(element)) visit(element);
        }
    }
}

// Visits model-like values under the keys of a config, its layer arrays and its
// submodels that the estimate does not read.
template <typename Visitor>
void sideKeyScan(const Json& config, Visitor& visit) {
    if (!config.is_object()) return;
    visitUnreadKeys(config, isReadConfigKey, visit);
    if (const Json* layers = arrayMember(config, "layers"))
        for (const Json& layer : *layers)
            if (layer.is_object()) visitUnreadKeys(layer, isReadLayerKey, visit);
    if (const Json* submodels = arrayMember(config, "submodels"))
        for (const Json& submodel : *submodels)
            if (submodel.is_object()) visitUnreadKeys(submodel, isReadSubmodelKey, visit);
}

// Sum of d × (k − 1) over one layer array's dilations, plus its head's kernel.
std::int64_t layerArrayTotal(const Json& layer, bool& uncertain) {
    std::int64_t total = 0;
    // A head kernel of k looks back k - 1 samples, so sizes below 2 add nothing.
    if (const Json* head = objectMember(layer, "head"))
        if (const Json* k = member(*head, "kernel_size"))
            if (const auto v = readInteger(*k, uncertain); v && *v >= 2) total = saturatingAdd(total, *v - 1);

    const Json* dilations = arrayMember(layer, "dilations");
    if (dilations == nullptr) return total;
    const Json* kernelSizes = arrayMember(layer, "kernel_sizes");
    std::optional<std::int64_t> sharedKernel;
    // The shared size is read only when there is no kernel_sizes array, so a list takes precedence
    // over it.
    if (kernelSizes == nullptr)
        if (const Json* k = member(layer, "kernel_size")) sharedKernel = readInteger(*k, uncertain);

    for (std::size_t i = 0; i < dilations->size(); ++i) {
        // With a shorter kernel_sizes list, the dilations beyond its end are left out.
        if (kernelSizes != nullptr && i >= kernelSizes->size()) break;
        const auto d = readInteger((*dilations)[i], uncertain);
        const auto k = kernelSizes != nullptr ? readInteger((*kernelSizes)[i], uncertain) : sharedKernel;
        if (!d || !k || *k < 2) continue;
        // Dilations 1, 2 and 4 with kernel 3 add 2 + 4 + 8 = 14. Both factors lie within int32, so
        // the product fits in 64 bits; negative dilations count as 0.
        total = saturatingAdd(total, std::max<std::int64_t>(*d, 0) * (*k - 1));
    }
    return total;
}

// Computes one figure for the config itself and one for its submodels and returns the larger.
// Anything other than an object gives 0.
std::int64_t estimate(const Json& config, bool& uncertain) {
    if (!config.is_object()) return 0;

    std::int64_t submodelMax = 0;
    if (const Json* submodels = arrayMember(config, "submodels"))
        for (const Json& submodel : *submodels)
            if (const Json* model = objectMember(submodel, "model"))
                if (const Json* inner = member(*model, "config"))
                    submodelMax = std::max(submodelMax, estimate(*inner, uncertain));

    std::int64_t wavenet = 0;
    const Json* layers = arrayMember(config, "layers");
    if (layers != nullptr) {
        std::int64_t total = 0;
        for (const Json& layer : *layers) total = saturatingAdd(total, layerArrayTotal(layer, uncertain));
        if (const Json* head = objectMember(config, "head"))
            if (const Json* sizes = arrayMember(*head, "kernel_sizes"))
                for (const Json& k : *sizes)
                    if (const auto v = readInteger(k, uncertain); v && *v >= 2)
                        total = saturatingAdd(total, *v - 1);
        // The total counts past samples and the 1 adds the current one: 14 becomes 15. A total of
        // 0 stays 0.
        wavenet = total > 0 ? saturatingAdd(total, 1) : 0;
    }

    // Each dilation counts once, as with a kernel of 2: 1, 2 and 4 give 7, plus 1 makes 8.
    std::int64_t convnet = 0;
    if (const Json* dilations = arrayMember(config, "dilations")) {
        std::int64_t sum = 0;
        for (const Json& d : *dilations)
            if (const auto v = readInteger(d, uncertain))
                sum = saturatingAdd(sum, std::max<std::int64_t>(*v, 0));
        convnet = sum > 0 ? saturatingAdd(sum, 1) : 0;
    }

    std::int64_t declared = 0;
    // A receptive field of 4096 includes the current sample, so 4095 remain.
    if (const Json* field = member(config, "receptive_field"))
        if (const auto v = readInteger(*field, uncertain); v && *v >= 2) declared = *v - 1;

    const std::int64_t other = std::max(convnet, declared);
    // Layers together with another length source leave it open which applies; the layers win
    // below, but the result is marked uncertain.
    if (wavenet > 0 && other > 0) uncertain = true;

    unplaced::scanAny any{uncertain};
    sideKeyScan(config, any);

    std::int64_t condition = 0;
    if (layers != nullptr)
        if (const Json* dsp = objectMember(config, "condition_dsp"))
            if (const Json* inner = member(*dsp, "config")) condition = estimate(*inner, uncertain);

    // The condition model's length is added to that of the layers, so the bound covers both in
    // series: 15 and 15 give 30.
    const std::int64_t own =
        std::clamp<std::int64_t>(saturatingAdd(condition, wavenet > 0 ? wavenet : other), 0, intMax);
    return std::max(own, submodelMax);
}

bool architectureIs(const Json& value, const char* name) {
    const Json* architecture = member(value, "architecture");
    return architecture != nullptr && architecture->is_string() &&
           architecture->get_ref<const std::string&>() == name;
}

// Declared ahead because contains and matchesOrContains call each other.
bool matchesOrContains(const Json& model, bool (*predicate)(const Json&), int depth);

// Whether a config holds, somewhere inside, a model the predicate accepts.
bool contains(const Json& config, bool (*predicate)(const Json&), int depth) {
    if (!config.is_object()) return false;
    // Follows condition_dsp only beside a layers array, the same rule estimate applies.
    if (arrayMember(config, "layers") != nullptr)
        if (const Json* dsp = objectMember(config, "condition_dsp"))
            if (matchesOrContains(*dsp, predicate, depth)) return true;
    if (const Json* submodels = arrayMember(config, "submodels"))
        for (const Json& submodel : *submodels)
            if (const Json* model = member(submodel, "model"))
                if (matchesOrContains(*model, predicate, depth)) return true;
    // Reached only when the known places held no match.
    unplaced::scanPred scan{predicate, depth};
    sideKeyScan(config, scan);
    return scan.found;
}

// Tests the model itself before its config, so a match at the top ends the search early.
bool matchesOrContains(const Json& model, bool (*predicate)(const Json&), int depth) {
    if (predicate(model)) return true;
    const Json* inner = member(model, "config");
    return inner != nullptr && contains(*inner, predicate, depth);
}

}  // namespace

// Reaching this call is the finding: a model-like value sits where the estimate does not look.
void unplaced::scanAny::operator()(const Json&) const {
    uncertain = true;
}

void unplaced::scanPred::operator()(const Json& value) {
    // Stops after the first match, and ignores values once 32 steps through unread keys have been
    // taken, which bounds this recursion.
    if (found || depth >= maxScanDepth) return;
    if (predicate(value) || contains(value, predicate, depth + 1)) found = true;
}

// Must list the keys that estimate reads. A key missing here would be scanned as unknown, while
// one listed but not read would go unnoticed.
bool isReadConfigKey(std::string_view key) {
    return key == "layers" || key == "dilations" || key == "head" || key == "receptive_field" ||
           key == "condition_dsp" || key == "submodels";
}

// The counterpart for the keys layerArrayTotal reads.
bool isReadLayerKey(std::string_view key) {
    return key == "dilations" || key == "kernel_sizes" || key == "kernel_size" || key == "head";
}

bool isReadSubmodelKey(std::string_view key) {
    return key == "model";
}

bool isLinearArchitecture(const Json& value) {
    return architectureIs(value, "Linear");
}

bool isLstmArchitecture(const Json& value) {
    return architectureIs(value, "LSTM");
}

Summary summarize(const Json& document) {
    Summary summary;
    // Without an object there is nothing to estimate, and the default summary is returned.
    if (!document.is_object()) return summary;
    const Json* config = member(document, "config");
    bool uncertain = false;
    if (config != nullptr) {
        std::int64_t bound = estimate(*config, uncertain);
        if (uncertain) bound = saturatingAdd(bound, uncertainAllowance);
        // The clamp keeps the narrowing to 32 bits within range.
        summary.bound = static_cast<std::int32_t>(std::clamp<std::int64_t>(bound, 0, intMax));
    }
    const bool linear =
        isLinearArchitecture(document) || (config != nullptr && contains(*config, isLinearArchitecture, 0));
    // An uncertain estimate gets the extra tail even when no Linear model was found.
    summary.extraTail = linear || uncertain ? extraTailSamples : 0;
    summary.recurrent =
        isLstmArchitecture(document) || (config != nullptr && contains(*config, isLstmArchitecture, 0));
    return summary;
}

}  // namespace tarnwick::nam::detail
