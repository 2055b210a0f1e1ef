#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

#include <nlohmann/json.hpp>

#include "nam/dsp.h"
#include "nam/model_config.h"

namespace nam {
class ConfigParserRegistry;
}

// Several complete captures of one device at increasing sizes, run as one
// model: exactly one submodel, the active one, does the work.
//
// process, prewarm and GetPrewarmSamples read the active index without a lock
// and may run on the audio thread. Reset and SetSlimmableSize run on preparing
// threads and exclude each other through a mutex that the audio thread never
// takes; the chosen submodel is reset before its index is published.
namespace nam::container {

struct Submodel {
    double max_value = 1.0;
    std::unique_ptr<DSP> model;
};

class ContainerModel : public DSP, public SlimmableModel {
public:
    // Throws std::runtime_error when the list is empty, not strictly ascending
    // in max_value, ends below 1.0, or holds a submodel of another rate.
    // expected_sample_rate -1 means the rate is not known.
    ContainerModel(std::vector<Submodel> submodels, double expected_sample_rate);

    void prewarm() override;
    void process(float** input, float** output, int num_frames) noexcept override;
    int GetPrewarmSamples() override;
    void Reset(double sample_rate, int max_buffer_size) override;
    void SetPrewarmOnReset(bool prewarm) override;

    void SetSlimmableSize(double size) override;
    std::vector<double> GetSlimmableSizeBreakpoints() const override;

    std::size_t GetActiveIndex() const { return _active_index.load(std::memory_order_acquire); }

private:
    std::vector<Submodel> _submodels;
    static constexpr std::size_t kNoSubmodel = static_cast<std::size_t>(-1);

    std::atomic<std::size_t> _active_index{0};
    // The submodel the audio thread is running a block on, or kNoSubmodel.
    std::atomic<std::size_t> _busy_index{kNoSubmodel};
    std::mutex _mutex;

    DSP& active() const { return *_submodels[_active_index.load(std::memory_order_acquire)].model; }
};

class ContainerConfig : public ModelConfig {
public:
    ContainerConfig(nlohmann::json config, double sample_rate);
    // The weights are ignored: every submodel carries its own.
    std::unique_ptr<DSP> create(std::vector<float> weights, double sample_rate) override;

private:
    nlohmann::json _config;
    double _sample_rate;
};

std::unique_ptr<ModelConfig> create_config(const nlohmann::json& config, double sample_rate);

}  // namespace nam::container

namespace nam {
void register_container_parser(ConfigParserRegistry& registry);
}
