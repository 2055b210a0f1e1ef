#include "nam/activations.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace nam::activations {

namespace {

using ArrayMap = Eigen::Map<Eigen::ArrayXf>;

template <typename T>
std::shared_ptr<Activation> make_singleton_ptr(T& instance) {
    return std::shared_ptr<Activation>(&instance, [](Activation*) {});
}

ActivationTanh tanh_instance;
ActivationHardTanh hard_tanh_instance;
ActivationFastTanh fast_tanh_instance;
ActivationReLU relu_instance;
ActivationLeakyReLU leaky_relu_instance;
ActivationPReLU prelu_instance;
ActivationSigmoid sigmoid_instance;
ActivationSwish swish_instance;
ActivationHardSwish hard_swish_instance;
ActivationLeakyHardTanh leaky_hard_tanh_instance;
ActivationSoftsign softsign_instance;

const std::unordered_map<std::string, ActivationType>& name_table() {
    static const std::unordered_map<std::string, ActivationType> table{
        {"Tanh", ActivationType::Tanh},
        {"Hardtanh", ActivationType::Hardtanh},
        {"Fasttanh", ActivationType::Fasttanh},
        {"ReLU", ActivationType::ReLU},
        {"LeakyReLU", ActivationType::LeakyReLU},
        {"PReLU", ActivationType::PReLU},
        {"Sigmoid", ActivationType::Sigmoid},
        {"SiLU", ActivationType::SiLU},
        {"Hardswish", ActivationType::Hardswish},
        {"LeakyHardtanh", ActivationType::LeakyHardtanh},
        {"LeakyHardTanh", ActivationType::LeakyHardtanh},
        {"Softsign", ActivationType::Softsign},
    };
    return table;
}

ActivationType type_from_name(const std::string& name) {
    const auto& table = name_table();
    const auto found = table.find(name);
    if (found == table.end()) throw std::runtime_error("Unknown activation type: " + name);
    return found->second;
}

const char* registry_name(ActivationType type) {
    switch (type) {
        case ActivationType::Tanh:
            return "Tanh";
        case ActivationType::Hardtanh:
            return "Hardtanh";
        case ActivationType::Fasttanh:
            return "Fasttanh";
        case ActivationType::ReLU:
            return "ReLU";
        case ActivationType::LeakyReLU:
            return "LeakyReLU";
        case ActivationType::PReLU:
            return "PReLU";
        case ActivationType::Sigmoid:
            return "Sigmoid";
        case ActivationType::SiLU:
            return "SiLU";
        case ActivationType::Hardswish:
            return "Hardswish";
        case ActivationType::LeakyHardtanh:
            return "LeakyHardtanh";
        case ActivationType::Softsign:
            return "Softsign";
    }
    return "";
}

// Eigen's logistic is computed without overflow and vectorises.
inline auto sigmoid_of(const ArrayMap& x) {
    return x.logistic();
}

}  // namespace

bool Activation::using_fast_tanh = false;

std::unordered_map<std::string, std::shared_ptr<Activation>> Activation::_activations{
    {"Tanh", make_singleton_ptr(tanh_instance)},
    {"Hardtanh", make_singleton_ptr(hard_tanh_instance)},
    {"Fasttanh", make_singleton_ptr(fast_tanh_instance)},
    {"ReLU", make_singleton_ptr(relu_instance)},
    {"LeakyReLU", make_singleton_ptr(leaky_relu_instance)},
    {"Sigmoid", make_singleton_ptr(sigmoid_instance)},
    {"SiLU", make_singleton_ptr(swish_instance)},
    {"Hardswish", make_singleton_ptr(hard_swish_instance)},
    {"LeakyHardtanh", make_singleton_ptr(leaky_hard_tanh_instance)},
    {"PReLU", make_singleton_ptr(prelu_instance)},
    {"Softsign", make_singleton_ptr(softsign_instance)},
};

ActivationConfig ActivationConfig::simple(ActivationType type) {
    ActivationConfig config;
    config.type = type;
    return config;
}

ActivationConfig ActivationConfig::from_json(const nlohmann::json& value) {
    if (value.is_string()) return simple(type_from_name(value.get<std::string>()));
    if (!value.is_object()) throw std::runtime_error("Invalid activation config: expected string or object");

    ActivationConfig config = simple(type_from_name(value.at("type").get<std::string>()));
    switch (config.type) {
        case ActivationType::LeakyReLU:
            config.negative_slope = value.value("negative_slope", 0.01f);
            break;
        case ActivationType::LeakyHardtanh:
            config.min_val = value.value("min_val", -1.0f);
            config.max_val = value.value("max_val", 1.0f);
            config.min_slope = value.value("min_slope", 0.01f);
            config.max_slope = value.value("max_slope", 0.01f);
            break;
        case ActivationType::PReLU:
            if (value.contains("negative_slope"))
                config.negative_slope = value.at("negative_slope").get<float>();
            else if (value.contains("negative_slopes"))
                config.negative_slopes = value.at("negative_slopes").get<std::vector<float>>();
            break;
        default:
            break;
    }
    return config;
}

