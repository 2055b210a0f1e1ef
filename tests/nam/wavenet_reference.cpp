/*
 * Computes a WaveNet's output with plain loops over whole signals, mostly in double precision, as
 * a yardstick for an optimised model. The constructor walks the config once, drawing each weight
 * as it builds the convolutions and recording it in a flat list, which document() exports with the
 * config. That draw order is therefore the layout of the exported weights, and moving a draw
 * changes what each number means. run() then passes the signal through the arrays, carrying a
 * residual signal and a head sum from one to the next.
 */
#include "wavenet_reference.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace namtest {

using json = nlohmann::json;

namespace {

// Accepts a bare name or an object with "type" and parameters. LeakyReLU and LeakyHardtanh read
// their parameters through value(), which needs the object form. The row matters only to PReLU.
double activate(const json& a, double x, int row) {
    const std::string type = a.is_string() ? a.get<std::string>() : a.at("type").get<std::string>();
    if (type == "Tanh") return std::tanh(x);
    if (type == "Hardtanh") return std::clamp(x, -1.0, 1.0);
    if (type == "Fasttanh") {
        // Evaluated in float, unlike the other branches, so its rounding is that of single
        // precision.
        const float f = static_cast<float>(x), ab = std::fabs(f), x2 = f * f;
        return (f * ((0.821226656f * ab + 0.893229842f) * x2 + (2.45550752f * ab + 2.45550752f))) /
               (std::fabs(f + 0.814642727f * f * ab) * (x2 + 2.44506645f) + 2.44506645f);
    }
    if (type == "ReLU") return x > 0 ? x : 0.0;
    if (type == "LeakyReLU") return x > 0 ? x : a.value("negative_slope", 0.01) * x;
    if (type == "PReLU") {
        const auto slopes = a.at("negative_slopes").get<std::vector<double>>();
        // Slopes repeat over the rows: with {0.1, 0.2, 0.3}, row 1 turns -2 into -0.4, and row 3
        // would use 0.1 again.
        return x > 0 ? x : slopes[row % slopes.size()] * x;
    }
    if (type == "Sigmoid") return 1.0 / (1.0 + std::exp(-x));
    if (type == "SiLU") return x / (1.0 + std::exp(-x));
    if (type == "Hardswish") return x * std::clamp(x + 3.0, 0.0, 6.0) / 6.0;
    if (type == "LeakyHardtanh") {
        const double lo = a.value("min_val", -1.0), hi = a.value("max_val", 1.0);
        // Outside the limits the curve goes on from the limit with a small slope. With min_val
        // -0.5 and the default slope, -1.5 gives -1.0 * 0.01 - 0.5 = -0.51.
        if (x < lo) return (x - lo) * a.value("min_slope", 0.01) + lo;
        if (x > hi) return (x - hi) * a.value("max_slope", 0.01) + hi;
        return x;
    }
    if (type == "Softsign") return x / (std::fabs(x) + 1.0);
    throw std::runtime_error("reference: no activation " + type);
}

Signal zeros(int rows, size_t frames) {
    return Signal(rows, std::vector<double>(frames, 0.0));
}

}  // namespace

// out[o][t] = bias[o] + sum_k sum_i w[k][o][i] * in[i][t - (K-1-k) * dilation]
struct ReferenceWaveNet::Conv {
    int in = 0, out = 0, kernel = 1, dilation = 1, groups = 1;
    bool bias = false;
    // Kept at full size even with groups; entries that link different groups stay 0, so apply()
    // needs no group logic.
    std::vector<std::vector<std::vector<double>>> w;  // [k][o][i]
    std::vector<double> b;

