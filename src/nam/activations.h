#pragma once

#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include <Eigen/Dense>
#include <nlohmann/json.hpp>

// Element-wise nonlinearities, applied in place. Parameterless activations are
// process-wide singletons that any number of models share; apply only reads
// parameters, so every activation may run on several threads at once.
namespace nam::activations {

enum class ActivationType : int {
    Tanh = 0,
    Hardtanh = 1,
    Fasttanh = 2,
    ReLU = 3,
    LeakyReLU = 4,
    PReLU = 5,
    Sigmoid = 6,
    SiLU = 7,
    Hardswish = 8,
    LeakyHardtanh = 9,
    Softsign = 10,
};

// One activation as a model file describes it.
struct ActivationConfig {
    ActivationType type = ActivationType::Tanh;
    std::optional<float> negative_slope;
    std::optional<std::vector<float>> negative_slopes;
    std::optional<float> min_val;
    std::optional<float> max_val;
    std::optional<float> min_slope;
    std::optional<float> max_slope;

    static ActivationConfig simple(ActivationType type);
    // A name or an object with "type" and the type's parameters. Throws
    // std::runtime_error for unknown names and other JSON kinds.
    static ActivationConfig from_json(const nlohmann::json& value);
};

class Activation {
public:
    virtual ~Activation() = default;

    // Audio thread; allocation-free except the PReLU matrix form.
    virtual void apply(Eigen::MatrixXf& matrix) { apply(matrix.data(), matrix.rows() * matrix.cols()); }
    // Block views must be contiguous (whole columns of a column-major matrix).
    virtual void apply(Eigen::Block<Eigen::MatrixXf> block) {
        apply(block.data(), block.rows() * block.cols());
    }
    virtual void apply(Eigen::Block<Eigen::MatrixXf, -1, -1, true> block) {
        apply(block.data(), block.rows() * block.cols());
    }
    virtual void apply(float* data, long size) = 0;

    // A shared instance for parameterless types, a new object otherwise.
    static std::shared_ptr<Activation> get_activation(const ActivationConfig& config);

    static bool using_fast_tanh;

protected:
    static std::unordered_map<std::string, std::shared_ptr<Activation>> _activations;
};

class ActivationTanh : public Activation {
public:
    using Activation::apply;
    void apply(float* data, long size) override;
};

class ActivationHardTanh : public Activation {
public:
    using Activation::apply;
    void apply(float* data, long size) override;
};

class ActivationFastTanh : public Activation {
public:
    using Activation::apply;
    void apply(float* data, long size) override;
};

class ActivationReLU : public Activation {
public:
    using Activation::apply;
    void apply(float* data, long size) override;
};

class ActivationLeakyReLU : public Activation {
public:
    ActivationLeakyReLU() = default;
    explicit ActivationLeakyReLU(float slope) : negative_slope(slope) {}
    using Activation::apply;
    void apply(float* data, long size) override;
    float negative_slope = 0.01f;
};

class ActivationPReLU : public Activation {
public:
    ActivationPReLU() = default;
    // Throws std::invalid_argument for an empty slope list.
    explicit ActivationPReLU(std::vector<float> slopes);
    explicit ActivationPReLU(float slope) : negative_slopes{slope} {}
    using Activation::apply;
    // One slope per row; rows beyond the slope list wrap around it.
    void apply(Eigen::MatrixXf& matrix) override;
    // Element i uses slope i mod the slope count.
    void apply(float* data, long size) override;
    std::vector<float> negative_slopes{0.01f};
};

class ActivationSigmoid : public Activation {
public:
    using Activation::apply;
    void apply(float* data, long size) override;
};

class ActivationSwish : public Activation {
public:
    using Activation::apply;
    void apply(float* data, long size) override;
};

class ActivationHardSwish : public Activation {
public:
    using Activation::apply;
    void apply(float* data, long size) override;
};

class ActivationLeakyHardTanh : public Activation {
public:
    ActivationLeakyHardTanh() = default;
    ActivationLeakyHardTanh(float min_val_, float max_val_, float min_slope_, float max_slope_)
        : min_val(min_val_), max_val(max_val_), min_slope(min_slope_), max_slope(max_slope_) {}
    using Activation::apply;
    void apply(float* data, long size) override;
    float min_val = -1.0f;
    float max_val = 1.0f;
    float min_slope = 0.01f;
    float max_slope = 0.01f;
};

class ActivationSoftsign : public Activation {
public:
    using Activation::apply;
    void apply(float* data, long size) override;
};

// The rational tanh approximation, for callers that work one value at a time.
float fast_tanh(float x);

}  // namespace nam::activations
