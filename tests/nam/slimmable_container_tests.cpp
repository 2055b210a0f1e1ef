/*
 * Checks a container that holds several submodels, each with an upper size bound, and runs one at
 * a time. Probe submodels with distinct gains show which one is active, and their counters show
 * which calls reach them. The tests cover the choice by size, resets on switching, constructor
 * errors, loading from nested documents, and switching while another thread processes audio. Raw
 * probe pointers are kept for inspection after ownership has moved into the container, so they are
 * valid only while the container lives.
 */
#include <atomic>
#include <cmath>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "architecture_support.h"
#include "nam/get_dsp.h"
#include "nam/slimmable_container.h"
#include "support/alloc_trap.h"

using json = nlohmann::json;
using nam::container::ContainerModel;
using nam::container::Submodel;

namespace {

// A submodel that scales its input and records what reaches it.
class Probe : public nam::DSP {
public:
    Probe(float gain_, double rate, int prewarm_samples_ = 0)
        : DSP(1, 1, rate), gain(gain_), prewarm_samples(prewarm_samples_) {}
    void process(float** input, float** output, int n) noexcept override {
        for (int i = 0; i < n; ++i) output[0][i] = gain * input[0][i];
    }
    int GetPrewarmSamples() override { return prewarm_samples; }
    // Only counts the call, so a prewarm that reaches the wrong submodel shows up as a number.
    void prewarm() override { ++prewarms; }
    void Reset(double rate, int size) override {
        ++resets;
        reset_rate = rate;
        reset_size = size;
        DSP::Reset(rate, size);
    }
    float gain;
    int prewarm_samples;
    int resets = 0, prewarms = 0;
    double reset_rate = 0.0;
    // -1 means no Reset has come yet, which keeps that apart from a Reset with size 0.
    int reset_size = -1;
};

// model owns the probes; the pointers must not be used after it is gone. Moving a Built is fine,
// because the probes themselves stay where they are on the heap.
struct Built {
    std::unique_ptr<ContainerModel> model;
    std::vector<Probe*> probes;
};

// Submodel i gets gain i + 1 and 10 * (i + 1) prewarm samples, so either value tells which one
// answered. If rates is given it needs an entry for each bound; otherwise all submodels share the
// container's rate.
Built build(const std::vector<double>& bounds, double rate = 48000.0, std::vector<double> rates = {}) {
    Built b;
    std::vector<Submodel> list;
    for (size_t i = 0; i < bounds.size(); ++i) {
        auto probe = std::make_unique<Probe>(static_cast<float>(i + 1), rates.empty() ? rate : rates[i],
                                             static_cast<int>(10 * (i + 1)));
        // The pointer has to be taken before the move below empties probe.
        b.probes.push_back(probe.get());
        list.push_back({bounds[i], std::move(probe)});
    }
    b.model = std::make_unique<ContainerModel>(std::move(list), rate);
    return b;
}

// With an input of 1 the output equals the gain of the active submodel.
float runGain(nam::DSP& model) {
    float in = 1.0f, out = 0.0f;
    float* ip = &in;
    float* op = &out;
    model.process(&ip, &op, 1);
    return out;
}

// One weight, a receptive field of 1 and no bias make a model that just multiplies by gain.
json linearDocument(float gain, double rate = 48000.0) {
    return archtest::document("Linear", {{"receptive_field", 1}, {"bias", false}}, {gain}, rate);
}

}  // namespace

