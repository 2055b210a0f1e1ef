/*
 * Tests the Linear model, a long FIR filter that runs either as a direct sum or as a direct head
 * followed by FFT partitions. The helper reference computes the expected output in double
 * precision, and archtest::stream feeds a model the same signal in blocks of a chosen size. Some
 * tests construct Linear with a forced path, while others go through a JSON document and
 * nam::get_dsp, which also covers path selection and error messages. A model keeps its input
 * history between calls, so comparisons that start from silence need a fresh model.
 */
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "architecture_support.h"
#include "nam/get_dsp.h"
#include "nam/linear.h"

using json = nlohmann::json;
using archtest::Signal;
using nam::Linear;
using nam::LinearImplementation;

namespace {

// y[t] = bias + sum over m of h[m] x[t - m], history starting at zero.
Signal reference(const std::vector<float>& taps, double bias, const Signal& input, int channels_out) {
    // Outputs beyond the shared channels keep their initial zeros and do not even receive the
    // bias.
    const int shared = std::min<int>(static_cast<int>(input.size()), channels_out);
    const size_t frames = input[0].size();
    Signal y(channels_out, std::vector<double>(frames, 0.0));
    for (int c = 0; c < shared; ++c)
        for (size_t t = 0; t < frames; ++t) {
            double sum = bias;
            // The limit m <= t stands for the zero history: at t = 2 only taps 0, 1 and 2
            // contribute, however long the kernel is.
            for (size_t m = 0; m < taps.size() && m <= t; ++m) sum += taps[m] * input[c][t - m];
            y[c][t] = sum;
        }
    return y;
}

json linearConfig(int taps, bool bias, const std::string& implementation = "auto", int in = 1, int out = 1) {
    return {{"receptive_field", taps},
            {"bias", bias},
            {"in_channels", in},
            {"out_channels", out},
            {"implementation", implementation}};
}

std::vector<float> kernel(int taps, unsigned seed) {
    // Scaled so the output stays near unit size whatever the length.
    return archtest::randomList(taps, seed, 1.7f / std::sqrt(static_cast<float>(taps)));
}

}  // namespace

// Both paths against the plain sum and against each other, for kernels inside
// one partition, exactly on partition boundaries and across many, at the
// three partition sizes, in awkward blocks.
TEST(Linear, FftAndDirectPathsMatchThePlainSum) {
    struct Case {
        int taps;
        int partition, head, partitions;  // of the FFT layout
    };
    // The head takes the first min(taps, partition) taps and the partitions cover the rest,
    // rounded up. For 513 taps at size 256 that leaves 257, hence 2 partitions; for 8193 at 1024
    // it leaves 7169, hence 8.
    const Case cases[] = {{1, 256, 1, 0},      {7, 256, 7, 0},       {256, 256, 256, 0},
                          {257, 256, 256, 1},  {300, 256, 256, 1},   {512, 256, 256, 1},
                          {513, 256, 256, 2},  {2048, 256, 256, 7},  {2049, 512, 512, 4},
                          {4096, 512, 512, 7}, {8192, 512, 512, 15}, {8193, 1024, 1024, 8}};
    unsigned seed = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.taps);
        std::vector<float> weights = kernel(c.taps, seed++);
        const float bias = 0.125f;
        // Three kernel lengths let every tap meet real input for most of the signal; short kernels
        // still get 2500 frames, enough for several partitions.
        const Signal input = archtest::noise(1, std::max(3 * c.taps, 2500), seed);
        // The reference must be computed before the bias is appended, or it would treat the bias
        // as one more tap. The model expects it as the last weight.
        const Signal expected = reference(weights, bias, input, 1);
        weights.push_back(bias);

        // This instance only reports its layout. A forced FFT mode is kept even when the kernel
        // fits in the head and there are no partitions.
        Linear fft(1, 1, c.taps, true, weights, 48000.0, LinearImplementation::PartitionedFFT);
        EXPECT_EQ(fft.GetMode(), LinearImplementation::PartitionedFFT);
        EXPECT_EQ(fft.GetPartitionSize(), c.partition);
        EXPECT_EQ(fft.GetHeadSize(), c.head);
        EXPECT_EQ(fft.GetNumPartitions(), c.partitions);
        // 31 does not divide a partition, so partition boundaries fall inside blocks, and 500 is
        // longer than the smallest partition, so one call can cross more than one boundary.
        for (int block : {1, 31, 64, 500}) {
            SCOPED_TRACE(block);
            // Fresh models: the input history outlives a reset.
            Linear direct(1, 1, c.taps, true, weights, 48000.0, LinearImplementation::Direct);
            Linear fresh_fft(1, 1, c.taps, true, weights, 48000.0, LinearImplementation::PartitionedFFT);
            EXPECT_EQ(direct.GetMode(), LinearImplementation::Direct);
            const auto a = archtest::stream(direct, input, block);
            const auto b = archtest::stream(fresh_fft, input, block);
            EXPECT_LT(archtest::worstError(a, expected), 1e-5);
            EXPECT_LT(archtest::largestDifference(a, b), 1e-5);
        }
    }
}

