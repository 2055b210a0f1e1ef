/*
 * Convolves each processed channel with one shared kernel and adds a constant bias. The
 * constructor checks the shape, stores the kernel and sizes the model; SetMaxBufferSize chooses
 * between a dot product per sample and a split form, where the first taps run as a dot product and
 * the rest as FFT blocks whose results wait in a ring. process appends the input to the histories,
 * runs the chosen path and only then advances the offset that both paths index from.
 */
#include "nam/linear.h"

#include <algorithm>
#include <cctype>
#include <stdexcept>

#include "nam/json_numbers.h"
#include "nam/registry.h"

namespace nam {

namespace {

// Every input channel keeps a history of 32 kernels; a file whose shape would
// need more than this many floats for it is refused before anything is sized.
constexpr long long max_history_floats = 64LL * 1024 * 1024;
constexpr int max_channels = 1024;

// Runs before the buffer base sizes its histories, so a bad file allocates
// nothing.
int checked_receptive_field(int in_channels, int out_channels, int receptive_field, bool bias,
                            size_t weights) {
    if (receptive_field < 1)
        throw std::runtime_error("Linear: receptive_field (" + std::to_string(receptive_field) +
                                 ") must be >= 1");
    // Input channel counts below 1 are taken as 1 here and left to the DSP constructor to refuse.
    // The 32LL makes the product 64-bit. One channel may have up to 2097152 taps, since 32 *
    // 2097152 is exactly the limit.
    if (in_channels > max_channels || out_channels > max_channels ||
        32LL * receptive_field * std::max(in_channels, 1) > max_history_floats)
        throw std::runtime_error("Linear: receptive field and channel counts are too large to hold");
    // The channels share the kernel, so the count does not grow with them: 100 taps with a bias
    // need 101 weights.
    if (static_cast<long long>(weights) != receptive_field + (bias ? 1LL : 0LL))
        throw std::runtime_error(
            "Params vector does not match expected size based on architecture parameters");
    return receptive_field;
}

}  // namespace

Linear::Linear(int in_channels_, int out_channels_, int receptive_field, bool bias,
               const std::vector<float>& weights, double expected_sample_rate_,
               LinearImplementation implementation)
    : Buffer(in_channels_, out_channels_,
             checked_receptive_field(in_channels_, out_channels_, receptive_field, bias, weights.size()),
             expected_sample_rate_),
      _implementation(implementation) {
    _kernel.assign(weights.begin(), weights.begin() + receptive_field);
    // Kernel tap 0 belongs to the newest sample. Histories run from oldest to newest, so the
    // reversed copy lets a forward dot product line the two up.
    _weight.assign(_kernel.rbegin(), _kernel.rend());
    _bias = bias ? weights[receptive_field] : 0.0f;
    SetMaxBufferSize(max_buffer_size);
}

void Linear::SetMaxBufferSize(int size) {
    DSP::SetMaxBufferSize(size);
    _reserve_buffers_(size);
    const int r = _receptive_field;
    // Auto switches above 256 taps: 256 runs direct, 257 by FFT. Each call builds the FFT state
    // anew, which drops tails still waiting in the ring.
    const bool fft = _implementation == LinearImplementation::PartitionedFFT ||
                     (_implementation == LinearImplementation::Auto && r > 256);
    _mode = fft ? LinearImplementation::PartitionedFFT : LinearImplementation::Direct;
    if (fft)
        _configure_fft_state();
    else
        _fft_state.reset();
}

void Linear::_configure_fft_state() {
    auto s = std::make_unique<FftState>();
    const int r = _receptive_field;
    const int p = r <= 2048 ? 256 : (r <= 8192 ? 512 : 1024);
    const int n = 2 * p;
    const int h = std::min(p, r);
    // Counts the partitions after the head, rounded up. With r = 1000, p and h are 256 and t is
    // 999 / 256 = 3, covering taps 256 to 999, the last partition holding 232. When r fits in p
    // the head does all the work and t is 0.
    const int t = p < r ? (r + p - h - 1) / p : 0;
    s->block_size = p;
    s->fft_size = n;
    s->head_size = h;
    s->num_partitions = t;
    // A block's result spans 2p - 1 samples just ahead of the read position, so a ring of 4p keeps
    // it from wrapping onto itself.
    s->ring_size = 4 * p;
    s->sample_counter = 0;

    _head_taps.assign(_kernel.rend() - h, _kernel.rend());

    std::vector<float> padded(n);
    s->kernel_spectra.resize(t);
    for (int i = 0; i < t; ++i) {
        // Cleared each time because the last partition can be shorter than the one before it; the
        // zero upper half keeps the circular convolution from wrapping.
        std::fill(padded.begin(), padded.end(), 0.0f);
        const int first = h + i * p;
        const int length = std::min(p, r - first);
        std::copy(_kernel.begin() + first, _kernel.begin() + first + length, padded.begin());
        s->fft.fwd(s->kernel_spectra[i], padded);
    }

    s->channels.resize(processed_channels());
    for (auto& c : s->channels) {
        c.block.assign(n, 0.0f);
        c.input_spectra.assign(t, Spectrum(n));
        c.output_ring.assign(s->ring_size, 0.0f);
    }
    s->accumulator.assign(n, {});
    s->time_buffer.assign(n, 0.0f);
    if (t >= 1) {
        // Makes the transform's plans and scratch space for this size now,
        // so that the first block on the audio thread finds them.
        std::fill(padded.begin(), padded.end(), 0.0f);
        s->fft.fwd(s->accumulator, padded);
        s->fft.inv(s->time_buffer, s->accumulator);
        std::fill(s->accumulator.begin(), s->accumulator.end(), std::complex<float>{});
    }
    _fft_state = std::move(s);
}

void Linear::process(float** input, float** output, int num_frames) noexcept {
    if (num_frames < 1) return;
    _update_buffers_(input, num_frames);
    if (_mode == LinearImplementation::PartitionedFFT && _fft_state)
        _process_fft(input, output, num_frames);
    else
        _process_direct(output, num_frames);
    zero_unprocessed(output, num_frames);
    _advance_input_buffer_(num_frames);
}

void Linear::zero_unprocessed(float** output, int n) noexcept {
    for (int c = processed_channels(); c < out_channels; ++c) std::fill(output[c], output[c] + n, 0.0f);
}

void Linear::_process_direct(float** output, int n) noexcept {
    const int r = _receptive_field;
    const Eigen::Map<const Eigen::VectorXf> w(_weight.data(), r);
    for (int c = 0; c < processed_channels(); ++c) {
        // Points at the oldest sample of the first window: with r = 4 and offset 100 it is 97, so
        // frame 0 reads 97 to 100.
        const float* x = _input_buffers[c].data() + _input_buffer_offset - r + 1;
        for (int i = 0; i < n; ++i) output[c][i] = _bias + w.dot(Eigen::Map<const Eigen::VectorXf>(x + i, r));
    }
}

void Linear::_process_fft(float** input, float** output, int n) noexcept {
    FftState& s = *_fft_state;
    const int h = s.head_size;
    const Eigen::Map<const Eigen::VectorXf> w(_head_taps.data(), h);
    for (int c = 0; c < processed_channels(); ++c) {
        ChannelState& ch = s.channels[c];
        const float* x = _input_buffers[c].data() + _input_buffer_offset - h + 1;
        for (int i = 0; i < n; ++i) {
            const std::int64_t counter = s.sample_counter + i;
            float& slot = ch.output_ring[static_cast<size_t>(counter % s.ring_size)];
            const float tail = slot;
            // Cleared once read, because later blocks add into this slot when the counter comes
            // round again.
            slot = 0.0f;
            output[c][i] = tail + (_bias + w.dot(Eigen::Map<const Eigen::VectorXf>(x + i, h)));
            if (s.num_partitions > 0) {
                ch.block[ch.fill++] = input[c][i];
                if (ch.fill == s.block_size) _run_fft_block(c, counter);
            }
        }
    }
    // Advanced once after the loop, so the channels share the same ring positions.
    s.sample_counter += n;
}

void Linear::_run_fft_block(int channel, std::int64_t counter) noexcept {
    FftState& s = *_fft_state;
    ChannelState& ch = s.channels[channel];
    const int n = s.fft_size;
    const int t_count = s.num_partitions;
    s.fft.fwd(ch.input_spectra[ch.spectrum_pos], ch.block);
    std::fill(s.accumulator.begin(), s.accumulator.end(), std::complex<float>{});
    for (int t = 0; t < t_count; ++t) {
        // Partition t pairs with the input from t blocks ago. With three partitions and position
        // 1, the slots read are 1, 0 and 2.
        int at = ch.spectrum_pos - t;
        if (at < 0) at += t_count;
        const std::complex<float>* k = s.kernel_spectra[t].data();
        const std::complex<float>* x = ch.input_spectra[at].data();
        std::complex<float>* acc = s.accumulator.data();
        for (int b = 0; b < n; ++b) acc[b] += k[b] * x[b];
    }
    s.fft.inv(s.time_buffer, s.accumulator);
    // Partitions exist only when head_size equals block_size, so this is counter + 1, the first
    // slot not yet read: with blocks of 256, one filled at counter 255 adds to 256 through 766.
    const std::int64_t start = counter + s.head_size - s.block_size + 1;
    for (int j = 0; j < n - 1; ++j)
        ch.output_ring[static_cast<size_t>((start + j) % s.ring_size)] += s.time_buffer[j];
    std::fill(ch.block.begin(), ch.block.begin() + s.block_size, 0.0f);
    ch.fill = 0;
    // Moves on to the oldest spectrum, which the next block overwrites.
    if (++ch.spectrum_pos == t_count) ch.spectrum_pos = 0;
}

namespace linear {

// Matching ignores case; the error quotes the text as given.
LinearImplementation parse_implementation(const std::string& text) {
    std::string lower = text;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (lower == "auto") return LinearImplementation::Auto;
    if (lower == "direct" || lower == "legacy" || lower == "old") return LinearImplementation::Direct;
    if (lower == "fft" || lower == "partitioned_fft" || lower == "partitioned-fft")
        return LinearImplementation::PartitionedFFT;
    throw std::runtime_error("Unsupported Linear implementation: " + text);
}

LinearConfig parse_config_json(const nlohmann::json& config) {
    for (const char* key : {"receptive_field", "bias"})
        if (!config.contains(key))
            throw std::runtime_error(std::string("Linear config: missing '") + key + "'");
    LinearConfig result;
    result.receptive_field = read_int(config.at("receptive_field"), "receptive_field");
    result.bias = config.at("bias").get<bool>();
    result.in_channels = read_int_or(config, "in_channels", 1);
    result.out_channels = read_int_or(config, "out_channels", 1);
    result.implementation = parse_implementation(config.value("implementation", std::string("auto")));
    return result;
}

// The rate argument is unused here; the model gets its rate through create.
std::unique_ptr<ModelConfig> create_config(const nlohmann::json& config, double) {
    return std::make_unique<LinearConfig>(parse_config_json(config));
}

std::unique_ptr<DSP> LinearConfig::create(std::vector<float> weights, double sample_rate) {
    return std::make_unique<Linear>(in_channels, out_channels, receptive_field, bias, weights, sample_rate,
                                    implementation);
}

}  // namespace linear

void register_linear_parser(ConfigParserRegistry& registry) {
    registry.registerParser("Linear", linear::create_config);
}

}  // namespace nam
