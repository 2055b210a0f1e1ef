/*
 * Compares the library's LSTM with an independent double-precision recurrence that reads the same
 * flat weight list. Random weights and noise go through both, and the worst difference must stay
 * under 1e-5 for a range of shapes and block sizes. Other tests cover the fast-tanh mode, the
 * number of weights needed, the refusal of bad configurations, and how prewarming moves the
 * states. A model's states advance with every block it processes, so a comparison from the stored
 * states needs a newly built model.
 */
#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "architecture_support.h"
#include "nam/activations.h"
#include "nam/get_dsp.h"
#include "nam/lstm.h"

using json = nlohmann::json;
using archtest::Signal;

namespace {

// The recurrence written from the model format alone, in double precision.
class ReferenceLSTM {
public:
    // Reads the list strictly in order: for each layer the gate matrix row by row, its biases, the
    // initial hidden state and the initial cell state; after the last layer come the head matrix
    // and the head biases. at() throws if the list is too short, and values left over are not
    // looked at.
    ReferenceLSTM(int in_channels, int out_channels, int layers, int input_size, int hidden,
                  const std::vector<float>& weights)
        : in(in_channels), out(out_channels), inputSize(input_size), h(hidden) {
        size_t at = 0;
        const auto next = [&] { return static_cast<double>(weights.at(at++)); };
        for (int l = 0; l < layers; ++l) {
            Cell cell;
            // Each row takes the layer input followed by the layer's own previous hidden state.
            // The first layer sees input_size values; later ones see the hidden values of the
            // layer below. With input_size 2 and hidden 5, rows have 7 columns in the first layer
            // and 10 in the next.
            const int cols = (l == 0 ? input_size : hidden) + hidden;
            cell.w.assign(4 * hidden, std::vector<double>(cols));
            for (auto& row : cell.w)
                for (auto& v : row) v = next();
            for (int r = 0; r < 4 * hidden; ++r) cell.b.push_back(next());
            for (int k = 0; k < hidden; ++k) cell.h0.push_back(next());
            for (int k = 0; k < hidden; ++k) cell.c0.push_back(next());
            cells.push_back(cell);
        }
        headW.assign(out_channels, std::vector<double>(hidden));
        for (auto& row : headW)
            for (auto& v : row) v = next();
        for (int r = 0; r < out_channels; ++r) headB.push_back(next());
    }

