/*
 * Turns a parsed JSON config and a flat weight list into a stack of LSTM layers with a linear
 * head, then runs it one frame at a time. The constructor checks every size against the length of
 * the list first, because the layers and the head then read from one shared iterator without
 * bounds checks. The read order is fixed: the layers from the bottom up, the head weights, the
 * head biases. Each cell keeps its hidden and cell state between calls, so the output does not
 * depend on how a signal is split into blocks.
 */
#include "nam/lstm.h"

#include <cmath>
#include <stdexcept>
#include <string>

#include "nam/activations.h"
#include "nam/json_numbers.h"
#include "nam/registry.h"

namespace nam::lstm {

namespace {

// Widths far beyond any capture; a file asking for more is refused before
// anything is sized, so it cannot make us allocate without bound.
constexpr int max_size = 1 << 12;
constexpr int max_layers = 64;

std::string num(long long v) {
    return std::to_string(v);
}

// Uses the identity sigmoid(v) = (tanh(v / 2) + 1) / 2, so one tanh approximation serves every
// gate; a tanh of 0 gives 0.5.
float fast_sigmoid(float v) {
    return (activations::fast_tanh(0.5f * v) + 1.0f) * 0.5f;
}

// The limits are tested before the weight count is formed, which keeps that sum small enough for
// long long.
void check_shape(int in_channels, int out_channels, int num_layers, int input_size, int hidden_size,
                 size_t provided) {
    if (num_layers < 0 || num_layers > max_layers)
        throw std::runtime_error("LSTM: num_layers (" + num(num_layers) + ") must be from 0 to " +
                                 num(max_layers));
    if (input_size > max_size || hidden_size > max_size || in_channels > max_size || out_channels > max_size)
        throw std::runtime_error("LSTM: input_size, hidden_size and channel counts must not exceed " +
                                 num(max_size));
    // process writes one entry of _input per input channel, so more channels than entries would
    // write past its end.
    if (input_size < in_channels)
        throw std::runtime_error("LSTM: in_channels (" + num(in_channels) + ") exceeds input_size (" +
                                 num(input_size) + ")");
    if (hidden_size < 1)
        throw std::runtime_error("LSTM: hidden_size (" + num(hidden_size) + ") must be >= 1");
    // With one layer, input_size 1, hidden_size 3 and one output, the head needs 1 * (3 + 1) = 4
    // values and the cell 66, so 70 in all. At the limits, 64 layers need over 8 billion, too many
    // for a 32-bit int.
    long long expected = static_cast<long long>(out_channels) * (hidden_size + 1);
    for (int i = 0; i < num_layers; ++i)
        expected += LSTMCell::num_weights(i == 0 ? input_size : hidden_size, hidden_size);
    // Only a short list is refused; surplus values at the end are left unread.
    if (static_cast<long long>(provided) < expected)
        throw std::runtime_error("LSTM: the weight list holds " + num(static_cast<long long>(provided)) +
                                 " values, but the architecture needs " + num(expected));
}

int required_int(const nlohmann::json& config, const char* key) {
    const auto found = config.find(key);
    if (found == config.end()) throw std::runtime_error(std::string("LSTM config: missing '") + key + "'");
    return read_int(*found, key);
}

}  // namespace

// The 6 * hidden_size term is four gate biases plus an initial hidden and an initial cell value
// per unit. For sizes 1 and 3: 4 * 3 * 4 + 18 = 66. It must match what the constructor reads.
long long LSTMCell::num_weights(long long input_size, long long hidden_size) {
    return 4 * hidden_size * (input_size + hidden_size) + 6 * hidden_size;
}

// The iterator is taken by reference and left just past this cell's values, where the next layer
// or the head goes on reading.
LSTMCell::LSTMCell(int input_size, int hidden_size, std::vector<float>::iterator& weights)
    : _w(4 * hidden_size, input_size + hidden_size),
      _b(4 * hidden_size),
      _xh(Eigen::VectorXf::Zero(input_size + hidden_size)),
      _ifgo(Eigen::VectorXf::Zero(4 * hidden_size)),
      _c(hidden_size),
      _input_size(input_size),
      _hidden_size(hidden_size) {
    // Eigen stores matrices by column by default while the list runs by row, so the entries are
    // placed one by one.
    for (int r = 0; r < _w.rows(); ++r)
        for (int c = 0; c < _w.cols(); ++c) _w(r, c) = *(weights++);
    for (int r = 0; r < _b.size(); ++r) _b(r) = *(weights++);
    for (int k = 0; k < hidden_size; ++k) _xh(input_size + k) = *(weights++);
    for (int k = 0; k < hidden_size; ++k) _c(k) = *(weights++);
}

// _xh holds the input followed by the previous hidden state, so a single product yields all four
// gate vectors. The hidden part is overwritten only after that product has used it.
void LSTMCell::process_(const Eigen::Ref<const Eigen::VectorXf>& x) noexcept {
    const int h = _hidden_size;
    _xh.head(_input_size) = x;
    _ifgo.noalias() = _w * _xh;
    _ifgo += _b;
    if (activations::Activation::using_fast_tanh) {
        // The gates lie end to end, h entries each: for h = 3, i is 0 to 2, f 3 to 5, g 6 to 8 and
        // o 9 to 11. The weight rows follow the same order.
        const float* i = _ifgo.data();
        const float* f = i + h;
        const float* g = f + h;
        const float* o = g + h;
        float* hidden = _xh.data() + _input_size;
        for (int k = 0; k < h; ++k) {
            // The cell value is updated first because the hidden value below is computed from the
            // new one.
            _c[k] = fast_sigmoid(f[k]) * _c[k] + fast_sigmoid(i[k]) * activations::fast_tanh(g[k]);
            hidden[k] = fast_sigmoid(o[k]) * activations::fast_tanh(_c[k]);
        }
        return;
    }
    // Whole gate vectors at once: Eigen's vectorised exp and tanh stay within
    // a few units in the last place of the scalar functions, at a fraction
    // of their cost per cell.
    auto ifgo = _ifgo.array();
    // The first 2 * h entries are i and f, which both take a sigmoid. Each entry depends only on
    // itself, so working in place is sound.
    ifgo.head(2 * h) = 1.0f / (1.0f + (-ifgo.head(2 * h)).exp());
    ifgo.segment(2 * h, h) = ifgo.segment(2 * h, h).tanh();
    ifgo.tail(h) = 1.0f / (1.0f + (-ifgo.tail(h)).exp());
    _c.array() = ifgo.segment(h, h) * _c.array() + ifgo.head(h) * ifgo.segment(2 * h, h);
    _xh.tail(h).array() = ifgo.tail(h) * _c.array().tanh();
}

LSTM::LSTM(int in_channels_, int out_channels_, int num_layers, int input_size, int hidden_size,
           std::vector<float>& weights, double expected_sample_rate_)
    : DSP(in_channels_, out_channels_, expected_sample_rate_) {
    check_shape(in_channels_, out_channels_, num_layers, input_size, hidden_size, weights.size());
    auto it = weights.begin();
    // A negative layer count would turn into a huge size here; check_shape has already ruled it
    // out.
    _layers.reserve(num_layers);
    // Layers above the first take the hidden state of the one below, hence hidden_size as their
    // input width.
    for (int i = 0; i < num_layers; ++i)
        _layers.emplace_back(i == 0 ? input_size : hidden_size, hidden_size, it);
    _head_weight.resize(out_channels_, hidden_size);
    for (int r = 0; r < out_channels_; ++r)
        for (int c = 0; c < hidden_size; ++c) _head_weight(r, c) = *(it++);
    _head_bias.resize(out_channels_);
    for (int r = 0; r < out_channels_; ++r) _head_bias(r) = *(it++);
    // Entries past in_channels are never written by process; they stay 0.
    _input = Eigen::VectorXf::Zero(input_size);
    _output = Eigen::VectorXf::Zero(out_channels_);
}

// Half a second of samples, at least one: 48000 gives 24000, and a rate of -1 gives 1. The cap
// comes before the cast because converting a double outside the range of int is undefined.
int LSTM::GetPrewarmSamples() {
    const double half = 0.5 * expected_sample_rate;
    const int samples = half >= 2147483647.0 ? 2147483647 : static_cast<int>(half);
    return std::max(1, samples);
}

void LSTM::_process_sample() noexcept {
    // Without layers the input passes straight through and the head is ignored: with 2 inputs and
    // 3 outputs, the third output is 0.
    if (_layers.empty()) {
        const int shared = std::min(in_channels, out_channels);
        _output.head(shared) = _input.head(shared);
        _output.tail(_output.size() - shared).setZero();
        return;
    }
    _layers.front().process_(_input);
    // Goes from the bottom up, so each layer sees the hidden state just computed for this same
    // frame.
    for (size_t i = 1; i < _layers.size(); ++i) _layers[i].process_(_layers[i - 1].get_hidden_state());
    _output.noalias() = _head_weight * _layers.back().get_hidden_state();
    _output += _head_bias;
}

void LSTM::process(float** input, float** output, int num_frames) noexcept {
    for (int f = 0; f < num_frames; ++f) {
        // All inputs of a frame are read before its outputs are written, so an output buffer may
        // be the input buffer of the same channel.
        for (int c = 0; c < in_channels; ++c) _input[c] = input[c][f];
        _process_sample();
        for (int c = 0; c < out_channels; ++c) output[c][f] = _output[c];
    }
}

// The three sizes are required, while the channel counts default to 1. Limits are left to the LSTM
// constructor, which also knows the weight count.
LSTMConfig parse_config_json(const nlohmann::json& config) {
    LSTMConfig result;
    result.num_layers = required_int(config, "num_layers");
    result.input_size = required_int(config, "input_size");
    result.hidden_size = required_int(config, "hidden_size");
    result.in_channels = read_int_or(config, "in_channels", 1);
    result.out_channels = read_int_or(config, "out_channels", 1);
    return result;
}

std::unique_ptr<ModelConfig> create_config(const nlohmann::json& config, double) {
    return std::make_unique<LSTMConfig>(parse_config_json(config));
}

std::unique_ptr<DSP> LSTMConfig::create(std::vector<float> weights, double sample_rate) {
    return std::make_unique<LSTM>(in_channels, out_channels, num_layers, input_size, hidden_size, weights,
                                  sample_rate);
}

}  // namespace nam::lstm

namespace nam {

void register_lstm_parser(ConfigParserRegistry& registry) {
    registry.registerParser("LSTM", lstm::create_config);
}

}  // namespace nam
