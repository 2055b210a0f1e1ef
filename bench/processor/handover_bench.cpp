// Model hand-overs through processBlock at 48 kHz: two real rigs (four
// captures of one amplifier, two gain steps each) and the real cabinet, the
// gain knob moving across the captured steps every quarter second of audio and
// the device changing at every third move, so models keep handing over in
// both slots and whole devices (a channel change) are swapped.
//
// An audio thread of its own plays the storm block by block; this thread, the
// message thread, runs the timer's passes between blocks at the program's
// 30 Hz, and a load that a pass starts is waited for before the next block, so
// every round plays the same blocks with every model going live at the same
// block boundary. With two or more CPUs allowed, the audio thread has the first
// to itself. Each block's cost is its least over the rounds, so the figures are
// those of a quiet machine even on a busy one.
//
// Reports: the median block; the worst block of the storm; the worst block at
// a hand-over (the block after a model went live or a device was swapped, and
// the two after it); and that block over the median of the blocks around it,
// which should stay below 2.

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <pthread.h>
#include <sched.h>

#include <benchmark/benchmark.h>

#include "bench_processor.h"
#include "support/signals.h"

namespace {

constexpr double stormRate = 48000.0;

// A rig pack of the amplifier at one mid setting, its Gain control captured at
// steps 5 and 10.
bool writeGainRig(const velomamp::device::FolderRoots& roots, const std::filesystem::path& captures,
                  const char* mid) {
    const juce::String id = juce::String("storm-mid") + mid;
    const auto folder = velomamp::device::devicesFolder("SorrelbyAmp", roots)
                            .getChildFile("Storm Mid " + juce::String(mid) + ".velomrig");
    if (!folder.createDirectory()) return false;
    const juce::String rig = R"({"format": "velomrig", "schema": 3, "rig_id": ")" + id + R"(",
        "name": "Storm Mid )" + juce::String(mid) +
                             R"(", "chain": [{"kind": "nam", "slot": "amp",
        "controls": [{"name": "Gain", "role": "gain", "sweep": 10, "values": ["5", "10"]}],
        "files": [{"file": "g5.nam", "settings": {"Gain": "5"}},
                  {"file": "g10.nam", "settings": {"Gain": "10"}}]}]})";
    const auto copy = [&](const char* gain, const char* name) {
        const auto file = captures / (std::string("mid") + mid + "-gain" + gain + ".nam");
        return juce::File(file.string()).copyFileTo(folder.getChildFile(name));
    };
    return folder.getChildFile("rig.json").replaceWithText(rig) && copy("5", "g5.nam") && copy("10", "g10.nam");
}

// This thread's CPU time: a block's cost without the time other programs on a
// busy machine take from it.
double threadMicroseconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e6 + static_cast<double>(t.tv_nsec) * 1e-3;
}

struct Storm : velobench::BenchProcessor {
    bool ready = false;

    explicit Storm(int block) {
        const auto captures = velotest::fixture("rig-captures");
        if (!captures || !writeGainRig(roots, *captures, "4") || !writeGainRig(roots, *captures, "5")) return;
        open();
        if (processor->devices().packs.size() != 2) return;
        set("preamp_smooth", 1.0f);
        set("preamp_gain", 7.5f);
        ready = start(stormRate, block);
    }

    // One timer pass, then the load it started (if any) to its end and its
    // hand-back. True when a model went live or the device was swapped.
    bool timerPass() {
        auto& player = processor->capturedDevice().player;
        const std::uint64_t generation = player.generation;
        processor->timerCallback();
        auto* messages = juce::MessageManager::getInstance();
        messages->runDispatchLoopUntil(1);
        for (int wait = 0; player.jobInFlight && wait < 20000; ++wait) messages->runDispatchLoopUntil(1);
        return player.placed.load() || player.generation != generation;
    }
};

// Gives the calling thread the first CPU it may run on (`first`) or all the
// others; nothing when only one is allowed.
void takeCpus(const cpu_set_t& allowed, bool first) {
    if (CPU_COUNT(&allowed) < 2) return;
    cpu_set_t mine;
    CPU_ZERO(&mine);
    bool found = false;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (!CPU_ISSET(cpu, &allowed)) continue;
        if (first != found) CPU_SET(cpu, &mine);
        found = true;
    }
    pthread_setaffinity_np(pthread_self(), sizeof mine, &mine);
}

// Plays one block at a time on a thread of its own, when asked to.
class AudioThread {
public:
    AudioThread(velomamp::AmpProcessor& processor, int block, const cpu_set_t& allowed)
        : processor(processor), audio(2, block), worker([this, allowed] { run(allowed); }) {}
    ~AudioThread() {
        quit.store(true);
        worker.join();
    }

