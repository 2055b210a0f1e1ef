#include "engine/convolution/partitioned_convolver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "support/alloc_trap.h"
#include "support/direct_convolution.h"
#include "support/signals.h"

namespace {

using velomamp::dsp::PartitionedConvolver;
using Signals = std::vector<std::vector<float>>;

// A dense response that decays by about 26 dB over its length, so that every
// partition carries weight.
std::vector<float> decayingNoise(int length, std::uint32_t seed) {
    auto h = velotest::whiteNoise(length, 0.5f, seed);
    for (int n = 0; n < length; ++n) h[n] *= static_cast<float>(std::exp(-3.0 * n / std::max(length, 1)));
    return h;
}

void load(PartitionedConvolver& conv, const Signals& paths, int mode) {
    ASSERT_TRUE(conv.canLoad());
    const int bank = conv.spareBank();
    for (int p = 0; p < static_cast<int>(paths.size()); ++p) {
        const int length = static_cast<int>(paths[p].size());
        conv.sizeChannel(bank, p, length);
        conv.fillChannel(bank, p, paths[p].data(), length);
    }
    conv.setBankLayout(bank, mode, static_cast<int>(paths.size()));
    conv.requestSwitch();
}

// Runs the engine over the inputs in calls of the sizes in `calls`, repeated,
// after a first call of `lead` samples when lead is not 0.
Signals run(PartitionedConvolver& conv, const Signals& in, const std::vector<int>& calls, int lead = 0) {
    const int n = static_cast<int>(in[0].size());
    Signals out(in.size(), std::vector<float>(n));
    for (int first = 0, k = 0; first < n;) {
        int wanted = lead;
        if (lead > 0)
            lead = 0;
        else
            wanted = calls[k++ % calls.size()];
        const int len = std::min(wanted, n - first);
        const float* inputs[2] = {in[0].data() + first, in.size() > 1 ? in[1].data() + first : nullptr};
        float* outputs[2] = {out[0].data() + first, in.size() > 1 ? out[1].data() + first : nullptr};
        conv.render(inputs, outputs, len);
        first += len;
    }
    return out;
}

Signals run(PartitionedConvolver& conv, const Signals& in, int block) {
    return run(conv, in, std::vector<int>{block});
}

// takeSwitch leaves the stream one sample past a period boundary; a first
// call of this many samples brings it back to a 1024-sample boundary.
constexpr int kToBoundary = 1023;

// One silent sample takes a switch planned with a one-sample crossfade.
void takeSwitch(PartitionedConvolver& conv) {
    float a = 0.0f, b = 0.0f;
    float* io[2] = {&a, &b};
    conv.render(io, io, 1);
    ASSERT_EQ(conv.getSwitchState(), 0);
}

// The double-precision direct convolution for each path layout.
double reference(const Signals& paths, int mode, const Signals& x, int output, int n) {
    auto conv = [&](int p, int c) {
        return p < static_cast<int>(paths.size()) ? velotest::convolvedSampleAt(paths[p], x[c], n) : 0.0;
    };
    if (x.size() == 1) return conv(0, 0);
    switch (mode) {
        case 0: {
            const double mid = 0.5 * (conv(0, 0) + conv(0, 1));
            const double side = 0.5 * (conv(1, 0) - conv(1, 1));
            return output == 0 ? mid + side : mid - side;
        }
        case 1:
            return conv(output, output);
        default:
            return conv(2 * output, 0) + conv(2 * output + 1, 1);
    }
}

double errorDb(const Signals& out, const Signals& paths, int mode, const Signals& x) {
    const int n = static_cast<int>(x[0].size());
    const auto idx = velotest::convolutionCheckpoints(n, 2600, 3, 256);
    double worst = -std::numeric_limits<double>::infinity();
    for (int c = 0; c < static_cast<int>(out.size()); ++c) {
        std::vector<double> ref;
        for (int i : idx) ref.push_back(reference(paths, mode, x, c, i));
        worst = std::max(worst, velotest::relativeErrorDbAt(out[c], idx, ref));
    }
    return worst;
}

// A fresh convolver planned for `planLength`, loaded with `paths` in `mode`,
// past its first switch and fed `x` in `calls`: its error against direct
// convolution.
double freshRunErrorDb(int planLength, const Signals& paths, int mode, const Signals& x,
                       const std::vector<int>& calls, int lead = 0) {
    PartitionedConvolver conv;
    if (!conv.plan(planLength, 1, static_cast<int>(x.size()))) {
        ADD_FAILURE() << "no plan for " << planLength;
        return std::numeric_limits<double>::infinity();
    }
    load(conv, paths, mode);
    takeSwitch(conv);
    return errorDb(run(conv, x, calls, lead), paths, mode, x);
}

struct PlanCase {
    int maxLength;
    int channels;
    bool ok;
    int levelCount;
    int lastCount;
    int backgroundLevel;
};

TEST(PartitionedConvolverPlan, LevelTable) {
    const PlanCase cases[] = {
        {0, 1, true, 0, 0, -1},
        {128, 2, true, 0, 0, -1},
        {129, 1, true, 1, 1, -1},
        {1024, 1, true, 1, 7, -1},
        {1025, 2, true, 2, 1, -1},
        {16384, 1, true, 2, 15, -1},
        {16385, 1, true, 3, 1, 2},  // the 8192-sample level is spread from its first partition
        {16384 + 8192, 2, true, 3, 1, 2},
        {16384 + 8192 + 1, 2, true, 3, 2, 2},
        {16777216, 2, true, 3, 2046, 2},
        {16777217, 1, false, 0, 0, -1},
        {4096, 3, false, 0, 0, -1},
        {4096, 0, false, 0, 0, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "maxLength " << c.maxLength << " channels " << c.channels);
        PartitionedConvolver conv;
        ASSERT_EQ(conv.plan(c.maxLength, 2400, c.channels), c.ok);
        EXPECT_EQ(conv.isReady(), c.ok);
        if (!c.ok) continue;
        ASSERT_EQ(conv.getLevelCount(), c.levelCount);
        EXPECT_EQ(conv.getBackgroundLevel(), c.backgroundLevel);
        long long covered = PartitionedConvolver::headLength;
        for (int l = 0; l < c.levelCount; ++l) {
            const auto& s = conv.getLevelSpec(l);
            EXPECT_EQ(s.partSize, 128 << (3 * l));
            // A level run at its period's end starts one partition into the
            // response; the spread level, with a period more for its work, two.
            EXPECT_EQ(s.offset, (l == c.backgroundLevel ? 2 : 1) * s.partSize);
            EXPECT_EQ(s.stride, 2 * s.partSize);
            EXPECT_EQ(s.fftSize, 2 * s.partSize);
            EXPECT_EQ(covered, s.offset) << "levels must join without a gap";
            covered = s.offset + static_cast<long long>(s.count) * s.partSize;
        }
        EXPECT_GE(covered, c.maxLength);
        if (c.levelCount > 0) {
            EXPECT_EQ(conv.getLevelSpec(c.levelCount - 1).count, c.lastCount);
        }
    }
}

TEST(PartitionedConvolverPlan, CabinetPlansAtCommonRates) {
    const struct {
        double rate;
        int count;
        int fade;
    } cases[] = {{44100, 25, 2205}, {48000, 28, 2400}, {96000, 57, 4800}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rate);
        PartitionedConvolver conv;
        ASSERT_TRUE(conv.prepare(c.rate, 512, 2));
        ASSERT_EQ(conv.getLevelCount(), 3);
        EXPECT_EQ(conv.getLevelSpec(2).count, c.count);
        EXPECT_EQ(conv.getBackgroundLevel(), 2);
        EXPECT_EQ(conv.getCrossfadeSetting(), c.fade);
    }
    PartitionedConvolver conv;
    EXPECT_FALSE(conv.prepare(0.0, 512, 2));
    EXPECT_FALSE(conv.isEnabled());
}

