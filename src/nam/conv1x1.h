#pragma once

#include <vector>

#include <Eigen/Dense>

#include "nam/fixed_product.h"

namespace nam {

// Per-frame linear map between channel counts, optionally grouped and biased.
// Construction, weights and SetMaxBufferSize on the loading thread; process_
// on the audio thread, allocation-free.
class Conv1x1 {
public:
    Conv1x1() = default;
    // Throws std::runtime_error as Conv1D::set_size_ does.
    Conv1x1(int in_channels, int out_channels, bool do_bias, int groups = 1);
    // Reads group by group, output channel, input channel (fastest), then the
    // biases.
    void set_weights_(std::vector<float>::iterator& weights);
    void SetMaxBufferSize(int max_buffer_size);
    // Maps the first num_frames columns of input (in_channels rows, any column
    // stride) into the first num_frames columns of GetOutput(), plus the
    // addend (out_channels rows, columns addend_stride apart) when one is given.
    void process_(const Eigen::Ref<const Eigen::MatrixXf, 0, Eigen::OuterStride<>>& input, int num_frames,
                  const float* addend = nullptr, long addend_stride = 0) noexcept;
    // The same map into out (out_channels rows, columns out_stride floats
    // apart) instead of GetOutput(); out must not overlap the input.
    void process_into(float* out, long out_stride,
                      const Eigen::Ref<const Eigen::MatrixXf, 0, Eigen::OuterStride<>>& input, int num_frames,
                      const float* addend = nullptr, long addend_stride = 0) noexcept;

    Eigen::MatrixXf& GetOutput() { return _output; }
    const Eigen::MatrixXf& GetOutput() const { return _output; }
    long get_out_channels() const;
    long get_in_channels() const { return _in_channels; }
    long num_weights() const;
    void use_general_path_only() { _product = nullptr; }
    // For one input channel and no bias, the map is a column times the input:
    // the column's out_channels floats, for a product to fold in (see
    // kernels::Start); null otherwise.
    const float* single_input_column() const noexcept {
        if (_in_channels != 1 || _do_bias) return nullptr;
        return _is_depthwise ? _depthwise_weight.data() : _weight.data();
    }

private:
    Eigen::MatrixXf _weight;
    Eigen::VectorXf _depthwise_weight;
    bool _is_depthwise = false;
    int _channels = 0;
    Eigen::VectorXf _bias;
    int _num_groups = 1;
    Eigen::MatrixXf _output;
    bool _do_bias = false;
    int _in_channels = 0;
    int _out_channels = 0;
    kernels::ProductFunction _product = nullptr;
};

// Shared by both convolutions: refuses shapes that cannot be built, with the
// divisibility messages of the model format.
void check_grouped_shape(int in_channels, int out_channels, int groups);

}  // namespace nam
