/*
 * Checks how WaveNet JSON becomes layer parameters, and which configurations, weight counts and
 * constructor arguments are refused, mostly by their exact messages. The helpers start from one
 * valid older-form entry; with and without change a copy of it, and config_with wraps it into a
 * whole config. From there parse_entry yields the parsed parameters and parse_error the refusal
 * text, while small_document adds weights for tests that load a model through get_dsp. Other tests
 * call the WaveNet, Layer and LayerArrayParams constructors directly, since these make checks of
 * their own.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "error_text.h"

#include "nam/get_dsp.h"
#include "nam/wavenet/config.h"
#include "nam/wavenet/wavenet.h"

using json = nlohmann::json;
using nam::activations::ActivationType;
using nam::wavenet::GatingMode;

using namtest::error_of;

namespace {

// One layer array in the older form the shared captures use.
json legacy_entry() {
    return {{"input_size", 1},  {"condition_size", 1},       {"head_size", 1},       {"channels", 2},
            {"kernel_size", 2}, {"dilations", {1, 2, 4, 8}}, {"activation", "Tanh"}, {"head_bias", true}};
}

json config_with(const json& entry) {
    return {{"layers", {entry}}, {"head", nullptr}, {"head_scale", 0.5}};
}

nam::wavenet::LayerArrayParams parse_entry(const json& entry) {
    return nam::wavenet::parse_config_json(config_with(entry), 48000.0).layer_array_params.at(0);
}

// Goes through create_config and not just parse_config_json, so one table of refusals can also
// hold the slimmable method's, whose message comes from SlimmableWavenet.
std::string parse_error(const json& entry) {
    return error_of([&] { nam::wavenet::create_config(config_with(entry), 48000.0); });
}

// The update is shallow: a patched key replaces the whole old value, so a patch for an object such
// as head or layer1x1 must give all of its fields.
json with(json entry, const json& patch) {
    entry.update(patch);
    return entry;
}

json without(json entry, const char* key) {
    entry.erase(key);
    return entry;
}

// A legacy array of 2 channels, kernel 2, one layer: 2 + (10 + 2 + 6) + 3 + 1.
json small_document(int extra_weights = 0) {
    // The count of 24 holds for this single layer only: input 2 * 1 = 2, convolution 2 * 2 * 2 + 2
    // = 10, mixin 2, layer 1x1 2 * 2 + 2 = 6, head 2 + 1 = 3 and the head scale 1. A test that
    // changes the shape must supply its own weights or expect a refusal.
    json entry = with(legacy_entry(), {{"dilations", {1}}});
    return {{"version", "0.5.0"},
            {"architecture", "WaveNet"},
            {"config", config_with(entry)},
            {"weights", std::vector<float>(24 + extra_weights, 0.1f)},
            {"sample_rate", 48000}};
}

}  // namespace

TEST(WaveNetConfig, ExpandsCompactAndOlderForms) {
    const auto p = parse_entry(legacy_entry());
    // The number of dilations sets the number of layers, so the single kernel_size, activation and
    // gating mode are each repeated four times.
    EXPECT_EQ(p.kernel_sizes, (std::vector<int>{2, 2, 2, 2}));
    EXPECT_EQ(p.activation_configs.size(), 4u);
    EXPECT_EQ(p.gating_modes, std::vector<GatingMode>(4, GatingMode::NONE));
    EXPECT_EQ(p.secondary_activation_configs[0].type, ActivationType::Tanh);  // the placeholder
    // Absent keys fall back to the channel count, for the bottleneck as well as for the head 1x1's
    // outputs, which are filled in even though that 1x1 is inactive.
    EXPECT_EQ(p.bottleneck, 2);
    EXPECT_FALSE(p.head1x1.active);
    EXPECT_EQ(p.head1x1.out_channels, 2);
    EXPECT_TRUE(p.layer1x1.active);
    EXPECT_EQ(p.head_size, 1);
    EXPECT_EQ(p.head_kernel_size, 1);
    EXPECT_TRUE(p.head_bias);
    EXPECT_FALSE(p.conv_pre_film.active);
    EXPECT_EQ(nam::wavenet::parse_config_json(config_with(legacy_entry()), 48000.0).in_channels, 1);

    // A null head counts as absent, so the older head_size and head_bias keys are used, with a
    // head kernel of 1.
    const auto null_head =
        parse_entry(with(legacy_entry(), {{"head", nullptr}, {"head_size", 8}, {"head_bias", false}}));
    EXPECT_EQ(null_head.head_size, 8);
    EXPECT_EQ(null_head.head_kernel_size, 1);
    EXPECT_FALSE(null_head.head_bias);

    // When both forms are present the head object wins: the result is 3 outputs, not the 9 of
    // head_size.
    const auto object_head = parse_entry(
        with(legacy_entry(),
             {{"head", {{"out_channels", 3}, {"kernel_size", 2}, {"bias", false}}}, {"head_size", 9}}));
    EXPECT_EQ(object_head.head_size, 3);
    EXPECT_EQ(object_head.head_kernel_size, 2);
}

TEST(WaveNetConfig, GatingForms) {
    struct Case {
        const char* name;
        json patch;
        std::vector<GatingMode> modes;
        std::vector<ActivationType> secondary;
    };
    const auto G = GatingMode::GATED, N = GatingMode::NONE, B = GatingMode::BLENDED;
    const auto S = ActivationType::Sigmoid, T = ActivationType::Tanh, R = ActivationType::ReLU;
    // The older gated flag fixes the secondary activation to Sigmoid and ignores the one given,
    // while gating_mode uses it and falls back to Sigmoid when there is none. In the per-layer
    // case, layer 0 is not gated, so its listed ReLU gives way to the placeholder Tanh. A single
    // secondary activation serves all gated layers.
    const Case cases[] = {
        {"gated true", {{"gated", true}, {"secondary_activation", "ReLU"}}, {G, G}, {S, S}},
        {"gated false", {{"gated", false}}, {N, N}, {T, T}},
        {"blended without secondary", {{"gating_mode", "blended"}}, {B, B}, {S, S}},
        {"gating_mode wins over gated",
         {{"gating_mode", "gated"}, {"gated", false}, {"secondary_activation", "ReLU"}},
         {G, G},
         {R, R}},
        {"per layer",
         {{"gating_mode", {"none", "gated"}}, {"secondary_activation", {"ReLU", "Sigmoid"}}},
         {N, G},
         {T, S}},
        {"per layer, one secondary",
         {{"gating_mode", {"blended", "gated"}}, {"secondary_activation", "ReLU"}},
         {B, G},
         {R, R}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Cut to two dilations first, so that the two-element lists in the table match the number
        // of layers.
        const auto p = parse_entry(with(with(legacy_entry(), {{"dilations", {1, 2}}}), c.patch));
        EXPECT_EQ(p.gating_modes, c.modes);
        ASSERT_EQ(p.secondary_activation_configs.size(), 2u);
        for (size_t i = 0; i < 2; ++i) EXPECT_EQ(p.secondary_activation_configs[i].type, c.secondary[i]) << i;
    }
}

// A FiLM key may be false or an object. An empty object switches the FiLM on with shift and one
// group, and active false inside an object switches it off. A bare true is refused, because it
// does not stand for the defaults.
TEST(WaveNetConfig, FilmForms) {
    EXPECT_FALSE(parse_entry(with(legacy_entry(), {{"conv_pre_film", false}})).conv_pre_film.active);
    const auto on =
        parse_entry(with(legacy_entry(), {{"activation_post_film", json::object()}})).activation_post_film;
    EXPECT_TRUE(on.active);
    EXPECT_TRUE(on.shift);
    EXPECT_EQ(on.groups, 1);
    const auto off =
        parse_entry(with(legacy_entry(), {{"head1x1_post_film", {{"active", false}}}})).head1x1_post_film;
    EXPECT_FALSE(off.active);
    EXPECT_THROW(parse_entry(with(legacy_entry(), {{"conv_post_film", true}})), json::type_error);
    EXPECT_NO_THROW(parse_entry(with(
        legacy_entry(), {{"layer1x1", {{"active", false}, {"groups", 1}}}, {"layer1x1_post_film", false}})));
}

TEST(WaveNetConfig, RefusalsWithTheirMessages) {
    const json e = legacy_entry();
    struct Case {
        json entry;
        std::string message;
    };
    // Some rows break two rules and so pin the order of the checks: the first has both kernel keys
    // and also a list of the wrong length, and the clash of keys is reported. The two short
    // secondary_activation lists differ in message: a gated layer at index 1 needs at least 2
    // entries, while with no gated layer the length is compared with the 4 dilations. Empty
    // dilations expand to empty kernel_sizes, which the parameter constructor refuses.
    const Case cases[] = {
        {with(e, {{"kernel_sizes", {3, 3, 3}}}),
         "Layer array 0: only one of kernel_size (int) or kernel_sizes (array) may be provided"},
        {with(without(e, "kernel_size"), {{"kernel_sizes", {3, 3, 3}}}),
         "Layer array 0: kernel_sizes array size (3) must match dilations size (4)"},
        {without(e, "kernel_size"),
         "Layer array 0: either kernel_size (int) or kernel_sizes (array) must be provided"},
        {with(without(e, "kernel_size"), {{"kernel_sizes", 3}}),
         "Layer array 0: kernel_sizes must be an array"},
        {with(e, {{"dilations", json::array()}}), "LayerArrayParams: kernel_sizes must not be empty"},
        {with(e, {{"activation", {"Tanh", "Tanh", "Tanh"}}}),
         "Layer array 0: activation array size (3) must match dilations size (4)"},
        {with(e, {{"gating_mode", "Gated"}}), "Invalid gating_mode: Gated"},
        {with(
             e,
             {{"dilations", {1, 2}}, {"gating_mode", {"none", "gated"}}, {"secondary_activation", {"ReLU"}}}),
         "Layer array 0: secondary_activation array size must be at least 2"},
        {with(e, {{"gating_mode", {"none", "gated"}}}),
         "Layer array 0: gating_mode array size (2) must match dilations size (4)"},
        {with(e, {{"gating_mode", {"none", "none", "none", "none"}}, {"secondary_activation", {"ReLU"}}}),
         "Layer array 0: secondary_activation array size (1) must match dilations size (4)"},
        {with(e, {{"layer1x1", {{"active", false}, {"groups", 1}}}, {"layer1x1_post_film", json::object()}}),
         "Layer array 0: layer1x1_post_film cannot be active when layer1x1.active is false"},
        {without(without(e, "head_size"), "head_bias"),
         "Layer array 0: expected 'head' object with out_channels, kernel_size, and bias, or legacy "
         "'head_size' and 'head_bias'"},
        {with(e, {{"head", 4}}), "Layer array 0: 'head' must be a JSON object"},
        {with(e, {{"head", {{"out_channels", 1}, {"kernel_size", 0}, {"bias", true}}}}),
         "Layer array 0: head.kernel_size must be >= 1"},
        {with(e, {{"slimmable", {{"method", "prune"}}}}),
         "SlimmableWavenet: unsupported slimmable method 'prune'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        EXPECT_EQ(parse_error(c.entry), c.message);
    }
    // The second entry's index appears in its messages.
    EXPECT_EQ(
        error_of([&] {
            nam::wavenet::parse_config_json({{"layers", {e, with(e, {{"head", 4}})}}, {"head_scale", 1}}, -1);
        }),
        "Layer array 1: 'head' must be a JSON object");
    EXPECT_EQ(error_of([&] {
                  nam::wavenet::parse_config_json({{"layers", json::array()}, {"head_scale", 1}}, -1);
              }),
              "WaveNet config requires at least one layer array");
    // Keys the format requires without a message of their own still fail.
    EXPECT_THROW(parse_entry(with(e, {{"gated", 1}})), json::type_error);
    // A layer1x1 object has to name its groups as well; the default applies only when the whole
    // key is left out.
    EXPECT_THROW(parse_entry(with(e, {{"layer1x1", {{"active", true}}}})), json::exception);
    EXPECT_THROW(parse_entry(without(e, "channels")), json::type_error);
    EXPECT_THROW(nam::wavenet::parse_config_json({{"layers", {e}}}, -1), json::exception);
    EXPECT_THROW(nam::wavenet::parse_config_json({{"head_scale", 1}}, -1), json::exception);
}

TEST(WaveNetConfig, SlimmableSelection) {
    // An empty method, or a slimmable that is not an object, leaves a plain WaveNet.
    for (const json& slim : {json{{"method", ""}}, json(true)}) {
        auto config =
            nam::wavenet::create_config(config_with(with(legacy_entry(), {{"slimmable", slim}})), 48000);
        // The type of the returned config tells which kind of model was chosen. An unknown method
        // such as 'prune' is refused instead of falling back to the plain one.
        EXPECT_NE(dynamic_cast<nam::wavenet::WaveNetConfig*>(config.get()), nullptr);
    }
}

TEST(WaveNetConfig, PostStackHead) {
    const json e = legacy_entry();
    const auto head = [](json patch) {
        json h = {{"channels", 4}, {"out_channels", 2}, {"kernel_sizes", {3}}, {"activation", "ReLU"}};
        h.update(patch);
        return h;
    };
    const auto parse = [&](const json& h) {
        return nam::wavenet::parse_config_json({{"layers", {e}}, {"head", h}, {"head_scale", 1}}, -1);
    };
    // A null in_channels is filled in from the last layer array's head_size, here 1. A number is
    // checked against that value, as the next case shows.
    const auto ok = parse(head({{"in_channels", nullptr}}));
    ASSERT_TRUE(ok.with_head);
    EXPECT_EQ(ok.head_params->in_channels, 1);
    EXPECT_EQ(error_of([&] {
                  parse(head({{"in_channels", 3}}));
              }),
              "WaveNet config: head.in_channels (3) must equal last layer's head_size (1)");
    EXPECT_EQ(error_of([&] {
                  parse(head({{"kernel_sizes", json::array()}}));
              }),
              "WaveNet config: head.kernel_sizes must be non-empty");
    EXPECT_THROW(parse(json{{"channels", 4}}), json::out_of_range);
}

TEST(WaveNetConfig, ConditionModelSampleRate) {
    json inner = small_document();
    inner["sample_rate"] = 44100;
    json config = config_with(legacy_entry());
    config["condition_dsp"] = inner;
    EXPECT_EQ(
        error_of([&] { nam::wavenet::parse_config_json(config, 48000.0); }),
        "Condition DSP expected sample rate (44100) doesn't match WaveNet expected sample rate (48000!\n");
    // Without a sample rate the inner model counts as -1, which does not match a known outer rate
    // either. An unknown rate is therefore refused here, not waved through.
    inner.erase("sample_rate");
    config["condition_dsp"] = inner;
    EXPECT_EQ(error_of([&] { nam::wavenet::parse_config_json(config, 48000.0); }),
              "Condition DSP expected sample rate (-1) doesn't match WaveNet expected sample rate (48000!\n");
    // The inner model still has no rate, and now the outer one is unknown too, so there is nothing
    // to disagree about.
    EXPECT_NO_THROW(nam::wavenet::parse_config_json(config, -1.0));
}

TEST(WaveNetModel, AConditionChainIsHeldToTheSizeLimitAsAWhole) {
    // Layers of 2 channels looking back a million samples each: 7 of them hold
    // about 28 million floats of history, 10 about 40 million; either alone is
    // within the 64 million limit, both together are not.
    const auto long_document = [](int layers) {
        json doc = small_document();
        doc["config"]["layers"][0]["dilations"] = std::vector<int>(layers, 1 << 20);
        // Each layer takes 10 + 2 + 6 = 18 weights, and input, head and head scale add 2 + 3 + 1 =
        // 6, so 7 layers need 132 and 10 need 186. The dilation affects only the history, not the
        // weights.
        doc["weights"] = std::vector<float>(18 * layers + 6, 0.1f);
        return doc;
    };
    const json inner = long_document(7);
    const json outer = long_document(10);
    // Both models must load alone first. Otherwise the refusal of the pair at the end would not
    // show that their sizes are added up.
    ASSERT_EQ(error_of([&] { nam::get_dsp(inner); }), "");
    ASSERT_EQ(error_of([&] { nam::get_dsp(outer); }), "");

    json small_over_long = small_document();
    small_over_long["config"]["condition_dsp"] = inner;
    EXPECT_EQ(error_of([&] { nam::get_dsp(small_over_long); }), "");

    json long_over_long = outer;
    long_over_long["config"]["condition_dsp"] = inner;
    const std::string error = error_of([&] { nam::get_dsp(long_over_long); });
    const std::string starts = "WaveNet: the model's shape needs about";
    EXPECT_EQ(error.substr(0, starts.size()), starts) << error;
}

TEST(WaveNetModel, WeightCountsMustMatchExactly) {
    EXPECT_NO_THROW(nam::get_dsp(small_document()));
    // With too many weights the model takes its 24 and reports both numbers. With too few it runs
    // out while reading, so the message can only say that more are expected.
    EXPECT_EQ(error_of([] { nam::get_dsp(small_document(1)); }),
              "Weight mismatch: assigned 24 weights, but 25 were provided.");
    EXPECT_EQ(error_of([] { nam::get_dsp(small_document(-1)); }),
              "Weight mismatch: provided 23 weights, but the model expects more.");
}

TEST(WaveNetModel, HeadScaleComesFromTheWeights) {
    json a = small_document(), b = small_document();
    // The configs now ask for 0.5 and 123, but the last weight of both lists is 0.75. If the
    // config value had any effect, the outputs would differ, so they are compared for exact
    // equality.
    b["config"]["head_scale"] = 123.0;
    a["weights"].back() = 0.75;
    b["weights"].back() = 0.75;
    auto ma = nam::get_dsp(a), mb = nam::get_dsp(b);
    std::vector<float> x{0.5f, -0.25f, 1.0f}, ya(3), yb(3);
    float* in[] = {x.data()};
    float* oa[] = {ya.data()};
    float* ob[] = {yb.data()};
    ma->Reset(48000, 3);
    mb->Reset(48000, 3);
    ma->process(in, oa, 3);
    mb->process(in, ob, 3);
    EXPECT_EQ(ya, yb);
}

TEST(WaveNetModel, ConstructionChecks) {
    using nam::wavenet::WaveNet;
    const auto arrays = [](const json& entry) { return parse_entry(entry); };
    const auto p = arrays(legacy_entry());
    // The 1000 zero weights are only filler and match none of these shapes. The expected messages
    // therefore also show that the shape is checked before the weights are counted.
    const auto build = [](std::vector<nam::wavenet::LayerArrayParams> a, bool with_head,
                          std::optional<nam::wavenet::HeadParams> h) {
        WaveNet(1, a, 1.0f, with_head, std::move(h), std::vector<float>(1000, 0.0f), nullptr, -1);
    };
    EXPECT_EQ(error_of([&] { build({}, false, std::nullopt); }), "WaveNet requires at least one layer array");
    EXPECT_EQ(error_of([&] { build({p}, true, std::nullopt); }),
              "WaveNet: with_head is true but head configuration is missing");
    nam::wavenet::HeadParams head{
        1, 2, 1, {1}, nam::activations::ActivationConfig::simple(ActivationType::ReLU)};
    EXPECT_EQ(error_of([&] { build({p}, false, head); }),
              "WaveNet: head configuration provided but with_head is false");
    head.in_channels = 3;
    EXPECT_EQ(error_of([&] { build({p}, true, head); }),
              "WaveNet head in_channels (3) must match last layer array head_size (1)");
    // Put back to a valid value, because the in_channels check would otherwise hide the
    // kernel_sizes checks that follow. The cases share this head and depend on their order.
    head.in_channels = 1;
    head.kernel_sizes = {};
    EXPECT_EQ(error_of([&] { build({p}, true, head); }), "WaveNet Head: kernel_sizes must be non-empty");
    head.kernel_sizes = {2, 0};
    EXPECT_EQ(error_of([&] { build({p}, true, head); }), "WaveNet Head: kernel_sizes entries must be >= 1");
    // Input size 2 equals the first array's channels, so that link is sound. Only the head link is
    // broken: 3 channels here against a head_size of 1 before.
    const auto second = arrays(with(legacy_entry(), {{"input_size", 2}, {"channels", 3}}));
    EXPECT_EQ(error_of([&] {
                  build({p, second}, false, std::nullopt);
              }),
              "channels of layer 1 (3) doesn't match head_size of preceding layer (1!\n");
    // Shapes the data flow relies on are refused rather than read past.
    const auto wide_input = arrays(with(legacy_entry(), {{"input_size", 2}}));
    EXPECT_EQ(error_of([&] { build({wide_input}, false, std::nullopt); }),
              "WaveNet: layer array 0: input_size (2) must be 1");
}

TEST(WaveNetModel, PrewarmSamples) {
    // Kernel 3 makes each layer look back (3 - 1) * dilation samples, hence the factor 2 in the
    // sum. The weight list holds zeros, but its length of 94 still has to match exactly.
    const auto p = parse_entry(with(legacy_entry(), {{"kernel_size", 3}, {"dilations", {1, 2, 4, 8}}}));
    // 1 + 2 x (1 + 2 + 4 + 8), head kernel 1: 31. Weights: 2 + 4 x (14 + 2 + 6) + 3 + 1.
    nam::wavenet::WaveNet model(1, {p}, 1.0f, false, std::nullopt, std::vector<float>(2 + 4 * 22 + 3 + 1),
                                nullptr, -1);
    EXPECT_EQ(model.GetPrewarmSamples(), 31);
}

TEST(WaveNetLayer, ConstructionChecks) {
    // Bottleneck 8 with 16 channels is valid only with a layer 1x1 to bring the 8 back to 16. With
    // it switched off, the Layer constructor refuses the shape.
    const json e =
        with(legacy_entry(),
             {{"channels", 16}, {"bottleneck", 8}, {"layer1x1", {{"active", false}, {"groups", 1}}}});
    EXPECT_EQ(error_of([&] { nam::wavenet::detail::Layer(parse_entry(e), 0); }),
              "When layer1x1.active is false, bottleneck (8) must equal channels (16)");
    EXPECT_EQ(error_of([&] {
                  nam::wavenet::detail::Layer(
                      parse_entry(with(legacy_entry(), {{"head1x1_post_film", json::object()}})), 0);
              }),
              "Do not use post-head 1x1 FiLM if there is no head 1x1");
    EXPECT_EQ(error_of([&] {
                  nam::wavenet::detail::Layer(
                      parse_entry(with(legacy_entry(), {{"bottleneck", 0}, {"gated", true}})), 0);
              }),
              "GatingActivation: number of input channels must be positive");
    EXPECT_THROW(nam::wavenet::detail::Layer(parse_entry(e), 0), std::invalid_argument);
}

TEST(LayerArrayParams, InvariantsInOrder) {
    using nam::activations::ActivationConfig;
    // d sets the length of every per-layer list except kernels, so a test can make just that one
    // differ.
    const auto make = [](int head_kernel, std::vector<int> kernels, size_t d) {
        const auto a = ActivationConfig::simple(ActivationType::Tanh);
        nam::wavenet::LayerArrayParams(1, 1, 1, head_kernel, 2, 2, kernels, std::vector<int>(d, 1),
                                       std::vector<ActivationConfig>(d, a),
                                       std::vector<GatingMode>(d, GatingMode::NONE), true, 1, 1, {}, {},
                                       std::vector<ActivationConfig>(d, a), {}, {}, {}, {}, {}, {}, {}, {});
    };
    // Both the head kernel and the empty kernel list are invalid here; the message shows that the
    // head kernel is checked first.
    EXPECT_EQ(error_of([&] { make(0, {}, 0); }), "LayerArrayParams: head_kernel_size must be >= 1");
    EXPECT_EQ(error_of([&] {
                  make(1, {2, 2}, 3);
              }),
              "LayerArrayParams: dilations size (3) must match kernel_sizes size (2)");
    EXPECT_EQ(error_of([&] { make(1, {2, 2}, 2); }), "");
}

// Sizes that would need gigabytes are refused before anything is sized.
TEST(WaveNetModel, AbsurdSizesAreRefusedBeforeAllocation) {
    struct Case {
        const char* name;
        json patch;
        std::string starts;
    };
    // Grouping does not save the second case: its ungrouped layer 1x1 alone takes 65536 * 65536 =
    // 4294967296 weights, more than 32 bits can count. In the third, kernel 2 looks back (2 - 1) *
    // 1000000000 samples, and the message names layer 1, the second dilation. A negative dilation
    // gets a message of its own instead of a size estimate.
    const Case cases[] = {
        {"a million channels", {{"channels", 1000000}}, "WaveNet: the model's shape needs about"},
        {"grouped giant",
         {{"channels", 65536}, {"groups_input", 32768}},
         "WaveNet: the model's shape needs about"},
        {"a dilation of a billion",
         {{"dilations", {1, 1000000000}}},
         "WaveNet: layer array 0 layer 1 looks back 1000000000 samples"},
        {"a head kernel of a billion",
         {{"head", {{"out_channels", 1}, {"kernel_size", 1000000000}, {"bias", true}}}},
         "WaveNet: the model's shape needs about"},
        {"negative dilation",
         {{"dilations", {-4}}},
         "Layer 0: kernel size (2) and dilation (-4) must not be negative"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        json doc = small_document();
        // The patch changes the shape but leaves the 24 weights as they are, so the refusal has to
        // come before the weight count is compared.
        doc["config"]["layers"][0].update(c.patch);
        const std::string error = error_of([&] { nam::get_dsp(doc); });
        EXPECT_EQ(error.substr(0, c.starts.size()), c.starts) << error;
    }
}
