/*
 * Turns a JSON description and a flat weight list into a running network, and refuses impossible
 * or oversized shapes before allocating for them. One iterator walks the weight list through the
 * blocks in order and then the head, so construction order is the file layout. While running, a
 * block of audio is copied into the input history, passed through the blocks in turn, stored in
 * _block_vals at the same offset as in that history, and mapped by the head to the outputs. The
 * dilated look-back itself lives in each block's convolution, not in the shared history.
 */
#include "nam/convnet.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

#include "nam/conv1x1.h"
#include "nam/json_numbers.h"
#include "nam/registry.h"

namespace nam::convnet {

namespace {

// Beyond any capture; refused before sizing so a file cannot make us allocate
// without bound (the convolutions keep full matrices even when grouped).
constexpr int max_channels = 4096;
// This bound also keeps the buffer base's int arithmetic in range: 32 x 1048576 is 33554432.
constexpr int max_dilation = 1 << 20;
constexpr size_t max_blocks = 1024;
// The input history and the head's input are 32 largest dilations long.
constexpr long long max_history_floats = 64LL * 1024 * 1024;
// Weights and histories together, as for WaveNet: 256 MiB.
constexpr double max_model_floats = 64.0 * 1024 * 1024;

std::string num(long long v) {
    return std::to_string(v);
}

// Checks the shape and counts the weights it needs, before the buffer base or
// any block allocates.
int checked_receptive_field(int in_channels, int out_channels, int channels,
                            const std::vector<int>& dilations, bool batchnorm, int groups, size_t provided) {
    if (dilations.empty()) throw std::runtime_error("ConvNet: 'dilations' must not be empty");
    if (dilations.size() > max_blocks)
        throw std::runtime_error("ConvNet: more than " + num(max_blocks) + " dilations");
    if (channels < 1 || channels > max_channels || in_channels > max_channels || out_channels > max_channels)
        throw std::runtime_error("ConvNet: channel counts must be from 1 to " + num(max_channels));
    // The head takes one weight per channel and a bias for each output. For 1 input, 2 channels, 1
    // output and dilations {1, 2}, ungrouped and without batch normalisation, the head needs 3,
    // the first block 2 x 1 x 2 + 2 = 6 and the second 2 x 2 x 2 + 2 = 10, so 19 in total.
    long long expected = static_cast<long long>(out_channels) * (channels + 1);
    int largest = 0;
    // Every block's convolution keeps two of its dilations of input history, so
    // many long dilations add up even when each one alone is within bounds.
    long long block_history = 0;
    double floats = 0.0;  // what the model will allocate, counted before it does
    for (size_t i = 0; i < dilations.size(); ++i) {
        const int d = dilations[i];
        // A dilation of 0 puts both taps on the current sample: no history, but sound.
        if (d < 0 || d > max_dilation)
            throw std::runtime_error("ConvNet: dilation " + num(d) + " must be from 0 to " +
                                     num(max_dilation));
        largest = std::max(largest, d);
        // Only the first block sees the model's inputs; later ones take the previous block's
        // channels.
        const int in = i == 0 ? in_channels : channels;
        block_history += 2LL * d * std::max(in, 1);
        // Has to come before the division by groups below.
        check_grouped_shape(in, channels, groups);
        // With batch normalisation the convolution has no bias of its own; the block reads mean,
        // variance, weight and bias per channel plus a single epsilon instead.
        expected += 2LL * in * channels / groups + (batchnorm ? 4LL * channels + 1 : channels);
        // A grouped convolution still keeps full matrices (only the depthwise case is
        // held per channel), so the weights a file declares say little about memory.
        const bool depthwise = in == channels && in == groups;
        // For 16 channels in 4 groups the file supplies 2 x 16 x 16 / 4 = 128 weights, but 512
        // floats are counted here. The last term leaves two floats per channel, enough for a
        // folded scale and offset.
        floats += (depthwise ? 2.0 * in : 2.0 * in * channels) + 2.0 * channels;
    }
    // A dilation of 1048576 with 1 input and 2 channels would need 32 x 1048576 x 3 = 100663296
    // floats, above the limit of 67108864.
    if (32LL * largest * (in_channels + channels) > max_history_floats || block_history > max_history_floats)
        throw std::runtime_error("ConvNet: dilations and channel counts are too large to hold");
    floats += static_cast<double>(block_history) + 32.0 * largest * (in_channels + channels) +
              static_cast<double>(out_channels) * (channels + 1);
    if (floats > max_model_floats)
        throw std::runtime_error("ConvNet: the model's shape needs about " +
                                 num(static_cast<long long>(floats)) + " floats, more than the limit of " +
                                 num(static_cast<long long>(max_model_floats)));
    // The readers that follow advance an iterator without checking for the end, so this comparison
    // is what keeps them inside the list.
    if (static_cast<long long>(provided) < expected)
        throw std::runtime_error("ConvNet: the weight list holds " + num(static_cast<long long>(provided)) +
                                 " values, but the architecture needs " + num(expected));
    if (static_cast<long long>(provided) > expected)
        throw std::runtime_error("Didn't touch all the weights when initializing ConvNet");
    // The buffer base gets the largest single dilation, not the sum over the blocks, since each
    // convolution keeps its own history.
    return largest;
}

// The returned reference points into config, so it must not outlive it.
const nlohmann::json& required(const nlohmann::json& config, const char* key) {
    const auto found = config.find(key);
    if (found == config.end()) throw std::runtime_error(std::string("ConvNet config: missing '") + key + "'");
    return *found;
}

}  // namespace

// Expands weight x (x - mean) / sqrt(variance + eps) + bias into scale x x + loc. With mean 2,
// variance 4, weight 3, bias 1 and eps 0, scale is 1.5 and loc is -2; an input of 4 gives 4 either
// way.
BatchNorm::BatchNorm(int dim, std::vector<float>::iterator& weights) : scale(dim), loc(dim) {
    Eigen::VectorXf mean(dim), variance(dim), weight(dim), bias(dim);
    for (Eigen::VectorXf* v : {&mean, &variance, &weight, &bias})
        for (int c = 0; c < dim; ++c) (*v)(c) = *(weights++);
    const float eps = *(weights++);
    for (int c = 0; c < dim; ++c) {
        scale(c) = weight(c) / std::sqrt(variance(c) + eps);
        loc(c) = bias(c) - scale(c) * mean(c);
    }
}

// Works in place on columns i_start up to but not including i_end.
void BatchNorm::process_(Eigen::MatrixXf& x, long i_start, long i_end) const noexcept {
    for (long j = i_start; j < i_end; ++j) x.col(j).array() = x.col(j).array() * scale.array() + loc.array();
}

void ConvNetBlock::set_weights_(int in_channels, int out_channels, int dilation, bool do_batchnorm,
                                const activations::ActivationConfig& activation_config, int groups,
                                std::vector<float>::iterator& weights) {
    _do_batchnorm = do_batchnorm;
    // Two taps: each output frame combines the current frame with the one dilation frames earlier.
    // The convolution's weights precede the normalisation's in the list, so this call must stay
    // ahead of BatchNorm.
    conv.set_size_and_weights_(in_channels, out_channels, 2, dilation, !do_batchnorm, groups, weights);
    if (do_batchnorm) batchnorm = BatchNorm(out_channels, weights);
    activation = activations::Activation::get_activation(activation_config);
}

void ConvNetBlock::SetMaxBufferSize(int n) {
    conv.SetMaxBufferSize(n);
    _output.setZero(conv.get_out_channels(), n);
}

// The convolution's result is copied to _output so that normalisation and activation can work in
// place there. Needs set_weights_ first, which supplies the activation, and SetMaxBufferSize for
// at least n frames.
void ConvNetBlock::Process(const Eigen::MatrixXf& input, int n) noexcept {
    conv.Process(input, n);
    _output.leftCols(n) = conv.GetOutput().leftCols(n);
    if (_do_batchnorm) batchnorm.process_(_output, 0, n);
    activation->apply(_output.leftCols(n));
}

_Head::_Head(int in_channels, int out_channels, std::vector<float>::iterator& weights)
    : _weight(out_channels, in_channels), _bias(out_channels) {
    // The list runs row by row while Eigen stores columns first by default, so the values are
    // placed one at a time rather than copied as a block.
    for (int r = 0; r < out_channels; ++r)
        for (int c = 0; c < in_channels; ++c) _weight(r, c) = *(weights++);
    for (int r = 0; r < out_channels; ++r) _bias(r) = *(weights++);
}

void _Head::process_(const Eigen::MatrixXf& input, Eigen::MatrixXf& output, long i_start,
                     long i_end) const noexcept {
    const long n = i_end - i_start;
    // Input columns from i_start land at output column 0. Skipping the temporary requires input
    // and output to be different matrices.
    output.leftCols(n).noalias() = _weight * input.middleCols(i_start, n);
    output.leftCols(n).colwise() += _bias;
}

ConvNet::ConvNet(int in_channels_, int out_channels_, int channels, const std::vector<int>& dilations,
                 bool batchnorm, const activations::ActivationConfig& activation_config,
                 std::vector<float>& weights, double expected_sample_rate_, int groups)
    : Buffer(in_channels_, out_channels_,
             checked_receptive_field(in_channels_, out_channels_, channels, dilations, batchnorm, groups,
                                     weights.size()),
             expected_sample_rate_) {
    // The shape check ran as an argument of the base constructor, so the exact weight count is
    // already settled here.
    auto it = weights.begin();
    _blocks.resize(dilations.size());
    for (size_t i = 0; i < dilations.size(); ++i)
        _blocks[i].set_weights_(i == 0 ? in_channels_ : channels, channels, dilations[i], batchnorm,
                                activation_config, groups, it);
    _block_vals.resize(1);
    // Needs both the blocks, for the row count, and the histories sized by the base, for the
    // column count.
    size_block_vals();
    _offset_input_ptrs.assign(in_channels_, nullptr);
    _head = _Head(channels, out_channels_, it);
    // One frame plus every block's reach back: dilations {1, 2, 4} give 8.
    long long prewarm = 1;
    for (int d : dilations) prewarm += d;
    _prewarm_samples = static_cast<int>(std::min<long long>(prewarm, 2147483647));
}

// Keeps as many columns as the input history has samples, so one offset is valid in both. It does
// nothing when the shape already fits, which lets it run on every block of audio.
void ConvNet::size_block_vals() {
    const long rows = _blocks.back().get_out_channels();
    const long cols = static_cast<long>(_input_buffers[0].size());
    if (_block_vals[0].rows() != rows || _block_vals[0].cols() != cols) _block_vals[0].setZero(rows, cols);
}

void ConvNet::SetMaxBufferSize(int n) {
    n = std::max(n, 0);
    DSP::SetMaxBufferSize(n);
    // The histories grow before size_block_vals copies their length, so the later calls from
    // _update_buffers_ find nothing to resize for blocks of up to n frames.
    _reserve_buffers_(n);
    size_block_vals();
    for (auto& block : _blocks) block.SetMaxBufferSize(n);
    _block_input.setZero(in_channels, n);
    // Sized here rather than per block, so the head never allocates on the
    // audio thread.
    _head_output.setZero(out_channels, n);
}

void ConvNet::_update_buffers_(float** input, int num_frames) {
    Buffer::_update_buffers_(input, num_frames);
    size_block_vals();
}

// _block_vals needs no move of its own: the head reads only the columns written for the current
// block.
void ConvNet::_rewind_buffers_() {
    Buffer::_rewind_buffers_();
}

void ConvNet::process(float** input, float** output, int num_frames) noexcept {
    process_in_pieces(output, num_frames,
                      [&](int offset, int n) { process_block(input, output, offset, n); });
}

void ConvNet::process_block(float** input, float** output, int offset, int n) noexcept {
    float** in = input;
    // Later pieces need shifted channel pointers; the array was sized in the constructor, so
    // filling it allocates nothing.
    if (offset > 0) {
        for (int c = 0; c < in_channels; ++c) _offset_input_ptrs[c] = input[c] + offset;
        in = _offset_input_ptrs.data();
    }
    // Must precede every use of _input_buffer_offset below, because it may rewind the history and
    // change the offset.
    _update_buffers_(in, n);
    for (int c = 0; c < in_channels; ++c)
        _block_input.row(c).head(n) =
            Eigen::Map<const Eigen::RowVectorXf>(_input_buffers[c].data() + _input_buffer_offset, n);
    _blocks[0].Process(_block_input, n);
    // Each block reads its predecessor's output for the same n frames, so the order is fixed.
    for (size_t i = 1; i < _blocks.size(); ++i) _blocks[i].Process(_blocks[i - 1].GetOutput(), n);
    const long start = static_cast<long>(_input_buffer_offset);
    _block_vals[0].middleCols(start, n) = _blocks.back().GetOutput().leftCols(n);
    _head.process_(_block_vals[0], _head_output, start, start + n);
    for (int c = 0; c < out_channels; ++c)
        Eigen::Map<Eigen::RowVectorXf>(output[c] + offset, n) = _head_output.row(c).head(n);
    _advance_input_buffer_(n);
}

// Only presence and type matter here; whether the numbers make a buildable network is decided in
// the ConvNet constructor. Groups and the outer channel counts default to 1.
ConvNetConfig parse_config_json(const nlohmann::json& config) {
    ConvNetConfig result;
    result.channels = read_int(required(config, "channels"), "channels");
    result.dilations = read_int_list(required(config, "dilations"), "dilations");
    result.batchnorm = required(config, "batchnorm").get<bool>();
    const auto activation = config.find("activation");
    if (activation == config.end()) throw std::runtime_error("ConvNet config: missing 'activation'");
    result.activation = activations::ActivationConfig::from_json(*activation);
    result.groups = read_int_or(config, "groups", 1);
    result.in_channels = read_int_or(config, "in_channels", 1);
    result.out_channels = read_int_or(config, "out_channels", 1);
    return result;
}

// The sample rate is ignored at this stage; the model receives it through ConvNetConfig::create.
std::unique_ptr<ModelConfig> create_config(const nlohmann::json& config, double) {
    return std::make_unique<ConvNetConfig>(parse_config_json(config));
}

// The constructor reads the weights into its own matrices, so the list can be released on return.
std::unique_ptr<DSP> ConvNetConfig::create(std::vector<float> weights, double sample_rate) {
    return std::make_unique<ConvNet>(in_channels, out_channels, channels, dilations, batchnorm, activation,
                                     weights, sample_rate, groups);
}

}  // namespace nam::convnet

namespace nam {

void register_convnet_parser(ConfigParserRegistry& registry) {
    registry.registerParser("ConvNet", convnet::create_config);
}

}  // namespace nam
