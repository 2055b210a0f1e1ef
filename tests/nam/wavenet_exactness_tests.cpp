/*
 * Builds WaveNet configurations from short shape descriptions and checks that the model
 * nam::get_dsp makes from each gives the same samples as ReferenceWaveNet. A shape from cases()
 * goes to the reference, which draws random weights, and its document() hands that config with
 * those weights to the model, so both sides compute the same network. One test walks the whole
 * table over several block sizes, and another compares two paths inside the model. The last two
 * use the three-array case for start-up: prewarming, blocks above the agreed size, and a model
 * without a Reset.
 */
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "nam/get_dsp.h"
#include "nam/wavenet/wavenet.h"
#include "support/alloc_trap.h"
#include "support/signals.h"
#include "architecture_support.h"
#include "wavenet_reference.h"

using json = nlohmann::json;
using namtest::ReferenceWaveNet;
using namtest::Signal;
using archtest::stream;
using archtest::worstError;

namespace {

// One layer array in the explicit form: every per-layer list spelt out.
struct ArrayShape {
    // Without a condition model the input signal itself is the condition, so condition must then
    // equal the model's in_channels. The value 1 fits a mono input.
    int input = 1, condition = 1, channels = 4, bottleneck = 4, head = 1, head_kernel = 1;
    bool head_bias = true;
    // The number of dilations sets the number of layers. Kernels needs one value, which is
    // repeated, or one per layer; unlike the three lists below it has no fallback when empty.
    std::vector<int> kernels{}, dilations{};
    std::vector<json> activations{};
    std::vector<std::string> gating{};
    std::vector<json> secondary{};
    bool layer1x1 = true;
    int layer1x1_groups = 1;
    // With head1x1 active, head1x1_out replaces bottleneck as the width of the head sum, so the
    // zero default only suits an inactive head1x1.
    bool head1x1 = false;
    int head1x1_out = 0, head1x1_groups = 1;
    int groups_input = 1, groups_input_mixin = 1;
    json films = json::object();  // FiLM keys to add
};

// Expands the short lists to one item per dilation, because the reference indexes every per-layer
// list by layer number. With dilations {1, 2, 4}, gating {"gated"} becomes three times "gated",
// and an empty activation list becomes three times "Tanh".
json entry(const ArrayShape& s) {
    const size_t n = s.dilations.size();
    const auto fill = [n](std::vector<json> v, json fallback) {
        if (v.empty()) v.assign(n, fallback);
        if (v.size() == 1) v.assign(n, v[0]);
        return v;
    };
    std::vector<int> kernels = s.kernels.size() == 1 ? std::vector<int>(n, s.kernels[0]) : s.kernels;
    std::vector<std::string> gating = s.gating.empty() ? std::vector<std::string>(n, "none") : s.gating;
    if (gating.size() == 1) gating.assign(n, gating[0]);
    json e = {
        {"input_size", s.input},
        {"condition_size", s.condition},
        {"channels", s.channels},
        {"bottleneck", s.bottleneck},
        {"kernel_sizes", kernels},
        {"dilations", s.dilations},
        {"activation", fill(s.activations, "Tanh")},
        {"gating_mode", gating},
        {"secondary_activation", fill(s.secondary, "Sigmoid")},
        {"head", {{"out_channels", s.head}, {"kernel_size", s.head_kernel}, {"bias", s.head_bias}}},
        {"layer1x1", {{"active", s.layer1x1}, {"groups", s.layer1x1_groups}}},
        {"head1x1", {{"active", s.head1x1}, {"out_channels", s.head1x1_out}, {"groups", s.head1x1_groups}}},
        {"groups_input", s.groups_input},
        {"groups_input_mixin", s.groups_input_mixin}};
    // FiLM settings are keys of the entry itself, beside layer1x1. The reference takes a missing
    // key as no FiLM, so the default empty object leaves them all off.
    e.update(s.films);
    return e;
}

// The reference takes its output scale from the last weight it draws, so the 0.02 here does not
// change its result. A null head means no convolutions after the last array.
json config(std::vector<ArrayShape> arrays, int in_channels = 1, json head = nullptr) {
    json layers = json::array();
    for (const auto& a : arrays) layers.push_back(entry(a));
    return {{"layers", layers}, {"head", head}, {"head_scale", 0.02}, {"in_channels", in_channels}};
}

// Doubles from 1 up to and including top: powers(64) gives 1, 2, 4, 8, 16, 32, 64, which makes
// seven layers.
std::vector<int> powers(int top) {
    std::vector<int> d;
    for (int v = 1; v <= top; v *= 2) d.push_back(v);
    return d;
}

struct Case {
    std::string name;
    json config;
    // Should be longer than the receptive field, otherwise the oldest taps only ever meet the time
    // before the first sample and add nothing to the comparison.
    int frames = 1500;
};

// Arrays in one case must fit together: input equals the channels of the array before, and the
// earlier array's head equals the later one's bottleneck, or its head1x1_out if that is active,
// because the head sum carries over. The tests find some cases by name, so a renamed case can drop
// out of them.
std::vector<Case> cases() {
    std::vector<Case> all;
    {  // the standard size
        // Each array looks back (3 - 1) * (1 + 2 + ... + 512) = 2046 frames, both together 4092,
        // which is why this case runs for 5000 frames.
        ArrayShape a{.channels = 16,
                     .bottleneck = 16,
                     .head = 8,
                     .head_bias = false,
                     .kernels = {3},
                     .dilations = powers(512)};
        ArrayShape b{
            .input = 16, .channels = 8, .bottleneck = 8, .head = 1, .kernels = {3}, .dilations = powers(512)};
        all.push_back({"standard 16/8", config({a, b}), 5000});
    }
    {
        ArrayShape a{.channels = 12,
                     .bottleneck = 12,
                     .head = 6,
                     .head_bias = false,
                     .kernels = {3},
                     .dilations = powers(64)};
        // The dilations are not in rising order here. The look-back is 2 * 127 = 254 frames for
        // the first array and 2 * 899 = 1798 for this one, 2052 in total and within the 3000
        // frames.
        ArrayShape b{.input = 12,
                     .channels = 6,
                     .bottleneck = 6,
                     .head = 1,
                     .kernels = {3},
                     .dilations = {128, 256, 512, 1, 2}};
        all.push_back({"lite 12/6", config({a, b}), 3000});
    }
    {
        // Kernel 1 looks back zero frames whatever the dilation, so this covers layers without any
        // history.
        ArrayShape a{.channels = 1,
                     .bottleneck = 1,
                     .head = 1,
                     .kernels = {1},
                     .dilations = {1, 2},
                     .activations = {"ReLU"}};
        all.push_back({"one channel, kernel 1, ReLU", config({a})});
    }
    {
        // Uneven kernels give each layer its own look-back: 5 * 1, 1 * 3 and 3 * 7 frames, and the
        // head kernel adds 2 more, 31 in all.
        ArrayShape a{.channels = 5,
                     .bottleneck = 5,
                     .head = 2,
                     .head_kernel = 3,
                     .kernels = {6, 2, 4},
                     .dilations = {1, 3, 7},
                     .activations = {"Fasttanh"}};
        all.push_back({"5 channels, kernels 6/2/4, head kernel 3, Fasttanh", config({a})});
    }
    {
        ArrayShape a{.channels = 4,
                     .bottleneck = 4,
                     .head = 1,
                     .kernels = {3},
                     .dilations = {1, 2, 4},
                     .gating = {"gated"}};
        all.push_back({"gated 4", config({a})});
    }
    {
        // Without the layer 1x1 the residual signal passes each layer unchanged, so both layers
        // are fed the same rechannelled input. The head sum is 3 wide, from head1x1_out, not 6.
        ArrayShape a{.channels = 6,
                     .bottleneck = 6,
                     .head = 2,
                     .kernels = {2},
                     .dilations = {1, 5},
                     .activations = {json{{"type", "LeakyReLU"}, {"negative_slope", 0.2}}},
                     .gating = {"blended"},
                     .secondary = {"Hardtanh"},
                     .layer1x1 = false,
                     .head1x1 = true,
                     .head1x1_out = 3};
        all.push_back({"blended, no layer 1x1, head 1x1", config({a})});
    }
    {
        // An empty object switches a FiLM on with shift and one group. Where groups is 2, both the
        // condition width and the FiLM's output width must divide by 2.
        json films = {{"conv_pre_film", json::object()},
                      {"conv_post_film", {{"shift", false}}},
                      {"input_mixin_pre_film", {{"groups", 2}}},
                      {"input_mixin_post_film", json::object()},
                      {"activation_pre_film", json::object()},
                      {"activation_post_film", {{"shift", false}, {"groups", 2}}},
                      {"layer1x1_post_film", json::object()},
                      {"head1x1_post_film", json::object()}};
        // The conv width follows the gating mode: 2 rows for the "none" layer, 4 for the gated and
        // blended ones. The first secondary activation is there only to keep the list one per
        // layer; a "none" layer does not use it.
        ArrayShape a{.input = 2,
                     .condition = 2,
                     .channels = 4,
                     .bottleneck = 2,
                     .head = 2,
                     .kernels = {3, 2, 3},
                     .dilations = {1, 2, 3},
                     .gating = {"none", "gated", "blended"},
                     .secondary = {"Sigmoid", "Sigmoid", "Softsign"},
                     .head1x1 = true,
                     .head1x1_out = 2,
                     .head1x1_groups = 2,
                     .films = films};
        all.push_back({"every FiLM, each gating mode, two inputs", config({a}, 2)});
    }
    {
        // With groups_input equal to channels, each conv output reads a single input channel. The
        // 1x1 with 4 groups works on separate pairs of channels.
        ArrayShape a{.channels = 8,
                     .bottleneck = 8,
                     .head = 4,
                     .kernels = {3},
                     .dilations = {1, 4, 16},
                     .activations = {"SiLU"},
                     .layer1x1_groups = 4,
                     .groups_input = 8};
        all.push_back({"depthwise conv, grouped 1x1", config({a})});
    }
    {
        // Seven dilations for seven activations. The PReLU entry lists three slopes, one for each
        // of the 3 channels.
        ArrayShape a{
            .channels = 3,
            .bottleneck = 3,
            .head = 3,
            .kernels = {2},
            .dilations = {1, 2, 3, 4, 5, 6, 7},
            .activations = {"Sigmoid", "Hardswish", json{{"type", "LeakyHardtanh"}, {"min_val", -0.5}},
                            "Softsign", json{{"type", "PReLU"}, {"negative_slopes", {0.1, 0.2, 0.3}}},
                            "Hardtanh", "Tanh"}};
        all.push_back({"one activation per layer", config({a})});
    }
    {
        ArrayShape a{.channels = 4, .bottleneck = 4, .head = 3, .kernels = {3}, .dilations = {1, 2}};
        // The first convolution takes the 3 head channels to 4 with kernel 3, the second takes
        // those 4 to the 2 outputs with kernel 1.
        const json head = {
            {"channels", 4}, {"out_channels", 2}, {"kernel_sizes", {3, 1}}, {"activation", "ReLU"}};
        all.push_back({"post-stack head, two outputs", config({a}, 1, head)});
    }
    {
        ArrayShape inner{.channels = 2, .bottleneck = 2, .head = 2, .kernels = {2}, .dilations = {1, 2}};
        // The condition width of 2 must equal the head width of the inner model, whose output
        // replaces the input as the condition.
        json c = config({ArrayShape{
            .condition = 2, .channels = 4, .bottleneck = 4, .head = 1, .kernels = {3}, .dilations = {1, 3}}});
        c["condition_dsp"] = {{"config", config({inner})}};  // completed by the reference's document()
        all.push_back({"condition model", c});
    }
    {
        ArrayShape a{.channels = 32,
                     .bottleneck = 32,
                     .head = 8,
                     .kernels = {2},
                     .dilations = {1, 512},
                     .gating = {"gated"}};
        all.push_back({"32 channels gated, dilation 512", config({a}), 2000});
    }
    {
        // The look-backs are 6, 12 and 27 frames, 45 together, so the history spans more than one
        // of the 16-frame blocks used in the prewarm test.
        ArrayShape a{.channels = 8, .bottleneck = 8, .head = 4, .kernels = {3}, .dilations = {1, 2}};
        ArrayShape b{.input = 8, .channels = 4, .bottleneck = 4, .head = 4, .kernels = {5}, .dilations = {3}};
        ArrayShape c{
            .input = 4, .channels = 4, .bottleneck = 4, .head = 1, .kernels = {1, 4}, .dilations = {1, 9}};
        all.push_back({"three arrays", config({a, b, c})});
    }
    return all;
}

// Gives each channel its own pitch and seed, 82.4 Hz for the first and 164.8 Hz for the second, so
// swapped or merged input channels would change the result.
Signal guitar(int channels, int frames) {
    Signal x(channels);
    for (int c = 0; c < channels; ++c) {
        velotest::PluckSettings p;
        p.numSamples = frames;
        p.fundamentalHz = 82.4 * (c + 1);
        p.noiseLevel = 0.01;
        p.seed = 11 + c;
        const auto s = velotest::pluckedString(p);
        x[c].assign(s.begin(), s.end());
    }
    return x;
}

}  // namespace