// The output equals a double-precision direct convolution, with nothing
// delayed, for every impulse length and block size.
TEST(PartitionedConvolverEngine, MatchesDirectConvolution) {
    const int lengths[] = {1, 127, 128, 129, 2048, 10000, 48000, 240000};
    const int blocks[] = {1, 31, 64, 128, 500, 2048, 4096};
    for (int length : lengths) {
        const Signals kernel{decayingNoise(length, 11)};
        const int n = std::max(length, 1500) + 2500;
        const Signals x{velotest::whiteNoise(n, 0.5f, 12)};
        for (int block : blocks) {
            SCOPED_TRACE(testing::Message() << "length " << length << " block " << block);
            EXPECT_LT(freshRunErrorDb(length, kernel, 1, x, {block}), -100.0);
        }
    }
}

// Responses just shorter and longer than each level's reach, in blocks that
// divide no partition and in blocks whose size changes from call to call.
TEST(PartitionedConvolverEngine, MatchesDirectConvolutionAtLevelBoundaries) {
    const int lengths[] = {1023, 1024, 1025, 16383, 16384, 16385, 16384 + 8192, 16384 + 8192 + 1};
    const std::vector<int> patterns[] = {{100}, {3000}, {1, 127, 129, 8191, 2, 300}, {8193, 64, 17}};
    for (int length : lengths) {
        const Signals kernel{decayingNoise(length, 13)};
        const int n = length + 3 * 8192;
        const Signals x{velotest::whiteNoise(n, 0.5f, 14)};
        for (const auto& pattern : patterns) {
            SCOPED_TRACE(testing::Message() << "length " << length << " first block " << pattern[0]);
            EXPECT_LT(freshRunErrorDb(length, kernel, 1, x, pattern), -100.0);
        }
    }
}

struct StereoCase {
    int mode;
    int paths;
    int length;
    int block;
    bool cabinetPlan;     // five seconds at 48 kHz, longer than the response
    int firstLength = 0;  // path 0's length when it differs from the others'
    bool aligned = false; // calls start at 1024-sample boundaries
};

