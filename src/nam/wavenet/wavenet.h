#pragma once

#include <memory>
#include <optional>
#include <vector>

#include <Eigen/Dense>

#include "nam/dsp.h"
#include "nam/wavenet/layer.h"
#include "nam/wavenet/params.h"

namespace nam::wavenet {

namespace detail {

class LayerArray {
public:
    explicit LayerArray(const LayerArrayParams& params);
    // The construction checks alone; allocates nothing.
    static void validate(const LayerArrayParams& params);

    void set_weights_(std::vector<float>::iterator& weights);
    long num_weights() const;
    void SetMaxBufferSize(int max_buffer_size);
    // input: input_size rows; condition: condition_size rows. Sums every
    // layer's head contribution onto head_start (the previous array's head
    // outputs, GetHeadInputSize() rows; zeros when null), then runs the head
    // convolution.
    void ProcessInner(const Eigen::MatrixXf& input, const Eigen::MatrixXf& condition, const float* head_start,
                      int num_frames) noexcept;

    const Eigen::MatrixXf& GetHeadOutputs() const { return _head_rechannel.GetOutput(); }
    const Eigen::MatrixXf& GetLayerOutputs() const { return _layer_outputs; }
    int GetHeadInputSize() const { return _head_input_size; }
    void use_general_path_only();

private:
    Conv1x1 _rechannel;
    std::vector<Layer> _layers;
    Eigen::MatrixXf _layer_outputs;
    Conv1D _head_rechannel;
    int _head_input_size;
    int _channels;
};

// The optional post-stack head: activation then convolution, per stage.
class Head {
public:
    explicit Head(const HeadParams& params);
    static void validate(const HeadParams& params);
    void set_weights_(std::vector<float>::iterator& weights);
    long num_weights() const;
    void SetMaxBufferSize(int max_buffer_size);
    void process(Eigen::MatrixXf& x, int num_frames) noexcept;
    const Eigen::MatrixXf& GetOutput() const { return _convs.back().GetOutput(); }

private:
    std::vector<Conv1D> _convs;
    std::vector<std::shared_ptr<activations::Activation>> _activations;
    int _in_channels;
    int _out_channels;
};

}  // namespace detail

// Throws when a WaveNet of this shape would need more memory than any capture
// may make us allocate (the look-back and size limits the constructor applies
// to the model alone, without its condition model). Allocates nothing.
void check_model_size(const std::vector<LayerArrayParams>& arrays, const std::optional<HeadParams>& head);

// Layer arrays of dilated causal convolutions conditioned on the input (or on
// a condition model's output). Construction, SetMaxBufferSize, Reset and
// prewarm on the loading thread; process on the audio thread, allocation-free
// once SetMaxBufferSize has run.
class WaveNet : public DSP {
public:
    // Throws for inconsistent shapes, for shapes too large to hold (see
    // check_size in the source) and for a weight list of the wrong length.
    WaveNet(int in_channels, const std::vector<LayerArrayParams>& layer_array_params, float head_scale,
            bool with_head, std::optional<HeadParams> head_params, std::vector<float> weights,
            std::unique_ptr<DSP> condition_dsp, double expected_sample_rate);

    void process(float** input, float** output, int num_frames) noexcept override;
    int GetPrewarmSamples() override { return _prewarm_samples; }
    void SetPrewarmOnReset(bool prewarm) override;
    void SetMaxBufferSize(int max_buffer_size) override;

    // Test hook: run every product through the general (dynamic-size) path.
    void use_general_path_only();

protected:
    void set_weights_(std::vector<float>& weights);
    virtual void _process_condition(int num_frames) noexcept;
    virtual void _set_condition_array(float** input, int num_frames) noexcept;
    virtual int _condition_input_channels() const { return NumInputChannels(); }

private:
    Eigen::MatrixXf _condition_input;
    Eigen::MatrixXf _condition_output;
    std::unique_ptr<DSP> _condition_dsp;
    std::vector<std::vector<float>> _condition_dsp_inputs;
    std::vector<std::vector<float>> _condition_dsp_outputs;
    std::vector<float*> _condition_dsp_input_ptrs;
    std::vector<float*> _condition_dsp_output_ptrs;
    std::vector<detail::LayerArray> _layer_arrays;
    float _head_scale;
    std::unique_ptr<detail::Head> _post_stack_head;
    Eigen::MatrixXf _head_input;
    int _prewarm_samples = 0;
    double _model_floats = 0.0;  // weights and histories, its condition models' included
    std::vector<float*> _offset_input_ptrs;
    std::vector<float*> _offset_output_ptrs;

    void process_block(float** input, float** output, int offset, int num_frames) noexcept;
};

}  // namespace nam::wavenet