// The optimised model against the plain reference, over a table of shapes and
// host block sizes that split the receptive field unevenly; the same model
// gives the same output after every Reset.
TEST(WaveNetExactness, MatchesThePlainReference) {
    // Each case gets its own seed, counted up in table order, so inserting a case changes the
    // weights of those after it.
    unsigned seed = 1;
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        const ReferenceWaveNet reference(c.config, namtest::randomWeights(seed++, 0.35f));
        const json document = reference.document();
        const Signal input = guitar(reference.inputChannels(), c.frames);
        const Signal expected = reference.run(input);
        double peak = 0.0;
        for (const auto& row : expected)
            for (double v : row) peak = std::max(peak, std::fabs(v));
        ASSERT_GT(peak, 1e-3) << "a silent reference would show nothing";

        auto model = nam::get_dsp(document);
        ASSERT_EQ(model->NumOutputChannels(), reference.outputChannels());
        // Block 1 makes every look-back cross a block border, 7 and 513 fall out of step with the
        // power-of-two dilations, and 4096 is longer than the default 1500 frames.
        for (int block : {1, 7, 64, 513, 4096}) {
            SCOPED_TRACE(block);
            EXPECT_LT(worstError(stream(*model, input, block), expected), 1e-5);
        }
        // Reset forgets everything: a second run repeats the first exactly.
        EXPECT_EQ(stream(*model, input, 64), stream(*model, input, 64));
    }
}