TEST(SlimmableContainer, SizeChoosesTheFirstBoundAboveIt) {
    auto b = build({0.25, 0.5, 1.0});
    // The last bound is not a breakpoint: three submodels have two sizes at which the choice
    // changes.
    EXPECT_EQ(b.model->GetSlimmableSizeBreakpoints(), (std::vector<double>{0.25, 0.5}));
    EXPECT_EQ(b.model->GetActiveIndex(), 2u) << "the largest runs after construction";
    struct Case {
        double size;
        size_t index;
    };
    // A bound is exclusive: 0.25 is not below the bound 0.25, so it selects index 1. When no bound
    // lies above the size, as with 1.0, 7.0 or infinity, the last submodel is used. NaN ends there
    // too, since comparisons with it are false. The cases run on one container, so 0.1 after 7.0
    // also checks the way back down.
    const Case cases[] = {{0.0, 0},
                          {-3.0, 0},
                          {0.2499, 0},
                          {0.25, 1},
                          {0.4999, 1},
                          {0.5, 2},
                          {0.99, 2},
                          {1.0, 2},
                          {7.0, 2},
                          {0.1, 0},
                          {std::numeric_limits<double>::quiet_NaN(), 2},
                          {std::numeric_limits<double>::infinity(), 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        b.model->SetSlimmableSize(c.size);
        EXPECT_EQ(b.model->GetActiveIndex(), c.index);
        EXPECT_EQ(runGain(*b.model), static_cast<float>(c.index + 1));
        EXPECT_EQ(b.model->GetPrewarmSamples(), static_cast<int>(10 * (c.index + 1)));
    }
}

TEST(SlimmableContainer, ResetsOnlyWhatItSwitchesTo) {
    auto b = build({0.5, 1.0});
    // With this off, the prewarm counters below move only on an explicit prewarm call.
    b.model->SetPrewarmOnReset(false);
    // Before any Reset: the expected rate and a buffer size of 0.
    b.model->SetSlimmableSize(0.1);
    EXPECT_EQ(b.probes[0]->resets, 1);
    EXPECT_EQ(b.probes[0]->reset_rate, 48000.0);
    EXPECT_EQ(b.probes[0]->reset_size, 0);
    // The active one again: nothing happens, not even a reset.
    b.model->SetSlimmableSize(0.2);
    EXPECT_EQ(b.probes[0]->resets, 1);

    b.model->Reset(44100.0, 128);
    EXPECT_EQ(b.probes[0]->resets, 2);
    EXPECT_EQ(b.probes[1]->resets, 0) << "inactive submodels are left alone";
    EXPECT_EQ(b.probes[0]->prewarms, 0) << "the container does not prewarm itself";
    // The newly chosen submodel missed the Reset above, so the switch has to pass on the latest
    // rate and size, 44100 and 128, and not the rate given at construction.
    b.model->SetSlimmableSize(1.0);
    EXPECT_EQ(b.probes[1]->resets, 1);
    EXPECT_EQ(b.probes[1]->reset_rate, 44100.0);
    EXPECT_EQ(b.probes[1]->reset_size, 128);
    // The setting made on the container must reach both submodels, including the one that was
    // inactive.
    EXPECT_FALSE(b.probes[0]->GetPrewarmOnReset());
    EXPECT_FALSE(b.probes[1]->GetPrewarmOnReset());

    b.model->prewarm();
    EXPECT_EQ(b.probes[1]->prewarms, 1);
    EXPECT_EQ(b.probes[0]->prewarms, 0);
    float in[64] = {}, out[64];
    float* ip = in;
    float* op = out;
    // 64 frames fit the 128 given to Reset, so processing has no reason to allocate.
    EXPECT_NO_ALLOCATION(b.model->process(&ip, &op, 64));
}

TEST(SlimmableContainer, SingleSubmodel) {
    auto b = build({1.0});
    EXPECT_TRUE(b.model->GetSlimmableSizeBreakpoints().empty());
    for (double size : {0.0, 0.5, 1.0}) {
        b.model->SetSlimmableSize(size);
        EXPECT_EQ(runGain(*b.model), 1.0f);
    }
}

TEST(SlimmableContainer, ConstructionChecks) {
    struct Case {
        const char* name;
        std::vector<double> bounds;
        double rate;
        std::vector<double> rates;
        std::string message;
    };
    // Bounds must rise strictly, so equal neighbours are refused like descending ones. Rates in
    // messages have six significant digits, which turns 96000.25 into 96000.2. A rate of -1 is
    // unknown and matches anything: under an unknown container rate even submodels at 44100 and
    // 96000 are accepted together. "no error" is the result expected when nothing is thrown.
    const Case cases[] = {
        {"none", {}, 48000.0, {}, "ContainerModel: no submodels provided"},
        {"equal bounds",
         {0.5, 0.5, 1.0},
         48000.0,
         {},
         "ContainerModel: submodels must be sorted by ascending max_value"},
        {"descending",
         {0.7, 0.3, 1.0},
         48000.0,
         {},
         "ContainerModel: submodels must be sorted by ascending max_value"},
        {"last below 1", {0.5, 0.999}, 48000.0, {}, "ContainerModel: last submodel max_value must be >= 1.0"},
        {"rate mismatch",
         {0.5, 1.0},
         48000.0,
         {48000.0, 44100.0},
         "ContainerModel: submodel sample rate mismatch (expected 48000, got 44100)"},
        {"rate mismatch, fractions",
         {1.0},
         22050.5,
         {96000.25},
         "ContainerModel: submodel sample rate mismatch (expected 22050.5, got 96000.2)"},
        {"unknown container rate", {0.5, 1.0}, -1.0, {44100.0, 96000.0}, "no error"},
        {"unknown submodel rate", {0.5, 1.0}, 48000.0, {-1.0, 48000.0}, "no error"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(archtest::errorOf([&] { build(c.bounds, c.rate, c.rates); }), c.message);
    }
}

TEST(SlimmableContainer, LoadsFromADocument) {
    // Each entry nests a complete model document with its own weights, so the container's own
    // weight list is empty.
    const json config = {{"submodels",
                          {{{"max_value", 0.5}, {"model", linearDocument(0.5f)}},
                           {{"max_value", 1.0}, {"model", linearDocument(2.0f)}}}}};
    auto model = nam::get_dsp(archtest::document("SlimmableContainer", config, {}));
    // A cast to a reference throws if the loader built some other type, which fails the test at
    // this point.
    auto& container = dynamic_cast<ContainerModel&>(*model);
    model->Reset(48000.0, 16);
    EXPECT_EQ(runGain(*model), 2.0f);
    container.SetSlimmableSize(0.0);
    EXPECT_EQ(runGain(*model), 0.5f);
    // Also reachable through the size interface alone.
    nam::SlimmableModel& slimmable = container;
    slimmable.SetSlimmableSize(0.75);
    EXPECT_EQ(runGain(*model), 2.0f);

    struct Case {
        const char* name;
        json config;
        std::string message;
    };
    const std::string not_array = "SlimmableContainer: 'submodels' must be a non-empty array";
    // An error inside a nested model must come out unchanged, without a prefix from the container.
    // The rate mismatch shows that the outer document's rate, 48000, is the one submodels are held
    // to.
    const Case cases[] = {
        {"missing", json::object(), not_array},
        {"not an array", {{"submodels", 3}}, not_array},
        {"empty", {{"submodels", json::array()}}, not_array},
        {"nested failure",
         {{"submodels", {{{"max_value", 1.0}, {"model", archtest::document("Bogus", {}, {})}}}}},
         "No config parser registered for architecture: Bogus"},
        {"rate mismatch",
         {{"submodels", {{{"max_value", 1.0}, {"model", linearDocument(1.0f, 44100.0)}}}}},
         "ContainerModel: submodel sample rate mismatch (expected 48000, got 44100)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(
            archtest::errorOf([&] { nam::get_dsp(archtest::document("SlimmableContainer", c.config, {})); }),
            c.message);
    }
    // An entry without max_value, or one that is not an object, fails with a JSON exception and
    // not with a container message.
    const json no_bound = {{"submodels", {{{"model", linearDocument(1.0f)}}}}};
    EXPECT_THROW(nam::get_dsp(archtest::document("SlimmableContainer", no_bound, {})),
                 nlohmann::json::exception);
    const json not_object = {{"submodels", {1}}};
    EXPECT_THROW(nam::get_dsp(archtest::document("SlimmableContainer", not_object, {})),
                 nlohmann::json::exception);
}

namespace {

// A submodel that notices a Reset arriving while a block runs on it.
class OverlapProbe : public nam::DSP {
public:
    explicit OverlapProbe(float gain_) : DSP(1, 1, 48000.0), gain(gain_) {}
    void process(float** input, float** output, int n) noexcept override {
        busy.store(true);
        for (int i = 0; i < n; ++i) output[0][i] = gain * input[0][i];
        // Extra work that keeps busy set for longer, so that a Reset arriving in the middle of a
        // block is more likely to be seen.
        for (int spin = 0; spin < 200; ++spin) spins.fetch_add(1, std::memory_order_relaxed);
        busy.store(false);
    }
    void Reset(double rate, int size) override {
        // Counts instead of asserting, because this may run while the other thread is processing;
        // the test reads the totals after the join.
        if (busy.load()) overlaps.fetch_add(1);
        DSP::Reset(rate, size);
    }
    float gain;
    std::atomic<bool> busy{false};
    std::atomic<int> overlaps{0};
    std::atomic<int> spins{0};
};

}  // namespace

TEST(SlimmableContainer, SwitchingBackNeverResetsUnderARunningBlock) {
    std::vector<Submodel> list;
    std::vector<OverlapProbe*> probes;
    for (int i = 0; i < 2; ++i) {
        auto p = std::make_unique<OverlapProbe>(static_cast<float>(i + 1));
        probes.push_back(p.get());
        list.push_back({i == 0 ? 0.5 : 1.0, std::move(p)});
    }
    ContainerModel model(std::move(list), 48000.0);
    model.SetPrewarmOnReset(false);
    // Must come before the audio thread starts, so that the first block finds the active submodel
    // already reset for 64 frames.
    model.Reset(48000.0, 64);

    std::atomic<bool> stop{false}, running{false};
    std::thread audio([&] {
        std::vector<float> in(64, 1.0f), out(64, 0.0f);
        float* ip = in.data();
        float* op = out.data();
        while (!stop.load()) {
            model.process(&ip, &op, 64);
            running.store(true);
        }
    });
    while (!running.load()) std::this_thread::yield();
    // The largest submodel is active at the start and the sizes alternate between the two, so each
    // call is a real switch and not a repeat that would be skipped.
    for (int i = 0; i < 20000; ++i) model.SetSlimmableSize(i % 2 == 0 ? 0.1 : 1.0);
    stop.store(true);
    // The thread uses model, stop and running by reference, so it has to end before they go out of
    // scope and before the counters are read.
    audio.join();
    EXPECT_EQ(probes[0]->overlaps.load() + probes[1]->overlaps.load(), 0);
}