TEST(PartitionedConvolverEngine, StereoModesMatchDirectConvolution) {
    const StereoCase cases[] = {
        {0, 2, 10000, 64, false},
        {1, 2, 10000, 31, false},
        {2, 4, 10000, 500, false},
        {1, 1, 3000, 64, false},
        {0, 2, 70000, 64, true},
        {1, 2, 70000, 500, true},
        {2, 4, 70000, 128, true},
        {1, 2, 48000, 64, true},
        // Whole periods of the second level: one path per channel takes the
        // first taps in one product, the other modes run sample by sample.
        {1, 2, 48000, 1024, true, 0, true},
        {0, 2, 48000, 2048, true, 0, true},
        {2, 4, 48000, 512, true, 0, true},
        // The second path reaches further than the first: its background
        // partitions are spread too.
        {1, 2, 100000, 256, true, 68000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " paths " << c.paths << " length " << c.length
                                        << " block " << c.block);
        Signals kernel;
        for (int p = 0; p < c.paths; ++p)
            kernel.push_back(
                decayingNoise(p == 0 && c.firstLength > 0 ? c.firstLength : c.length - 7 * p, 20 + p));
        const int n = c.length + 2500;
        const Signals x{velotest::whiteNoise(n, 0.5f, 30), velotest::whiteNoise(n, 0.5f, 31)};
        EXPECT_LT(freshRunErrorDb(c.cabinetPlan ? 240000 : c.length, kernel, c.mode, x, {c.block},
                                 c.aligned ? kToBoundary : 0),
                  -100.0);
    }
}

// Sparse responses keep the reference cheap over long runs.
struct SparseKernel {
    std::vector<std::pair<int, float>> taps;
    int length() const { return taps.back().first + 1; }
    std::vector<float> samples() const {
        std::vector<float> h(length());
        for (auto [at, g] : taps) h[at] = g;
        return h;
    }
    double at(const std::vector<float>& x, int n) const {
        double sum = 0.0;
        for (auto [k, g] : taps)
            if (n - k >= 0) sum += static_cast<double>(g) * x[n - k];
        return sum;
    }
};

// Calls that bring whole 1024-sample periods take the head and the first
// level from one product (and rebuild that level for the next call that
// does not): every call size and mixes of whole and broken periods, on one
// and two channels, checked at every sample against taps at the levels'
// edges.
TEST(PartitionedConvolverEngine, EveryCallPatternMatchesDirectConvolution) {
    const SparseKernel kernels[2] = {
        {{{0, 0.5f}, {1, -0.3f}, {127, 0.2f}, {128, 0.3f}, {129, -0.2f}, {511, 0.15f}, {896, 0.1f},
          {1023, -0.25f}, {1024, 0.2f}, {1025, 0.1f}, {5000, -0.1f}, {16383, 0.12f}, {16384, -0.1f},
          {19999, 0.05f}}},
        {{{3, -0.4f}, {640, 0.3f}, {1000, 0.2f}, {1100, -0.2f}, {8191, 0.1f}, {17000, 0.1f}}},
    };
    const std::vector<int> patterns[] = {
        {1}, {2}, {3}, {7}, {127}, {128}, {129}, {511}, {512}, {513}, {1000}, {1023}, {1024}, {1025},
        {2047}, {2048}, {3072}, {4096}, {8191}, {8192},
        {1024, 1024, 5, 1019, 2048, 100, 924, 3072, 1}, {1023, 1, 1024, 1024, 1}, {640, 384, 1024, 2000, 48},
    };
    constexpr int kLength = 40000;
    const Signals x{velotest::whiteNoise(kLength, 0.5f, 80), velotest::whiteNoise(kLength, 0.5f, 81)};
    std::vector<int> idx(kLength);
    for (int n = 0; n < kLength; ++n) idx[n] = n;
    std::vector<double> ref[2];
    for (int c = 0; c < 2; ++c)
        for (int n = 0; n < kLength; ++n) ref[c].push_back(kernels[c].at(x[c], n));
    for (int channels : {1, 2}) {
        for (const auto& pattern : patterns) {
            for (int lead : {0, kToBoundary}) {
                SCOPED_TRACE(testing::Message() << "channels " << channels << " first call " << pattern[0] << " of "
                                                << pattern.size() << (lead > 0 ? ", from a boundary" : ""));
                PartitionedConvolver conv;
                ASSERT_TRUE(conv.plan(240000, 1, channels));
                Signals paths;
                for (int c = 0; c < channels; ++c) paths.push_back(kernels[c].samples());
                load(conv, paths, 1);
                takeSwitch(conv);
                const Signals in(x.begin(), x.begin() + channels);
                const auto out = run(conv, in, pattern, lead);
                for (int c = 0; c < channels; ++c)
                    EXPECT_LT(velotest::relativeErrorDbAt(out[c], idx, ref[c]), -100.0) << "channel " << c;
            }
        }
    }
}