// The specialised products of the shared captures' widths and the general
// path give the same model output.
TEST(WaveNetExactness, FixedAndGeneralPathsAgree) {
    for (const Case& c : cases()) {
        // rfind with position 0 matches only at the start of the name, so this keeps the two
        // arrays pairs at 16/8 and 12/6 and the 32-channel gated case.
        if (c.name.rfind("standard", 0) != 0 && c.name.rfind("lite", 0) != 0 && c.name.rfind("32", 0) != 0)
            continue;
        SCOPED_TRACE(c.name);
        const ReferenceWaveNet reference(c.config, namtest::randomWeights(99, 0.35f));
        const Signal input = guitar(1, c.frames);
        // Both models are built from the same reference, whose stored weights do not change
        // between the calls, so only the chosen path differs.
        auto fixed = nam::get_dsp(reference.document());
        auto general = nam::get_dsp(reference.document());
        // The cast to a reference throws std::bad_cast if the factory returned another type, so
        // the test cannot go on with the switch left unset.
        dynamic_cast<nam::wavenet::WaveNet&>(*general).use_general_path_only();
        const auto a = stream(*fixed, input, 64);
        const auto b = stream(*general, input, 64);
        Signal as_double(b.size());
        for (size_t ch = 0; ch < b.size(); ++ch) as_double[ch].assign(b[ch].begin(), b[ch].end());
        EXPECT_LT(worstError(a, as_double), 1e-5);
    }
}

