#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/render/render.h"
#include "stage/nam_stage.h"

// A guitar product around the render for its tests and its benchmark (which
// compiles this file too, so it uses no test framework): the
// parameters a processor would hold, a small model stage as the amplifier,
// and a runner that feeds planar signals through in blocks.
namespace rendertest {

using Signals = std::vector<std::vector<float>>;

class ParamStore {
public:
    // Every parameter of a guitar product (or, with bass, of a bass product) at its default.
    explicit ParamStore(bool bass = false);
    void add(std::string id, float defaultValue);
    void set(std::string_view id, float value);
    float get(std::string_view id) const;
    std::atomic<float>* raw(std::string_view id) const;
    velomamp::engine::Render::ParameterLookup lookup() const;
    std::vector<std::string_view> ids() const;

private:
    struct Entry {
        std::atomic<float> value{0.0f};
        float defaultValue = 0.0f;
    };
    std::map<std::string, std::unique_ptr<Entry>, std::less<>> entries;
};

// The amplifier as one model stage running a linear capture.
class ModelAmp : public velomamp::engine::AmpSection {
public:
    void prepare(double sampleRate, int maxBlock, int channels) override;
    void process(float* const* channels, int numChannels, int numSamples) noexcept override;
    int latencySamples() const noexcept override { return stage.latencySamples(); }
    // Installs a capture y[t] = sum taps[m] x[t - m] made at 48 kHz.
    bool load(const std::vector<float>& taps);

    tarnwick::nam::NamStage stage;
    int prepares = 0;
    int preparedChannels = 0;
};

// The optional stages a guitar product may have.
velomamp::engine::Render::ChainFlags allStages();

struct Rig {
    Rig(double sampleRate, int maxBlock, int inputChannels, int outputChannels,
        velomamp::engine::Render::ChainFlags flags = allStages(), std::vector<float> taps = {1.0f});

    // Re-prepares the render (the host changed rate, block or layout).
    int prepare(double sampleRate, int maxBlock, int inputChannels, int outputChannels);

    // Renders the signals (one per channel) in blocks of blockSize(index)
    // samples; before(index, firstSample) runs before each block.
    Signals run(const Signals& in, const std::function<int(int)>& blockSize,
                const std::function<void(int, int)>& before = {});
    Signals run(const Signals& in, int block, const std::function<void(int, int)>& before = {}) {
        return run(
            in, [block](int) { return block; }, before);
    }

    ParamStore params;
    ModelAmp amp;
    velomamp::engine::Render render;
    double rate;
};

// Loads an impulse response (one path per channel) into the cabinet
// convolver; false while it cannot take one (a switch still running).
bool loadCabinet(velomamp::dsp::PartitionedConvolver& conv, const std::vector<float>& response);

// Ids of the switchable stage rows of a guitar product with every stage.
std::vector<std::string> stageSwitches();

}  // namespace rendertest
