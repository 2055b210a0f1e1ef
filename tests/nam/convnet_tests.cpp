/*
 * Checks the ConvNet model against a plain double-precision network built from the same shape and
 * weights. A Shape is turned into a config for the loader and a weight list for both sides, then
 * noise is streamed through the model and compared with the reference. Further tests check the
 * prewarm length and the messages for documents that must be refused. The weight order is written
 * down in weightCount, weightsFor and reference, so a change to the layout has to reach all three.
 */
#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "architecture_support.h"
#include "nam/convnet.h"
#include "nam/get_dsp.h"

using json = nlohmann::json;
using archtest::Signal;

namespace {

// The defaults describe a small valid network, so a test names only what it changes. Designated
// initialisers must follow the order of these fields. For the reference, groups must divide the
// input and output channels of every block.
struct Shape {
    int in_channels = 1, out_channels = 1, channels = 2, groups = 1;
    std::vector<int> dilations{1};
    bool batchnorm = false;
    std::string activation = "Tanh";
};

// The head takes a weight per channel and a bias for each output. A block takes two taps per
// connected channel pair, plus either a bias per channel or, with batch normalisation, four values
// per channel and one epsilon. For 3 channels and dilations 1, 2 that is 4 + 9 + 21 = 34, or 4 +
// 19 + 31 = 54 with normalisation.
size_t weightCount(const Shape& s) {
    size_t n = static_cast<size_t>(s.out_channels) * (s.channels + 1);
    for (size_t i = 0; i < s.dilations.size(); ++i) {
        const int in = i == 0 ? s.in_channels : s.channels;
        n += 2 * in * s.channels / s.groups + (s.batchnorm ? 4 * s.channels + 1 : s.channels);
    }
    return n;
}

json convnetConfig(const Shape& s) {
    return {{"channels", s.channels},        {"dilations", s.dilations}, {"batchnorm", s.batchnorm},
            {"activation", s.activation},    {"groups", s.groups},       {"in_channels", s.in_channels},
            {"out_channels", s.out_channels}};
}

// Throws for other names, so a new shape cannot be compared against a reference that silently
// skips its activation.
double activate(const std::string& type, double x) {
    if (type == "Tanh") return std::tanh(x);
    if (type == "ReLU") return x > 0 ? x : 0.0;
    throw std::runtime_error("no reference activation " + type);
}

// The network written from the model format alone, whole signal, double
// precision: each block is y[t] = W0 x[t - d] + W1 x[t] (+ bias), then the
// unfolded batch normalisation, then the activation; then the linear head.
Signal reference(const Shape& s, const std::vector<float>& weights, const Signal& input) {
    size_t at = 0;
    // Reads the list strictly in order, so the loops below define the weight layout and must not
    // be reordered. at() throws if the shape needs more values than there are.
    const auto next = [&] { return static_cast<double>(weights.at(at++)); };
    const size_t frames = input[0].size();
    Signal x = input;
    for (size_t b = 0; b < s.dilations.size(); ++b) {
        // The first block sees the input channels and later ones the output of the block before.
        const int in = static_cast<int>(x.size()), out = s.channels, d = s.dilations[b];
        const int in_g = in / s.groups, out_g = out / s.groups;
        // w[o][i][k], zero outside the block diagonal.
        std::vector<std::vector<std::array<double, 2>>> w(out,
                                                          std::vector<std::array<double, 2>>(in, {0.0, 0.0}));
        // The order is group, output, input, then tap, with the delayed tap before the current
        // one. With 4 channels in and out and 2 groups, the second group fills rows 2 and 3 of
        // columns 2 and 3, and the entries linking the two groups stay zero.
        for (int g = 0; g < s.groups; ++g)
            for (int o = 0; o < out_g; ++o)
                for (int i = 0; i < in_g; ++i)
                    for (int k = 0; k < 2; ++k) w[g * out_g + o][g * in_g + i][k] = next();
        // Batch normalisation brings its own shift, so such a block has no bias in the list and
        // this stays zero.
        std::vector<double> bias(out, 0.0);
        if (!s.batchnorm)
            for (auto& v : bias) v = next();
        Signal y(out, std::vector<double>(frames, 0.0));
        for (int o = 0; o < out; ++o)
            for (size_t t = 0; t < frames; ++t) {
                double sum = bias[o];
                for (int i = 0; i < in; ++i) {
                    sum += w[o][i][1] * x[i][t];
                    // Samples before the start count as silence. The test also keeps the unsigned
                    // t - d from wrapping: with d = 4, frame 3 uses the current tap alone. With d
                    // = 0 both taps read the same sample.
                    if (t >= static_cast<size_t>(d)) sum += w[o][i][0] * x[i][t - d];
                }
                y[o][t] = sum;
            }
        if (s.batchnorm) {
            // Stored as whole vectors one after another, all means, then variances, gains and
            // shifts, followed by a single epsilon for the block.
            std::vector<double> mean(out), var(out), gain(out), shift(out);
            for (auto* v : {&mean, &var, &gain, &shift})
                for (auto& e : *v) e = next();
            const double eps = next();
            for (int o = 0; o < out; ++o)
                for (auto& v : y[o]) v = (v - mean[o]) / std::sqrt(var[o] + eps) * gain[o] + shift[o];
        }
        for (auto& row : y)
            for (auto& v : row) v = activate(s.activation, v);
        x = y;
    }
    Signal y(s.out_channels, std::vector<double>(frames, 0.0));
    // The weights of the complete head matrix come first and the biases follow, one per output,
    // which is why the bias is read in the later loop.
    std::vector<std::vector<double>> head(s.out_channels, std::vector<double>(s.channels));
    for (auto& row : head)
        for (auto& v : row) v = next();
    for (int o = 0; o < s.out_channels; ++o) {
        const double bias = next();
        for (size_t t = 0; t < frames; ++t) {
            double sum = bias;
            for (int c = 0; c < s.channels; ++c) sum += head[o][c] * x[c][t];
            y[o][t] = sum;
        }
    }
    // Catches a shape for which weightCount and this reading order disagree.
    EXPECT_EQ(at, weights.size()) << "reference did not read the whole list";
    return y;
}

// Random weights, with running variances kept positive.
std::vector<float> weightsFor(const Shape& s, unsigned seed) {
    std::vector<float> w = archtest::randomList(weightCount(s), seed, 0.5f);
    if (!s.batchnorm) return w;
    size_t at = 0;
    for (size_t b = 0; b < s.dilations.size(); ++b) {
        const int in = b == 0 ? s.in_channels : s.channels;
        // With one input and 3 channels, 6 taps and 3 means put the variances at 9 to 11. Skipping
        // 9 more values reaches epsilon at 18, and the next block starts at 19.
        at += 2 * in * s.channels / s.groups + s.channels;  // taps, then the means
        // Moves the value from between -0.5 and 0.5 to between 0.5 and 1. A negative variance
        // would make the square root in the reference NaN, and one near zero would magnify
        // rounding differences.
        for (int c = 0; c < s.channels; ++c) w[at + c] = 0.5f + std::fabs(w[at + c]);
        at += 3 * s.channels;
        w[at++] = 1e-5f;  // epsilon
    }
    return w;
}

}  // namespace