// Prewarming runs whole blocks of silence first: afterwards the model plays
// as the reference does after that much silence.
TEST(WaveNetExactness, PrewarmIsSilenceAhead) {
    const auto all = cases();
    // The result of the search is dereferenced directly, so the table must keep a case with
    // exactly this name.
    const Case c =
        *std::find_if(all.begin(), all.end(), [](const Case& k) { return k.name == "three arrays"; });
    const ReferenceWaveNet reference(c.config, namtest::randomWeights(5, 0.35f));
    auto model = nam::get_dsp(reference.document());
    ASSERT_EQ(model->NumOutputChannels(), 1);
    const int block = 16;
    // Rounds up to whole blocks: a prewarm count of 45 would give (45 + 15) / 16 * 16 = 48 frames.
    const int silence = (model->GetPrewarmSamples() + block - 1) / block * block;
    ASSERT_GT(model->GetPrewarmSamples(), block);
    const Signal input = guitar(1, 500);
    // Silence does not leave the layers at zero, because their convolutions have biases. The
    // reference therefore has to run through the same zeros before the note for its inner history
    // to match.
    Signal padded(1, std::vector<double>(silence, 0.0));
    padded[0].insert(padded[0].end(), input[0].begin(), input[0].end());
    const Signal full = reference.run(padded);
    // Drops the silent part so that frame 0 of both sides is the first sample of the note.
    const Signal expected{std::vector<double>(full[0].begin() + silence, full[0].end())};

    model->Reset(48000.0, block);  // prewarms: the default
    std::vector<float> in(input[0].begin(), input[0].end()), out(in.size());
    for (size_t start = 0; start < in.size(); start += block) {
        float* ins[] = {in.data() + start};
        float* outs[] = {out.data() + start};
        // 500 frames make 31 full blocks and a last one of 4, so the frame count has to be cut to
        // what is left.
        model->process(ins, outs, static_cast<int>(std::min<size_t>(block, in.size() - start)));
    }
    EXPECT_LT(worstError({out}, expected), 1e-5);
}

