/*
 * Builds model documents as JSON and turns them into shared byte buffers or a compact container.
 * The weights are one flat list without names, so the counting functions and the configuration
 * builders must agree on the shapes, or the list no longer fits the model. The rest is a probe
 * model: registerProbe must have run before the library can build one from its document, and its
 * instances report to one process-wide record that tests read and clear.
 */
#include "stage_test_models.h"

#include <algorithm>
#include <mutex>
#include <random>

#include "nam/dsp.h"
#include "nam/model_config.h"
#include "nam/registry.h"
#include "support/qorm_test_writer.h"

namespace stagetest {

SharedBytes share(const std::string& text) {
    // The bytes are copied into the new vector, so the text may be a temporary, as it is in the
    // JSON overload.
    const auto* p = reinterpret_cast<const std::byte*>(text.data());
    return std::make_shared<const std::vector<std::byte>>(p, p + text.size());
}

SharedBytes share(const Bytes& bytes) {
    const auto* p = reinterpret_cast<const std::byte*>(bytes.data());
    return std::make_shared<const std::vector<std::byte>>(p, p + bytes.size());
}

SharedBytes share(const Json& document) {
    return share(document.dump());
}

Json document(const std::string& architecture, const Json& config, const std::vector<float>& weights,
              std::optional<double> sampleRate, std::optional<double> loudness) {
    Json doc = {
        {"version", "0.5.4"}, {"architecture", architecture}, {"config", config}, {"weights", weights}};
    if (sampleRate) doc["sample_rate"] = *sampleRate;
    if (loudness) doc["metadata"] = {{"loudness", *loudness}};
    return doc;
}

Json linearDocument(const std::vector<float>& taps, std::optional<double> sampleRate,
                    std::optional<double> loudness) {
    return document("Linear", {{"receptive_field", taps.size()}, {"bias", false}}, taps, sampleRate,
                    loudness);
}

std::vector<float> randomList(std::size_t n, unsigned seed, float scale) {
    // A given seed repeats the same list. The distribution's algorithm is left to the standard
    // library, so the values themselves can differ between platforms.
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> dist(-scale, scale);
    std::vector<float> v(n);
    for (float& x : v) x = dist(rng);
    return v;
}

namespace {

// Weights of one older-form layer array: input rechannel, per layer the dilated
// convolution with bias, the input mixin and the 1x1 with bias, then the head
// rechannel.
std::size_t arrayWeights(int input, const WaveNetArray& a, int head, bool headBias) {
    const std::size_t c = static_cast<std::size_t>(a.channels);
    // These counts hold for condition_size 1 and no gating, as wavenetConfig writes them. With 4
    // channels, kernel 3 and 3 dilations a layer has 48 + 4 + 4 + 16 + 4 = 76 weights, and a lone
    // array 4 + 228 + 4 + 1 = 237.
    const std::size_t perLayer = a.kernel * c * c + c + c + c * c + c;
    return input * c + a.dilations.size() * perLayer + c * head + (headBias ? head : 0);
}

std::size_t wavenetWeights(const std::vector<WaveNetArray>& arrays) {
    std::size_t n = 1;  // head scale
    for (std::size_t i = 0; i < arrays.size(); ++i) {
        const bool last = i + 1 == arrays.size();
        // Arrays are chained: one reads the previous array's channels, and its head has the next
        // one's width. For 4 then 2 channels the first has input 1 and head 2, the second input 4,
        // head 1 and the bias. wavenetConfig must apply the same rule.
        n += arrayWeights(i == 0 ? 1 : arrays[i - 1].channels, arrays[i], last ? 1 : arrays[i + 1].channels,
                          last);
    }
    return n;
}

}  // namespace

Json wavenetConfig(const std::vector<WaveNetArray>& arrays) {
    Json layers = Json::array();
    for (std::size_t i = 0; i < arrays.size(); ++i) {
        const bool last = i + 1 == arrays.size();
        layers.push_back({{"input_size", i == 0 ? 1 : arrays[i - 1].channels},
                          {"condition_size", 1},
                          {"head_size", last ? 1 : arrays[i + 1].channels},
                          {"channels", arrays[i].channels},
                          {"kernel_size", arrays[i].kernel},
                          {"dilations", arrays[i].dilations},
                          {"activation", "Tanh"},
                          {"gated", false},
                          {"head_bias", last}});
    }
    return {{"layers", layers}, {"head", nullptr}, {"head_scale", 0.5}};
}

Json wavenetDocument(const std::vector<WaveNetArray>& arrays, unsigned seed, std::optional<double> loudness) {
    return document("WaveNet", wavenetConfig(arrays), randomList(wavenetWeights(arrays), seed, 0.3f), 48000.0,
                    loudness);
}

Json lstmDocument(int hidden, unsigned seed) {
    const std::size_t h = static_cast<std::size_t>(hidden);
    // For hidden size 3: 4 * 3 * 4 = 48 gate weights, 18 for the gate biases and the starting
    // hidden and cell state, and 4 for the head and its bias, 70 together.
    const std::size_t n = 4 * h * (1 + h) + 6 * h + h + 1;
    return document("LSTM", {{"num_layers", 1}, {"input_size", 1}, {"hidden_size", hidden}},
                    randomList(n, seed, 0.3f));
}

namespace {

// Walks the tree depth first and swaps a weight list for its place in arrays. The list is pushed
// first, so its index is size() - 1 and the first one found gets 0. A "weights" value that is not
// an array is searched like other nodes.
void extractWeights(Json& node, std::vector<std::vector<std::uint32_t>>& arrays) {
    if (node.is_object()) {
        for (auto& [key, value] : node.items()) {
            if (key == "weights" && value.is_array()) {
                arrays.push_back(velotest::floatWords(value.get<std::vector<float>>()));
                value = arrays.size() - 1;
            } else {
                extractWeights(value, arrays);
            }
        }
    } else if (node.is_array()) {
        for (Json& element : node) extractWeights(element, arrays);
    }
}

}  // namespace

Bytes qormOf(const Json& document, bool shuffle) {
    Json doc = document;
    velotest::QormSpec spec;
    spec.version = 2;
    spec.flags = shuffle ? 1 : 0;
    extractWeights(doc, spec.arrays);
    // Dumped after the extraction, so the text carries the indexes and not the lists. The caller's
    // document is untouched because the work is done on a copy.
    spec.document = doc.dump();
    return velotest::writeQorm(spec);
}

// ---- the probe architecture ----

ProbeRecord& probeRecord() {
    static ProbeRecord record;
    return record;
}

// Leaves alive as it is: it counts existing instances, and zeroing it would send it negative when
// they are destroyed.
void clearProbeCalls() {
    ProbeRecord& r = probeRecord();
    r.calls = 0;
    r.samples = 0;
    for (auto& f : r.frames) f = 0;
}

namespace {

class Probe : public nam::DSP {
public:
    Probe(int in, int out, double rate, float gain_, int prewarm_)
        : DSP(in, out, rate), gain(gain_), prewarmLength(prewarm_) {
        ++probeRecord().alive;
    }
    ~Probe() override { --probeRecord().alive; }

