/*
 * Builds a complete, controllable setting for the render: a parameter store, an amplifier that
 * runs a generated linear capture, and a rig that ties both to a render and pushes signals through
 * it block by block. The render reads parameters through pointers into the store, so a value set
 * between two blocks reaches it without any further call. Construction follows a fixed order:
 * bind, attach the amplifier, prepare, load the capture, then let the bypass wire adapt to the
 * capture's latency. A cabinet response is loaded separately, into the convolver's spare bank.
 */
#include "render_rig.h"

#include <algorithm>
#include <sstream>
#include <stdexcept>

namespace rendertest {

using velomamp::engine::Render;

// Presence parameters such as "drive_present" are deliberately not in the tables' ids, and tests
// rely on how the render treats a missing id.
ParamStore::ParamStore(bool bass) {
    const std::pair<const char*, float> defaults[] = {
        {"in_trim", 0.0f},
        {"out_trim", 0.0f},
        {"out_boost", 3.0f},
        {"tuner_on", 0.0f},
        {"tuner_mute", 0.0f},
        {"stereo_mode", 0.0f},
        {"bypass", 0.0f},
        {"gate_on", 0.0f},
        {"gate_threshold", -50.0f},
        {"gate_decay", 0.0f},
        {"gate_pos", 0.0f},
        {"comp_on", 0.0f},
        {"comp", 0.5f},
        {"comp_attack", 1.0f},
        {"comp_release", 0.0f},
        {"comp_threshold", -24.0f},
        {"comp_ratio", 4.0f},
        {"comp_character", 2.0f},
        {"octave_on", 0.0f},
        {"octave", 0.5f},
        {"octave_tone_hz", 120.0f},
        {"drive_on", 0.0f},
        {"drive_gain", 5.0f},
        {"drive_tone", 5.0f},
        {"drive_volume", 0.0f},
        {"preamp_on", 1.0f},
        {"preamp_boost", 0.0f},
        {"preamp_sel1", 0.0f},
        {"preamp_sel2", 0.0f},
        {"pack_level_comp", 1.0f},
        {"preamp_eq_mode", 0.0f},
        {"preamp_eq_hpf_on", 0.0f},
        {"preamp_eq_hpf_hz", 80.0f},
        {"preamp_eq_hpf_slope", 1.0f},
        {"preamp_eq_lo_db", 0.0f},
        {"preamp_eq_lo_hz", 100.0f},
        {"preamp_eq_b1_db", 0.0f},
        {"preamp_eq_b1_hz", 400.0f},
        {"preamp_eq_b1_q", 1.0f},
        {"preamp_eq_b2_db", 0.0f},
        {"preamp_eq_b2_hz", 2500.0f},
        {"preamp_eq_b2_q", 1.0f},
        {"preamp_eq_b3_on", 0.0f},
        {"preamp_eq_b3_db", 0.0f},
        {"preamp_eq_b3_hz", 3000.0f},
        {"preamp_eq_b3_q", 8.0f},
        {"preamp_eq_hi_db", 0.0f},
        {"preamp_eq_hi_hz", 8000.0f},
        {"preamp_eq_lpf_on", 0.0f},
        {"preamp_eq_lpf_hz", 10000.0f},
        {"preamp_eq_lpf_slope", 1.0f},
        {"phaser_on", 0.0f},
        {"phaser_mix", 50.0f},
        {"phaser_rate", 0.5f},
        {"phaser_depth", 0.7f},
        {"phaser_feedback", 0.0f},
        {"phaser_stages", 4.0f},
        {"phaser_place", 0.0f},
        {"delay_on", 0.0f},
        {"delay_sync", 0.0f},
        {"delay_host_tempo", 1.0f},
        {"delay_bpm", 120.0f},
        {"delay_div", 5.0f},
        {"delay_time_ms", 350.0f},
        {"delay_repeats", 35.0f},
        {"delay_dark", 45.0f},
        {"delay_offset", 0.0f},
        {"delay_mix", 25.0f},
        {"delay_place", 0.0f},
        {"reverb_on", 0.0f},
        {"reverb_type", 1.0f},
        {"reverb_mix", 30.0f},
        {"reverb_decay", 1.0f},
        {"reverb_predelay", 0.0f},
        {"reverb_hpf_hz", 120.0f},
        {"reverb_place", 0.0f},
        {"cab_on", 1.0f},
        {"limiter_on", 1.0f},
        {"limiter_ceiling", -0.3f},
    };
    for (const auto& [id, value] : defaults) add(id, value);
    // A bass store holds the guitar ids as well and adds its own on top.
    if (!bass) return;
    const std::pair<const char*, float> bassDefaults[] = {
        {"filter_on", 0.0f},
        {"filter", 0.5f},
        {"filter_mode", 0.0f},
        {"filter_direction", 0.0f},
        {"filter_resonance", 4.0f},
        {"filter_range", 1.0f},
        {"filter_keep_lows", 1.0f},
        {"filter_keep_hz", 150.0f},
        {"filter_release_ms", 120.0f},
        {"chorus_on", 0.0f},
        {"chorus", 0.5f},
        {"chorus_rate_hz", 0.7f},
        {"chorus_crossover_hz", 200.0f},
        {"cab_mix", 100.0f},
        {"bass_hpf_on", 1.0f},
        {"bass_hpf", 0.0f},
        {"bass_hpf_hz_4", 32.0f},
        {"bass_hpf_hz_5", 22.0f},
        {"bass_lpf_on", 0.0f},
        {"bass_lpf", 0.0f},
        {"bass_lpf_hz_fingers", 4500.0f},
        {"bass_lpf_hz_slap", 9500.0f},
    };
    for (const auto& [id, value] : bassDefaults) add(id, value);
}

// Each entry lives in its own heap block, so pointers handed out earlier stay valid while the map
// grows. Adding an id that already exists destroys the old entry and leaves such pointers
// dangling.
void ParamStore::add(std::string id, float defaultValue) {
    auto entry = std::make_unique<Entry>();
    entry->value.store(defaultValue);
    entry->defaultValue = defaultValue;
    entries[std::move(id)] = std::move(entry);
}

void ParamStore::set(std::string_view id, float value) {
    auto it = entries.find(id);
    // Throws on an unknown id, so a misspelt name fails the test instead of quietly changing
    // nothing. The getter is lenient and answers 0.
    if (it == entries.end()) throw std::out_of_range("no parameter " + std::string(id));
    it->second->value.store(value);
}

float ParamStore::get(std::string_view id) const {
    auto it = entries.find(id);
    return it == entries.end() ? 0.0f : it->second->value.load();
}

std::atomic<float>* ParamStore::raw(std::string_view id) const {
    auto it = entries.find(id);
    return it == entries.end() ? nullptr : &it->second->value;
}

Render::ParameterLookup ParamStore::lookup() const {
    // The function captures this store by pointer, so the store must outlive it. A missing id
    // yields an empty reference, which leaves the choice of a fallback to the caller.
    return [this](std::string_view id) -> Render::ParameterRef {
        auto it = entries.find(id);
        if (it == entries.end()) return {};
        return {&it->second->value, it->second->defaultValue};
    };
}

std::vector<std::string_view> ParamStore::ids() const {
    std::vector<std::string_view> out;
    // The views point at the map's own keys and come out in sorted order; they last as long as the
    // store keeps the entries.
    for (const auto& [id, entry] : entries) out.push_back(id);
    return out;
}

void ModelAmp::prepare(double sampleRate, int maxBlock, int channels) {
    stage.prepare(sampleRate, maxBlock, channels);
    ++prepares;
    preparedChannels = channels;
}

void ModelAmp::process(float* const* channels, int numChannels, int numSamples) noexcept {
    stage.process(channels, numChannels, numSamples, true);
}

// Writes the capture as a JSON model text of architecture "Linear", with one weight per tap. Taps
// {0.8, 0.1} give a receptive field of 2 and the weights [0.8,0.1]. The stream prints six
// significant digits, so longer values are rounded.
bool ModelAmp::load(const std::vector<float>& taps) {
    std::ostringstream doc;
    doc << R"({"version":"0.5.4","architecture":"Linear","config":{"receptive_field":)" << taps.size()
        << R"(,"bias":false},"weights":[)";
    for (std::size_t i = 0; i < taps.size(); ++i) doc << (i ? "," : "") << taps[i];
    doc << R"(],"sample_rate":48000})";
    // The named string keeps the characters alive for the call below, which gets only a pointer
    // and a length.
    const std::string text = doc.str();
    return stage.loadModelFromMemory(text.data(), text.size(), 0.0f);
}

Render::ChainFlags allStages() {
    Render::ChainFlags f;
    f.hasComp = f.hasOctave = f.hasDrive = f.hasPhaser = true;
    return f;
}

Rig::Rig(double sampleRate, int maxBlock, int inputChannels, int outputChannels, Render::ChainFlags flags,
         std::vector<float> taps)
    : params(flags.bass), rate(sampleRate) {
    const auto ids = params.ids();
    render.bind(flags, params.lookup(), ids);
    // Params and amp are declared before the render in Rig, so they are destroyed after it and the
    // pointers it got stay valid for its lifetime.
    render.setAmpSection(&amp);
    render.prepare(sampleRate, maxBlock, inputChannels, outputChannels);
    // An empty tap list leaves the amplifier without a model, which lets a test load one later,
    // while the render is in use.
    if (!taps.empty() && !amp.load(taps)) throw std::runtime_error("the test capture did not load");
    // The model arrives after prepare, so the dry path has to be brought up to its latency here.
    render.checkBypassWire();
}

int Rig::prepare(double sampleRate, int maxBlock, int inputChannels, int outputChannels) {
    rate = sampleRate;
    return render.prepare(sampleRate, maxBlock, inputChannels, outputChannels);
}

Signals Rig::run(const Signals& in, const std::function<int(int)>& blockSize,
                 const std::function<void(int, int)>& before) {
    // The copy is rendered in place and the caller's input stays as it was. Filter and delay
    // states carry over from one run to the next, because the render itself is not reset.
    Signals out = in;
    const int n = static_cast<int>(in.front().size());
    const int channels = static_cast<int>(in.size());
    std::vector<float*> ptrs(static_cast<std::size_t>(channels));
    int index = 0;
    for (int first = 0; first < n; ++index) {
        // At least one sample per block guarantees progress even if the callback returns 0, and
        // the last block is cut to fit: 100 samples in blocks of 64 become 64 and 36. Nothing here
        // holds a block to the prepared maximum; that is up to the caller.
        const int len = std::min(std::max(blockSize(index), 1), n - first);
        if (before) before(index, first);
        for (int c = 0; c < channels; ++c)
            ptrs[static_cast<std::size_t>(c)] = out[static_cast<std::size_t>(c)].data() + first;
        // The buffer only refers to the channel pointers, so rendering writes straight into the
        // output copy.
        juce::AudioBuffer<float> buffer(ptrs.data(), channels, len);
        render.renderBlock(buffer);
        first += len;
    }
    return out;
}

bool loadCabinet(velomamp::dsp::PartitionedConvolver& conv, const std::vector<float>& response) {
    if (!conv.canLoad()) return false;
    // Everything is written into the bank that is not playing; the switch is requested last, when
    // sizes, samples and layout are complete.
    const int bank = conv.spareBank();
    const int paths = conv.getChannels();
    const int length = static_cast<int>(response.size());
    for (int p = 0; p < paths; ++p) {
        conv.sizeChannel(bank, p, length);
        conv.fillChannel(bank, p, response.data(), length);
    }
    conv.setBankLayout(bank, 1, paths);
    conv.requestSwitch();
    return true;
}

std::vector<std::string> stageSwitches() {
    std::vector<std::string> ids;
    // Rows without a switch have a null id, which must be tested first because a string_view
    // cannot be built from null. The two bass switches are left out.
    for (const auto& row : velomamp::engine::stageTable)
        if (row.onId != nullptr && std::string_view(row.onId) != "filter_on" &&
            std::string_view(row.onId) != "chorus_on")
            ids.emplace_back(row.onId);
    return ids;
}

}  // namespace rendertest
