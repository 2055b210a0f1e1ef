#pragma once

#include <atomic>
#include <memory>
#include <vector>

#include <nlohmann/json.hpp>

#include "nam/dsp.h"
#include "nam/model_config.h"
#include "nam/wavenet/params.h"

// A WaveNet that can run narrower than it was trained: each layer array lists
// the channel counts it allows, a size from 0 to 1 picks one per array, and a
// WaveNet of those widths is cut out of the full weights by keeping the
// leading channels of every weight block.
//
// Threads: the audio thread calls only process. SetSlimmableSize builds the
// narrower WaveNet on the calling thread and stages it; the audio thread
// adopts it at the start of its next block with one atomic exchange and
// hands the model it replaces to a retire list, so the audio thread neither
// frees nor locks. Retired models are freed by the next SetSlimmableSize,
// Reset or FreeRetiredModels on the control thread, or by the destructor.
// Reset, prewarm and SetPrewarmOnReset reach the inner models directly and
// must not overlap process; SetSlimmableSize must not overlap them either.
namespace nam::slimmable_wavenet {

class SlimmableWavenet : public DSP, public SlimmableModel {
public:
    // Throws std::runtime_error when the allowed lists do not fit the arrays
    // (see the messages in the source), when a post-stack head is asked for,
    // and whatever building the full-width WaveNet throws.
    SlimmableWavenet(std::vector<wavenet::LayerArrayParams> layer_array_params,
                     std::vector<std::vector<int>> per_array_allowed_channels, int in_channels,
                     float head_scale, bool with_head, nlohmann::json condition_dsp_config,
                     std::vector<float> weights, double expected_sample_rate);
    ~SlimmableWavenet() override;

    void prewarm() override;
    void process(float** input, float** output, int num_frames) noexcept override;
    void Reset(double sample_rate, int max_buffer_size) override;
    void SetPrewarmOnReset(bool prewarm) override;

    // Control thread. Throws (and stages nothing) when the narrowed shape
    // cannot be cut or built. A size below 0 selects the narrowest widths, a
    // size that is not a number the full ones.
    void SetSlimmableSize(double size) override;
    std::vector<double> GetSlimmableSizeBreakpoints() const override;

    // Control thread: frees the models the audio thread has replaced.
    void FreeRetiredModels();
    // Control thread: the widths of the model the audio thread runs now.
    std::vector<int> GetActiveChannels() const;

private:
    struct StagedSlimModel {
        std::unique_ptr<DSP> model;
        std::vector<int> channels;
        StagedSlimModel* next_retired = nullptr;
    };

    std::vector<wavenet::LayerArrayParams> _layer_array_params;
    std::vector<std::vector<int>> _per_array_allowed_channels;
    int _in_channels;
    float _head_scale;
    bool _with_head;
    nlohmann::json _condition_dsp_config;
    std::vector<float> _weights;
    // Owned records. _active_model is replaced only by the audio thread (or
    // the constructor); _retired is a stack the audio thread pushes onto.
    std::atomic<StagedSlimModel*> _active_model{nullptr};
    std::atomic<StagedSlimModel*> _pending{nullptr};
    std::atomic<StagedSlimModel*> _retired{nullptr};
    int _reset_max_buffer_size = 0;
    double _reset_sample_rate = 0.0;

    void _rebuild_model(const std::vector<int>& selection);
    void _stage_rebuild_model(const std::vector<int>& selection);
    std::unique_ptr<DSP> _create_wavenet_for_channels(const std::vector<int>& selection) const;
    void _pending_store_release(StagedSlimModel* record);
    void _pending_clear_release() { _pending_store_release(nullptr); }
    void adopt_pending() noexcept;
};

class SlimmableWavenetConfig : public ModelConfig {
public:
    SlimmableWavenetConfig(nlohmann::json config, double sample_rate);
    std::unique_ptr<DSP> create(std::vector<float> weights, double sample_rate) override;

private:
    nlohmann::json _config;
    double _sample_rate;
};

std::unique_ptr<ModelConfig> create_config(const nlohmann::json& config, double sample_rate);

}  // namespace nam::slimmable_wavenet
