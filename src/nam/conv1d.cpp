#include "nam/conv1d.h"

#include <stdexcept>
#include <string>

#include "nam/conv1x1.h"

namespace nam {

void check_grouped_shape(int in_channels, int out_channels, int groups) {
    if (groups < 1)
        throw std::runtime_error("Convolution groups must be at least 1, got " + std::to_string(groups));
    if (in_channels < 0 || out_channels < 0)
        throw std::runtime_error("Convolution channel counts must not be negative");
    if (in_channels % groups != 0)
        throw std::runtime_error("in_channels (" + std::to_string(in_channels) +
                                 ") must be divisible by numGroups (" + std::to_string(groups) + ")");
    if (out_channels % groups != 0)
        throw std::runtime_error("out_channels (" + std::to_string(out_channels) +
                                 ") must be divisible by numGroups (" + std::to_string(groups) + ")");
}

void Conv1D::set_size_(int in_channels, int out_channels, int kernel_size, bool do_bias, int dilation,
                       int groups) {
    check_grouped_shape(in_channels, out_channels, groups);
    if (dilation < 0)
        throw std::runtime_error("Convolution dilation must not be negative, got " +
                                 std::to_string(dilation));
    if (kernel_size < 0)
        throw std::runtime_error("Convolution kernel size must not be negative, got " +
                                 std::to_string(kernel_size));
    _num_groups = groups;
    _dilation = dilation;
    _in_channels = in_channels;
    _out_channels = out_channels;
    _kernel_size = kernel_size;
    _is_depthwise = in_channels == out_channels && in_channels == groups;
    if (_is_depthwise) {
        _channels = in_channels;
        _depthwise_weight.assign(kernel_size, Eigen::VectorXf::Zero(in_channels));
        _weight.clear();
        _product = nullptr;
    } else {
        _weight.assign(kernel_size, Eigen::MatrixXf::Zero(out_channels, in_channels));
        _depthwise_weight.clear();
        _channels = 0;
        _product = kernels::find_fixed_product(out_channels, in_channels);
    }
    _tap_weights.assign(kernel_size, nullptr);
    _tap_inputs.assign(kernel_size, nullptr);
    if (do_bias)
        _bias = Eigen::VectorXf::Zero(out_channels);
    else
        _bias.resize(0);
}

void Conv1D::set_weights_(std::vector<float>::iterator& weights) {
    if (_is_depthwise) {
        for (int c = 0; c < _channels; ++c)
            for (int k = 0; k < _kernel_size; ++k) _depthwise_weight[k](c) = *(weights++);
    } else {
        const int out_per_group = _out_channels / _num_groups;
        const int in_per_group = _in_channels / _num_groups;
        for (int g = 0; g < _num_groups; ++g)
            for (int i = 0; i < out_per_group; ++i)
                for (int j = 0; j < in_per_group; ++j)
                    for (int k = 0; k < _kernel_size; ++k)
                        _weight[k](g * out_per_group + i, g * in_per_group + j) = *(weights++);
    }
    for (long o = 0; o < _bias.size(); ++o) _bias(o) = *(weights++);
}

void Conv1D::set_size_and_weights_(int in_channels, int out_channels, int kernel_size, int dilation,
                                   bool do_bias, int groups, std::vector<float>::iterator& weights) {
    set_size_(in_channels, out_channels, kernel_size, do_bias, dilation, groups);
    set_weights_(weights);
}

void Conv1D::SetMaxBufferSize(int max_buffer_size) {
    _max_buffer_size = max_buffer_size;
    _input_buffer.SetMaxLookback(_kernel_size > 0 ? static_cast<long>(_kernel_size - 1) * _dilation : 0);
    _input_buffer.Reset(_in_channels, max_buffer_size);
    _output.setZero(_out_channels, max_buffer_size);
}

void Conv1D::Process(const Eigen::MatrixXf& input, int num_frames, const float* addend, long addend_stride,
                     const float* column, const float* scales, long scale_stride) noexcept {
    _input_buffer.Write(input, num_frames);
    ProcessInSlot(num_frames, addend, addend_stride, column, scales, scale_stride);
}

void Conv1D::ProcessInSlot(int num_frames, const float* addend, long addend_stride, const float* column,
                           const float* scales, long scale_stride, const kernels::Finish& finish) noexcept {
    auto out = _output.leftCols(num_frames);
    const kernels::Start start{
        _bias.size() > 0 ? _bias.data() : nullptr, addend, addend_stride, column, scales, scale_stride};
    if (_is_depthwise) {
        if (addend)
            out = Eigen::Map<const Eigen::MatrixXf, 0, Eigen::OuterStride<>>(
                addend, _out_channels, num_frames, Eigen::OuterStride<>(addend_stride));
        else
            out.setZero();
        if (start.bias) out.colwise() += _bias;
        if (column)
            out.noalias() += Eigen::Map<const Eigen::VectorXf>(column, _out_channels) *
                             Eigen::Map<const Eigen::RowVectorXf, 0, Eigen::InnerStride<>>(
                                 scales, num_frames, Eigen::InnerStride<>(scale_stride));
        for (int k = 0; k < _kernel_size; ++k)
            out.noalias() += _depthwise_weight[k].asDiagonal() * _input_buffer.Read(num_frames, lookback(k));
    } else {
        // Pointers are taken afresh each block so that a copied convolution
        // never reads another one's weights.
        for (int k = 0; k < _kernel_size; ++k) {
            _tap_weights[k] = _weight[k].data();
            _tap_inputs[k] = _input_buffer.Read(num_frames, lookback(k)).data();
        }
        if (_product)
            _product(out.data(), _out_channels, _tap_weights.data(), _tap_inputs.data(), _in_channels,
                     _kernel_size, start, num_frames);
        else
            kernels::general_product(out.data(), _out_channels, _out_channels, _in_channels,
                                     _tap_weights.data(), _tap_inputs.data(), _in_channels, _kernel_size,
                                     start, num_frames);
    }
    kernels::finish_columns(out.data(), _out_channels, _out_channels, num_frames, finish);
    _input_buffer.Advance(num_frames);
}

long Conv1D::get_kernel_size() const {
    return _is_depthwise ? static_cast<long>(_depthwise_weight.size()) : static_cast<long>(_weight.size());
}

long Conv1D::get_in_channels() const {
    if (_is_depthwise) return _channels;
    return _weight.empty() ? 0 : _weight[0].cols();
}

long Conv1D::get_out_channels() const {
    if (_is_depthwise) return _channels;
    return _weight.empty() ? 0 : _weight[0].rows();
}

long Conv1D::num_weights() const {
    return static_cast<long>(_kernel_size) * _in_channels * _out_channels / _num_groups + _bias.size();
}

}  // namespace nam