    void process(float** input, float** output, int frames) noexcept override {
        ProbeRecord& r = probeRecord();
        // The atomic post-increment returns this call's own index, even with several instances
        // processing at once. The 17th call gets 16, so it is counted but its frame count is not
        // kept.
        const long long call = r.calls++;
        if (call < ProbeRecord::recorded) r.frames[call] = frames;
        r.samples += frames;
        // Outputs beyond the input count repeat the last input: with 1 in and 2 out, both read
        // channel 0.
        for (int c = 0; c < out_channels; ++c)
            for (int i = 0; i < frames; ++i) output[c][i] = gain * input[std::min(c, in_channels - 1)][i];
    }
    int GetPrewarmSamples() override { return prewarmLength; }

private:
    float gain;
    int prewarmLength;
};

class ProbeConfig : public nam::ModelConfig {
public:
    // Keeps a copy for create to read later. The parentheses matter, since braces could wrap the
    // JSON in an array.
    explicit ProbeConfig(const Json& config) : json(config) {}
    std::unique_ptr<nam::DSP> create(std::vector<float>, double rate) override {
        return std::make_unique<Probe>(json.at("in_channels").get<int>(), json.at("out_channels").get<int>(),
                                       rate, json.at("gain").get<float>(), json.at("prewarm").get<int>());
    }

private:
    Json json;
};

}  // namespace

Json probeDocument(const ProbeSpec& spec) {
    const Json config = {{"gain", spec.gain},
                         {"prewarm", spec.prewarm},
                         {"in_channels", spec.inChannels},
                         {"out_channels", spec.outChannels}};
    return document("StageProbe", config, {}, spec.sampleRate, spec.loudness);
}

void registerProbe() {
    static std::once_flag once;
    std::call_once(once, [] {
        nam::ConfigParserRegistry::instance().registerParser(
            "StageProbe", [](const Json& config, double) { return std::make_unique<ProbeConfig>(config); });
    });
}

}  // namespace stagetest