double smoothstep(double x) {
    return (3.0 - 2.0 * x) * x * x;
}

// Where a crossfade of `fade` samples from a to b starts in out, from the
// output alone: the fade's middle is where out is (a + b) / 2 in the least
// squares over a short window, and the start is refined by the best fit of
// the whole curve around it. -1 when out never gets half-way to b.
int crossfadeStart(const std::vector<float>& out, const std::vector<double>& a, const std::vector<double>& b,
                   int fade, int from) {
    constexpr int kWindow = 32;
    const int n = static_cast<int>(out.size());
    int middle = -1;
    for (int c = from; c + kWindow <= n && middle < 0; ++c) {
        double num = 0.0, den = 0.0;
        for (int k = c; k < c + kWindow; ++k) {
            num += (out[k] - a[k]) * (b[k] - a[k]);
            den += (b[k] - a[k]) * (b[k] - a[k]);
        }
        if (den > 0.0 && num / den >= 0.5) middle = c + kWindow / 2;
    }
    if (middle < 0) return -1;
    int best = -1;
    double bestError = std::numeric_limits<double>::infinity();
    const int guess = middle - (fade - 1) / 2;
    for (int s = std::max(from, guess - 48); s <= guess + 48; ++s) {
        double error = 0.0;
        for (int k = std::max(0, s - 64); k < std::min(n, s + fade + 64); ++k) {
            const double x = std::clamp((k - s) / double(std::max(fade - 1, 1)), 0.0, 1.0);
            const double t = smoothstep(x);
            error += std::pow(out[k] - (a[k] * (1.0 - t) + b[k] * t), 2);
        }
        if (error < bestError) {
            bestError = error;
            best = s;
        }
    }
    return best;
}

// Error of out against a crossfade from a to b that starts at `start`, over
// samples from .. end - 1 (to the end of out when end is -1).
double crossfadeErrorDb(const std::vector<float>& out, const std::vector<double>& a, const std::vector<double>& b,
                        int fade, int start, int from, int end = -1) {
    std::vector<int> idx;
    std::vector<double> ref;
    for (int k = from; k < (end < 0 ? static_cast<int>(out.size()) : end); ++k) {
        const double t = k < start ? 0.0 : k >= start + fade ? 1.0 : smoothstep((k - start) / double(fade - 1));
        idx.push_back(k);
        ref.push_back(a[k] * (1.0 - t) + b[k] * t);
    }
    return velotest::relativeErrorDbAt(out, idx, ref);
}

SparseKernel sparseKernel(int seed, int length) {
    SparseKernel k;
    std::uint32_t state = static_cast<std::uint32_t>(seed) * 2654435761u;
    for (int i = 0; i < 12; ++i) {
        state = state * 1664525u + 1013904223u;
        k.taps.push_back({static_cast<int>(state % static_cast<std::uint32_t>(length - 1)),
                          static_cast<float>(static_cast<int>(state >> 24) - 128) / 256.0f});
    }
    k.taps.push_back({length - 1, 0.1f});
    std::sort(k.taps.begin(), k.taps.end());
    return k;
}

// A new response fades in from the empty bank after the plan, and a later
// one replaces it along the smoothstep curve, after the incoming bank's
// background result is built (within 2048 samples) when it reaches that
// level, at once otherwise.
TEST(PartitionedConvolverEngine, SwitchFollowsSmoothstepWithoutAllocating) {
    const SparseKernel first{{{0, 0.9f},
                              {100, -0.3f},
                              {128, 0.25f},
                              {700, 0.2f},
                              {2047, -0.15f},
                              {2048, 0.1f},
                              {9000, 0.12f},
                              {60000, -0.1f},
                              {139990, 0.08f}}};
    const struct {
        const char* name;
        SparseKernel next;
        bool prefilled;
    } cases[] = {
        {"long response, prefilled",
         {{{3, 0.7f}, {129, -0.2f}, {1500, 0.3f}, {4100, 0.2f}, {70000, 0.1f}, {139000, -0.2f}}},
         true},
        {"short response, at once", {{{0, 0.5f}, {300, 0.4f}, {4000, -0.3f}}}, false},
    };
    constexpr int kFade = 2400, kSwitchAt = 20000, kLength = 40000;
    const auto x = velotest::whiteNoise(kLength, 0.5f, 40);
    // Calls of 512 and 1024 samples bring halves and whole periods of the
    // first FFT level.
    for (const auto& c : cases) {
        for (int block : {500, 512, 1024}) {
            SCOPED_TRACE(testing::Message() << c.name << ", blocks of " << block);
            PartitionedConvolver conv;
            ASSERT_TRUE(conv.plan(140000, kFade, 1));
            ASSERT_EQ(conv.getBackgroundLevel(), 2);
            load(conv, {first.samples()}, 1);
            const auto nextSamples = c.next.samples();
            std::vector<float> out(kLength);
            std::optional<velotest::AllocationTrap> trap;
            int switchAt = -1;
            for (int at = 0; at < kLength; at += block) {
                if (switchAt < 0 && at >= kSwitchAt) {
                    switchAt = at;
                    ASSERT_EQ(conv.getSwitchState(), 0);
                    const int bank = conv.spareBank();
                    conv.sizeChannel(bank, 0, c.next.length());
                    conv.fillChannel(bank, 0, nextSamples.data(), c.next.length());
                    conv.setBankLayout(bank, 1, 1);
                    conv.requestSwitch();
                    trap.emplace();
                }
                const float* in[2] = {x.data() + at, nullptr};
                float* o[2] = {out.data() + at, nullptr};
                conv.render(in, o, std::min(block, kLength - at));
            }
            ASSERT_TRUE(trap.has_value());
            EXPECT_EQ(trap->count(), 0u);
            EXPECT_EQ(conv.getSwitchState(), 0);

            std::vector<double> a(kLength), b(kLength), silence(kLength, 0.0);
            for (int n = 0; n < kLength; ++n) {
                a[n] = first.at(x, n);
                b[n] = c.next.at(x, n);
            }
            EXPECT_LT(crossfadeErrorDb(std::vector<float>(out.begin(), out.begin() + kSwitchAt), silence, a, kFade, 0, 0),
                      -100.0);
            const int fadeStart = c.prefilled ? crossfadeStart(out, a, b, kFade, switchAt) : switchAt;
            ASSERT_GE(fadeStart, switchAt);
            EXPECT_LE(fadeStart - switchAt, block + 2048);
            ASSERT_LE(fadeStart + kFade, kLength);
            EXPECT_LT(crossfadeErrorDb(out, a, b, kFade, fadeStart, kSwitchAt), -100.0);
        }
    }
}