    Conv(int in_, int out_, int kernel_, int dilation_, bool bias_, int groups_,
         const std::function<float()>& next)
        : in(in_), out(out_), kernel(kernel_), dilation(dilation_), groups(groups_), bias(bias_) {
        w.assign(kernel, std::vector<std::vector<double>>(out, std::vector<double>(in, 0.0)));
        // Weights are drawn by group, output, input and then kernel tap, with the biases after all
        // of them. For 8 to 8 channels in 4 groups, og and ig are 2, and g = 1, i = 0, j = 1 fills
        // w[k][2][3].
        const int og = out / groups, ig = in / groups;
        for (int g = 0; g < groups; ++g)
            for (int i = 0; i < og; ++i)
                for (int j = 0; j < ig; ++j)
                    for (int k = 0; k < kernel; ++k) w[k][g * og + i][g * ig + j] = next();
        b.assign(out, 0.0);
        if (bias)
            for (int o = 0; o < out; ++o) b[o] = next();
    }

    Signal apply(const Signal& x) const {
        const size_t frames = x[0].size();
        Signal y = zeros(out, frames);
        for (size_t t = 0; t < frames; ++t)
            for (int o = 0; o < out; ++o) {
                double acc = b[o];
                for (int k = 0; k < kernel; ++k) {
                    // The signed casts let the index go below zero, where unsigned arithmetic
                    // would wrap. With kernel 3, dilation 4 and t = 5 the taps fall on -3, 1 and
                    // 5; the first is skipped, which treats the time before the start as zeros.
                    const long src = static_cast<long>(t) - static_cast<long>(kernel - 1 - k) * dilation;
                    if (src < 0) continue;
                    for (int i = 0; i < in; ++i) acc += w[k][o][i] * x[i][src];
                }
                y[o][t] = acc;
            }
        return y;
    }
};

struct ReferenceWaveNet::Film {
    std::unique_ptr<Conv> conv;
    int dim;
    bool shift;
    Film(int condition, int dim_, bool shift_, int groups, const std::function<float()>& next)
        : dim(dim_), shift(shift_) {
        // The first dim output rows are scales and, with shift, the next dim rows are offsets. For
        // dim 2, rows 0 and 1 multiply and rows 2 and 3 are added.
        conv = std::make_unique<Conv>(condition, shift ? 2 * dim : dim, 1, 1, true, groups, next);
    }
    Signal apply(const Signal& x, const Signal& c) const {
        const Signal s = conv->apply(c);
        Signal y = x;
        for (int r = 0; r < dim; ++r)
            for (size_t t = 0; t < y[r].size(); ++t)
                y[r][t] = x[r][t] * s[r][t] + (shift ? s[dim + r][t] : 0.0);
        return y;
    }
};

struct ReferenceWaveNet::Layer {
    std::string mode;
    json activation, secondary;
    int channels, bottleneck;
    std::unique_ptr<Conv> conv, mixin, layer1x1, head1x1;
    // The slot number is the position in the constructor's filmKeys, and run() uses the same
    // numbers. An empty slot passes its signal through unchanged.
    std::unique_ptr<Film> films[8];
};

struct ReferenceWaveNet::Array {
    std::unique_ptr<Conv> rechannel, headRechannel;
    std::vector<std::unique_ptr<Layer>> layers;
};

std::function<float()> randomWeights(unsigned seed, float scale) {
    // The generator is held by shared pointer, so copies of the returned function continue one
    // sequence instead of each repeating it from the seed.
    auto rng = std::make_shared<std::mt19937>(seed);
    return [rng, scale] { return std::uniform_real_distribution<float>(-scale, scale)(*rng); };
}