    // fast: the library's rational tanh, and sigma(v) from it as
    // (tanh(v / 2) + 1) / 2, in place of the exact functions.
    Signal run(const Signal& input, bool fast = false) const {
        const size_t frames = input[0].size();
        Signal y(out, std::vector<double>(frames));
        // The states are copied from the stored ones on each call, so run is const and calls do
        // not affect one another.
        std::vector<std::vector<double>> hs, cs;
        for (const auto& cell : cells) {
            hs.push_back(cell.h0);
            cs.push_back(cell.c0);
        }
        const auto tanh = [fast](double v) {
            return fast ? static_cast<double>(nam::activations::fast_tanh(static_cast<float>(v)))
                        : std::tanh(v);
        };
        const auto sigma = [fast, &tanh](double v) {
            return fast ? (tanh(0.5 * v) + 1.0) * 0.5 : 1.0 / (1.0 + std::exp(-v));
        };
        for (size_t t = 0; t < frames; ++t) {
            // Input slots beyond the real channels stay zero: with input_size 3 and 2 channels,
            // the third slot is always 0. The number of channels must not exceed inputSize, or the
            // copy would write past the vector.
            std::vector<double> x(inputSize, 0.0);
            for (int c = 0; c < in; ++c) x[c] = input[c][t];
            // Without layers the input goes straight to the output and the head is not applied.
            // Outputs without a matching input are silent, so 2 inputs and 3 outputs give a zero
            // third channel.
            if (cells.empty()) {
                for (int c = 0; c < out; ++c) y[c][t] = c < in ? x[c] : 0.0;
                continue;
            }
            for (size_t l = 0; l < cells.size(); ++l) {
                // xh is a copy taken before the states change, so all the gates of a frame see the
                // previous frame's hidden state.
                std::vector<double> xh = x;
                xh.insert(xh.end(), hs[l].begin(), hs[l].end());
                std::vector<double> g(4 * h);
                for (int r = 0; r < 4 * h; ++r) {
                    g[r] = cells[l].b[r];
                    for (size_t k = 0; k < xh.size(); ++k) g[r] += cells[l].w[r][k] * xh[k];
                }
                // The 4 * h rows fall into four groups of h: input gate, forget gate, candidate
                // value, output gate. The cell state must be updated first, because the new hidden
                // state is computed from the new cell state.
                for (int k = 0; k < h; ++k) {
                    cs[l][k] = sigma(g[h + k]) * cs[l][k] + sigma(g[k]) * tanh(g[2 * h + k]);
                    hs[l][k] = sigma(g[3 * h + k]) * tanh(cs[l][k]);
                }
                // The new hidden state feeds the next layer within the same frame, and after the
                // last layer it feeds the head.
                x = hs[l];
            }
            for (int c = 0; c < out; ++c) {
                y[c][t] = headB[c];
                for (int k = 0; k < h; ++k) y[c][t] += headW[c][k] * x[k];
            }
        }
        return y;
    }

private:
    struct Cell {
        std::vector<std::vector<double>> w;
        std::vector<double> b, h0, c0;
    };
    int in, out, inputSize, h;
    std::vector<Cell> cells;
    std::vector<std::vector<double>> headW;
    std::vector<double> headB;
};

// Each layer holds 4 * hidden rows of i + hidden weights, plus 6 * hidden more: 4 * hidden biases
// and two initial states of hidden values. For one layer, input 1, hidden 16 and one output: 64 *
// 17 + 96 + 17 = 1201. With no layers the head is still counted.
size_t weightCount(int layers, int input_size, int hidden, int out_channels) {
    size_t n = static_cast<size_t>(out_channels) * (hidden + 1);
    for (int l = 0; l < layers; ++l) {
        const size_t i = l == 0 ? input_size : hidden;
        n += 4 * hidden * (i + hidden) + 6 * hidden;
    }
    return n;
}

json lstmConfig(int layers, int input_size, int hidden, int in_channels = 1, int out_channels = 1) {
    return {{"num_layers", layers},
            {"input_size", input_size},
            {"hidden_size", hidden},
            {"in_channels", in_channels},
            {"out_channels", out_channels}};
}

}  // namespace

// Loaded through the registry and streamed in awkward blocks, every shape
// follows the plain recurrence, starting from the stored states.
TEST(LSTM, MatchesThePlainRecurrence) {
    struct Case {
        int layers, input_size, hidden, in_channels, out_channels;
    };
    const Case cases[] = {{1, 1, 1, 1, 1}, {1, 1, 3, 1, 1}, {1, 1, 16, 1, 1}, {1, 1, 32, 1, 1},
                          {2, 1, 8, 1, 1}, {3, 2, 5, 2, 2}, {2, 3, 12, 2, 1}, {4, 1, 4, 1, 3},
                          {0, 2, 6, 2, 3}, {1, 2, 32, 1, 2}};
    unsigned seed = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.layers << " layers, input " << c.input_size << ", hidden " << c.hidden
                     << ", channels " << c.in_channels << "/" << c.out_channels);
        // seed goes up after the weights are drawn, so the noise below uses a different seed from
        // the weights of the same case.
        const auto weights =
            archtest::randomList(weightCount(c.layers, c.input_size, c.hidden, c.out_channels), seed++, 0.6f);
        const ReferenceLSTM reference(c.in_channels, c.out_channels, c.layers, c.input_size, c.hidden,
                                      weights);
        const Signal input = archtest::noise(c.in_channels, 1200, seed);
        const Signal expected = reference.run(input);
        auto model = nam::get_dsp(archtest::document(
            "LSTM", lstmConfig(c.layers, c.input_size, c.hidden, c.in_channels, c.out_channels), weights));
        // One sample at a time, then two sizes that do not divide the 1200 frames: 31 leaves 22
        // over and 500 leaves 200.
        for (int block : {1, 31, 500}) {
            SCOPED_TRACE(block);
            // A fresh model each time: the states carry over from block to
            // block and nothing restores them.
            auto fresh = nam::get_dsp(archtest::document(
                "LSTM", lstmConfig(c.layers, c.input_size, c.hidden, c.in_channels, c.out_channels),
                weights));
            EXPECT_LT(archtest::worstError(archtest::stream(*fresh, input, block), expected), 1e-5);
        }
        // The first output already comes from the stored states: silence in
        // is not silence out.
        if (c.layers > 0) {
            const Signal silence(c.in_channels, std::vector<double>(1, 0.0));
            EXPECT_NE(archtest::stream(*model, silence, 1)[0][0], 0.0f);
        }
    }
}

