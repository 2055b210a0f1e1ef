#pragma once

#include <complex>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>
#include <unsupported/Eigen/FFT>

#include "nam/dsp.h"
#include "nam/model_config.h"

namespace nam {

class ConfigParserRegistry;

enum class LinearImplementation : int { Auto = 0, Direct = 1, PartitionedFFT = 2 };

// A finite impulse response with a bias: y[t] = bias + sum over m of h[m] x[t - m].
// Short kernels run directly; long ones run a zero-latency partitioned FFT
// convolution (the first partition direct, the rest by spectra of past
// blocks added into an output ring ahead of time). Both give the same output
// up to rounding.
//
// Construction and SetMaxBufferSize (hence Reset) on the loading thread; they
// rebuild the FFT state, plans included. process on the audio thread,
// allocation-free for blocks up to the last SetMaxBufferSize.
class Linear : public Buffer {
public:
    // Throws std::runtime_error for a weight list of the wrong length and for
    // sizes no buffer can be made for; nothing is allocated then.
    Linear(int in_channels, int out_channels, int receptive_field, bool bias,
           const std::vector<float>& weights, double expected_sample_rate,
           LinearImplementation implementation = LinearImplementation::Auto);

    void process(float** input, float** output, int num_frames) noexcept override;
    void SetMaxBufferSize(int max_buffer_size) override;

    LinearImplementation GetMode() const { return _mode; }
    // FFT layout, 0 in direct mode.
    int GetPartitionSize() const { return _fft_state ? _fft_state->block_size : 0; }
    int GetHeadSize() const { return _fft_state ? _fft_state->head_size : 0; }
    int GetNumPartitions() const { return _fft_state ? _fft_state->num_partitions : 0; }

private:
    using Spectrum = std::vector<std::complex<float>>;

    struct ChannelState {
        std::vector<float> block;
        std::vector<Spectrum> input_spectra;
        std::vector<float> output_ring;
        int fill = 0;
        int spectrum_pos = 0;
    };

    struct FftState {
        Eigen::FFT<float> fft;
        int block_size = 0;
        int fft_size = 0;
        int head_size = 0;
        int num_partitions = 0;
        int ring_size = 0;
        std::int64_t sample_counter = 0;
        std::vector<Spectrum> kernel_spectra;
        std::vector<ChannelState> channels;
        Spectrum accumulator;
        std::vector<float> time_buffer;
    };

    std::vector<float> _weight;
    std::vector<float> _head_taps;
    float _bias = 0.0f;
    std::vector<float> _kernel;
    LinearImplementation _implementation;
    LinearImplementation _mode = LinearImplementation::Direct;
    std::unique_ptr<FftState> _fft_state;

    int processed_channels() const { return std::min(in_channels, out_channels); }
    void _configure_fft_state();
    void _process_direct(float** output, int num_frames) noexcept;
    void _process_fft(float** input, float** output, int num_frames) noexcept;
    void _run_fft_block(int channel, std::int64_t counter) noexcept;
    void zero_unprocessed(float** output, int num_frames) noexcept;
};

namespace linear {

class LinearConfig : public ModelConfig {
public:
    int receptive_field = 0;
    bool bias = false;
    int in_channels = 1;
    int out_channels = 1;
    LinearImplementation implementation = LinearImplementation::Auto;

    std::unique_ptr<DSP> create(std::vector<float> weights, double sample_rate) override;
};

// Case-insensitive; throws std::runtime_error "Unsupported Linear
// implementation: " + text for anything else.
LinearImplementation parse_implementation(const std::string& text);
// Throws std::runtime_error naming a missing required key.
LinearConfig parse_config_json(const nlohmann::json& config);
std::unique_ptr<ModelConfig> create_config(const nlohmann::json& config, double sample_rate);

}  // namespace linear

void register_linear_parser(ConfigParserRegistry& registry);

}  // namespace nam
