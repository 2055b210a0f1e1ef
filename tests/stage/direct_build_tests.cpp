/*
 * Checks that buildDirect, which makes a nam::DSP straight from a decoded qorm container, gives
 * the same model as nam::get_dsp gives from JSON. The stagetest helpers make the documents; qormOf
 * packs them, qorm::decode opens them, and the built models run on noise whose output is compared
 * with exact float equality. directBuildable tells which captures may take this route, and two
 * that may not are run through loadDsps instead. Failures are compared by their message, which
 * errorOf turns into a string.
 */
#include "stage/direct_build.h"

#include <array>
#include <functional>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/errors.h"

#include "nam/get_dsp.h"
#include "nam/version.h"
#include "stage/loaded_model.h"
#include "stage/qorm.h"
#include "stage_test_models.h"
#include "support/signals.h"

using namespace tarnwick::nam::detail;
using stagetest::Json;

namespace {

// The second number of each entry is the kernel size and the list holds the dilations, so one
// output sample depends on 1 + (3 - 1) * 15 + (2 - 1) * 4 = 35 input samples. The noise inputs
// below are far longer than that.
const std::vector<stagetest::WaveNetArray> smallWaveNet = {{4, 3, {1, 2, 4, 8}}, {2, 2, {1, 3}}};

// The max_value limits rise in even steps and end at 1: two submodels get 0.5 and 1.0. The 1.0 in
// the sum keeps the division in floating point; with integers each step but the last would come
// out as 0. The loudness passed here belongs to the container, not to its submodels.
Json containerOf(const std::vector<Json>& submodels, std::optional<double> loudness = std::nullopt) {
    Json list = Json::array();
    for (std::size_t i = 0; i < submodels.size(); ++i)
        list.push_back({{"max_value", (i + 1.0) / submodels.size()}, {"model", submodels[i]}});
    Json doc = stagetest::document("SlimmableContainer", {{"submodels", list}}, {}, 48000.0, loudness);
    return doc;
}

Json convnetDocument() {
    // One block of 2 channels, kernel 2, dilation 1, no batch norm, then the head.
    const Json config = {{"channels", 2}, {"dilations", {1}}, {"batchnorm", false}, {"activation", "Tanh"}};
    // The list must hold exactly what the model reads: 2 * 2 * 1 = 4 kernel weights, 2 biases,
    // then 2 weights and 1 bias for the head, 9 in all.
    return stagetest::document("ConvNet", config, stagetest::randomList(2 * 2 * 1 + 2 + 2 + 1, 4, 0.5f));
}

// The packed bytes are gone when this returns, so the tests depend on the decoded result standing
// on its own.
qorm::Decoded decodeOf(const Json& doc, bool shuffle = false) {
    const auto bytes = stagetest::qormOf(doc, shuffle);
    return qorm::decode(bytes.data(), bytes.size(), 1 << 24);
}

// Resets the model first, so each run starts from the same state and two runs can be compared
// sample by sample. The last block may be short: 700 samples in blocks of 64 make ten full blocks
// and one of 60.
std::vector<float> run(nam::DSP& model, const std::vector<float>& input, int block = 64) {
    model.Reset(48000.0, block);
    std::vector<float> out(input.size());
    for (std::size_t at = 0; at < input.size(); at += static_cast<std::size_t>(block)) {
        // The block is copied because process takes pointers to non-const samples, while the input
        // is reused for the next model.
        std::vector<float> in(input.begin() + static_cast<long>(at),
                              input.begin() + static_cast<long>(std::min(input.size(), at + block)));
        float* ip = in.data();
        float* op = out.data() + at;
        model.process(&ip, &op, static_cast<int>(in.size()));
    }
    return out;
}

// A call that throws nothing gives "no error", so a test that expects a message also fails when
// the call succeeds.
std::string errorOf(const std::function<void()>& f) { return velotest::errorOf(f, "no error"); }

}  // namespace