// The library-wide fast-tanh switch takes the cells to the approximations.
TEST(LSTM, FastTanhSwitch) {
    const auto weights = archtest::randomList(weightCount(2, 1, 12, 1), 21, 0.6f);
    const ReferenceLSTM reference(1, 1, 2, 1, 12, weights);
    const Signal input = archtest::noise(1, 800, 4);
    // The flag is shared by the whole library. It is on while the model is built and while it
    // runs, and goes off again before the comparisons so that other tests use the exact functions.
    // The reference follows its own fast argument and not this flag.
    nam::activations::Activation::using_fast_tanh = true;
    std::vector<float> w = weights;
    nam::lstm::LSTM fast(1, 1, 2, 1, 12, w, 48000.0);
    const auto y = archtest::stream(fast, input, 31);
    nam::activations::Activation::using_fast_tanh = false;
    EXPECT_LT(archtest::worstError(y, reference.run(input, true)), 1e-5);
    // Guards against a switch that does nothing: the same output must differ measurably from the
    // exact recurrence.
    EXPECT_GT(archtest::worstError(y, reference.run(input, false)), 1e-5) << "the approximation must show";
}

TEST(LSTM, WeightCountsAndShortLists) {
    struct Case {
        int layers, input_size, hidden, out_channels;
        size_t expected;
    };
    for (const Case& c : {Case{1, 1, 16, 1, 1201}, Case{2, 1, 8, 1, 905}}) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(weightCount(c.layers, c.input_size, c.hidden, c.out_channels), c.expected);
        const json config = lstmConfig(c.layers, c.input_size, c.hidden);
        EXPECT_NO_THROW(
            nam::get_dsp(archtest::document("LSTM", config, std::vector<float>(c.expected, 0.1f))));
        // Values after the layout are ignored.
        EXPECT_NO_THROW(
            nam::get_dsp(archtest::document("LSTM", config, std::vector<float>(c.expected + 3, 0.1f))));
        // A list one value short must be refused with both counts in the message, for example 1200
        // held against 1201 needed.
        EXPECT_EQ(
            archtest::loadError(archtest::document("LSTM", config, std::vector<float>(c.expected - 1, 0.1f))),
            "LSTM: the weight list holds " + std::to_string(c.expected - 1) +
                " values, but the architecture needs " + std::to_string(c.expected));
    }
}

