// Documents made to break the loader: each is refused with a message, promptly
// and without undefined behaviour (the sanitizer run of these tests sees that).

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "architecture_support.h"
#include "nam/get_dsp.h"
#include "support/fixtures.h"

using json = nlohmann::json;

namespace {

const std::string intRange = " must be an integer from -2147483648 to 2147483647";

json linearConfig() {
    return {{"receptive_field", 4}, {"bias", false}};
}

json lstmConfig() {
    return {{"num_layers", 1}, {"input_size", 1}, {"hidden_size", 2}};
}

json convnetConfig() {
    return {{"channels", 2}, {"dilations", {1, 2}}, {"batchnorm", false}, {"activation", "Tanh"}};
}

json wavenetConfig(const json& entryPatch) {
    json entry = {{"input_size", 1},  {"condition_size", 1}, {"head_size", 1},       {"channels", 2},
                  {"kernel_size", 2}, {"dilations", {1}},    {"activation", "Tanh"}, {"head_bias", true}};
    entry.update(entryPatch);
    return {{"layers", {entry}}, {"head", nullptr}, {"head_scale", 0.5}};
}

json patched(json config, const json& patch) {
    config.update(patch);
    return config;
}

}  // namespace

TEST(HostileDocuments, SharedReproducers) {
    struct Case {
        const char* file;
        std::string messageStart;
    };
    const Case cases[] = {
        // A version of 30000 digits matches the version pattern; its major number
        // does not fit an int. It used to overflow the stack in the pattern test.
        {"hostile/nam/version-30000-digits.nam", "Version string out of range: 1111"},
        {"hostile/nam/linear-receptive-field-1e300.nam", "'receptive_field'" + intRange},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        VELO_REQUIRE_FIXTURE(path, c.file);
        const json document = json::parse(velotest::readFile(path));
        const std::string error = archtest::loadError(document);
        EXPECT_EQ(error.substr(0, c.messageStart.size()), c.messageStart) << error.substr(0, 200);
    }
}

// Every integer key is range-checked before it is converted: a number outside
// int or with a fraction is refused with the key's name; integral doubles and
// the integers a capture really holds still load.
TEST(HostileDocuments, IntegerKeysOutOfRangeOrNotIntegral) {
    struct Case {
        const char* name;
        const char* architecture;
        json config;
        std::string key;  // empty: loads
    };
    const Case cases[] = {
        {"linear 1e300", "Linear", patched(linearConfig(), {{"receptive_field", 1e300}}), "receptive_field"},
        {"linear -1e300", "Linear", patched(linearConfig(), {{"receptive_field", -1e300}}),
         "receptive_field"},
        {"linear 2.5", "Linear", patched(linearConfig(), {{"receptive_field", 2.5}}), "receptive_field"},
        {"linear 2^40", "Linear", patched(linearConfig(), {{"receptive_field", 1LL << 40}}),
         "receptive_field"},
        {"linear 2^64-1", "Linear", patched(linearConfig(), {{"receptive_field", ~0ULL}}), "receptive_field"},
        {"linear in_channels 1e300", "Linear", patched(linearConfig(), {{"in_channels", 1e300}}),
         "in_channels"},
        {"lstm hidden_size 1e300", "LSTM", patched(lstmConfig(), {{"hidden_size", 1e300}}), "hidden_size"},
        {"lstm num_layers 1e10", "LSTM", patched(lstmConfig(), {{"num_layers", 10000000000LL}}),
         "num_layers"},
        {"convnet dilation 1e300", "ConvNet", patched(convnetConfig(), {{"dilations", {1, 1e300}}}),
         "dilations"},
        {"convnet channels 1e300", "ConvNet", patched(convnetConfig(), {{"channels", 1e300}}), "channels"},
        {"convnet groups 1.5", "ConvNet", patched(convnetConfig(), {{"groups", 1.5}}), "groups"},
        {"wavenet dilations 1e300", "WaveNet", wavenetConfig({{"dilations", {1e300}}}), "dilations"},
        {"wavenet kernel_size 1e300", "WaveNet", wavenetConfig({{"kernel_size", 1e300}}), "kernel_size"},
        {"wavenet channels -1e300", "WaveNet", wavenetConfig({{"channels", -1e300}}), "channels"},
        {"wavenet head_size 1e300", "WaveNet", wavenetConfig({{"head_size", 1e300}}), "head_size"},
        {"wavenet groups_input 1e300", "WaveNet", wavenetConfig({{"groups_input", 1e300}}), "groups_input"},
        {"integral double still reads", "Linear", patched(linearConfig(), {{"receptive_field", 4.0}}), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string error =
            archtest::loadError(archtest::document(c.architecture, c.config, std::vector<float>(4, 0.1f)));
        if (c.key.empty())
            EXPECT_EQ(error, "no error");
        else
            EXPECT_EQ(error, "'" + c.key + "'" + intRange);
    }
}
