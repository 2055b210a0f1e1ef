/*
 * Exercises model loading through nam::get_dsp: the version gate, sample rate and metadata, the
 * errors for bad documents, who keeps the weights, and the prewarm option. A minimal architecture
 * is put into the shared parser registry during static initialization, so it is there before any
 * test body runs. Loading tests build a small valid document, alter it where needed, and then
 * check the model's getters or the exact error text.
 */
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "error_text.h"

#include "nam/get_dsp.h"
#include "nam/registry.h"
#include "nam/version.h"

using json = nlohmann::json;

namespace {

// A pass-through architecture that takes exactly one weight, registered only
// in this test binary, so the loader is tested apart from any real network.
class PassConfig : public nam::ModelConfig {
public:
    std::unique_ptr<nam::DSP> create(std::vector<float> weights, double sample_rate) override {
        // Only the number of weights is checked; the value itself is not passed on to the model.
        if (weights.size() != 1) throw std::runtime_error("PassThrough takes one weight");
        return std::make_unique<nam::DSP>(1, 1, sample_rate);
    }
};

// Registration happens as a side effect of initializing this constant. It must run once only,
// because the registry throws when a name is registered twice.
const bool pass_registered = [] {
    nam::ConfigParserRegistry::instance().registerParser(
        "PassThrough", [](const json&, double) { return std::make_unique<PassConfig>(); });
    return true;
}();

// The weight 0.5 is exact in both double and float, so tests can compare it with == after the
// conversion.
json document(const std::string& version = "0.5.0") {
    return {{"version", version},
            {"architecture", "PassThrough"},
            {"config", json::object()},
            {"weights", {0.5}}};
}

std::string error_of(const json& doc) {
    return namtest::error_of([&] { nam::get_dsp(doc); });
}

// Captures what the loader writes to the standard error stream.
struct CerrCapture {
    // text must be declared before old, whose initializer already redirects the stream into it.
    // The destructor body puts the old buffer back before text is destroyed, so std::cerr is not
    // left pointing at a dead buffer.
    std::stringstream text;
    std::streambuf* old = std::cerr.rdbuf(text.rdbuf());
    ~CerrCapture() { std::cerr.rdbuf(old); }
};

}  // namespace

TEST(Version, GateAcceptsWarnsAndRefuses) {
    ASSERT_TRUE(pass_registered);
    struct Case {
        const char* version;
        bool loads;
        bool warns;
    };
    // Versions 0.5.0 to 0.7.0 load silently and 0.7.1 loads with a warning, while 0.4.9 and 0.8.0
    // fall outside on either side. The rest are malformed: two or four components, a letter
    // prefix, a leading blank.
    const Case cases[] = {{"0.5.0", true, false},   {"0.6.3", true, false},  {"0.7.0", true, false},
                          {"0.7.1", true, true},    {"0.4.9", false, false}, {"0.8.0", false, false},
                          {"1.0.0", false, false},  {"0.6", false, false},   {"0.6.0.1", false, false},
                          {"v0.6.0", false, false}, {" 0.6.0", false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        CerrCapture capture;
        const std::string error = error_of(document(c.version));
        if (c.loads) {
            EXPECT_EQ(error, "");
        } else {
            EXPECT_EQ(error, std::string("Model config is an unsupported version ") + c.version + ".");
        }
        const std::string warning = std::string("Model config is a partially-supported version ") +
                                    c.version + ". Continuing with partial support.\n";
        // The document path checks the version twice, so the line comes twice.
        EXPECT_EQ(capture.text.str(), c.warns ? warning + warning : "");
    }
}

TEST(Version, ParseVersionErrors) {
    EXPECT_EQ(nam::ParseVersion("0.6.3").minor, 6);
    // ParseVersion is looser than the gate, which refuses the leading blank in " 0.6.0".
    EXPECT_EQ(nam::ParseVersion("1. 2.3x").minor, 2);  // leading blanks and trailing text as stoi reads them
    try {
        nam::ParseVersion("0.a.1");
        FAIL();
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "Invalid version string: 0.a.1");
    }
    try {
        nam::ParseVersion("0.-1.1");
        FAIL();
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "Negative version component: 0.-1.1");
    }
    // The middle number does not fit in an int, and the failure must surface as the loader's own
    // message.
    EXPECT_EQ(error_of(document("0.99999999999.0")), "Version string out of range: 0.99999999999.0");
}