// A host block larger than the size given to Reset runs in pieces instead of
// past the buffers' end, and a model never sized plays silence.
TEST(WaveNetExactness, OversizedBlocksRunInPiecesAndUnsizedModelsAreSilent) {
    const auto all = cases();
    const Case c =
        *std::find_if(all.begin(), all.end(), [](const Case& k) { return k.name == "three arrays"; });
    const ReferenceWaveNet reference(c.config, namtest::randomWeights(8, 0.35f));
    const Signal input = guitar(1, 700);
    const Signal expected = reference.run(input);

    auto unsized = nam::get_dsp(reference.document());
    // The output starts at 1.0 so that the check for silence proves the model wrote the zeros
    // itself.
    std::vector<float> in(input[0].begin(), input[0].end()), out(in.size(), 1.0f);
    float* ins[] = {in.data()};
    float* outs[] = {out.data()};
    EXPECT_NO_ALLOCATION(unsized->process(ins, outs, 100));
    EXPECT_TRUE(std::all_of(out.begin(), out.begin() + 100, [](float v) { return v == 0.0f; }));

    auto model = nam::get_dsp(reference.document());
    // The reference starts with nothing before frame 0, so the model must not run silence through
    // its layers first.
    model->SetPrewarmOnReset(false);
    model->Reset(48000.0, 32);
    // A call of 100 frames is three times the agreed 32 plus 4, so it does not divide evenly.
    // Seven calls cover the 700 frames and overwrite what the unsized model left in out.
    for (size_t start = 0; start < in.size(); start += 100) {
        ins[0] = in.data() + start;
        outs[0] = out.data() + start;
        EXPECT_NO_ALLOCATION(
            model->process(ins, outs, static_cast<int>(std::min<size_t>(100, in.size() - start))));
    }
    EXPECT_LT(worstError({out}, expected), 1e-5);
}
