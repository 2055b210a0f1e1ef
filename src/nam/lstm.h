#pragma once

#include <memory>
#include <vector>

#include <Eigen/Dense>
#include <nlohmann/json.hpp>

#include "nam/dsp.h"
#include "nam/model_config.h"

namespace nam {
class ConfigParserRegistry;
}

// A stack of long short-term memory cells run one frame at a time, then a
// linear head. Built on a loading thread; process runs on the audio thread and
// allocates nothing (every vector is sized at construction).
namespace nam::lstm {

class LSTMCell {
public:
    // Reads the gate weights row by row, the gate biases, the initial hidden
    // state and the initial cell state. The caller has checked that the list
    // holds them.
    LSTMCell(int input_size, int hidden_size, std::vector<float>::iterator& weights);

    // One step on an input of input_size entries.
    void process_(const Eigen::Ref<const Eigen::VectorXf>& x) noexcept;
    auto get_hidden_state() const { return _xh.tail(_hidden_size); }
    int get_hidden_size() const { return _hidden_size; }

    // Weights one cell reads from the list.
    static long long num_weights(long long input_size, long long hidden_size);

private:
    Eigen::MatrixXf _w;
    Eigen::VectorXf _b;
    Eigen::VectorXf _xh;
    Eigen::VectorXf _ifgo;
    Eigen::VectorXf _c;
    int _input_size;
    int _hidden_size;
};

class LSTM : public DSP {
public:
    // Throws std::runtime_error for sizes that cannot be built (in_channels
    // above input_size, non-positive sizes, sizes beyond the limits) and for a
    // weight list shorter than the layout; nothing is allocated then.
    LSTM(int in_channels, int out_channels, int num_layers, int input_size, int hidden_size,
         std::vector<float>& weights, double expected_sample_rate);

    void process(float** input, float** output, int num_frames) noexcept override;
    int GetPrewarmSamples() override;

private:
    Eigen::MatrixXf _head_weight;
    Eigen::VectorXf _head_bias;
    std::vector<LSTMCell> _layers;
    Eigen::VectorXf _input;
    Eigen::VectorXf _output;

    void _process_sample() noexcept;
};

class LSTMConfig : public ModelConfig {
public:
    int num_layers = 0;
    int input_size = 0;
    int hidden_size = 0;
    int in_channels = 1;
    int out_channels = 1;

    std::unique_ptr<DSP> create(std::vector<float> weights, double sample_rate) override;
};

// Throws std::runtime_error naming a missing required key.
LSTMConfig parse_config_json(const nlohmann::json& config);
std::unique_ptr<ModelConfig> create_config(const nlohmann::json& config, double sample_rate);

}  // namespace nam::lstm

namespace nam {
void register_lstm_parser(ConfigParserRegistry& registry);
}
