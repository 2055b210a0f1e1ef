/*
 * Holds several models ordered by max_value and forwards each block to the active one.
 * SetSlimmableSize maps a size to an index, resets that submodel and only then publishes the
 * index. Two atomics link it to process: _active_index says which submodel to run, _busy_index
 * which one is running a block. The mutex only orders Reset and SetSlimmableSize among themselves.
 */
#include "nam/slimmable_container.h"

#include <thread>

#include <sstream>
#include <stdexcept>

#include "nam/get_dsp.h"
#include "nam/registry.h"

namespace nam::container {

namespace {

// Default stream formatting keeps messages short: 48000 rather than the 48000.000000 of
// std::to_string.
std::string stream_text(double v) {
    std::ostringstream text;
    text << v;
    return text.str();
}

}  // namespace

ContainerModel::ContainerModel(std::vector<Submodel> submodels, double expected_sample_rate_)
    : DSP(1, 1, expected_sample_rate_), _submodels(std::move(submodels)) {
    if (_submodels.empty()) throw std::runtime_error("ContainerModel: no submodels provided");
    for (size_t i = 1; i < _submodels.size(); ++i)
        if (_submodels[i - 1].max_value >= _submodels[i].max_value)
            throw std::runtime_error("ContainerModel: submodels must be sorted by ascending max_value");
    if (_submodels.back().max_value < 1.0)
        throw std::runtime_error("ContainerModel: last submodel max_value must be >= 1.0");
    // A rate of -1 means unknown and matches anything, on either side of the comparison.
    if (expected_sample_rate != -1.0) {
        for (const auto& s : _submodels) {
            const double rate = s.model->GetExpectedSampleRate();
            if (rate != expected_sample_rate && rate != -1.0)
                throw std::runtime_error("ContainerModel: submodel sample rate mismatch (expected " +
                                         stream_text(expected_sample_rate) + ", got " + stream_text(rate) +
                                         ")");
        }
    }
    // Starts on the last submodel, the one with the largest max_value.
    _active_index.store(_submodels.size() - 1, std::memory_order_release);
}

void ContainerModel::prewarm() {
    active().prewarm();
}

void ContainerModel::process(float** input, float** output, int num_frames) noexcept {
    // Announce the submodel in use before running it, and check that it is
    // still the active one: a switch that has already published another index
    // then never sees this block on its way out (see SetSlimmableSize).
    size_t index = _active_index.load();
    // Repeats until the announced index equals the active one, since a switch may publish between
    // the load and the store.
    for (;;) {
        _busy_index.store(index);
        const size_t now = _active_index.load();
        if (now == index) break;
        index = now;
    }
    // Uses the announced index rather than active(), which could already name another submodel.
    _submodels[index].model->process(input, output, num_frames);
    _busy_index.store(kNoSubmodel);
}

int ContainerModel::GetPrewarmSamples() {
    return active().GetPrewarmSamples();
}

void ContainerModel::SetPrewarmOnReset(bool prewarm) {
    DSP::SetPrewarmOnReset(prewarm);
    // Goes to all submodels, as any of them may be chosen and reset later.
    for (auto& s : _submodels) s.model->SetPrewarmOnReset(prewarm);
}

// Only the active submodel is reset here. The others are reset when SetSlimmableSize picks them,
// using the rate recorded here.
void ContainerModel::Reset(double sample_rate, int max_buffer_size_) {
    std::lock_guard<std::mutex> lock(_mutex);
    external_sample_rate = sample_rate;
    has_external_sample_rate = true;
    SetMaxBufferSize(max_buffer_size_);
    active().Reset(sample_rate, max_buffer_size_);
}

void ContainerModel::SetSlimmableSize(double size) {
    size_t chosen = _submodels.size() - 1;
    for (size_t i = 0; i < _submodels.size(); ++i) {
        if (_submodels[i].max_value > size) {
            chosen = i;
            break;
        }
    }
    if (chosen == _active_index.load(std::memory_order_acquire)) return;
    std::lock_guard<std::mutex> lock(_mutex);
    // Another thread may have published the same choice while this one waited for the lock;
    // resetting it again would disturb the submodel now in use.
    if (chosen == _active_index.load(std::memory_order_acquire)) return;
    // The audio thread may still be finishing a block on `chosen` if it was the
    // active submodel a moment ago; resetting it under that block would tear
    // its state, so wait (here, never on the audio thread) until it is done.
    while (_busy_index.load() == chosen) std::this_thread::yield();
    // Before the first Reset there is no host rate, so the model's own expected rate stands in.
    const double rate = has_external_sample_rate ? external_sample_rate : expected_sample_rate;
    _submodels[chosen].model->Reset(rate, max_buffer_size);
    _active_index.store(chosen, std::memory_order_release);
}

// The last max_value is left out because no further submodel begins there: 0.3, 0.6 and 1.0 give
// 0.3 and 0.6.
std::vector<double> ContainerModel::GetSlimmableSizeBreakpoints() const {
    std::vector<double> breakpoints;
    for (size_t i = 0; i + 1 < _submodels.size(); ++i) breakpoints.push_back(_submodels[i].max_value);
    return breakpoints;
}

ContainerConfig::ContainerConfig(nlohmann::json config, double sample_rate)
    : _config(std::move(config)), _sample_rate(sample_rate) {}

// Each entry is built into a full model by get_dsp, in file order; the ContainerModel constructor
// then checks the order and the rates.
std::unique_ptr<DSP> ContainerConfig::create(std::vector<float>, double sample_rate) {
    const auto found = _config.is_object() ? _config.find("submodels") : _config.end();
    if (found == _config.end() || !found->is_array() || found->empty())
        throw std::runtime_error("SlimmableContainer: 'submodels' must be a non-empty array");
    std::vector<Submodel> submodels;
    for (const auto& entry : *found) {
        Submodel s;
        // A missing key makes at() throw the JSON library's own exception, not the runtime_error
        // used above.
        s.max_value = entry.at("max_value").get<double>();
        s.model = get_dsp(entry.at("model"), DspLoadOptions{});
        submodels.push_back(std::move(s));
    }
    return std::make_unique<ContainerModel>(std::move(submodels), sample_rate);
}

std::unique_ptr<ModelConfig> create_config(const nlohmann::json& config, double sample_rate) {
    return std::make_unique<ContainerConfig>(config, sample_rate);
}

}  // namespace nam::container

namespace nam {

void register_container_parser(ConfigParserRegistry& registry) {
    registry.registerParser("SlimmableContainer", container::create_config);
}

}  // namespace nam