ReferenceWaveNet::ReferenceWaveNet(const json& config_, const std::function<float()>& draw)
    : config(config_) {
    // Every weight of this model must come through here, since a direct call to draw would leave
    // it out of the exported list.
    const auto next = [&] {
        const float v = draw();
        weights.push_back(v);
        return v;
    };
    inChannels = config.value("in_channels", 1);
    if (config.contains("condition_dsp") && !config["condition_dsp"].is_null()) {
        // Gets draw rather than next, so the condition model records its weights in its own list.
        // It is built first and takes the first numbers of the sequence.
        condition = std::make_shared<ReferenceWaveNet>(config["condition_dsp"]["config"], draw);
    }
    static const char* filmKeys[8] = {"conv_pre_film",         "conv_post_film",      "input_mixin_pre_film",
                                      "input_mixin_post_film", "activation_pre_film", "activation_post_film",
                                      "layer1x1_post_film",    "head1x1_post_film"};
    for (const json& a : config["layers"]) {
        auto array = std::make_shared<Array>();
        const int c = a["channels"], b = a["bottleneck"], cond = a["condition_size"];
        const bool l1 = a["layer1x1"]["active"], h1 = a["head1x1"]["active"];
        const int headIn = h1 ? a["head1x1"]["out_channels"].get<int>() : b;
        array->rechannel = std::make_unique<Conv>(a["input_size"], c, 1, 1, false, 1, next);
        const size_t n = a["dilations"].size();
        for (size_t i = 0; i < n; ++i) {
            auto layer = std::make_unique<Layer>();
            layer->mode = a["gating_mode"][i];
            layer->activation = a["activation"][i];
            layer->secondary = a["secondary_activation"][i];
            layer->channels = c;
            layer->bottleneck = b;
            // Gating and blending need a second set of rows for the secondary activation:
            // bottleneck 4 gives 8 rows.
            const int width = layer->mode == "none" ? b : 2 * b;
            layer->conv = std::make_unique<Conv>(c, width, a["kernel_sizes"][i], a["dilations"][i], true,
                                                 a["groups_input"], next);
            layer->mixin = std::make_unique<Conv>(cond, width, 1, 1, false, a["groups_input_mixin"], next);
            if (l1) layer->layer1x1 = std::make_unique<Conv>(b, c, 1, 1, true, a["layer1x1"]["groups"], next);
            if (h1)
                layer->head1x1 = std::make_unique<Conv>(b, a["head1x1"]["out_channels"], 1, 1, true,
                                                        a["head1x1"]["groups"], next);
            // One width per FiLM slot, each the row count of the signal that FiLM acts on in
            // run(). Slot 2 works on the condition itself, and slot 7 on the head 1x1 output.
            const int dims[8] = {c, width, cond, width, width, b, c, headIn};
            for (int f = 0; f < 8; ++f) {
                const json& film = a.contains(filmKeys[f]) ? a[filmKeys[f]] : json(false);
                // A missing key was replaced by false above and is skipped without drawing. An
                // object counts as active unless it says otherwise.
                if (film.is_boolean() || !film.value("active", true)) continue;
                layer->films[f] = std::make_unique<Film>(cond, dims[f], film.value("shift", true),
                                                         film.value("groups", 1), next);
            }
            array->layers.push_back(std::move(layer));
        }
        const json& head = a["head"];
        array->headRechannel = std::make_unique<Conv>(headIn, head["out_channels"], head["kernel_size"], 1,
                                                      head["bias"], 1, next);
        arrays.push_back(array);
    }
    if (config.contains("head") && !config["head"].is_null()) {
        const json& h = config["head"];
        const auto ks = h["kernel_sizes"].get<std::vector<int>>();
        const int last = config["layers"].back()["head"]["out_channels"];
        for (size_t j = 0; j < ks.size(); ++j) {
            // Only the first convolution takes the last array's head width and only the last gives
            // out_channels. Kernel sizes {3, 1}, 4 channels and 2 outputs after a 3-wide head give
            // 3 to 4, then 4 to 2.
            const int in = j == 0 ? last : h["channels"].get<int>();
            const int out = j + 1 == ks.size() ? h["out_channels"].get<int>() : h["channels"].get<int>();
            headConvs.push_back(std::make_shared<Conv>(in, out, ks[j], 1, true, 1, next));
        }
        headActivation = h["activation"];
    }
    // The output scale is the last weight of the list, so it must be drawn after everything else.
    headScale = next();
}

