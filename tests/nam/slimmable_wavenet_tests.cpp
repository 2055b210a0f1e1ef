/*
 * Compares slimmable WaveNets with a plain reference network, and checks how a size request
 * becomes channel widths, when it takes effect and what is refused. Arr describes a layer array,
 * and entry and netConfig turn it into the model's JSON. For the sound test, narrowed works out
 * the expected small shape, a reference draws weights for it, and Embed hides those weights in a
 * full-width list that the real model loads. SetSlimmableSize then stages a narrower model and the
 * next process call adopts it, so GetActiveChannels shows new widths only after a block has run.
 */
#include <atomic>
#include <cmath>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "architecture_support.h"
#include "nam/get_dsp.h"
#include "nam/slimmable_wavenet.h"
#include "support/alloc_trap.h"
#include "wavenet_reference.h"

using json = nlohmann::json;
using archtest::Signal;
using nam::slimmable_wavenet::SlimmableWavenet;

namespace {

// One layer array in the explicit form the reference reads.
struct Arr {
    // The defaults suit a lone array. In a stack the caller must set input to the channels of the
    // array before and head to the channels of the array after, as the two-array cases do.
    int input = 1, channels = 4, bottleneck = 4, head = 1;
    // A single kernel stands for every layer. With several there must be one per dilation, because
    // Embed indexes both lists with the same i.
    std::vector<int> kernels{3}, dilations{1, 2};
    std::string gating = "none";
    bool layer1x1 = true, head1x1 = false;
    int head1x1_out = 0;
    json films = json::object();
    json slimmable = nullptr;
};

json entry(const Arr& a) {
    const size_t n = a.dilations.size();
    json e = {{"input_size", a.input},
              {"condition_size", 1},
              {"channels", a.channels},
              {"bottleneck", a.bottleneck},
              {"kernel_sizes", a.kernels.size() == 1 ? std::vector<int>(n, a.kernels[0]) : a.kernels},
              {"dilations", a.dilations},
              {"activation", std::vector<json>(n, "Tanh")},
              {"gating_mode", std::vector<std::string>(n, a.gating)},
              {"secondary_activation", std::vector<json>(n, "Sigmoid")},
              {"head", {{"out_channels", a.head}, {"kernel_size", 1}, {"bias", true}}},
              {"layer1x1", {{"active", a.layer1x1}, {"groups", 1}}},
              {"head1x1", {{"active", a.head1x1}, {"out_channels", a.head1x1_out}, {"groups", 1}}},
              {"groups_input", 1},
              {"groups_input_mixin", 1}};
    e.update(a.films);
    if (!a.slimmable.is_null()) e["slimmable"] = a.slimmable;
    return e;
}

json netConfig(const std::vector<Arr>& arrays) {
    json layers = json::array();
    for (const auto& a : arrays) layers.push_back(entry(a));
    return {{"layers", layers}, {"head", nullptr}, {"head_scale", 0.03}, {"in_channels", 1}};
}

json allowed(std::vector<int> list) {
    return {{"method", "slice_channels_uniform"}, {"kwargs", {{"allowed_channels", list}}}};
}

json wavenetDocument(const json& config, const std::vector<float>& weights) {
    return archtest::document("WaveNet", config, weights);
}

// The narrower shape the selection asks for, worked out from the rules of
// slimming: the new bottleneck scales with the width when a layer 1x1 is
// there (never below 1), and each array's input and head follow its
// neighbours' widths.
std::vector<Arr> narrowed(std::vector<Arr> arrays, const std::vector<int>& selection) {
    // Neighbours' widths come from selection and not from out, so the order of the loop does not
    // matter. The first input and the last head keep their full values, as they face the outside
    // of the stack.
    std::vector<Arr> out = arrays;
    for (size_t m = 0; m < arrays.size(); ++m) {
        const Arr& a = arrays[m];
        Arr& n = out[m];
        n.channels = selection[m];
        // Integer division drops the fraction: 16 channels with bottleneck 8 give 8 * 4 / 16 = 2
        // at width 4, but 0 at width 1, which is raised to 1. Without a layer 1x1 the bottleneck
        // has to equal the channels.
        n.bottleneck = a.layer1x1 ? std::max(1, a.bottleneck * selection[m] / a.channels) : selection[m];
        if (m > 0) n.input = selection[m - 1];
        if (m + 1 < arrays.size()) n.head = selection[m + 1];
        n.slimmable = nullptr;
    }
    return out;
}

// Scatters the narrow model's weights into a full-width list at the places
// slimming keeps, with noise everywhere else, in the model's weight order.
class Embed {
public:
    // Holds the narrow weights by reference, so the vector must outlive the object. Because the
    // rest is noise and not zeros, a model that reads a weight from outside the kept part sounds
    // different and fails the comparison.
    Embed(const std::vector<float>& narrow_, unsigned seed)
        : narrow(narrow_), noise(namtest::randomWeights(seed, 0.4f)) {}