// A switch to a response that reaches the background level, taken anywhere
// in that level's period, in calls of 1 to 4096 samples (also empty ones),
// for every path layout, and a second switch asked for as soon as the first
// has ended: each crossfade, found from the output against the responses'
// own outputs, starts within 2048 samples after the call that takes it and
// is an exact smoothstep from one to the other. The responses fill every
// partition of the plan, the last one included.
TEST(PartitionedConvolverEngine, SwitchCrossfadesWithinTheBoundAtEveryPhase) {
    constexpr int kFade = 480, kPlan = 40000, kLength = 48000;
    constexpr int kPeriod = PartitionedConvolver::kTailBlock;
    const struct {
        const char* name;
        int channels;
        int mode;
        int paths;
    } layouts[] = {{"mono", 1, 1, 1}, {"mid/side", 2, 0, 2}, {"per channel", 2, 1, 2}, {"matrix", 2, 2, 4}};
    const std::vector<int> patterns[] = {{1},   {31},   {64},   {256},  {500},
                                         {1024}, {4096}, {0, 1, 700, 0, 1, 2500}};
    const int phases[] = {0, 1, 200, 300, 3000, 6100, 6200, 6913, 7800, 7935, 7937, 8191};
    const Signals x{velotest::whiteNoise(kLength, 0.5f, 90), velotest::whiteNoise(kLength, 0.5f, 91)};
    for (const auto& layout : layouts) {
        std::vector<SparseKernel> responses[3];
        for (int p = 0; p < layout.paths; ++p)
            for (int r = 0; r < 3; ++r) responses[r].push_back(sparseKernel(21 + 10 * r + p, kPlan - 100 * (r + p)));
        auto paths = [](const std::vector<SparseKernel>& kernels) {
            Signals s;
            for (const auto& k : kernels) s.push_back(k.samples());
            return s;
        };
        // Each response's own output, per channel.
        auto own = [&](const std::vector<SparseKernel>& k, int c) {
            std::vector<double> y(kLength);
            for (int n = 0; n < kLength; ++n) {
                if (layout.channels == 1) {
                    y[n] = k[0].at(x[0], n);
                } else if (layout.mode == 0) {
                    const double mid = 0.5 * (k[0].at(x[0], n) + k[0].at(x[1], n));
                    const double side = 0.5 * (k[1].at(x[0], n) - k[1].at(x[1], n));
                    y[n] = c == 0 ? mid + side : mid - side;
                } else if (layout.mode == 1) {
                    y[n] = k[c].at(x[c], n);
                } else {
                    y[n] = k[2 * c].at(x[0], n) + k[2 * c + 1].at(x[1], n);
                }
            }
            return y;
        };
        std::vector<double> y[3][2];
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < layout.channels; ++c) y[r][c] = own(responses[r], c);
        for (const auto& pattern : patterns) {
            for (int phase : phases) {
                SCOPED_TRACE(testing::Message() << layout.name << ", calls of " << pattern[0] << " ("
                                                << pattern.size() << " sizes), switch at phase " << phase);
                PartitionedConvolver conv;
                ASSERT_TRUE(conv.plan(kPlan, kFade, layout.channels));
                ASSERT_EQ(conv.getBackgroundLevel(), 2);
                load(conv, paths(responses[0]), layout.mode);
                Signals out(layout.channels, std::vector<float>(kLength));
                // The loader's work allocates; the audio thread's calls never.
                std::optional<velotest::AllocationTrap> trap;
                std::size_t allocations = 0;
                std::vector<std::pair<int, int>> switches;  // first sample and length of the call taking each
                for (int at = 0, k = 0; at < kLength;) {
                    const int len = std::min(pattern[k++ % pattern.size()], kLength - at);
                    const bool second = switches.size() == 1 && conv.getSwitchState() == 0;
                    if ((switches.empty() && at >= 3 * kPeriod + phase) || second) {
                        if (trap) allocations += trap->count();
                        trap.reset();
                        load(conv, paths(responses[switches.size() + 1]), layout.mode);
                        ASSERT_EQ(conv.getLoaded(conv.spareBank(), 0, 2), conv.getLevelSpec(2).count);
                        switches.push_back({at, len});
                        trap.emplace();
                    }
                    const float* in[2] = {x[0].data() + at, x[1].data() + at};
                    float* o[2] = {out[0].data() + at, layout.channels > 1 ? out[1].data() + at : nullptr};
                    conv.render(in, o, len);
                    at += len;
                }
                ASSERT_EQ(switches.size(), 2u);
                EXPECT_EQ(allocations + trap->count(), 0u);
                EXPECT_EQ(conv.getSwitchState(), 0);
                int from = kFade;
                for (int w = 0; w < 2; ++w) {
                    SCOPED_TRACE(w == 0 ? "first switch" : "second switch");
                    const auto [switchAt, switchCall] = switches[w];
                    const int start = crossfadeStart(out[0], y[w][0], y[w + 1][0], kFade, switchAt);
                    ASSERT_GE(start, switchAt);
                    EXPECT_LE(start - switchAt, switchCall + 2048);
                    ASSERT_LE(start + kFade, kLength);
                    const int end = w == 0 ? switches[1].first : kLength;
                    for (int c = 0; c < layout.channels; ++c)
                        EXPECT_LT(crossfadeErrorDb(out[c], y[w][c], y[w + 1][c], kFade, start, from, end), -100.0)
                            << "channel " << c;
                    from = end;
                }
            }
        }
    }
}

