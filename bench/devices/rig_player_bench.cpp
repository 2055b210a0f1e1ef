/*
 * Times one 64-sample block through a lone NamStage and through a CapturedBlock's player with two
 * slots loaded. Both benchmarks use the same capture text and finish loading before the timed
 * loop. The lone stage has its model installed directly, while the player gets its two from a rig
 * pack written to a temporary folder, read into the library and selected. Pool jobs and posted
 * calls are then driven by hand until both slots are live.
 */
#include <chrono>
#include <cmath>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include "devices/block/captured_block.h"

// The rig player blending two slots of the standard capture halfway along a
// gain knob (both models run every block, crossfaded), at 48 kHz in 64-sample
// blocks, beside the bare model stage running the same capture once.
// "x_real_time" is seconds of host audio per second of one core: the player
// should cost a little more than half the bare stage's figure.
namespace {

using tarnwick::nam::NamStage;
constexpr double rate = 48000.0;
constexpr int block = 64;

// Returns an empty string when the file can't be opened; both benchmarks test for that and skip
// with an error.
std::string captureText() {
    const auto path = std::filesystem::path(VELO_SOURCE_DIR) / ".." / "shared" / "fixtures" / "captures" /
                      "standard-clean.nam";
    std::ifstream file(path, std::ios::binary);
    return file ? std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>()) : "";
}

// 64 * 750 = 48000 samples, one second at this rate. A 110 Hz tone fits 110 whole cycles into it,
// so playing it in a loop makes no jump at the seam.
std::vector<float> guitarLike() {
    std::vector<float> v(block * 750);
    for (std::size_t i = 0; i < v.size(); ++i)
        v[i] = static_cast<float>(0.3 * std::sin(2.0 * 3.14159265 * 110.0 * static_cast<double>(i) / rate));
    return v;
}

// kIsRate divides the value by the measured time. N iterations hold N * 64 / 48000 seconds of
// audio, so a block (1.333 ms of sound) that takes 13.33 us to process reads about 100.
void setRate(benchmark::State& state) {
    state.counters["x_real_time"] = benchmark::Counter(static_cast<double>(state.iterations()) * block / rate,
                                                       benchmark::Counter::kIsRate);
}

void BareStage(benchmark::State& state) {
    const std::string text = captureText();
    if (text.empty()) {
        state.SkipWithError("standard-clean.nam not found beside the repository");
        return;
    }
    const auto* p = reinterpret_cast<const std::byte*>(text.data());
    auto bytes = std::make_shared<const std::vector<std::byte>>(p, p + text.size());
    NamStage stage;
    stage.prepare(rate, block, 1);
    stage.install(NamStage::prepareModel(bytes, rate, block, 0.0f, 1, NamStage::Warm::Full));
    const auto input = guitarLike();
    std::vector<float> buffer(block);
    float* channels[] = {buffer.data()};
    std::size_t at = 0;
    for (auto _ : state) {
        // Processing is in place, so the buffer holds the last output and must be refilled for
        // each block. The input is a whole number of blocks long, so the copy never runs past its
        // end.
        std::copy_n(input.begin() + static_cast<std::ptrdiff_t>(at), block, buffer.begin());
        at = (at + block) % input.size();
        stage.process(channels, 1, block, true);
        benchmark::DoNotOptimize(buffer.data());
    }
    setRate(state);
}

void TwoSlotBlend(benchmark::State& state) {
    const std::string text = captureText();
    if (text.empty()) {
        state.SkipWithError("standard-clean.nam not found beside the repository");
        return;
    }
    const juce::File folder =
        juce::File::getSpecialLocation(juce::File::tempDirectory).getNonexistentChildFile("rig-bench", "");
    const juce::File pack = folder.getChildFile("Bench.velomrig");
    pack.createDirectory();
    using Json = nlohmann::json;
    const Json stage = {
        {"kind", "nam"},
        {"controls",
         Json::array({{{"name", "Gain"}, {"role", "gain"}, {"sweep", 10}, {"values", {"2", "8"}}}})},
        {"files", Json::array({{{"file", "low.nam"}, {"settings", {{"Gain", "2"}}}},
                               {{"file", "high.nam"}, {"settings", {{"Gain", "8"}}}}})}};
    const Json rig = {{"format", "velomrig"},
                      {"schema", 3},
                      {"rig_id", "bench"},
                      {"name", "Bench"},
                      {"chain", Json::array({stage})}};
    pack.getChildFile("rig.json").replaceWithText(rig.dump());
    // Both files hold the same bytes, so the two slots do equal work and the figure can be set
    // against BareStage.
    for (const char* name : {"low.nam", "high.nam"})
        pack.getChildFile(name).replaceWithData(text.data(), text.size());

    velomamp::core::CapturedBlock captured;
    std::mutex lock;
    std::deque<std::function<void()>> posted;
    // Calls are only queued here, under a lock because a pool thread may post them; the loading
    // loop below runs them on this thread.
    captured.post = [&](std::function<void()> call) {
        const std::lock_guard<std::mutex> g(lock);
        posted.push_back(std::move(call));
    };
    const auto item = velomamp::device::DeviceLibrary::readRigPack(pack, false, {});
    if (!item) {
        state.SkipWithError("bench pack not read");
        return;
    }
    captured.library.packs.add(*item);
    auto& player = captured.player;
    player.prepare(rate, block, 1);
    captured.select(0);
    player.applyControl("Gain", 5.0);  // halfway: both slots at half share

    // Declared after captured, so it is destroyed first, before the objects its jobs may use.
    juce::ThreadPool pool(1);
    const auto input = guitarLike();
    std::vector<float> buffer(block);
    float* channels[] = {buffer.data()};
    std::size_t at = 0;
    const auto render = [&] {
        std::copy_n(input.begin() + static_cast<std::ptrdiff_t>(at), block, buffer.begin());
        at = (at + block) % input.size();
        player.process(channels, 1, block);
    };
    // Knob 5 between the captured settings 2 and 8 gives (5 - 2) / (8 - 2) = 0.5, the mix awaited
    // here. The limit of 2000 rounds, about 2.7 s of audio, lets a failed load end in the error
    // below.
    for (int i = 0; i < 2000 && !(player.liveModelA.load() != 0 && player.liveModelB.load() != 0 &&
                                  std::abs(player.mixNow.load() - 0.5f) < 1e-6f && player.wetAudible.load());
         ++i) {
        render();
        captured.pump(&pool);
        while (pool.getNumJobs() > 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        for (;;) {
            std::function<void()> call;
            {
                // Held only while a call is taken out: a call that posts another would otherwise
                // lock the same mutex again and hang.
                const std::lock_guard<std::mutex> g(lock);
                if (posted.empty()) break;
                call = std::move(posted.front());
                posted.pop_front();
            }
            call();
        }
    }
    if (player.liveModelA.load() == 0 || player.liveModelB.load() == 0) {
        state.SkipWithError("the capture did not load into both slots");
        return;
    }
    for (auto _ : state) {
        render();
        benchmark::DoNotOptimize(buffer.data());
    }
    setRate(state);
    folder.deleteRecursively();
}

BENCHMARK(BareStage)->Unit(benchmark::kMicrosecond);
BENCHMARK(TwoSlotBlend)->Unit(benchmark::kMicrosecond);

}  // namespace
