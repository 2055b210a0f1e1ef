#pragma once

#include <vector>

#include <Eigen/Dense>

#include "nam/fixed_product.h"
#include "nam/ring_buffer.h"

namespace nam {

// Causal dilated 1-D convolution over blocks of multi-channel frames, keeping
// its own input history. Output frame t = bias + sum over taps k of W_k times
// the input (K - 1 - k) x dilation frames before t. Grouped weights are kept as
// block-diagonal full matrices; one channel per group uses the cheaper
// per-channel form.
//
// Shaping, weights and SetMaxBufferSize run on the loading thread; Process on
// the audio thread, allocation-free.
class Conv1D {
public:
    // Throws std::runtime_error for channel counts not divisible by the groups
    // and for shapes no buffer can be sized for (groups below 1, negative
    // dilation, kernel size or channel count).
    void set_size_(int in_channels, int out_channels, int kernel_size, bool do_bias, int dilation,
                   int groups = 1);
    // Reads group by group, output channel, input channel, tap (fastest), then
    // the biases; advances the iterator past them.
    void set_weights_(std::vector<float>::iterator& weights);
    void set_size_and_weights_(int in_channels, int out_channels, int kernel_size, int dilation, bool do_bias,
                               int groups, std::vector<float>::iterator& weights);
    // Sizes the history and output for blocks up to max_buffer_size and
    // clears the history.
    void SetMaxBufferSize(int max_buffer_size);
    // Convolves the first num_frames columns of input (in_channels rows) into
    // the first num_frames columns of GetOutput(). With an addend (a matrix of
    // out_channels rows, columns addend_stride floats apart) the output is the
    // convolution plus the addend, in one pass; with a column (out_channels
    // floats) it also adds the column times scales[t * scale_stride] to frame t.
    void Process(const Eigen::MatrixXf& input, int num_frames, const float* addend = nullptr,
                 long addend_stride = 0, const float* column = nullptr, const float* scales = nullptr,
                 long scale_stride = 1) noexcept;
    // Where the next block's input goes in the history (in_channels rows,
    // columns in_channels floats apart), so that whatever computes it can
    // write it there instead of into a buffer of its own; valid until the
    // next InputSlot or Process. ProcessInSlot then convolves it, as Process
    // does.
    float* InputSlot(int num_frames) noexcept { return _input_buffer.Claim(num_frames); }
    // With a finish (see kernels::Finish) the output is its tanh and/or is
    // added into a running sum once it is computed.
    void ProcessInSlot(int num_frames, const float* addend = nullptr, long addend_stride = 0,
                       const float* column = nullptr, const float* scales = nullptr, long scale_stride = 1,
                       const kernels::Finish& finish = {}) noexcept;

    Eigen::MatrixXf& GetOutput() { return _output; }
    const Eigen::MatrixXf& GetOutput() const { return _output; }
    long get_kernel_size() const;
    long get_in_channels() const;
    long get_out_channels() const;
    int get_dilation() const { return _dilation; }
    bool has_bias() const { return _bias.size() > 0; }
    long num_weights() const;
    // Test hook: run every product through the general path.
    void use_general_path_only() { _product = nullptr; }

private:
    std::vector<Eigen::MatrixXf> _weight;
    std::vector<Eigen::VectorXf> _depthwise_weight;
    bool _is_depthwise = false;
    int _channels = 0;
    Eigen::VectorXf _bias;
    int _dilation = 1;
    int _num_groups = 1;
    RingBuffer _input_buffer;
    Eigen::MatrixXf _output;
    int _max_buffer_size = 0;
    int _in_channels = 0;
    int _out_channels = 0;
    int _kernel_size = 0;
    kernels::ProductFunction _product = nullptr;
    std::vector<const float*> _tap_weights;
    std::vector<const float*> _tap_inputs;

    long lookback(int tap) const { return static_cast<long>(_kernel_size - 1 - tap) * _dilation; }
};

}  // namespace nam
