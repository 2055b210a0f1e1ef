/*
 * Checks summarize, which reads a model's JSON and estimates how many samples it needs to warm up
 * (bound), how much more tail to allow (extraTail) and whether it is recurrent. Small builders
 * assemble documents around a standard layer array, and a table pairs each one with its expected
 * figures. Further tests fix how deep the search through unread keys goes and show that a decoded
 * container gives the same figures as its JSON.
 */
#include "stage/model_summary.h"

#include <string>

#include <gtest/gtest.h>

#include "stage/qorm.h"
#include "stage_test_models.h"

using tarnwick::nam::detail::summarize;
using Json = nlohmann::json;

namespace {

// Called with {} the patch is a null value, not an empty object, and update throws on null, hence
// the check. The update replaces whole keys: patched dilations take the place of all four default
// ones.
Json layerArray(const Json& patch) {
    Json layer = {{"input_size", 1},  {"condition_size", 1},       {"head_size", 1},      {"channels", 4},
                  {"kernel_size", 3}, {"dilations", {1, 2, 4, 8}}, {"activation", "Tanh"}};
    if (!patch.is_null()) layer.update(patch);
    return layer;
}

// Keys in extra win over the defaults, which is how a case swaps the null head for a real one.
Json wavenet(const std::vector<Json>& layers, const Json& extra = Json::object()) {
    Json config = {{"layers", Json(layers)}, {"head", nullptr}, {"head_scale", 0.5}};
    config.update(extra);
    return {{"version", "0.5.4"}, {"architecture", "WaveNet"}, {"config", config}, {"weights", {0.5, 0.25}}};
}

Json model(const std::string& architecture, const Json& config) {
    return {{"version", "0.5.4"}, {"architecture", architecture}, {"config", config}};
}

Json container(const std::vector<Json>& submodels) {
    Json list = Json::array();
    double max = 0.5;
    for (const Json& m : submodels) {
        list.push_back({{"max_value", max}, {"model", m}});
        max += 0.5;
    }
    return model("SlimmableContainer", {{"submodels", list}});
}

}  // namespace