    // Good for one call, since out and at carry on from where they stopped. In the first case, 8
    // channels cut to 2, the full list has 8 + 3 * 280 + 9 + 1 = 858 weights, and 2 + 3 * 22 + 3 +
    // 1 = 72 of them come from the narrow model.
    std::vector<float> run(const std::vector<Arr>& full, const std::vector<Arr>& small) {
        for (size_t m = 0; m < full.size(); ++m) array(full[m], small[m]);
        out.push_back(narrow.at(at++));  // head scale
        // Reading too far already throws in at(); this catches the opposite, narrow weights left
        // over.
        EXPECT_EQ(at, narrow.size());
        return out;
    }

private:
    const std::vector<float>& narrow;
    std::function<float()> noise;
    std::vector<float> out;
    size_t at = 0;

    // Writes a matrix row by row with the taps innermost, then one bias per row. The kept part is
    // the top left corner. Narrow weights are consumed in the order they are written, so the loop
    // order has to match the model's, or right values land in wrong places.
    void block(int rows, int cols, int taps, int keep_rows, int keep_cols, bool bias) {
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < cols; ++c)
                for (int k = 0; k < taps; ++k)
                    out.push_back(r < keep_rows && c < keep_cols ? narrow.at(at++) : noise());
        if (bias)
            for (int r = 0; r < rows; ++r) out.push_back(r < keep_rows ? narrow.at(at++) : noise());
    }

    void array(const Arr& f, const Arr& s) {
        const int g = f.gating == "none" ? 1 : 2;
        // The head reads the head 1x1 when there is one. Slimming leaves that width alone:
        // narrowed copies it, so head_in and head_in_s are then equal.
        const int head_in = f.head1x1 ? f.head1x1_out : f.bottleneck;
        const int head_in_s = s.head1x1 ? s.head1x1_out : s.bottleneck;
        block(f.channels, f.input, 1, s.channels, s.input, false);
        for (size_t i = 0; i < f.dilations.size(); ++i) {
            const int k = f.kernels.size() == 1 ? f.kernels[0] : f.kernels[i];
            // The kept rows are one run from the top, not the first rows of each half of a gated
            // layer: bottleneck 8 narrowed to 2 keeps rows 0 to 3 of 16.
            block(g * f.bottleneck, f.channels, k, g * s.bottleneck, s.channels, true);
            block(g * f.bottleneck, 1, 1, g * s.bottleneck, 1, false);
            if (f.layer1x1) block(f.channels, f.bottleneck, 1, s.channels, s.bottleneck, true);
            if (f.head1x1) block(f.head1x1_out, f.bottleneck, 1, f.head1x1_out, s.bottleneck, true);
            // The keys stand in the order in which the FiLMs' weights follow each other. dims and
            // dims_s share the index, so the three tables must change together.
            const char* keys[8] = {"conv_pre_film",         "conv_post_film",      "input_mixin_pre_film",
                                   "input_mixin_post_film", "activation_pre_film", "activation_post_film",
                                   "layer1x1_post_film",    "head1x1_post_film"};
            const int dims[8] = {f.channels,       g * f.bottleneck, 1,          g * f.bottleneck,
                                 g * f.bottleneck, f.bottleneck,     f.channels, head_in};
            const int dims_s[8] = {s.channels,       g * s.bottleneck, 1,          g * s.bottleneck,
                                   g * s.bottleneck, s.bottleneck,     s.channels, head_in_s};
            for (int u = 0; u < 8; ++u) {
                if (!f.films.contains(keys[u])) continue;
                // A FiLM turns the single condition value into a scale per channel and, with
                // shift, an offset too, which doubles its rows. In the blended case
                // activation_pre_film has 2 * 5 * 2 = 20 rows, and the first 2 * 2 * 2 = 8 are
                // kept.
                const int shift = f.films[keys[u]].value("shift", true) ? 2 : 1;
                block(dims[u] * shift, 1, 1, dims_s[u] * shift, 1, true);
            }
        }
        block(f.head, head_in, 1, s.head, head_in_s, true);
    }
};