// A loader thread installs responses as fast as the audio thread takes them
// while audio runs: every switch ends and the output is then exactly the last
// response over the whole input history. (Run under the thread sanitiser, this
// also shows that the two threads never touch the same bank.)
TEST(PartitionedConvolverEngine, LoaderThreadSwitchesWhileAudioRuns) {
    const SparseKernel kernels[2] = {
        {{{0, 0.8f}, {129, -0.3f}, {2100, 0.2f}, {70000, 0.15f}, {136000, -0.1f}}},
        {{{5, -0.6f}, {700, 0.4f}, {5000, 0.25f}}},
    };
    constexpr int kLoads = 12, kBlock = 256, kInput = 1 << 18;
    const auto x = velotest::whiteNoise(kInput, 0.5f, 70);
    PartitionedConvolver conv;
    ASSERT_TRUE(conv.plan(140000, 300, 1));
    ASSERT_EQ(conv.getBackgroundLevel(), 2);

    std::atomic<int> loads{0};
    std::thread loader([&] {
        const std::vector<float> samples[2] = {kernels[0].samples(), kernels[1].samples()};
        while (loads.load() < kLoads) {
            if (!conv.canLoad()) {
                std::this_thread::yield();
                continue;
            }
            const auto& h = samples[loads.load() % 2];
            const int bank = conv.spareBank();
            conv.sizeChannel(bank, 0, static_cast<int>(h.size()));
            conv.fillChannel(bank, 0, h.data(), static_cast<int>(h.size()));
            conv.setBankLayout(bank, 1, 1);
            conv.requestSwitch();
            loads.fetch_add(1);
        }
    });

    // The input is x repeated; out keeps the last block.
    long long at = 0;
    std::vector<float> in(kBlock), out(kBlock);
    auto renderBlock = [&] {
        for (int i = 0; i < kBlock; ++i) in[i] = x[(at + i) % kInput];
        const float* inputs[2] = {in.data(), nullptr};
        float* outputs[2] = {out.data(), nullptr};
        conv.render(inputs, outputs, kBlock);
        at += kBlock;
    };
    while (loads.load() < kLoads || conv.getSwitchState() != 0) renderBlock();
    loader.join();

    const SparseKernel& last = kernels[(kLoads - 1) % 2];
    std::vector<int> idx(kBlock);
    std::vector<double> ref(kBlock);
    for (int block = 0; block < 8; ++block) {
        renderBlock();
        for (int i = 0; i < kBlock; ++i) {
            const long long n = at - kBlock + i;
            idx[i] = i;
            ref[i] = 0.0;
            for (auto [k, g] : last.taps)
                if (n - k >= 0) ref[i] += static_cast<double>(g) * x[(n - k) % kInput];
        }
        ASSERT_LT(velotest::relativeErrorDbAt(out, idx, ref), -100.0) << "block " << block;
    }
}