// A container counts as buildable only if it has submodels and each one is buildable, so a single
// LSTM or ConvNet turns the answer to false. The malformed documents check that wrong JSON types
// give false instead of an exception.
TEST(DirectBuild, TakesWaveNetLinearAndContainersOfThemOnly) {
    const Json wavenet = stagetest::wavenetDocument(smallWaveNet, 1);
    const Json linear = stagetest::linearDocument({1.0f, 0.5f});
    const Json lstm = stagetest::lstmDocument(3, 1);
    Json conditioned = wavenet;
    conditioned["config"]["condition_dsp"] = linear;  // carries weights of its own
    Json emptyContainer = containerOf({});
    emptyContainer["config"]["submodels"] = Json::array();
    struct Case {
        const char* name;
        Json document;
        bool buildable;
    };
    const Case cases[] = {
        {"wavenet", wavenet, true},
        {"linear", linear, true},
        {"wavenet with a weighted condition model", conditioned, false},
        {"lstm", lstm, false},
        {"convnet", convnetDocument(), false},
        {"container of a wavenet and a linear", containerOf({wavenet, linear}), true},
        {"container with an lstm", containerOf({wavenet, lstm}), false},
        {"container with a convnet", containerOf({convnetDocument(), linear}), false},
        {"empty container", emptyContainer, false},
        {"architecture not a string", {{"architecture", 1}, {"config", Json::object()}}, false},
        {"config not an object", {{"architecture", "Linear"}, {"config", Json::array()}}, false},
        {"not an object", Json::array({1}), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(directBuildable(c.document), c.buildable);
        // The same answer on the container's form, where weights are indices.
        const auto decoded = decodeOf(c.document);
        // A document that does not survive packing and decoding is judged by the first check
        // alone.
        if (decoded.valid) {
            EXPECT_EQ(directBuildable(decoded.model), c.buildable);
        }
    }
}

// A decoded container built directly, the JSON text it unpacks to and the
// original document give the same model output, sample for sample.
TEST(DirectBuild, GivesTheModelTheJsonPathBuilds) {
    const Json wavenet = stagetest::wavenetDocument(smallWaveNet, 7, -14.5);
    // With 300 weights and 700 samples of input, the later output depends on the full weight list,
    // so a wrong or misplaced weight shows.
    const Json linear = stagetest::linearDocument(stagetest::randomList(300, 3, 0.2f));
    const Json documents[] = {wavenet, linear, containerOf({linear, wavenet}, -20.0)};
    const auto input = velotest::whiteNoise(700, 0.5f, 9);
    for (const Json& doc : documents) {
        for (bool shuffle : {false, true}) {
            SCOPED_TRACE(doc["architecture"].get<std::string>() + (shuffle ? " shuffled" : ""));
            const auto bytes = stagetest::qormOf(doc, shuffle);
            const auto decoded = qorm::decode(bytes.data(), bytes.size(), 1 << 24);
            ASSERT_TRUE(decoded.valid);
            const auto text = qorm::unpack(bytes.data(), bytes.size(), 1 << 26);
            ASSERT_FALSE(text.empty());

            auto direct = buildDirect(decoded);
            auto unpacked = nam::get_dsp(Json::parse(text.begin(), text.end()));
            auto original = nam::get_dsp(doc);
            // The model get_dsp builds from the untouched document is the yardstick for both
            // others.
            const auto expected = run(*original, input);
            EXPECT_EQ(run(*direct, input), expected);
            EXPECT_EQ(run(*unpacked, input), expected);
            EXPECT_EQ(direct->HasLoudness(), original->HasLoudness());
            if (original->HasLoudness()) {
                EXPECT_EQ(direct->GetLoudness(), original->GetLoudness());
            }
            EXPECT_EQ(direct->GetExpectedSampleRate(), original->GetExpectedSampleRate());
            EXPECT_EQ(direct->GetPrewarmSamples(), original->GetPrewarmSamples());
        }
    }
}

// Building twice from one decoded container also shows that buildDirect leaves the container
// usable for the next call.
TEST(DirectBuild, EveryCallGivesAnIndependentModel) {
    const auto decoded = decodeOf(stagetest::wavenetDocument(smallWaveNet, 2));
    auto a = buildDirect(decoded);
    auto b = buildDirect(decoded);
    ASSERT_NE(a.get(), b.get());
    const auto input = velotest::whiteNoise(300, 0.5f, 4);
    const auto first = run(*a, input);
    // Running a left b untouched: b from its own reset gives the same output.
    EXPECT_EQ(run(*b, input), first);
}

TEST(DirectBuild, ReportsMissingVersionsAndWeights) {
    const Json linear = stagetest::linearDocument({1.0f});
    Json noVersion = linear;
    noVersion.erase("version");
    Json badVersion = linear;
    badVersion["version"] = "9.1.0";
    std::string versionError = errorOf([] { nam::verify_config_version("9.1.0"); });
    // Without this check a library that accepted 9.1.0 would make "no error" the expected text,
    // and the version case would pass without testing a refusal.
    ASSERT_NE(versionError, "no error");

    struct Case {
        const char* name;
        Json document;
        std::string error;
    };
    // The expected text comes from the JSON library itself, so the test does not depend on its
    // wording.
    const auto missingKey = errorOf([&] { Json::object().at("version"); });
    const Case cases[] = {
        {"submodel without version", containerOf({noVersion}), missingKey},
        {"submodel with an unsupported version", containerOf({badVersion}), versionError},
        {"top level without version", noVersion, missingKey},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto decoded = decodeOf(c.document);
        ASSERT_TRUE(decoded.valid);
        EXPECT_EQ(errorOf([&] { buildDirect(decoded); }), c.error);
    }

    // Weight references that lead nowhere.
    qorm::Decoded decoded = decodeOf(linear);
    // In a decoded model "weights" is an index into the unpacked lists, not a list. A single
    // Linear capture has no list number 5.
    decoded.model["weights"] = 5;
    EXPECT_EQ(errorOf([&] { buildDirect(decoded); }), "Corrupted model file is missing weights.");
    qorm::Decoded top = decodeOf(containerOf({linear}));
    // The reference of the container itself is required too, even though its submodel still has a
    // good one.
    top.model.erase("weights");
    EXPECT_EQ(errorOf([&] { buildDirect(top); }), "Corrupted model file is missing weights.");
}

// Containers the direct builder does not take go through the unpacked JSON.
TEST(DirectBuild, OtherContainersTakeTheJsonPath) {
    const auto input = velotest::whiteNoise(256, 0.5f, 5);
    for (const Json& doc : {stagetest::lstmDocument(3, 8), convnetDocument()}) {
        SCOPED_TRACE(doc["architecture"].get<std::string>());
        const auto bytes = stagetest::qormOf(doc);
        std::array<std::unique_ptr<nam::DSP>, 2> models;
        Summary summary;
        const int n =
            loadDsps(reinterpret_cast<const std::byte*>(bytes.data()), bytes.size(), 1, models, summary);
        // Channel count 1 is asked for, yet a recurrent capture fills both slots. Other captures
        // fill only the first.
        EXPECT_EQ(n, summary.recurrent ? 2 : 1);
        auto original = nam::get_dsp(doc);
        EXPECT_EQ(run(*models[0], input), run(*original, input));
    }
}

// A value that is not finite, a missing last byte and a header with nothing after it all end in
// the same message, so callers need to handle only one.
TEST(DirectBuild, LoaderNamesBrokenContainers) {
    const auto loadError = [](const stagetest::Bytes& bytes) {
        return errorOf([&] {
            std::array<std::unique_ptr<nam::DSP>, 2> models;
            Summary summary;
            loadDsps(reinterpret_cast<const std::byte*>(bytes.data()), bytes.size(), 1, models, summary);
        });
    };
    // One infinite weight is enough to have the whole container refused.
    auto nonFinite =
        stagetest::qormOf(stagetest::linearDocument({1.0f, std::numeric_limits<float>::infinity()}));
    auto truncated = stagetest::qormOf(stagetest::lstmDocument(2, 1));
    truncated.pop_back();
    EXPECT_EQ(loadError(nonFinite), "qorm: not a capture");
    EXPECT_EQ(loadError(truncated), "qorm: not a capture");
    EXPECT_EQ(loadError({'Q', 'O', 'R', 'M'}), "qorm: not a capture");
}