TEST(Loader, MetadataAndSampleRate) {
    json doc = document();
    EXPECT_EQ(nam::get_dsp(doc)->GetExpectedSampleRate(), -1.0);
    doc["sample_rate"] = 44100;
    EXPECT_EQ(nam::get_dsp(doc)->GetExpectedSampleRate(), 44100.0);

    // Metadata that is null, not an object, empty, or holds a null loudness counts as no loudness
    // instead of failing the load.
    for (json meta : {json(nullptr), json("text"), json::object(), json({{"loudness", nullptr}})}) {
        SCOPED_TRACE(meta.dump());
        doc["metadata"] = meta;
        EXPECT_FALSE(nam::get_dsp(doc)->HasLoudness());
    }
    doc["metadata"] = {{"loudness", -18.5}, {"output_level_dbu", 12}};
    const auto model = nam::get_dsp(doc);
    EXPECT_EQ(model->GetLoudness(), -18.5);
    EXPECT_TRUE(model->HasOutputLevel());
    EXPECT_EQ(model->GetOutputLevel(), 12.0f);
    EXPECT_FALSE(model->HasInputLevel());
    // A loudness that is present but not a number is an error, unlike a null one.
    doc["metadata"] = {{"loudness", "loud"}};
    EXPECT_THROW(nam::get_dsp(doc), json::type_error);
}

TEST(Loader, BadDocuments) {
    json doc = document();
    doc.erase("weights");
    EXPECT_EQ(error_of(doc), "Corrupted model file is missing weights.");
    doc = document();
    doc["weights"] = {1.0, "two"};
    EXPECT_THROW(nam::get_dsp(doc), json::type_error);
    doc = document();
    // Architecture names are case-sensitive: the registered name has a capital T.
    doc["architecture"] = "Passthrough";
    EXPECT_EQ(error_of(doc), "No config parser registered for architecture: Passthrough");
    for (const char* key : {"version", "architecture", "config"}) {
        doc = document();
        doc.erase(key);
        EXPECT_THROW(nam::get_dsp(doc), std::exception) << key;
    }
    EXPECT_THROW(nam::get_dsp(json::array()), std::exception);
}

TEST(Loader, WeightsStayWithTheCallerOnlyOnTheDocumentPath) {
    nam::dspData data;
    // This overload fills data as well as building a model, and the weights are still in data
    // afterwards.
    nam::get_dsp(document(), data);
    EXPECT_EQ(data.weights, std::vector<float>{0.5f});
    // Loading from dspData takes the weights out of it, so the same data cannot be loaded again
    // until they are refilled.
    nam::get_dsp(data);
    EXPECT_TRUE(data.weights.empty());
}

TEST(Loader, PrewarmOptionReachesTheModel) {
    nam::DspLoadOptions options;
    options.prewarm_on_reset = false;
    EXPECT_FALSE(nam::get_dsp(document(), options)->GetPrewarmOnReset());
    EXPECT_TRUE(nam::get_dsp(document())->GetPrewarmOnReset());
}

TEST(Registry, RefusesASecondRegistrationOfAName) {
    ASSERT_TRUE(pass_registered);
    try {
        // This parser would return a null config, so the first registration has to survive for
        // other tests to keep loading PassThrough.
        nam::ConfigParserRegistry::instance().registerParser(
            "PassThrough", [](const json&, double) { return std::unique_ptr<nam::ModelConfig>(); });
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Config parser already registered for: PassThrough");
    }
}