// Convolver of the cabinet, prepared at 48 kHz, with a short response that
// has fully faded in.
struct GuardFixture {
    static constexpr double kRate = 48000.0;
    static constexpr int kMaxBlock = 512;
    PartitionedConvolver conv;
    std::vector<float> h = decayingNoise(300, 50);

    explicit GuardFixture(int channels, bool loadResponse = true, float firstTap = 0.0f) {
        EXPECT_TRUE(conv.prepare(kRate, kMaxBlock, channels));
        if (!loadResponse) return;
        if (firstTap != 0.0f) h[0] = firstTap;
        Signals paths(channels, h);
        load(conv, paths, 1);
        conv.irSeconds = static_cast<float>(h.size() / kRate);
        std::vector<float> silence(kMaxBlock);
        for (int i = 0; i < 6; ++i) processMono(silence, kMaxBlock);
    }
    void processMono(std::vector<float>& x, int block) {
        for (int at = 0; at < static_cast<int>(x.size()); at += block) {
            float* ch[1] = {x.data() + at};
            conv.process(ch, 1, std::min<int>(block, static_cast<int>(x.size()) - at), true);
        }
    }
};

// Error of out[from + n] against the direct convolution of h with x, over
// every sample of x.
double guardErrorDb(const std::vector<float>& out, const std::vector<float>& h, const std::vector<float>& x,
                    int from = 0) {
    std::vector<int> idx(x.size());
    std::vector<double> ref(x.size());
    for (int n = 0; n < static_cast<int>(x.size()); ++n) {
        idx[n] = from + n;
        ref[n] = velotest::convolvedSampleAt(h, x, n);
    }
    return velotest::relativeErrorDbAt(out, idx, ref);
}

TEST(PartitionedConvolverGuard, SilentUntilLoadedAndNanInputCountsAsZero) {
    {
        GuardFixture f(1, false);
        auto x = velotest::whiteNoise(3000, 0.5f, 51);
        f.processMono(x, 500);
        for (float v : x) ASSERT_EQ(v, 0.0f);
    }
    GuardFixture f(1);
    auto x = velotest::whiteNoise(4000, 0.5f, 52);
    auto clean = x;
    x[1000] = std::numeric_limits<float>::quiet_NaN();
    x[2500] = std::numeric_limits<float>::infinity();
    clean[1000] = clean[2500] = 0.0f;
    auto out = x;
    EXPECT_NO_ALLOCATION(f.processMono(out, 31));
    EXPECT_LT(guardErrorDb(out, f.h, clean), -100.0);
}

TEST(PartitionedConvolverGuard, NonFiniteOutputMutesForTheResponseAndABlock) {
    GuardFixture f(1, true, 4.0f);
    const int hold = static_cast<int>(std::lrint(f.h.size())) + GuardFixture::kMaxBlock + 1;
    const int overflowAt = 700;
    auto x = velotest::whiteNoise(overflowAt + hold + 2000, 0.5f, 53);
    x[overflowAt] = 3e38f;  // finite, but overflows through the response
    auto out = x;
    for (int at = 0; at < static_cast<int>(out.size()); ++at) {
        float* ch[1] = {out.data() + at};
        f.conv.process(ch, 1, 1, true);
    }
    for (int n = overflowAt; n < overflowAt + 1 + hold; ++n) ASSERT_EQ(out[n], 0.0f) << n;
    // Silence was fed while muted, so the engine remembers nothing before.
    const int resume = overflowAt + 1 + hold;
    const std::vector<float> after(x.begin() + resume, x.end());
    EXPECT_LT(guardErrorDb(out, f.h, after, resume), -100.0);
}

TEST(PartitionedConvolverGuard, FlushDrainsThenIdles) {
    GuardFixture f(2);
    auto countFlushes = [&](int block) {
        int calls = 0;
        do {
            f.conv.flush(block);
            ++calls;
        } while (!f.conv.isIdle() && calls < 100000);
        return calls;
    };
    auto noise = velotest::whiteNoise(256, 0.5f, 54);
    f.processMono(noise, 256);
    EXPECT_FALSE(f.conv.isIdle());
    const int full = static_cast<int>(std::ceil(5 * GuardFixture::kRate)) + 4097;
    EXPECT_EQ(countFlushes(256), (full + 255) / 256);

    // Idle and nothing changed: flush does nothing.
    const int left = f.conv.getDrainRemaining();
    f.conv.flush(256);
    EXPECT_TRUE(f.conv.isIdle());
    EXPECT_EQ(f.conv.getDrainRemaining(), left);

    // A response installed while off is switched in over a short drain: the
    // silent block, the crossfade, the longest prefill and a sample.
    load(f.conv, {f.h, f.h}, 1);
    f.conv.kernelChanged = true;
    const int shortDrain = GuardFixture::kMaxBlock + 2400 + PartitionedConvolver::kPrefillBound + 1;
    EXPECT_EQ(countFlushes(256), (shortDrain + 255) / 256);
    EXPECT_EQ(f.conv.getSwitchState(), 0);

    // The drained engine starts from silence.
    auto x = velotest::whiteNoise(1000, 0.5f, 55);
    auto y = x;
    float* ch[2] = {x.data(), y.data()};
    f.conv.process(ch, 2, 1000, true);
    const auto clean = velotest::whiteNoise(1000, 0.5f, 55);
    EXPECT_LT(guardErrorDb(x, f.h, clean), -100.0);
    EXPECT_LT(guardErrorDb(y, f.h, clean), -100.0);
}