struct Case {
    const char* name;
    std::vector<Arr> arrays;
    std::vector<std::pair<double, std::vector<int>>> sizes;  // size, selection it gives
};

// Each selection names a width for every array, including one that does not slim. The widths fit
// size times list length, rounded down and held to the last entry: 0.8 * 4 = 3.2 picks entry 3, 16
// channels.
std::vector<Case> cases() {
    std::vector<Case> all;
    all.push_back(
        {"one array of 8, bottleneck 8",
         {Arr{.channels = 8, .bottleneck = 8, .dilations = {1, 2, 4}, .slimmable = allowed({2, 4, 8})}},
         {{0.0, {2}}, {0.5, {4}}, {1.0, {8}}}});
    all.push_back({"gated, 16 channels, bottleneck 8",
                   {Arr{.channels = 16,
                        .bottleneck = 8,
                        .kernels = {2},
                        .dilations = {1, 3},
                        .gating = "gated",
                        .slimmable = allowed({1, 2, 4, 16})}},
                   {{0.0, {1}}, {0.25, {2}}, {0.5, {4}}, {0.8, {16}}}});
    // One size drives both arrays, and each looks up its own list. At size 0 the first array's
    // head shrinks from 4 to 2 with the second's width, and the second's input from 6 to 3 with
    // the first's.
    all.push_back(
        {"two arrays",
         {Arr{.channels = 6, .bottleneck = 6, .head = 4, .dilations = {1, 2}, .slimmable = allowed({3, 6})},
          Arr{.input = 6, .channels = 4, .bottleneck = 4, .dilations = {4}, .slimmable = allowed({2, 4})}},
         {{0.0, {3, 2}}, {0.5, {6, 4}}}});
    all.push_back(
        {"one array narrows, the other not",
         {Arr{.channels = 6, .bottleneck = 6, .head = 4, .dilations = {1, 2}, .slimmable = allowed({3, 6})},
          Arr{.input = 6, .channels = 4, .bottleneck = 4, .dilations = {4}}},
         {{0.0, {3, 4}}}});
    json films = {{"conv_pre_film", json::object()},
                  {"activation_pre_film", json::object()},
                  {"activation_post_film", {{"shift", false}}},
                  {"head1x1_post_film", json::object()}};
    all.push_back({"blended, no layer 1x1, head 1x1, FiLM",
                   {Arr{.channels = 5,
                        .bottleneck = 5,
                        .head = 2,
                        .dilations = {1, 2},
                        .gating = "blended",
                        .layer1x1 = false,
                        .head1x1 = true,
                        .head1x1_out = 3,
                        .films = films,
                        .slimmable = allowed({2, 5})}},
                   {{0.1, {2}}}});
    return all;
}

Signal guitarish(int frames) {
    return archtest::noise(1, frames, 5, 0.4);
}

// The cast to a reference throws std::bad_cast when the loaded model has another type, so a
// document that loads as a plain WaveNet fails the test at once.
SlimmableWavenet& slim(nam::DSP& model) {
    return dynamic_cast<SlimmableWavenet&>(model);
}

}  // namespace