    // Plays `input` (block samples) on both channels; returns the block's cost
    // in microseconds of the audio thread's CPU time.
    double play(const float* input) {
        next = input;
        asked.fetch_add(1);
        while (done.load() != asked.load()) std::this_thread::yield();
        return spent;
    }

private:
    void run(const cpu_set_t& allowed) {
        takeCpus(allowed, true);
        long served = 0;
        while (!quit.load()) {
            if (asked.load() == served) {
                std::this_thread::yield();
                continue;
            }
            for (int c = 0; c < 2; ++c) audio.copyFrom(c, 0, next, audio.getNumSamples());
            const double started = threadMicroseconds();
            processor.processBlock(audio, midi);
            spent = threadMicroseconds() - started;
            benchmark::DoNotOptimize(audio.getReadPointer(0));
            done.store(++served);
        }
    }

    velomamp::AmpProcessor& processor;
    juce::AudioBuffer<float> audio;
    juce::MidiBuffer midi;
    const float* next = nullptr;
    double spent = 0.0;
    std::atomic<long> asked{0}, done{0};
    std::atomic<bool> quit{false};
    std::thread worker;
};

double median(std::vector<double> values) {
    if (values.empty()) return 0.0;
    const auto middle = values.begin() + static_cast<long>(values.size() / 2);
    std::nth_element(values.begin(), middle, values.end());
    return *middle;
}

// Arguments: block size, blocks per round, rounds.
void switchStorm(benchmark::State& state) {
    const int block = static_cast<int>(state.range(0));
    const long blocks = static_cast<long>(state.range(1));
    const int rounds = static_cast<int>(state.range(2));
    juce::ScopedJuceInitialiser_GUI juce;
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    sched_getaffinity(0, sizeof allowed, &allowed);
    takeCpus(allowed, false);

    velotest::PluckSettings pluck;
    pluck.numSamples = 48000 * 4;
    const auto string = velotest::pluckedString(pluck);

    const long switchEvery = std::max(1L, static_cast<long>(stormRate / 4.0 / block));
    const long timerEvery = std::max(1L, static_cast<long>(stormRate / 30.0 / block));
    constexpr float gains[] = {5.0f, 10.0f, 7.5f, 0.0f, 10.0f, 2.5f};

    for (auto _ : state) {
        std::vector<double> cost(static_cast<std::size_t>(blocks), 1e300);
        std::vector<char> handedOver(static_cast<std::size_t>(blocks), 0);
        for (int round = 0; round < rounds; ++round) {
            Storm storm(block);
            if (!storm.ready) {
                state.SkipWithError("the rig captures or the cabinet are missing, or the rig did not load");
                return;
            }
            AudioThread audio(*storm.processor, block, allowed);
            std::size_t at = 0;
            int device = 0;
            for (long i = 0; i < blocks; ++i) {
                if (i % switchEvery == 0) {
                    const long k = i / switchEvery;
                    storm.set("preamp_gain", gains[k % 6]);
                    if (k % 3 == 2) {
                        device = 1 - device;
                        storm.set("preamp_device", static_cast<float>(device));
                    }
                }
                if (i % timerEvery == 0 && storm.timerPass()) handedOver[static_cast<std::size_t>(i)] = 1;

                const double spent = audio.play(string.data() + at);
                at = (at + static_cast<std::size_t>(block)) % (string.size() - static_cast<std::size_t>(block));
                auto& least = cost[static_cast<std::size_t>(i)];
                least = std::min(least, spent);
            }
        }

        // Each hand-over block and the two after it, against the blocks around.
        constexpr long around = 16;
        double worstHandover = 0.0, worstRatio = 0.0;
        std::int64_t handovers = 0;
        for (long i = around; i + 3 + around <= blocks; ++i) {
            if (!handedOver[static_cast<std::size_t>(i)]) continue;
            ++handovers;
            const double before = median(std::vector<double>(cost.begin() + (i - around), cost.begin() + i));
            const double after =
                median(std::vector<double>(cost.begin() + (i + 3), cost.begin() + (i + 3 + around)));
            const double steady = std::max(before, after);
            for (long j = i; j < i + 3; ++j) {
                const double c = cost[static_cast<std::size_t>(j)];
                worstHandover = std::max(worstHandover, c);
                if (steady > 0.0) worstRatio = std::max(worstRatio, c / steady);
            }
        }
        const double steady = median(cost);
        double total = 0.0;
        for (double c : cost) total += c;
        state.SetIterationTime(total * 1e-6);
        state.counters["median_block_us"] = steady;
        // The audio thread's first blocks on its core are no part of the storm.
        state.counters["worst_block_us"] = *std::max_element(cost.begin() + around, cost.end());
        state.counters["worst_handover_us"] = worstHandover;
        state.counters["handover_over_around"] = worstRatio;
        state.counters["budget_us"] = 1e6 * block / stormRate;
        state.counters["handovers"] = static_cast<double>(handovers);
    }
}

}  // namespace

// About 12 s of audio a round at 64 samples and 16 s at 256.
BENCHMARK(switchStorm)
    ->Args({64, 9000, 5})
    ->Args({256, 3000, 5})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
