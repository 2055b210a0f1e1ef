/*
 * Multiplies each frame by a weight matrix, then adds a bias and a caller's addend where present.
 * The constructor picks one of two storage forms, a full matrix or one weight per channel, and the
 * later methods branch on that choice. The weights and the output buffer must be set up before
 * process_, which is process_into aimed at the object's own buffer.
 */
#include "nam/conv1x1.h"

namespace nam {

Conv1x1::Conv1x1(int in_channels, int out_channels, bool do_bias, int groups) {
    check_grouped_shape(in_channels, out_channels, groups);
    _num_groups = groups;
    _do_bias = do_bias;
    _in_channels = in_channels;
    _out_channels = out_channels;
    // One channel in and out per group leaves only a diagonal, so a vector replaces the matrix. An
    // ungrouped 1 to 1 map also lands here.
    _is_depthwise = in_channels == out_channels && in_channels == groups;
    if (_is_depthwise) {
        _channels = in_channels;
        _depthwise_weight = Eigen::VectorXf::Zero(in_channels);
    } else {
        // The zeros matter: set_weights_ fills only the diagonal blocks of a grouped matrix, while
        // the products take the whole of it.
        _weight = Eigen::MatrixXf::Zero(out_channels, in_channels);
        _product = kernels::find_fixed_product(out_channels, in_channels);
    }
    if (do_bias) _bias = Eigen::VectorXf::Zero(out_channels);
}

void Conv1x1::set_weights_(std::vector<float>::iterator& weights) {
    if (_is_depthwise) {
        for (int c = 0; c < _channels; ++c) _depthwise_weight(c) = *(weights++);
    } else {
        const int out_per_group = _out_channels / _num_groups;
        const int in_per_group = _in_channels / _num_groups;
        // With 4 inputs, 6 outputs and 2 groups, each block is 3 by 2, and group 1 fills rows 3 to
        // 5 of columns 2 and 3.
        for (int g = 0; g < _num_groups; ++g)
            for (int i = 0; i < out_per_group; ++i)
                for (int j = 0; j < in_per_group; ++j)
                    _weight(g * out_per_group + i, g * in_per_group + j) = *(weights++);
    }
    if (_do_bias)
        for (int o = 0; o < _out_channels; ++o) _bias(o) = *(weights++);
}

void Conv1x1::SetMaxBufferSize(int max_buffer_size) {
    _output.resize(_out_channels, max_buffer_size);
}

void Conv1x1::process_(const Eigen::Ref<const Eigen::MatrixXf, 0, Eigen::OuterStride<>>& input,
                       int num_frames, const float* addend, long addend_stride) noexcept {
    process_into(_output.data(), _output.rows(), input, num_frames, addend, addend_stride);
}

void Conv1x1::process_into(float* out_data, long out_stride,
                           const Eigen::Ref<const Eigen::MatrixXf, 0, Eigen::OuterStride<>>& input,
                           int num_frames, const float* addend, long addend_stride) noexcept {
    Eigen::Map<Eigen::MatrixXf, 0, Eigen::OuterStride<>> out(out_data, _out_channels, num_frames,
                                                             Eigen::OuterStride<>(out_stride));
    const kernels::Start start{_do_bias ? _bias.data() : nullptr, addend, addend_stride};
    if (_is_depthwise) {
        out.noalias() = _depthwise_weight.asDiagonal() * input.leftCols(num_frames);
        // This path adds the addend and bias itself; the products below receive both through
        // start.
        if (addend)
            out += Eigen::Map<const Eigen::MatrixXf, 0, Eigen::OuterStride<>>(
                addend, _out_channels, num_frames, Eigen::OuterStride<>(addend_stride));
        if (start.bias) out.colwise() += _bias;
        return;
    }
    const float* weight = _weight.data();
    const float* in = input.data();
    if (_product)
        _product(out_data, out_stride, &weight, &in, input.outerStride(), 1, start, num_frames);
    else
        kernels::general_product(out_data, out_stride, _out_channels, _in_channels, &weight, &in,
                                 input.outerStride(), 1, start, num_frames);
}

long Conv1x1::get_out_channels() const {
    return _is_depthwise ? _channels : _weight.rows();
}

long Conv1x1::num_weights() const {
    // Counts values in the weight list, not floats held: 4 inputs, 6 outputs, 2 groups and a bias
    // give 24 / 2 + 6 = 18, though the matrix has 24 entries.
    return static_cast<long>(_in_channels) * _out_channels / _num_groups + (_do_bias ? _out_channels : 0);
}

}  // namespace nam