// At every size the model plays exactly as a plain WaveNet of the narrower
// shape whose weights are the kept part of the full ones; at full size as
// the full WaveNet. The narrower model is adopted inside process without
// allocating or freeing.
TEST(SlimmableWavenet, NarrowModelsMatchTheirPlainReference) {
    unsigned seed = 1;
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        for (const auto& [size, selection] : c.sizes) {
            SCOPED_TRACE(size);
            const std::vector<Arr> small = narrowed(c.arrays, selection);
            const namtest::ReferenceWaveNet narrow_ref(netConfig(small),
                                                       namtest::randomWeights(seed++, 0.35f));
            const std::vector<float> narrow_weights =
                narrow_ref.document()["weights"].get<std::vector<float>>();
            const std::vector<float> full_weights = Embed(narrow_weights, seed++).run(c.arrays, small);

            auto model = nam::get_dsp(wavenetDocument(netConfig(c.arrays), full_weights));
            slim(*model).SetSlimmableSize(size);
            const Signal input = guitarish(1500);
            // 48 blocks of 31 leave 12 of the 1500 frames over, so this size also covers an uneven
            // end. A new model for each block size keeps one run's history out of the next.
            for (int block : {1, 31, 500}) {
                SCOPED_TRACE(block);
                auto fresh = nam::get_dsp(wavenetDocument(netConfig(c.arrays), full_weights));
                slim(*fresh).SetSlimmableSize(size);
                EXPECT_LT(archtest::worstError(archtest::stream(*fresh, input, block), narrow_ref.run(input)),
                          1e-5);
                EXPECT_EQ(slim(*fresh).GetActiveChannels(), selection);
            }

            // The same weights at full width are the full network.
            size_t at = 0;
            const namtest::ReferenceWaveNet full_ref(netConfig(c.arrays),
                                                     [&] { return full_weights.at(at++); });
            auto full = nam::get_dsp(wavenetDocument(netConfig(c.arrays), full_weights));
            slim(*full).SetSlimmableSize(1.0);
            EXPECT_LT(archtest::worstError(archtest::stream(*full, input, 64), full_ref.run(input)), 1e-5);
        }
    }
}

