#pragma once

#include <memory>
#include <vector>

#include <Eigen/Dense>
#include <nlohmann/json.hpp>

#include "nam/activations.h"
#include "nam/conv1d.h"
#include "nam/dsp.h"
#include "nam/model_config.h"

namespace nam {
class ConfigParserRegistry;
}

// A stack of two-tap dilated convolutions, each with an optional folded batch
// normalisation and an activation, then a pointwise linear head. Causal, no
// latency. Construction and SetMaxBufferSize (hence Reset) on the loading
// thread; process on the audio thread, allocation-free once sized.
namespace nam::convnet {

class BatchNorm {
public:
    BatchNorm() = default;
    // Reads running mean, running variance, weight, bias (dim values each) and
    // epsilon, and folds them into one scale and offset per channel.
    BatchNorm(int dim, std::vector<float>::iterator& weights);
    void process_(Eigen::MatrixXf& x, long i_start, long i_end) const noexcept;

private:
    Eigen::VectorXf scale;
    Eigen::VectorXf loc;
};

class ConvNetBlock {
public:
    void set_weights_(int in_channels, int out_channels, int dilation, bool batchnorm,
                      const activations::ActivationConfig& activation_config, int groups,
                      std::vector<float>::iterator& weights);
    void SetMaxBufferSize(int max_buffer_size);
    // Convolves the first num_frames columns of input into GetOutput().
    void Process(const Eigen::MatrixXf& input, int num_frames) noexcept;
    const Eigen::MatrixXf& GetOutput() const { return _output; }
    long get_out_channels() const { return conv.get_out_channels(); }

    Conv1D conv;

private:
    BatchNorm batchnorm;
    bool _do_batchnorm = false;
    std::shared_ptr<activations::Activation> activation;
    Eigen::MatrixXf _output;
};

class _Head {
public:
    _Head() = default;
    _Head(int in_channels, int out_channels, std::vector<float>::iterator& weights);
    // Column t of the output (sized by the caller for the columns) is the map
    // of input column i_start + t.
    void process_(const Eigen::MatrixXf& input, Eigen::MatrixXf& output, long i_start,
                  long i_end) const noexcept;

private:
    Eigen::MatrixXf _weight;
    Eigen::VectorXf _bias;
};

class ConvNet : public Buffer {
public:
    // Throws std::runtime_error for an empty dilation list, shapes that cannot
    // be built or held, and a weight list of the wrong length; a short list
    // and an absurd shape are refused before anything is sized.
    ConvNet(int in_channels, int out_channels, int channels, const std::vector<int>& dilations,
            bool batchnorm, const activations::ActivationConfig& activation_config,
            std::vector<float>& weights, double expected_sample_rate, int groups = 1);

    void process(float** input, float** output, int num_frames) noexcept override;
    int GetPrewarmSamples() override { return _prewarm_samples; }
    void SetMaxBufferSize(int max_buffer_size) override;

protected:
    void _update_buffers_(float** input, int num_frames) override;
    void _rewind_buffers_() override;

private:
    std::vector<ConvNetBlock> _blocks;
    std::vector<Eigen::MatrixXf> _block_vals;
    Eigen::MatrixXf _head_output;
    _Head _head;
    int _prewarm_samples = 0;
    Eigen::MatrixXf _block_input;
    std::vector<float*> _offset_input_ptrs;

    void process_block(float** input, float** output, int offset, int num_frames) noexcept;
    void size_block_vals();
};

class ConvNetConfig : public ModelConfig {
public:
    int channels = 0;
    std::vector<int> dilations;
    bool batchnorm = false;
    activations::ActivationConfig activation;
    int groups = 1;
    int in_channels = 1;
    int out_channels = 1;

    std::unique_ptr<DSP> create(std::vector<float> weights, double sample_rate) override;
};

// Throws std::runtime_error naming a missing required key.
ConvNetConfig parse_config_json(const nlohmann::json& config);
std::unique_ptr<ModelConfig> create_config(const nlohmann::json& config, double sample_rate);

}  // namespace nam::convnet

namespace nam {
void register_convnet_parser(ConfigParserRegistry& registry);
}