TEST(LSTM, RefusesConfigurationsItCannotRun) {
    struct Case {
        const char* name;
        json config;
        std::string message;
    };
    json missing = lstmConfig(1, 1, 4);
    missing.erase("hidden_size");
    // The configuration has to be checked before the weights are counted. Even the valid width of
    // 4 needs 109 values (80 + 24 + 5) and the list holds 50, so a count made first would give
    // another message. The input size of 2000000000 still fits an int, but the products in the
    // weight count would not.
    const Case cases[] = {
        {"missing key", missing, "LSTM config: missing 'hidden_size'"},
        {"more inputs than input_size", lstmConfig(1, 1, 4, 2),
         "LSTM: in_channels (2) exceeds input_size (1)"},
        {"hidden size 0", lstmConfig(1, 1, 0), "LSTM: hidden_size (0) must be >= 1"},
        {"negative layers", lstmConfig(-1, 1, 4), "LSTM: num_layers (-1) must be from 0 to 64"},
        {"absurd width", lstmConfig(1, 1, 1 << 20),
         "LSTM: input_size, hidden_size and channel counts must not exceed 4096"},
        {"absurd input", lstmConfig(1, 2000000000, 4),
         "LSTM: input_size, hidden_size and channel counts must not exceed 4096"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(archtest::loadError(archtest::document("LSTM", c.config, std::vector<float>(50, 0.1f))),
                  c.message);
    }
    json wrong_type = lstmConfig(1, 1, 4);
    // A key of the wrong type surfaces as the JSON library's own exception, while a missing key
    // gets an LSTM message.
    wrong_type["num_layers"] = "one";
    EXPECT_THROW(nam::get_dsp(archtest::document("LSTM", wrong_type, {})), nlohmann::json::type_error);
}

TEST(LSTM, PrewarmIsHalfASecondOfSilence) {
    const auto weights = archtest::randomList(weightCount(1, 1, 4, 1), 3, 0.6f);
    // Half the rate in samples, but at least 1: rate 1.0 would give 0.5, and the unknown rate -1.0
    // would give a negative count.
    for (const auto& [rate, samples] : {std::pair{48000.0, 24000}, {44100.0, 22050}, {-1.0, 1}, {1.0, 1}}) {
        SCOPED_TRACE(rate);
        std::vector<float> w = weights;
        nam::lstm::LSTM model(1, 1, 1, 1, 4, w, rate);
        EXPECT_EQ(model.GetPrewarmSamples(), samples);
    }

    // A reset with prewarming advances the states by that much silence;
    // without it they are untouched.
    const ReferenceLSTM reference(1, 1, 1, 1, 4, weights);
    const int prewarm = 24000;
    // The reference gets the silence as real input, 24000 zeros before the tone, and only its last
    // 200 outputs are compared with the prewarmed model.
    Signal silence_then_tone(1, std::vector<double>(prewarm + 200, 0.0));
    for (int t = 0; t < 200; ++t) silence_then_tone[0][prewarm + t] = std::sin(0.05 * t);
    const Signal expected = reference.run(silence_then_tone);
    const Signal tone(
        1, std::vector<double>(silence_then_tone[0].begin() + prewarm, silence_then_tone[0].end()));

    std::vector<float> w = weights;
    nam::lstm::LSTM warmed(1, 1, 1, 1, 4, w, 48000.0);
    warmed.SetPrewarmOnReset(true);
    // The flag must be set before Reset, since Reset is what runs the prewarming.
    warmed.Reset(48000.0, 64);
    std::vector<float> in(tone[0].begin(), tone[0].end()), out(in.size());
    float* ip = in.data();
    float* op = out.data();
    // All 200 frames go in one call although Reset was given 64, so the model has to accept blocks
    // larger than that size.
    warmed.process(&ip, &op, static_cast<int>(in.size()));
    for (int t = 0; t < 200; ++t) EXPECT_NEAR(out[t], expected[0][prewarm + t], 1e-5) << t;

    // Built from the same w as the first model, which works only as long as the constructor leaves
    // the list intact. The expected output starts from the stored states with no silence in front.
    nam::lstm::LSTM cold(1, 1, 1, 1, 4, w, 48000.0);
    const Signal cold_expected = reference.run(tone);
    EXPECT_LT(archtest::worstError(archtest::stream(cold, tone, 64), cold_expected), 1e-5);
}
