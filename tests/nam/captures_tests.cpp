/*
 * Runs real WaveNet captures through the library. The first test rewrites each capture's config
 * into the explicit layer form, builds the plain reference from it with the same weights, and
 * compares both outputs on a short plucked string. The second plays a longer string at two block
 * sizes and checks level, finiteness and allocations. Both reset the model for a block size before
 * calling process.
 */
#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "nam/get_dsp.h"
#include "support/alloc_trap.h"
#include "support/fixtures.h"
#include "support/measures.h"
#include "support/signals.h"
#include "wavenet_reference.h"

namespace {

// The model is built from the parsed document alone, so the file can close on return.
std::unique_ptr<nam::DSP> load(const std::filesystem::path& path) {
    std::ifstream file(path);
    return nam::get_dsp(nlohmann::json::parse(file));
}

// The older per-array form of the shared captures spelt out layer by layer,
// as the reference reads it.
nlohmann::json explicit_form(const nlohmann::json& config) {
    // Starts from a copy so that settings outside the layer arrays carry over unchanged. Only the
    // layers are rebuilt.
    nlohmann::json out = config;
    out["layers"] = nlohmann::json::array();
    for (const auto& a : config["layers"]) {
        const size_t n = a["dilations"].size();
        // Files may leave the key out, which means ungated.
        const bool gated = a.value("gated", false);
        const int channels = a["channels"];
        // Per-array values are repeated once per dilation: kernel size 3 with dilations 1, 2, 4
        // becomes 3, 3, 3. The older form has no bottleneck or head 1x1, so the bottleneck equals
        // the channels, the layer 1x1 is on and the head 1x1 is off. The secondary activation is
        // listed for ungated layers too, where the mode is "none".
        out["layers"].push_back(
            {{"input_size", a["input_size"]},
             {"condition_size", a["condition_size"]},
             {"channels", channels},
             {"bottleneck", channels},
             {"kernel_sizes", std::vector<int>(n, a["kernel_size"].get<int>())},
             {"dilations", a["dilations"]},
             {"activation", std::vector<nlohmann::json>(n, a["activation"])},
             {"gating_mode", std::vector<std::string>(n, gated ? "gated" : "none")},
             {"secondary_activation", std::vector<std::string>(n, "Sigmoid")},
             {"head", {{"out_channels", a["head_size"]}, {"kernel_size", 1}, {"bias", a["head_bias"]}}},
             {"layer1x1", {{"active", true}, {"groups", 1}}},
             {"head1x1", {{"active", false}, {"out_channels", channels}, {"groups", 1}}},
             {"groups_input", 1},
             {"groups_input_mixin", 1}});
    }
    return out;
}

}  // namespace

// The real weights, read by the plain reference from the spelt-out form, give
// what the library computes from the file as shared.
TEST(Captures, MatchThePlainReference) {
    for (const char* name :
         {"captures/standard-clean.nam", "captures/lite-drive.nam", "captures/feather-pedal.nam"}) {
        SCOPED_TRACE(name);
        // Declares path, which the lines below use.
        VELO_REQUIRE_FIXTURE(path, name);
        std::ifstream file(path);
        const auto document = nlohmann::json::parse(file);
        const auto weights = document["weights"].get<std::vector<float>>();
        size_t next = 0;
        // The reference pulls its weights one at a time while it is constructed. Asking for too
        // many throws from at(), and the check after it catches too few, so a wrong expansion of
        // the config shows up here and not as an unexplained error in the sound.
        const namtest::ReferenceWaveNet reference(explicit_form(document["config"]),
                                                  [&] { return weights.at(next++); });
        EXPECT_EQ(next, weights.size());

        velotest::PluckSettings pluck;
        pluck.numSamples = 3000;
        const auto guitar = velotest::pluckedString(pluck);
        const auto expected = reference.run({std::vector<double>(guitar.begin(), guitar.end())});

        const auto model = nam::get_dsp(document);
        // The reference run starts from silence without a warm-up, so the model must not prewarm
        // either.
        model->SetPrewarmOnReset(false);
        model->Reset(48000.0, 513);
        std::vector<float> in = guitar, out(in.size());
        // Blocks of 513 do not divide 3000: five full blocks are followed by one of 435, so an odd
        // size and a short final block are both covered.
        for (size_t start = 0; start < in.size(); start += 513) {
            float* ins[] = {in.data() + start};
            float* outs[] = {out.data() + start};
            model->process(ins, outs, static_cast<int>(std::min<size_t>(513, in.size() - start)));
        }
        double worst = 0.0, peak = 0.0;
        for (size_t t = 0; t < out.size(); ++t) {
            worst = std::max(worst, std::fabs(out[t] - expected[0][t]));
            peak = std::max(peak, std::fabs(expected[0][t]));
        }
        // Guards the relative check below, which would mean little if the reference were almost
        // silent.
        EXPECT_GT(peak, 1e-3);
        // Relative to the peak: with a peak of 0.5 the largest allowed difference is 0.000005.
        EXPECT_LT(worst, 1e-5 * peak);
    }
}

// Real captures shared by guitarists load and sound: finite, bounded and not
// silent on a plucked string, at several host block sizes, without allocating.
TEST(Captures, LoadAndPlayAPluckedString) {
    for (const char* name :
         {"captures/standard-clean.nam", "captures/lite-drive.nam", "captures/feather-pedal.nam"}) {
        SCOPED_TRACE(name);
        VELO_REQUIRE_FIXTURE(path, name);
        const auto model = load(path);
        ASSERT_TRUE(model);
        EXPECT_EQ(model->NumInputChannels(), 1);
        EXPECT_EQ(model->NumOutputChannels(), 1);
        EXPECT_EQ(model->GetExpectedSampleRate(), -1.0);  // these files predate the key

        velotest::PluckSettings pluck;
        pluck.numSamples = 24000;
        const std::vector<float> guitar = velotest::pluckedString(pluck);
        // One size is a power of two and the other is not. They split the 24000 samples into 375
        // and 48 blocks.
        for (int block : {64, 500}) {
            SCOPED_TRACE(block);
            // Sizes the model for this block length and must precede process. Prewarming is left
            // at its default here, unlike in the comparison above.
            model->Reset(48000.0, block);
            std::vector<float> in = guitar, out(guitar.size());
            for (size_t start = 0; start < in.size(); start += block) {
                const int n = static_cast<int>(std::min<size_t>(block, in.size() - start));
                float* ins[] = {in.data() + start};
                float* outs[] = {out.data() + start};
                // A new trap for each block, so the count covers one process call and the test
                // stops at the first block that allocates.
                velotest::AllocationTrap trap;
                model->process(ins, outs, n);
                ASSERT_EQ(trap.count(), 0u);
            }
            EXPECT_TRUE(velotest::allFinite(out));
            // Wide limits on purpose, as captures differ in gain: the peak stays below 4 times
            // full scale and the level above -60 dB, a thousandth of it.
            EXPECT_LT(velotest::peak(out), 4.0);
            EXPECT_GT(velotest::rmsDb(out), -60.0);
        }
    }
}