std::shared_ptr<Activation> Activation::get_activation(const ActivationConfig& config) {
    switch (config.type) {
        case ActivationType::Tanh:
        case ActivationType::Hardtanh:
        case ActivationType::Fasttanh:
        case ActivationType::ReLU:
        case ActivationType::Sigmoid:
        case ActivationType::SiLU:
        case ActivationType::Hardswish:
        case ActivationType::Softsign:
            return _activations.at(registry_name(config.type));
        case ActivationType::LeakyReLU:
            if (config.negative_slope) return std::make_shared<ActivationLeakyReLU>(*config.negative_slope);
            return _activations.at("LeakyReLU");
        case ActivationType::PReLU:
            if (config.negative_slopes) return std::make_shared<ActivationPReLU>(*config.negative_slopes);
            return std::make_shared<ActivationPReLU>(config.negative_slope.value_or(0.01f));
        case ActivationType::LeakyHardtanh:
            return std::make_shared<ActivationLeakyHardTanh>(
                config.min_val.value_or(-1.0f), config.max_val.value_or(1.0f),
                config.min_slope.value_or(0.01f), config.max_slope.value_or(0.01f));
    }
    return {};
}

float fast_tanh(float x) {
    const float a = std::fabs(x);
    const float x2 = x * x;
    const float num = x * ((0.821226656f * a + 0.893229842f) * x2 + (2.45550752f * a + 2.45550752f));
    const float den = std::fabs(x + 0.814642727f * x * a) * (x2 + 2.44506645f) + 2.44506645f;
    return num / den;
}

void ActivationTanh::apply(float* data, long size) {
    // Eigen's vectorised float tanh agrees with std::tanh to a few ulp and
    // keeps the many tanh layers of a capture affordable on the audio thread.
    ArrayMap x(data, size);
    x = x.tanh();
}

void ActivationHardTanh::apply(float* data, long size) {
    ArrayMap x(data, size);
    x = x.max(-1.0f).min(1.0f);
}

void ActivationFastTanh::apply(float* data, long size) {
    ArrayMap x(data, size);
    const auto a = x.abs();
    const auto x2 = x * x;
    x = (x * ((0.821226656f * a + 0.893229842f) * x2 + (2.45550752f * a + 2.45550752f))) /
        ((x + 0.814642727f * x * a).abs() * (x2 + 2.44506645f) + 2.44506645f);
}

void ActivationReLU::apply(float* data, long size) {
    ArrayMap x(data, size);
    x = (x > 0.0f).select(x, 0.0f);
}

void ActivationLeakyReLU::apply(float* data, long size) {
    ArrayMap x(data, size);
    x = (x > 0.0f).select(x, negative_slope * x);
}

ActivationPReLU::ActivationPReLU(std::vector<float> slopes) : negative_slopes(std::move(slopes)) {
    // A slope list is indexed by channel; with none there is nothing to index.
    if (negative_slopes.empty()) throw std::invalid_argument("PReLU: negative_slopes must not be empty");
}

void ActivationPReLU::apply(Eigen::MatrixXf& matrix) {
    // Reads the slopes in place rather than copying them, so this form too
    // allocates nothing.
    const std::vector<float>& slopes = negative_slopes;
    const long n = static_cast<long>(slopes.size());
    for (long c = 0; c < matrix.cols(); ++c)
        for (long r = 0; r < matrix.rows(); ++r) {
            float& v = matrix(r, c);
            if (!(v > 0.0f)) v *= slopes[r % n];
        }
}

void ActivationPReLU::apply(float* data, long size) {
    const long n = static_cast<long>(negative_slopes.size());
    if (n == 1) {
        ArrayMap x(data, size);
        x = (x > 0.0f).select(x, negative_slopes[0] * x);
        return;
    }
    for (long i = 0; i < size; ++i)
        if (!(data[i] > 0.0f)) data[i] *= negative_slopes[i % n];
}

void ActivationSigmoid::apply(float* data, long size) {
    ArrayMap x(data, size);
    x = sigmoid_of(x);
}

void ActivationSwish::apply(float* data, long size) {
    ArrayMap x(data, size);
    x = x * sigmoid_of(x);
}

void ActivationHardSwish::apply(float* data, long size) {
    ArrayMap x(data, size);
    x = ((x + 3.0f).max(0.0f).min(6.0f) * x) * 0.166666672f;
}

void ActivationLeakyHardTanh::apply(float* data, long size) {
    ArrayMap x(data, size);
    x = (x < min_val)
            .select((x - min_val) * min_slope + min_val,
                    (x > max_val).select((x - max_val) * max_slope + max_val, x));
}

void ActivationSoftsign::apply(float* data, long size) {
    ArrayMap x(data, size);
    x = x / (x.abs() + 1.0f);
}

}  // namespace nam::activations
