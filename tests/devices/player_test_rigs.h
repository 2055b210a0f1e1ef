#pragma once

// Tiny rig packs for the player's and the captured block's tests: Linear
// captures whose output is known, rig descriptions with a gain knob captured at
// a few steps, a switch, tone controls and a blend, and a harness that plays
// the message thread, the pool and the audio thread of a processor.

#include <chrono>
#include <cmath>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "device_test_files.h"
#include "devices/block/captured_block.h"

namespace rigtest {

using Json = nlohmann::json;
using velomamp::core::CapturedBlock;
using velomamp::device::DeviceLibrary;

// y[t] = gain x[t - delay]: a Linear capture with one tap.
inline std::string linearCapture(float gain, int delay = 0, std::optional<double> rate = std::nullopt) {
    std::vector<float> taps(static_cast<std::size_t>(delay + 1), 0.0f);
    taps.back() = gain;
    Json doc = {{"version", "0.5.4"},
                {"architecture", "Linear"},
                {"config", {{"receptive_field", taps.size()}, {"bias", false}}},
                {"weights", taps}};
    if (rate) doc["sample_rate"] = *rate;
    return doc.dump();
}

struct Capture {
    std::string file;
    Json settings;
    float gain = 1.0f;
    Json extra = Json::object();  // more keys of the file record
};

// A nam stage with a gain knob "Gain" (0..10) and a switch "Bright" (Off, On).
inline Json gainStage(const std::vector<Capture>& captures, const Json& more = Json::object()) {
    Json files = Json::array();
    for (const auto& c : captures) {
        Json f = {{"file", c.file}, {"settings", c.settings}};
        f.update(c.extra);
        files.push_back(f);
    }
    Json stage = {
        {"kind", "nam"},
        {"slot", "amp"},
        {"controls", Json::array({{{"name", "Gain"},
                                   {"role", "gain"},
                                   {"sweep", 10},
                                   {"values", {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9", "10"}}},
                                  {{"name", "Bright"}, {"role", "boost"}, {"values", {"Off", "On"}}}})},
        {"files", files}};
    stage.update(more);
    return stage;
}

inline std::string rigOf(const Json& stage, const std::string& rigId = "test-rig") {
    return Json({{"format", "velomrig"},
                 {"schema", 3},
                 {"rig_id", rigId},
                 {"name", "Test Rig"},
                 {"chain", Json::array({stage})}})
        .dump();
}

// Captures at gain steps 0, 4, 8 with the switch off (gains 0.25, 0.5, 1) and
// one at step 4 with it on (gain 0.75).
inline std::vector<Capture> knobCaptures() {
    return {{"g0.nam", {{"Gain", "0"}, {"Bright", "Off"}}, 0.25f},
            {"g4.nam", {{"Gain", "4"}, {"Bright", "Off"}}, 0.5f},
            {"g8.nam", {{"Gain", "8"}, {"Bright", "Off"}}, 1.0f},
            {"b4.nam", {{"Gain", "4"}, {"Bright", "On"}}, 0.75f}};
}

inline devtest::Entries entriesOf(const std::vector<Capture>& captures) {
    devtest::Entries out;
    for (const auto& c : captures) out.emplace_back(c.file, linearCapture(c.gain));
    return out;
}

// A library holding one pack read from a folder or a zip written in `dir`.
inline DeviceLibrary::Pack writePack(const juce::File& dir, const std::string& rig,
                                     const devtest::Entries& entries, bool zipped,
                                     const juce::String& name = "Test") {
    const juce::File item = zipped ? devtest::zipPack(dir, name + ".velomrig.zip", rig, entries)
                                   : devtest::folderPack(dir, name + ".velomrig", rig, entries);
    auto pack = DeviceLibrary::readRigPack(item, false, {});
    EXPECT_TRUE(pack.has_value()) << "pack not read: " << item.getFullPathName();
    return pack ? *pack : DeviceLibrary::Pack{};
}

// An in-memory pack from a rig description (files read through `path`).
inline DeviceLibrary::Pack packOf(const std::string& rig, const juce::File& path = {}) {
    DeviceLibrary::Pack p;
    bool accepted = false;
    p.rig = DeviceLibrary::parsePack(rig, accepted);
    EXPECT_TRUE(accepted);
    p.name = "Mem";
    p.rigId = juce::String(p.rig.rigId);
    p.path = path;
    return p;
}

// Plays a processor around a captured block: the test's thread is the
// message thread; posted completions wait in a queue until `drain`.
struct Harness {
    CapturedBlock block;
    juce::ThreadPool pool{1};
    std::mutex lock;
    std::deque<std::function<void()>> posted;
    int channels = 1;
    int blockSize = 64;
    double rate = 48000.0;
    std::vector<std::vector<float>> buffers;

    explicit Harness(double sampleRate = 48000.0, int block = 64, int channelCount = 1)
        : channels(channelCount), blockSize(block), rate(sampleRate) {
        block_post();
        buffers.assign(static_cast<std::size_t>(channels),
                       std::vector<float>(static_cast<std::size_t>(blockSize)));
    }
    ~Harness() { pool.removeAllJobs(true, 10000); }

    void block_post() {
        block.post = [this](std::function<void()> call) {
            const std::lock_guard<std::mutex> g(lock);
            posted.push_back(std::move(call));
        };
    }

    void prepare() { block.player.prepare(rate, blockSize, channels); }

    void add(DeviceLibrary::Pack pack) { block.library.packs.add(std::move(pack)); }

    // Runs the completions posted so far.
    int drain() {
        int n = 0;
        for (;;) {
            std::function<void()> call;
            {
                const std::lock_guard<std::mutex> g(lock);
                if (posted.empty()) break;
                call = std::move(posted.front());
                posted.pop_front();
            }
            call();
            ++n;
        }
        return n;
    }

    // One timer pass; waits for the pool to finish what it started, then runs
    // its completions.
    void tick() {
        block.pump(&pool);
        block.serveFit(&pool);
        waitForPool();
        drain();
    }

    void waitForPool() {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (pool.getNumJobs() > 0 && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
    }

    // Renders one block of `input` (one value per sample, every channel), in place.
    std::vector<float> render(const std::function<float(long)>& input, long& clock) {
        std::vector<float*> ptrs;
        for (auto& b : buffers) {
            for (int i = 0; i < blockSize; ++i) b[static_cast<std::size_t>(i)] = input(clock + i);
            ptrs.push_back(b.data());
        }
        block.player.process(ptrs.data(), channels, blockSize);
        clock += blockSize;
        return buffers[0];
    }

    // Renders and ticks until both slots play what the plan wants (or a limit).
    bool settle(int maxBlocks = 400) {
        long clock = 0;
        const auto dc = [](long) { return 0.1f; };
        for (int i = 0; i < maxBlocks; ++i) {
            render(dc, clock);
            tick();
            const auto& p = block.player;
            const bool a = p.modelIdA.load() == 0 || p.liveModelA.load() == p.modelIdA.load();
            const bool b = p.modelIdB.load() == 0 || p.liveModelB.load() == p.modelIdB.load();
            if (a && b && p.wetAudible.load() && p.schedule.gate >= 1.0 &&
                std::abs(p.schedule.mixB - p.slotMixB.load()) < 1e-9)
                return true;
        }
        return false;
    }
};

inline double rms(const std::vector<float>& x) {
    double s = 0.0;
    for (float v : x) s += static_cast<double>(v) * v;
    return x.empty() ? 0.0 : std::sqrt(s / static_cast<double>(x.size()));
}

}  // namespace rigtest