TEST(PartitionedConvolverGuard, MonoBlockIntoStereoConvolver) {
    GuardFixture f(2);
    const auto clean = velotest::whiteNoise(GuardFixture::kMaxBlock, 0.5f, 56);
    auto x = clean;
    float* ch[1] = {x.data()};
    EXPECT_NO_ALLOCATION(f.conv.process(ch, 1, GuardFixture::kMaxBlock, true));
    EXPECT_LT(guardErrorDb(x, f.h, clean), -100.0);

    // Longer than the silent channel: silence.
    auto longer = velotest::whiteNoise(GuardFixture::kMaxBlock + 1, 0.5f, 57);
    float* ch2[1] = {longer.data()};
    f.conv.process(ch2, 1, static_cast<int>(longer.size()), true);
    for (float v : longer) ASSERT_EQ(v, 0.0f);

    // A stage that does not run leaves the block alone.
    auto untouched = clean;
    float* ch3[1] = {untouched.data()};
    f.conv.process(ch3, 1, static_cast<int>(untouched.size()), false);
    EXPECT_EQ(untouched, clean);
}

// On a response of a second, the tail level's delay line had still held the
// overflowed spectra when the hold ended, and a second hold followed (2 s of
// silence for a 1 s response). The guard empties every level when it fires: one
// mute of the stated length, then clean output.
TEST(PartitionedConvolverGuard, OneMuteOfTheStatedLengthOnALongResponse) {
    constexpr double rate = GuardFixture::kRate;
    constexpr int block = GuardFixture::kMaxBlock;
    PartitionedConvolver conv;
    ASSERT_TRUE(conv.prepare(rate, block, 1));
    std::vector<float> h = decayingNoise(static_cast<int>(rate), 58);
    h[0] = 4.0f;
    load(conv, {h}, 1);
    conv.irSeconds = 1.0f;
    std::vector<float> silence(block);
    for (int i = 0; i < 6; ++i) {
        float* ch[1] = {silence.data()};
        conv.process(ch, 1, block, true);
    }

    const int hold = static_cast<int>(rate) + block + 1;
    const int overflowBlock = 2;
    const int resume = (overflowBlock + 1 + (hold + block - 1) / block) * block;
    auto x = velotest::whiteNoise(resume + 4 * block, 0.5f, 59);
    x[overflowBlock * block + 100] = 3e38f;  // finite, but overflows through the response
    auto out = x;
    for (int at = 0; at < static_cast<int>(out.size()); at += block) {
        float* ch[1] = {out.data() + at};
        EXPECT_NO_ALLOCATION(conv.process(ch, 1, block, true));
    }
    for (int n = overflowBlock * block; n < resume; ++n) ASSERT_EQ(out[n], 0.0f) << n;
    EXPECT_LE(conv.getHoldRemaining(), 0);
    const std::vector<float> after(x.begin() + resume, x.end());
    EXPECT_LT(guardErrorDb(out, h, after, resume), -100.0);
}

// A mono plan keeps one path; loading a second one is refused and writes nothing
// (it had written into the freed head of path 1).
TEST(PartitionedConvolverGuard, SecondPathOfAMonoPlanIsRefused) {
    PartitionedConvolver conv;
    ASSERT_TRUE(conv.plan(4096, 1, 1));
    const std::vector<float> h = decayingNoise(3000, 60);
    const int bank = conv.spareBank();
    for (int path : {1, 2, 3, 4, -1}) {
        SCOPED_TRACE(path);
        conv.sizeChannel(bank, path, 3000);
        conv.fillChannel(bank, path, h.data(), 3000);
    }
    conv.fillChannel(2, 0, h.data(), 3000);
    EXPECT_TRUE(conv.getHead(bank, 1).empty());
    for (int l = 0; l < conv.getLevelCount(); ++l) EXPECT_EQ(conv.getLoaded(bank, 1, l), 0);
    // The path the plan holds still loads and runs.
    load(conv, {h}, 1);
    takeSwitch(conv);
    const Signals x = {velotest::whiteNoise(5000, 0.5f, 61)};
    EXPECT_LT(errorDb(run(conv, x, 256), {h}, 1, x), -100.0);
}

}  // namespace