// "auto" stays direct up to 256 taps and goes to the FFT path above.
TEST(Linear, ChoosesThePathByLength) {
    for (const auto& [taps, mode] : {std::pair{1, LinearImplementation::Direct},
                                     {256, LinearImplementation::Direct},
                                     {257, LinearImplementation::PartitionedFFT},
                                     {5000, LinearImplementation::PartitionedFFT}}) {
        SCOPED_TRACE(taps);
        auto model = nam::get_dsp(archtest::document("Linear", linearConfig(taps, false), kernel(taps, 4)));
        EXPECT_EQ(dynamic_cast<Linear&>(*model).GetMode(), mode);
        // Sizing for another block length must not change the path, which depends on the kernel
        // length alone.
        model->Reset(48000.0, 128);
        EXPECT_EQ(dynamic_cast<Linear&>(*model).GetMode(), mode);
    }
}

// An impulse reproduces the kernel plus the bias, each tap at its own delay,
// on the FFT path with no added latency.
TEST(Linear, ImpulseGivesTheKernelAtItsDelays) {
    const int taps = 3000;
    std::vector<float> weights = kernel(taps, 9);
    weights.push_back(-0.25f);
    Linear fft(1, 1, taps, true, weights, 48000.0, LinearImplementation::PartitionedFFT);
    // The 600 extra frames show that the output settles on the bias of -0.25 once the kernel has
    // run out.
    Signal impulse(1, std::vector<double>(taps + 600, 0.0));
    impulse[0][0] = 1.0;
    const auto y = archtest::stream(fft, impulse, 64);
    for (int t = 0; t < taps + 600; ++t) {
        // The guard matters because weights also holds the bias: index 3000 would read it as a
        // tap, and later indices would be past the end.
        const double expected = (t < taps ? weights[t] : 0.0) - 0.25;
        ASSERT_NEAR(y[0][t], expected, 1e-6) << "sample " << t;
    }
}

// Only the shared channels are convolved: an extra output is silent, an
// extra input is ignored.
TEST(Linear, ChannelsBeyondTheSharedOnes) {
    const int taps = 700;
    const std::vector<float> weights = kernel(taps, 12);
    const Signal input = archtest::noise(2, 1500, 3);
    for (const char* implementation : {"direct", "fft"}) {
        SCOPED_TRACE(implementation);
        auto one_to_two = nam::get_dsp(
            archtest::document("Linear", linearConfig(taps, false, implementation, 1, 2), weights));
        const auto y = archtest::stream(*one_to_two, Signal{input[0]}, 31);
        EXPECT_LT(archtest::worstError(y, reference(weights, 0.0, Signal{input[0]}, 2)), 1e-5);
        // The spare output must be exactly zero, not just within the tolerance used above.
        EXPECT_EQ(y[1], std::vector<float>(1500, 0.0f));

        auto two_to_one = nam::get_dsp(
            archtest::document("Linear", linearConfig(taps, false, implementation, 2, 1), weights));
        EXPECT_LT(
            archtest::worstError(archtest::stream(*two_to_one, input, 31), reference(weights, 0.0, input, 1)),
            1e-5);
    }
}