int ReferenceWaveNet::outputChannels() const {
    if (!headConvs.empty()) return headConvs.back()->out;
    return arrays.back()->headRechannel->out;
}

json ReferenceWaveNet::document() const {
    json doc = {{"version", "0.7.0"},
                {"architecture", "WaveNet"},
                {"config", config},
                {"weights", weights},
                {"sample_rate", 48000}};
    // Replaces the bare config of the condition model with its full document, including the
    // weights it drew.
    if (condition) doc["config"]["condition_dsp"] = condition->document();
    return doc;
}

Signal ReferenceWaveNet::run(const Signal& input) const {
    const size_t frames = input[0].size();
    // This one condition signal feeds the mixin and the FiLMs of every array, so its row count
    // must equal each condition_size.
    const Signal cond = condition ? condition->run(input) : input;
    Signal x = input;
    Signal headSum;
    for (size_t ai = 0; ai < arrays.size(); ++ai) {
        const Array& a = *arrays[ai];
        const int headIn = a.headRechannel->in;
        // The first array sums from zero; a later one starts from the rechannelled head of the
        // array before, which must therefore have headIn rows.
        Signal sum = ai == 0 ? zeros(headIn, frames) : headSum;
        Signal r = a.rechannel->apply(x);
        for (const auto& lp : a.layers) {
            const Layer& l = *lp;
            const auto film = [&](int f, const Signal& s) {
                return l.films[f] ? l.films[f]->apply(s, cond) : s;
            };
            Signal z = film(1, l.conv->apply(film(0, r)));
            const Signal m = film(3, l.mixin->apply(film(2, cond)));
            for (size_t row = 0; row < z.size(); ++row)
                for (size_t t = 0; t < frames; ++t) z[row][t] += m[row][t];
            z = film(4, z);
            const int b = l.bottleneck;
            Signal act = zeros(b, frames);
            for (int row = 0; row < b; ++row)
                for (size_t t = 0; t < frames; ++t) {
                    const double raw = z[row][t];
                    const double p = activate(l.activation, raw, row);
                    if (l.mode == "none") {
                        act[row][t] = p;
                    } else {
                        // The secondary input is the lower half of the rows, while the row passed
                        // on still counts from 0. With p = 0.8, s = 0.25 and raw = 2, gating gives
                        // 0.2 and blending gives 0.2 + 0.75 * 2 = 1.7.
                        const double s = activate(l.secondary, z[b + row][t], row);
                        act[row][t] = l.mode == "gated" ? p * s : s * p + (1.0 - s) * raw;
                    }
                }
            act = film(5, act);
            // Starts as a copy of the layer's input, so the 1x1 output is added to it, and without
            // a 1x1 the input goes on unchanged.
            Signal next = r;
            if (l.layer1x1) {
                const Signal o = film(6, l.layer1x1->apply(act));
                for (int row = 0; row < l.channels; ++row)
                    for (size_t t = 0; t < frames; ++t) next[row][t] += o[row][t];
            }
            const Signal h = l.head1x1 ? film(7, l.head1x1->apply(act)) : act;
            for (int row = 0; row < headIn; ++row)
                for (size_t t = 0; t < frames; ++t) sum[row][t] += h[row][t];
            r = next;
        }
        // The next array receives the residual signal, not the head output, which travels
        // separately in headSum.
        x = r;
        headSum = a.headRechannel->apply(sum);
    }
    Signal y = headSum;
    // Scaling comes before the head convolutions, and because their activation is not linear,
    // scaling afterwards would give a different result.
    for (auto& row : y)
        for (auto& v : row) v *= headScale;
    for (const auto& conv : headConvs) {
        // The activation runs ahead of each convolution, so the last convolution's output leaves
        // without one.
        for (size_t row = 0; row < y.size(); ++row)
            for (auto& v : y[row]) v = activate(headActivation, v, static_cast<int>(row));
        y = conv->apply(y);
    }
    return y;
}

}  // namespace namtest
