#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

// Model documents and capture bytes for the stage's tests: small captures of the
// real architectures written from their configuration and weight order, their
// compact-container form, and a probe architecture that records how the stage
// drives it.
namespace stagetest {

using Json = nlohmann::json;
using Bytes = std::vector<std::uint8_t>;
using SharedBytes = std::shared_ptr<const std::vector<std::byte>>;

SharedBytes share(const std::string& text);
SharedBytes share(const Bytes& bytes);
SharedBytes share(const Json& document);

// A document around a config and a weight list, version 0.5.4. A rate of
// nullopt leaves "sample_rate" out; a loudness adds it to "metadata".
Json document(const std::string& architecture, const Json& config, const std::vector<float>& weights,
              std::optional<double> sampleRate = 48000.0, std::optional<double> loudness = std::nullopt);

// y[t] = sum over m of taps[m] x[t - m].
Json linearDocument(const std::vector<float>& taps, std::optional<double> sampleRate = 48000.0,
                    std::optional<double> loudness = std::nullopt);

struct WaveNetArray {
    int channels = 4;
    int kernel = 3;
    std::vector<int> dilations{1, 2, 4};
    int headSize = 1;
};
// Layer arrays in the older form the real captures use, chained, random weights.
Json wavenetConfig(const std::vector<WaveNetArray>& arrays);
Json wavenetDocument(const std::vector<WaveNetArray>& arrays, unsigned seed,
                     std::optional<double> loudness = std::nullopt);

Json lstmDocument(int hidden, unsigned seed);

// The compact container of a document: every "weights" list becomes an index into
// the payload (float32, optionally shuffled).
Bytes qormOf(const Json& document, bool shuffle = false);

std::vector<float> randomList(std::size_t n, unsigned seed, float scale);

// The probe: y = gain × x, with a prewarm length and channel counts of its own.
struct ProbeSpec {
    float gain = 1.0f;
    int prewarm = 0;
    int inChannels = 1;
    int outChannels = 1;
    std::optional<double> sampleRate = 48000.0;
    std::optional<double> loudness = std::nullopt;
};
Json probeDocument(const ProbeSpec& spec);

// What every probe instance reports. The per-call record holds the frame counts
// of the first calls after clearProbeCalls.
struct ProbeRecord {
    std::atomic<long long> alive{0};
    std::atomic<long long> calls{0};
    std::atomic<long long> samples{0};
    static constexpr int recorded = 16;
    std::atomic<int> frames[recorded]{};
};
ProbeRecord& probeRecord();
void clearProbeCalls();
// Registers "StageProbe" with the library's registry once per process.
void registerProbe();

}  // namespace stagetest