// A layer array adds (kernel - 1) times the sum of its dilations, and a sum above 0 gets 1 more:
// kernel 3 over 1, 2, 4, 8 gives 2 * 15 + 1 = 31. Submodels of a container run as alternatives, so
// the largest bound counts, while a condition model's bound is added. Anything uncertain adds
// 48000 to the bound and sets extraTail to 2048.
TEST(ModelSummary, EstimatesTheWarmUpFromTheConfiguration) {
    struct Case {
        const char* name;
        Json document;
        int bound, extraTail;
        bool recurrent;
    };
    const Json plain = wavenet({layerArray({})});
    const Json lstm = model("LSTM", {{"num_layers", 1}, {"input_size", 1}, {"hidden_size", 4}});
    // Some sums behind the figures: kernel_sizes {3, 3} use only dilations 1 and 2, so 2 * 1 + 2 *
    // 2 + 1 = 7; the ConvNet has no kernel size in its config and counts as 2, so 1 + 2 + 4 + 1 =
    // 8; Linear takes its receptive field less one, 127. Dilations of 2000000000 twice would pass
    // the int range, so the bound stops at its maximum.
    const Case cases[] = {
        {"kernel 3 over 1, 2, 4, 8", plain, 31, 0, false},
        {"model-like value under an unread key",
         wavenet({layerArray({})}, {{"extra", {{"layers", Json::array()}}}}), 48031, 2048, false},
        {"model-like value under an unread layer key",
         wavenet({layerArray({{"side", {{"receptive_field", 9}}}})}), 48031, 2048, false},
        {"kernel sizes pair with the first dilations", wavenet({layerArray({{"kernel_sizes", {3, 3}}})}), 7,
         0, false},
        {"layer head kernel and top head kernels",
         wavenet({layerArray({{"head", {{"kernel_size", 4}}}})}, {{"head", {{"kernel_sizes", {2, 3}}}}}),
         31 + 3 + 1 + 2, 0, false},
        {"two arrays add", wavenet({layerArray({}), layerArray({{"dilations", {16}}})}), 31 + 32, 0, false},
        {"negative dilations count as 0", wavenet({layerArray({{"dilations", {1, -4, 2}}})}), 7, 0, false},
        {"kernel_size 2.9 counts as 2", wavenet({layerArray({{"kernel_size", 2.9}})}), 16, 0, false},
        {"kernel_size as text is uncertain", wavenet({layerArray({{"kernel_size", "3"}})}), 48000, 2048,
         false},
        {"boolean kernel sizes are 0 or 1", wavenet({layerArray({{"kernel_size", true}})}), 0, 0, false},
        {"convnet", model("ConvNet", {{"dilations", {1, 2, 4}}, {"channels", 4}}), 8, 0, false},
        {"linear", model("Linear", {{"receptive_field", 128}, {"bias", false}}), 127, 2048, false},
        {"layers and a receptive field are uncertain", wavenet({layerArray({})}, {{"receptive_field", 20}}),
         48031, 2048, false},
        {"container of wavenets",
         container({plain, wavenet({layerArray({{"dilations", {1, 2, 4, 8, 16}}})})}), 63, 0, false},
        {"container with an lstm", container({plain, lstm}), 31, 0, true},
        {"container with a linear", container({plain, model("Linear", {{"receptive_field", 8}})}), 31, 2048,
         false},
        {"condition model adds its own field",
         wavenet({layerArray({})},
                 {{"condition_dsp",
                   model("WaveNet", {{"layers", Json::array({layerArray({{"dilations", {1}}})})}})}}),
         31 + 3, 0, false},
        {"lstm hidden as a condition model", wavenet({layerArray({})}, {{"condition_dsp", lstm}}), 31, 0,
         true},
        {"lstm found beneath an unread key",
         wavenet({layerArray({})}, {{"wrapped", {{"config", {{"inner", lstm}}}}}}), 48031, 2048, true},
        {"no config", {{"architecture", "WaveNet"}}, 0, 0, false},
        {"no config, linear", {{"architecture", "Linear"}}, 0, 2048, false},
        {"no config, lstm", {{"architecture", "LSTM"}}, 0, 0, true},
        {"not an object", Json::array({1, 2}), 0, 0, false},
        {"huge dilations saturate", wavenet({layerArray({{"dilations", {2000000000, 2000000000}}})}),
         2147483647, 0, false},
        {"a dilation out of int32 range is uncertain",
         wavenet({layerArray({{"dilations", {1, 3000000000LL}}})}), 48000 + 3, 2048, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto s = summarize(c.document);
        EXPECT_EQ(s.bound, c.bound);
        EXPECT_EQ(s.extraTail, c.extraTail);
        EXPECT_EQ(s.recurrent, c.recurrent);
    }
}

// The scan of unread keys follows at most 32 levels; each wrapper here costs two
// (the wrapper, then its "config").
TEST(ModelSummary, ContainmentScanStopsThirtyTwoLevelsDown) {
    const auto nestedLstm = [](int depth) {
        Json v = model("LSTM", {{"hidden_size", 2}});
        // Fifteen wrappers put the LSTM 30 levels below "wrap", which the scan still reaches;
        // sixteen put it at 32, which it does not.
        for (int i = 0; i < depth; ++i) v = {{"config", {{"inner", v}}}};
        return wavenet({layerArray({})}, {{"wrap", v}});
    };
    EXPECT_TRUE(summarize(nestedLstm(15)).recurrent);
    EXPECT_FALSE(summarize(nestedLstm(16)).recurrent);
}

// The loader summarises the compact container's document, weight indices in place.
TEST(ModelSummary, CompactContainerDocumentGivesTheSameSummary) {
    const Json documents[] = {
        stagetest::wavenetDocument({{4, 3, {1, 2, 4}}, {2, 2, {1, 8}}}, 5),
        stagetest::linearDocument({1.0f, 0.5f, 0.25f}),
        stagetest::lstmDocument(3, 2),
    };
    for (const Json& doc : documents) {
        SCOPED_TRACE(doc["architecture"].get<std::string>());
        const auto bytes = stagetest::qormOf(doc);
        const auto decoded = qorm::decode(bytes.data(), bytes.size(), 1 << 24);
        ASSERT_TRUE(decoded.valid);
        const auto a = summarize(doc);
        const auto b = summarize(decoded.model);
        EXPECT_EQ(a.bound, b.bound);
        EXPECT_EQ(a.extraTail, b.extraTail);
        EXPECT_EQ(a.recurrent, b.recurrent);
    }
    // Comparing the two summaries cannot show an error common to both, so one bound is also fixed
    // by hand: 1 + 14 + 9 = 24.
    EXPECT_EQ(summarize(documents[0]).bound, 1 + 2 * 7 + 1 * 9);
}