// A new buffer size rebuilds the FFT state: the tail of what came before is
// gone, while the direct head still sees the kept history.
TEST(Linear, SetMaxBufferSizeDropsThePendingTail) {
    const int taps = 1000;
    // With all taps equal to one, each output simply counts the ones within reach, so the checks
    // can be read as counts.
    const std::vector<float> weights(taps, 1.0f);
    Linear fft(1, 1, taps, false, weights, 48000.0, LinearImplementation::PartitionedFFT);
    fft.Reset(48000.0, 256);
    std::vector<float> in(256, 1.0f), out(256);
    float* ip = in.data();
    float* op = out.data();
    fft.process(&ip, &op, 256);
    // At frame 255 taps 0 to 255 each see a one, which gives 256; the remaining taps still look at
    // silence.
    EXPECT_FLOAT_EQ(out[255], 256.0f);
    fft.SetMaxBufferSize(256);
    std::fill(in.begin(), in.end(), 0.0f);
    // At t = 0 head taps 1 to 255 meet the ones of frames 255 down to 1, giving 255. Had the tail
    // been kept, tap 256 would add frame 0 and make it 256.
    fft.process(&ip, &op, 256);
    // Frame 256 + t: head taps still reach the last 255 - t ones; the tail
    // (taps 256 on) would have added the first block's rest but is gone.
    for (int t = 0; t < 256; ++t) EXPECT_FLOAT_EQ(out[t], static_cast<float>(255 - t)) << t;
}

// Names are matched without regard to case, and a hyphen is accepted where the long name has an
// underscore. A space is not, and an empty name is refused rather than read as auto.
TEST(Linear, ImplementationNames) {
    using nam::linear::parse_implementation;
    struct Case {
        const char* text;
        LinearImplementation expected;
    };
    for (const Case& c :
         {Case{"auto", LinearImplementation::Auto}, Case{"AUTO", LinearImplementation::Auto},
          Case{"direct", LinearImplementation::Direct}, Case{"Legacy", LinearImplementation::Direct},
          Case{"old", LinearImplementation::Direct}, Case{"FFT", LinearImplementation::PartitionedFFT},
          Case{"partitioned_fft", LinearImplementation::PartitionedFFT},
          Case{"Partitioned-FFT", LinearImplementation::PartitionedFFT}}) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parse_implementation(c.text), c.expected);
    }
    for (const char* bad : {"Partitioned FFT", "", "ffts"}) {
        SCOPED_TRACE(bad);
        try {
            parse_implementation(bad);
            // This records a failure without leaving the test, so the remaining names are still
            // tried.
            ADD_FAILURE() << "accepted";
        } catch (const std::runtime_error& e) {
            // The message repeats the name as it was given, with its capitals, not a normalised
            // form.
            EXPECT_EQ(std::string(e.what()), std::string("Unsupported Linear implementation: ") + bad);
        }
    }
}

TEST(Linear, RefusesBadDocuments) {
    const std::string size_message =
        "Params vector does not match expected size based on architecture parameters";
    json no_bias_key = linearConfig(4, true);
    no_bias_key.erase("bias");
    json no_field = linearConfig(4, true);
    no_field.erase("receptive_field");
    struct Case {
        const char* name;
        json config;
        // Only the number of weights matters here; the loop below fills them all with the same
        // value.
        size_t weights;
        std::string message;
    };
    // Four taps with a bias need 5 weights and without one 4, which the first two cases miss by
    // one. Zero taps come with zero weights, so the count agrees and the length rule alone refuses
    // them. The absurd sizes come with just 4 weights yet report the size limit, so that check has
    // to run before the weight count is compared.
    const Case cases[] = {
        {"bias weight missing", linearConfig(4, true), 4, size_message},
        {"one weight too many", linearConfig(4, false), 5, size_message},
        {"missing bias key", no_bias_key, 5, "Linear config: missing 'bias'"},
        {"missing receptive field", no_field, 5, "Linear config: missing 'receptive_field'"},
        {"zero taps", linearConfig(0, false), 0, "Linear: receptive_field (0) must be >= 1"},
        {"absurd length", linearConfig(2000000000, false), 4,
         "Linear: receptive field and channel counts are too large to hold"},
        {"absurd channels", linearConfig(4, false, "auto", 100000, 1), 4,
         "Linear: receptive field and channel counts are too large to hold"},
        {"unknown implementation", linearConfig(4, false, "Fast"), 4,
         "Unsupported Linear implementation: Fast"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(
            archtest::loadError(archtest::document("Linear", c.config, std::vector<float>(c.weights, 0.1f))),
            c.message);
    }
    json wrong_type = linearConfig(4, false);
    // A number is not accepted as a boolean, and the JSON library's own exception reaches the
    // caller unchanged. The 4 weights would fit a model without bias.
    wrong_type["bias"] = 1;
    EXPECT_THROW(nam::get_dsp(archtest::document("Linear", wrong_type, std::vector<float>(4))),
                 nlohmann::json::type_error);
}
