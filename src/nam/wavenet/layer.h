#pragma once

#include <memory>
#include <vector>

#include <Eigen/Dense>

#include "nam/activations.h"
#include "nam/conv1d.h"
#include "nam/conv1x1.h"
#include "nam/wavenet/params.h"

// One layer of a WaveNet layer array and the helpers that exist only inside
// layers. Built and sized on the loading thread; Process runs on the audio
// thread and writes only into buffers that SetMaxBufferSize sized.
namespace nam::wavenet::detail {

using ConstBlockRef = Eigen::Ref<const Eigen::MatrixXf, 0, Eigen::OuterStride<>>;
using BlockRef = Eigen::Ref<Eigen::MatrixXf, 0, Eigen::OuterStride<>>;

// Feature-wise modulation driven by the condition: out = in * scale (+ shift).
class FiLM {
public:
    FiLM(int condition_size, int input_dim, const FiLMParams& params);
    void set_weights_(std::vector<float>::iterator& weights) { _conv.set_weights_(weights); }
    void SetMaxBufferSize(int max_buffer_size);
    void Process(const ConstBlockRef& input, const ConstBlockRef& condition, int num_frames) noexcept;
    void ProcessInPlace(BlockRef block, const ConstBlockRef& condition, int num_frames) noexcept;
    Eigen::MatrixXf& GetOutput() { return _output; }
    long num_weights() const { return _conv.num_weights(); }

private:
    Conv1x1 _conv;
    Eigen::MatrixXf _output;
    bool _shift;
    int _input_dim;
};

// mix[r] = primary(mix[r]) * secondary(mix[n + r]) for the top n rows.
class GatingActivation {
public:
    // Throws std::invalid_argument when channels is not positive.
    GatingActivation(std::shared_ptr<activations::Activation> primary,
                     std::shared_ptr<activations::Activation> secondary, int channels);
    void apply(BlockRef input, int num_frames) noexcept;

private:
    std::shared_ptr<activations::Activation> _primary;
    std::shared_ptr<activations::Activation> _secondary;
    int _channels;
    Eigen::VectorXf _work_primary;
    Eigen::VectorXf _work_secondary;
};

// mix[r] = alpha * primary(mix[r]) + (1 - alpha) * mix[r], alpha =
// secondary(mix[n + r]), for the top n rows.
class BlendedActivation {
public:
    BlendedActivation(std::shared_ptr<activations::Activation> primary,
                      std::shared_ptr<activations::Activation> secondary, int channels);
    void apply(BlockRef input, int num_frames) noexcept;

private:
    std::shared_ptr<activations::Activation> _primary;
    std::shared_ptr<activations::Activation> _secondary;
    int _channels;
    Eigen::VectorXf _work_primary;
    Eigen::VectorXf _work_secondary;
    Eigen::VectorXf _work_raw;
};

class Layer {
public:
    // Layer `index` of the array described by params. Throws
    // std::invalid_argument for combinations that cannot be built.
    Layer(const LayerArrayParams& params, int index);
    // The construction checks alone, with the same messages; allocates nothing.
    static void validate(const LayerArrayParams& params, int index);

    void set_weights_(std::vector<float>::iterator& weights);
    long num_weights() const;
    void SetMaxBufferSize(int max_buffer_size);
    // Where the block's input goes before Process (channels rows, columns
    // channels floats apart): the convolution's history itself unless a FiLM
    // unit stands before the convolution, so that the layer before writes its
    // output there and nothing copies it.
    float* InputSlot(int num_frames) noexcept;
    // Processes the block in the input slot; condition: condition_size rows.
    // Writes the input of the next layer into next (channels rows, columns
    // channels floats apart, not overlapping the slot) and adds the layer's
    // head contribution (head1x1 width, or the bottleneck; columns as many
    // floats apart) into head_sum.
    void Process(const Eigen::MatrixXf& condition, int num_frames, float* next, float* head_sum) noexcept;
    long get_receptive_field_extent() const { return (_conv.get_kernel_size() - 1) * _conv.get_dilation(); }
    void use_general_path_only();

private:
    Conv1D _conv;
    Conv1x1 _input_mixin;
    std::unique_ptr<Conv1x1> _layer1x1;
    std::unique_ptr<Conv1x1> _head1x1;
    Eigen::MatrixXf _mix;
    Eigen::MatrixXf _input;  // the block's input, when the history holds its modulated form
    const float* _slot = nullptr;
    std::shared_ptr<activations::Activation> _activation;
    int _gating_mode;
    int _bottleneck;
    std::unique_ptr<GatingActivation> _gating_activation;
    std::unique_ptr<BlendedActivation> _blended_activation;
    std::unique_ptr<FiLM> _conv_pre_film;
    std::unique_ptr<FiLM> _conv_post_film;
    std::unique_ptr<FiLM> _input_mixin_pre_film;
    std::unique_ptr<FiLM> _input_mixin_post_film;
    std::unique_ptr<FiLM> _activation_pre_film;
    std::unique_ptr<FiLM> _activation_post_film;
    std::unique_ptr<FiLM> _layer1x1_post_film;
    std::unique_ptr<FiLM> _head1x1_post_film;
    int _channels;
    int _head_width;
    // Where no FiLM unit sits between them, the convolution adds the
    // condition's projection itself and the output 1x1 adds the residual, so
    // the mix and the residual are not copied again.
    bool _mix_in_conv_output = false;
    bool _residual_in_layer1x1 = false;
    // A tanh that nothing modulates first is taken as the convolution
    // computes the mix, and where the head reads the activated mix unchanged
    // the convolution adds it into the head's sum too.
    bool _tanh_in_conv = false;
    bool _head_sum_in_conv = false;

    Eigen::MatrixXf& mix() { return _mix_in_conv_output ? _conv.GetOutput() : _mix; }
    const Eigen::MatrixXf& mix() const { return _mix_in_conv_output ? _conv.GetOutput() : _mix; }

    // The FiLM units in weight order.
    std::vector<FiLM*> films() const;
};

}  // namespace nam::wavenet::detail