// Shapes across channel counts, dilations, groups and batch normalisation,
// streamed in blocks that split the dilations unevenly (and in blocks larger
// than the sized one), against the plain network.
TEST(ConvNet, MatchesThePlainNetwork) {
    const Shape shapes[] = {
        {.channels = 1, .dilations = {1}},
        {.channels = 2, .dilations = {1, 2, 4, 8}, .batchnorm = true},
        {.channels = 3, .dilations = {3, 1, 7}, .activation = "ReLU"},
        {.channels = 8, .dilations = {1, 2, 4, 8, 16, 32, 64, 128, 256}, .batchnorm = true},
        {.channels = 8, .dilations = {1, 2, 4, 8, 16, 32, 64, 128, 256}, .batchnorm = false},
        {.in_channels = 2, .out_channels = 3, .channels = 4, .groups = 2, .dilations = {2, 5}},
        {.in_channels = 4, .out_channels = 2, .channels = 4, .groups = 4, .dilations = {1, 3}},  // depthwise
        {.channels = 3, .dilations = {0, 2, 0}},  // both taps of a 0 block on the current sample
        {.channels = 1, .dilations = {0}},
        {.in_channels = 4,
         .channels = 16,
         .groups = 4,
         .dilations = {1, 300},
         .batchnorm = true,
         .activation = "ReLU"},
    };
    unsigned seed = 1;
    for (const Shape& s : shapes) {
        SCOPED_TRACE(testing::Message()
                     << s.channels << " channels, " << s.dilations.size() << " blocks, groups " << s.groups
                     << (s.batchnorm ? ", batch norm" : ""));
        // The increment gives the weights and the noise below different seeds, and each shape its
        // own pair.
        const std::vector<float> weights = weightsFor(s, seed++);
        const Signal input = archtest::noise(s.in_channels, 2000, seed);
        const Signal expected = reference(s, weights, input);
        for (const auto& [block, max_block] : {std::pair{1, 1}, {31, 31}, {500, 500}, {500, 64}}) {
            SCOPED_TRACE(testing::Message() << block << " in " << max_block);
            // A new model for each block size, so no history from the previous run can affect the
            // comparison.
            auto model = nam::get_dsp(archtest::document("ConvNet", convnetConfig(s), weights));
            EXPECT_LT(archtest::worstError(archtest::stream(*model, input, block, max_block), expected),
                      1e-5);
        }
    }
}