TEST(SlimmableWavenet, SelectionAndBreakpoints) {
    struct Case {
        const char* name;
        std::vector<json> slimmables;  // per array of 16 then 8 channels
        std::vector<std::pair<double, std::vector<int>>> sizes;
        std::vector<double> breakpoints;
    };
    // With three entries, 0.34 * 3 = 1.02 picks entry 1, 8 channels, and 0.99 * 3 = 2.97 picks
    // entry 2, 16 channels. Sizes outside 0 to 1 are held to the ends, and NaN gives full width.
    // Breakpoints are the sizes where some array moves to its next entry: 1/2 from a list of two
    // and 1/4, 1/2, 3/4 from a list of four merge into three values.
    const Case cases[] = {
        {"[4, 8, 16]",
         {allowed({4, 8, 16}), nullptr},
         {{0.0, {4, 8}},
          {0.34, {8, 8}},
          {0.99, {16, 8}},
          {1.0, {16, 8}},
          {3.0, {16, 8}},
          {-0.5, {4, 8}},
          {std::nan(""), {16, 8}}},
         {1.0 / 3, 2.0 / 3}},
        {"lists of 2 and 4",
         {allowed({8, 16}), allowed({1, 2, 4, 8})},
         {{0.0, {8, 1}}, {0.25, {8, 2}}, {0.5, {16, 4}}, {0.75, {16, 8}}},
         {0.25, 0.5, 0.75}},
        {"no kwargs: every count",
         {{{"method", "slice_channels_uniform"}}, nullptr},
         {{0.0, {1, 8}}, {0.5, {9, 8}}},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Arr> arrays = {
            Arr{.channels = 16, .bottleneck = 16, .head = 8, .slimmable = c.slimmables[0]},
            Arr{.input = 16, .channels = 8, .bottleneck = 8, .slimmable = c.slimmables[1]}};
        const namtest::ReferenceWaveNet ref(netConfig(arrays), namtest::randomWeights(3, 0.3f));
        auto model = nam::get_dsp(ref.document());
        auto& s = slim(*model);
        EXPECT_EQ(model->GetPrewarmSamples(), 0);
        // An empty list in the table does not mean that there are no breakpoints. It marks the
        // case where all 16 widths are allowed, which has 15 steps between widths, the first at
        // 1/16.
        if (c.breakpoints.empty()) {
            EXPECT_EQ(s.GetSlimmableSizeBreakpoints().size(), 15u);
            EXPECT_DOUBLE_EQ(s.GetSlimmableSizeBreakpoints()[0], 1.0 / 16);
        } else {
            EXPECT_EQ(s.GetSlimmableSizeBreakpoints(), c.breakpoints);
        }
        model->Reset(48000.0, 32);
        std::vector<float> in(32, 0.1f), out(32);
        float* ip = in.data();
        float* op = out.data();
        for (const auto& [size, selection] : c.sizes) {
            SCOPED_TRACE(size);
            s.SetSlimmableSize(size);
            model->process(&ip, &op, 32);
            EXPECT_EQ(s.GetActiveChannels(), selection);
        }
    }
}

// Asking for the active widths drops what was staged; only the audio
// thread's next block changes the active model.
TEST(SlimmableWavenet, StagingAndAdoption) {
    std::vector<Arr> arrays = {Arr{.channels = 8, .bottleneck = 8, .slimmable = allowed({2, 8})}};
    const namtest::ReferenceWaveNet ref(netConfig(arrays), namtest::randomWeights(4, 0.3f));
    auto model = nam::get_dsp(ref.document());
    auto& s = slim(*model);
    model->Reset(48000.0, 16);
    std::vector<float> in(16, 0.2f), out(16);
    float* ip = in.data();
    float* op = out.data();

    s.SetSlimmableSize(0.0);
    EXPECT_EQ(s.GetActiveChannels(), std::vector<int>{8}) << "staged, not yet adopted";
    s.SetSlimmableSize(1.0);
    model->process(&ip, &op, 16);
    EXPECT_EQ(s.GetActiveChannels(), std::vector<int>{8});

    s.SetSlimmableSize(0.0);
    {
        // The trap covers the process call alone, because the vectors built in the later checks
        // allocate by themselves.
        velotest::AllocationTrap trap;
        model->process(&ip, &op, 16);
        EXPECT_EQ(trap.count(), 0u);
        EXPECT_EQ(trap.frees(), 0u) << "the replaced model is freed later, off the audio thread";
    }
    EXPECT_EQ(s.GetActiveChannels(), std::vector<int>{2});
    s.FreeRetiredModels();

    // Audio and control threads at once: every block runs one whole model.
    std::atomic<bool> stop{false};
    // Even requests ask for 2 channels and odd ones for 8, so models are staged, dropped and
    // swapped while the test's own thread plays the audio side.
    std::thread control([&] {
        for (int i = 0; i < 40; ++i) s.SetSlimmableSize(i % 2 ? 1.0 : 0.0);
        stop = true;
    });
    int blocks = 0;
    while (!stop || blocks < 10) {
        model->process(&ip, &op, 16);
        for (float v : out) ASSERT_TRUE(std::isfinite(v));
        ++blocks;
    }
    // The lambda holds s and stop by reference, so the thread has to end before they go out of
    // scope.
    control.join();
}

// Refusals come at two moments: unusable slimmable settings fail in get_dsp, while shapes that
// only narrowing cannot handle load normally and fail in SetSlimmableSize.
TEST(SlimmableWavenet, RefusesWhatItCannotSlice) {
    struct Case {
        const char* name;
        Arr array;
        std::string message;
    };
    const Case load_cases[] = {
        {"not ascending", Arr{.channels = 16, .bottleneck = 16, .slimmable = allowed({8, 8, 16})},
         "SlimmableWavenet: allowed_channels must be sorted ascending"},
        {"last not full", Arr{.channels = 16, .bottleneck = 16, .slimmable = allowed({4, 8})},
         "SlimmableWavenet: last allowed_channels entry must equal the full channel count for that array"},
        {"empty list", Arr{.slimmable = allowed({})},
         "SlimmableWavenet: at least one layer array must have allowed_channels"},
        {"other method", Arr{.slimmable = {{"method", "prune"}}},
         "SlimmableWavenet: unsupported slimmable method 'prune'"},
        {"text in the list",
         Arr{.slimmable = {{"method", "slice_channels_uniform"},
                           {"kwargs", {{"allowed_channels", json::array({"2", 4})}}}}},
         "[json.exception.type_error.302] type must be number, but is string"},
    };
    for (const Case& c : load_cases) {
        SCOPED_TRACE(c.name);
        // Going through the reference gives each document the right number of weights, so a weight
        // mismatch cannot hide the refusal under test.
        const namtest::ReferenceWaveNet ref(netConfig({c.array}), namtest::randomWeights(6, 0.3f));
        EXPECT_EQ(archtest::errorOf([&] { nam::get_dsp(ref.document()); }), c.message);
    }
    {
        json config = netConfig({Arr{.slimmable = allowed({2, 4})}});
        config["head"] = {
            {"channels", 2}, {"out_channels", 1}, {"kernel_sizes", {1}}, {"activation", "Tanh"}};
        EXPECT_EQ(
            archtest::errorOf([&] { nam::get_dsp(wavenetDocument(config, std::vector<float>(200, 0.1f))); }),
            "SlimmableWavenet: post-stack head is not supported");
    }

    {
        // Without an explicit list every width up to the full one is allowed; a
        // width of two billion is refused as too large before any list is made.
        const json config = netConfig({Arr{.channels = 2000000000,
                                           .bottleneck = 2000000000,
                                           .slimmable = {{"method", "slice_channels_uniform"}}}});
        const std::string error =
            archtest::errorOf([&] { nam::get_dsp(wavenetDocument(config, std::vector<float>(10, 0.1f))); });
        // Only the start is compared, because an amount follows it. If the error is shorter,
        // substr returns all of it and the comparison fails without throwing.
        const std::string starts = "WaveNet: the model's shape needs about";
        EXPECT_EQ(error.substr(0, starts.size()), starts) << error;
    }

    // Shapes that load at full width but cannot be narrowed: the size change
    // fails and the active model stays.
    struct Narrow {
        const char* name;
        const char* key;
        json value;
        std::string message;
    };
    // The default 4 channels divide by 2, so the grouped shapes are valid at full width, and only
    // the request for 2 channels meets the limit.
    const Narrow narrow_cases[] = {
        {"grouped input", "groups_input", 2, "SlimmableWavenet: groups_input > 1 not supported"},
        {"head kernel 3",
         "head",
         {{"out_channels", 1}, {"kernel_size", 3}, {"bias", true}},
         "SlimmableWavenet: head rechannel kernel_size must be 1 (slimming with head kernel_size > 1 is not "
         "implemented)"},
        {"grouped layer 1x1",
         "layer1x1",
         {{"active", true}, {"groups", 2}},
         "SlimmableWavenet: layer1x1 groups > 1 not supported"},
    };
    for (const Narrow& c : narrow_cases) {
        SCOPED_TRACE(c.name);
        json config = netConfig({Arr{.slimmable = allowed({2, 4})}});
        config["layers"][0][c.key] = c.value;
        const namtest::ReferenceWaveNet ref(config, namtest::randomWeights(7, 0.3f));
        auto model = nam::get_dsp(ref.document());
        auto& s = slim(*model);
        EXPECT_EQ(archtest::errorOf([&] { s.SetSlimmableSize(0.0); }), c.message);
        model->Reset(48000.0, 8);
        std::vector<float> in(8, 0.1f), out(8);
        float* ip = in.data();
        float* op = out.data();
        // This block would adopt anything still staged, so finding 4 channels afterwards shows
        // that the failed request left nothing behind.
        model->process(&ip, &op, 8);
        EXPECT_EQ(s.GetActiveChannels(), std::vector<int>{4});
    }
}