TEST(ConvNet, PrewarmCoversTheDilations) {
    Shape s{.channels = 2, .dilations = {1, 2, 4, 8, 16, 32, 64, 128, 256}};
    auto model = nam::get_dsp(archtest::document("ConvNet", convnetConfig(s), weightsFor(s, 3)));
    // The dilations sum to 511, and the current sample makes 512: the number of input samples that
    // can reach one output.
    EXPECT_EQ(model->GetPrewarmSamples(), 512);
}

TEST(ConvNet, RefusesBadDocuments) {
    // The plain and the normalised shape differ in batch normalisation alone, so the difference in
    // their weight counts is exactly the extra values.
    const Shape plain{.channels = 3, .dilations = {1, 2}};
    const Shape normed{.channels = 3, .dilations = {1, 2}, .batchnorm = true};
    json missing = convnetConfig(plain);
    missing.erase("activation");
    struct Case {
        const char* name;
        json config;
        long long weights;
        std::string message;
    };
    // These are 34 and 54 for the shapes above. The case without its extras passes 54 - 13 = 41
    // values, short by one block's normalisation data.
    const long long n = static_cast<long long>(weightCount(plain));
    const long long nb = static_cast<long long>(weightCount(normed));
    // Few weights but large matrices: sixteen blocks of two full 4096 by 4096 taps make 536870912
    // floats, nearly all of the figure in the expected message.
    const Shape wideGrouped{
        .in_channels = 4096, .channels = 4096, .groups = 2048, .dilations = std::vector<int>(16, 1)};
    const long long wideGroupedWeights = static_cast<long long>(weightCount(wideGrouped));
    // Several cases pass just 10 weights, which fits none of their shapes. They expect a message
    // about the shape, so the shape has to be checked before the length of the list. The bounds
    // also have to hold in total: 1024 dilations of 1048576 are each allowed, but together they
    // reach 1073741824 samples.
    const Case cases[] = {
        {"one weight too many", convnetConfig(plain), n + 1,
         "Didn't touch all the weights when initializing ConvNet"},
        {"batch norm list without its extras", convnetConfig(normed), nb - 4 * 3 - 1,
         "ConvNet: the weight list holds " + std::to_string(nb - 13) +
             " values, but the architecture needs " + std::to_string(nb)},
        {"one weight short", convnetConfig(plain), n - 1,
         "ConvNet: the weight list holds " + std::to_string(n - 1) + " values, but the architecture needs " +
             std::to_string(n)},
        {"no dilations", convnetConfig(Shape{.dilations = {}}), 10, "ConvNet: 'dilations' must not be empty"},
        {"missing activation", missing, n, "ConvNet config: missing 'activation'"},
        {"absurd width", convnetConfig(Shape{.channels = 1 << 20}), 10,
         "ConvNet: channel counts must be from 1 to 4096"},
        {"absurd dilation", convnetConfig(Shape{.dilations = {1 << 30}}), 10,
         "ConvNet: dilation 1073741824 must be from 0 to 1048576"},
        {"negative dilation", convnetConfig(Shape{.dilations = {2, -1}}), 10,
         "ConvNet: dilation -1 must be from 0 to 1048576"},
        {"dilation and width too large together",
         convnetConfig(Shape{.channels = 64, .dilations = {1 << 16}}), 10,
         "ConvNet: dilations and channel counts are too large to hold"},
        {"many long dilations, each within bounds",
         convnetConfig(Shape{.channels = 1, .dilations = std::vector<int>(1024, 1 << 20)}), 10,
         "ConvNet: dilations and channel counts are too large to hold"},
        // 0.66 MB of weights, but grouped blocks keep full 4096 x 4096 matrices:
        // 2.1 GB had been allocated before the model could be refused.
        {"grouped blocks too large to hold", convnetConfig(wideGrouped), wideGroupedWeights,
         "ConvNet: the model's shape needs about 537399297 floats, more than the limit of 67108864"},
        {"groups that do not divide", convnetConfig(Shape{.channels = 3, .groups = 2}), 10,
         "in_channels (1) must be divisible by numGroups (2)"},
        {"unknown activation", convnetConfig(Shape{.activation = "Wobble"}), 10, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The weight values do not matter here, just their number, so the list is filled with one
        // constant.
        const std::string error =
            archtest::loadError(archtest::document("ConvNet", c.config, std::vector<float>(c.weights, 0.1f)));
        // A case without a message must fail to load, but its wording is left open. The others are
        // compared word for word, so rewording an error in the library means updating the table.
        if (c.message.empty())
            EXPECT_NE(error, "no error");
        else
            EXPECT_EQ(error, c.message);
    }
}
