/*
 * Tests NamStage from loading a capture to the audio it plays: what it accepts, gain, rate
 * conversion, channels, tails, swapping and freeing of models. Models are prepared with
 * prepareModel, handed over with install and run by process, while loadModelFromMemory does the
 * loading in one call; replaced models wait until collectGarbage may free them. Many tests use a
 * probe model whose calls, frames and live instances are counted in one global record, so the
 * order of clearing, installing and reading that record matters. Others compare two stages sample
 * by sample or measure a tone.
 */
#include "stage/nam_stage.h"

#include <cmath>
#include <fstream>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "stage/loaded_model.h"
#include "stage_test_models.h"
#include "support/alloc_trap.h"
#include "support/fixtures.h"
#include "support/measures.h"
#include "support/signals.h"

using stagetest::Json;
using stagetest::ProbeSpec;
using stagetest::share;
using tarnwick::nam::NamStage;
using Warm = NamStage::Warm;

namespace {

// The second numbers are kernel sizes, so an output sample depends on 1 + 2 * 15 + 2 * 3 = 37
// input samples.
const std::vector<stagetest::WaveNetArray> smallWaveNet = {{4, 3, {1, 2, 4, 8}}, {2, 3, {1, 2}}};

// The probe's record is shared by every test in the process, so its calls are cleared before each
// one. Tests that look at the number of live probes take a starting value and compare against
// that.
class StageTest : public testing::Test {
protected:
    void SetUp() override {
        stagetest::registerProbe();
        stagetest::clearProbeCalls();
    }
};

// Channels come before the trim here, the other way round from prepareModel, because tests change
// the channel count more often than the trim.
NamStage::PreparedPtr prepare(const Json& doc, double rate = 48000.0, int block = 512, int channels = 1,
                              float trimDb = 0.0f, Warm warm = Warm::Full) {
    return NamStage::prepareModel(share(doc), rate, block, trimDb, channels, warm);
}

// The text exists only for the length of the call, as it may for a host that loads from a
// temporary buffer.
bool load(NamStage& stage, const Json& doc, float trimDb = 0.0f) {
    const std::string text = doc.dump();
    return stage.loadModelFromMemory(text.data(), text.size(), trimDb);
}

// Runs a mono signal through the stage in blocks; fails the test when a call is
// refused.
std::vector<float> runMono(NamStage& stage, std::vector<float> x, int block, bool applyGain = true) {
    // The signal is taken by value and processed in place, so the caller's copy stays as it was.
    // Nothing is reset here: a second run on the same stage goes on from the state the first one
    // left. The last block may be short, as with 11025 samples in blocks of 500, which end in one
    // of 25.
    for (std::size_t at = 0; at < x.size(); at += static_cast<std::size_t>(block)) {
        float* p = x.data() + at;
        const int n = static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(block), x.size() - at));
        EXPECT_TRUE(stage.process(&p, 1, n, applyGain));
    }
    return x;
}

// The subtraction is done in double so that it adds no float rounding of its own to the
// difference.
double largestDifference(const std::vector<float>& a, const std::vector<float>& b) {
    EXPECT_EQ(a.size(), b.size());
    double worst = 0;
    for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i)
        worst = std::max(worst, std::abs(double(a[i]) - double(b[i])));
    return worst;
}

// Amplitude, delay in samples (taken within half a period of `near`) and the
// level of everything else, relative to the tone, of a sine at f.
struct ToneFit {
    double amplitude, delay, residualDb;
};

// Fits y[n] = a * sin(wn) + b * cos(wn) by least squares, solving the two normal equations with
// the determinant. This needs no whole number of periods in the window. The first `start` samples
// are left out so the onset does not count, but n still counts from sample 0, which keeps the
// phase relative to the start of the signal.
ToneFit fitTone(std::span<const float> y, std::size_t start, double f, double rate, double near) {
    const double w = 2.0 * std::numbers::pi * f / rate;
    double ss = 0, cc = 0, sc = 0, ys = 0, yc = 0;
    for (std::size_t n = start; n < y.size(); ++n) {
        const double s = std::sin(w * n), c = std::cos(w * n);
        ss += s * s, cc += c * c, sc += s * c, ys += y[n] * s, yc += y[n] * c;
    }
    const double det = ss * cc - sc * sc;
    const double a = (ys * cc - yc * sc) / det, b = (yc * ss - ys * sc) / det;
    double residual = 0;
    for (std::size_t n = start; n < y.size(); ++n) {
        const double e = y[n] - a * std::sin(w * n) - b * std::cos(w * n);
        residual += e * e;
    }
    const double amplitude = std::hypot(a, b);
    const double period = rate / f;
    // A tone delayed by d has a = A * cos(wd) and b = -A * sin(wd), so the angle of (-b, a) gives
    // d, but only within half a period of 0.
    double delay = std::atan2(-b, a) / w;
    // Whole periods are added to land next to `near`. For 1000 Hz at 44100 Hz the period is 44.1:
    // a true delay of 61.4 first shows as 17.3, and with `near` at 61 one period is added back.
    delay += period * std::round((near - delay) / period);
    const double rmsResidual = std::sqrt(residual / static_cast<double>(y.size() - start));
    // The residual is set against the RMS of the fitted sine, which is its amplitude over the
    // square root of 2.
    return {amplitude, delay, velotest::toDb(rmsResidual / (amplitude / std::sqrt(2.0)))};
}

}  // namespace

TEST_F(StageTest, WithoutAModelTheSignalPassesAndBadCallsAreRefused) {
    NamStage stage;
    stage.prepare(48000, 64, 1);
    std::vector<float> a = velotest::whiteNoise(64, 0.5f, 1);
    const auto before = a;
    float* p = a.data();
    EXPECT_TRUE(stage.process(&p, 1, 64, true));
    EXPECT_EQ(a, before);
    // A null channel list is refused when a channel is announced, but is fine with 0 channels,
    // since nothing is read from it.
    EXPECT_FALSE(stage.process(nullptr, 1, 64, true));
    EXPECT_TRUE(stage.process(nullptr, 0, 64, true));
    EXPECT_FALSE(stage.process(&p, -1, 64, true));
    EXPECT_FALSE(stage.process(&p, 1, -1, true));
    float* two[] = {a.data(), a.data()};
    EXPECT_FALSE(stage.process(two, 2, 64, true));  // prepared for one channel
    EXPECT_EQ(stage.latencySamples(), 0);
    EXPECT_EQ(stage.prewarmSamples(), 0);
    // With no model the rate is 0, which differs from the -1 of a model that declares none.
    EXPECT_EQ(stage.modelSampleRate(), 0.0);

    // Refusals with a model leave the buffer alone as well.
    ASSERT_TRUE(load(stage, stagetest::probeDocument({.gain = 0.5f})));
    // A probe with gain 0.5 would change the noise, so an unchanged buffer shows that the refused
    // call did not process part of it.
    EXPECT_FALSE(stage.process(two, 2, 64, true));
    EXPECT_EQ(a, before);
    EXPECT_TRUE(stage.process(&p, 1, 0, true));
    EXPECT_EQ(a, before);
}

// Both ways in, prepareModel and loadModelFromMemory, have to agree on each capture. A declared
// rate 0.4 Hz off 48 kHz passes and one 0.6 Hz off does not.
TEST_F(StageTest, BuildAcceptsOnlyMonoCapturesAt48kHz) {
    struct Case {
        const char* name;
        std::string bytes;
        bool accepted;
        double declared;
    };
    const auto probe = [](ProbeSpec spec) { return stagetest::probeDocument(spec).dump(); };
    // A probe whose config carries an unread value nested `depth` levels deep.
    const auto nestedProbe = [](int depth) {
        // The nesting is written into the text in place of a marker: depth 2 gives [[]]. Working
        // on text means the test itself never holds or dumps a JSON value a million levels deep.
        Json doc = stagetest::probeDocument({});
        doc["config"]["deep"] = "@";
        std::string text = doc.dump();
        text.replace(text.find("\"@\""), 3, std::string(depth, '[') + std::string(depth, ']'));
        return text;
    };
    const Case cases[] = {
        {"48 kHz", probe({}), true, 48000},
        {"48000.4 Hz", probe({.sampleRate = 48000.4}), true, 48000.4},
        {"no rate", probe({.sampleRate = std::nullopt}), true, -1},
        {"44.1 kHz", probe({.sampleRate = 44100}), false, 0},
        {"48000.6 Hz", probe({.sampleRate = 48000.6}), false, 0},
        {"two inputs", probe({.inChannels = 2}), false, 0},
        {"two outputs", probe({.outChannels = 2}), false, 0},
        {"not JSON", "{\"version\": ", false, 0},
        {"unknown architecture", stagetest::document("Mystery", Json::object(), {}).dump(), false, 0},
        {"container magic, broken body", "QORM\x02", false, 0},
        {"nested 120 levels", nestedProbe(120), true, 48000},
        // Deep enough to overflow the stack of the library's recursive copies.
        {"nested a million levels", nestedProbe(1000000), false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto prepared = NamStage::prepareModel(share(c.bytes), 48000, 256, 0.0f, 1, Warm::Full);
        ASSERT_EQ(prepared != nullptr, c.accepted);
        NamStage stage;
        stage.prepare(48000, 256, 1);
        EXPECT_EQ(stage.loadModelFromMemory(c.bytes.data(), c.bytes.size(), 0.0f), c.accepted);
        // A refused capture leaves no prepared model to look at, so the remaining checks would
        // read through a null pointer.
        if (!c.accepted) continue;
        const auto& model = *prepared->model;
        EXPECT_EQ(model.declaredRate, c.declared);
        EXPECT_FALSE(model.rateMatch.resample);
        // A capture that declares no rate is run as 48 kHz, while the stage goes on reporting -1
        // as its declared rate.
        EXPECT_EQ(model.rateMatch.modelRate, c.declared > 0 ? c.declared : 48000.0);
        EXPECT_EQ(stage.modelSampleRate(), c.declared);
        EXPECT_EQ(stage.latencySamples(), 0);
    }
    EXPECT_EQ(NamStage::prepareModel(nullptr, 48000, 256, 0.0f, 1, Warm::Full), nullptr);
    EXPECT_FALSE(NamStage().install(nullptr));
}

// The gain in dB is -18 less the loudness, plus the trim. Loudness -12 gives -6 dB, a factor of
// 0.501187; loudness -24 with a trim of -6 gives 6 - 6 = 0 dB, a factor of 1. A capture without
// loudness gets the trim alone.
TEST_F(StageTest, LoudnessIsNormalisedToMinus18dBBeforeTheTrim) {
    struct Case {
        std::optional<double> loudness;
        float trim;
        float gain;
    };
    const Case cases[] = {
        {-18.0, 0.0f, 1.0f}, {-12.0, 0.0f, 0.501187f}, {std::nullopt, 6.0f, 1.995262f}, {-24.0, -6.0f, 1.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.trim);
        const Json doc = stagetest::probeDocument({.loudness = c.loudness});
        auto prepared = prepare(doc, 48000, 64, 1, c.trim);
        ASSERT_NE(prepared, nullptr);
        EXPECT_NEAR(prepared->model->gain, c.gain, 1e-5f);
        EXPECT_EQ(prepared->model->hasLoudness, c.loudness.has_value());

        NamStage stage;
        stage.prepare(48000, 64, 1);
        ASSERT_TRUE(stage.install(std::move(prepared)));
        const std::vector<float> x = velotest::whiteNoise(64, 0.5f, 2);
        const auto withGain = runMono(stage, x, 64, true);
        const auto without = runMono(stage, x, 64, false);
        for (std::size_t i = 0; i < x.size(); ++i) {
            ASSERT_NEAR(withGain[i], x[i] * c.gain, 1e-6f);
            // With applyGain off the probe returns its input bit for bit, so the gain is the
            // stage's doing and not part of the model.
            ASSERT_EQ(without[i], x[i]);
        }
    }
}

// Block, tail and latency of a model configured for a host: at 48 kHz the model
// runs directly; elsewhere the converters set its block and lengthen its tail.
TEST_F(StageTest, ConfigurationFollowsTheHostRate) {
    const Json linear = stagetest::linearDocument(stagetest::randomList(128, 1, 0.1f));
    struct Case {
        double rate;
        int block;
        int modelBlock;
        int latency;
    };
    // The model's block is the host's block converted to 48 kHz, rounded up, plus 16: 500 samples
    // at 44100 Hz are 544.2, so 545 + 16 = 561. The latency is 32 + 32 * rate / 48000, rounded:
    // 61.4 gives 61 at 44100 Hz and 90.8 gives 91 at 88200 Hz. At 48 kHz it is 0.
    for (const Case c : {Case{48000, 512, 528, 0}, Case{96000, 512, 272, 96}, Case{44100, 500, 561, 61},
                         Case{192000, 31, 24, 160}, Case{88200, 1, 17, 91}}) {
        SCOPED_TRACE(c.rate);
        auto prepared = prepare(linear, c.rate, c.block);
        ASSERT_NE(prepared, nullptr);
        const auto& m = *prepared->model;
        EXPECT_EQ(m.block, c.block);
        EXPECT_EQ(m.modelBlock, c.modelBlock);
        EXPECT_EQ(m.rateMatch.latencySamples, c.latency);
        // The scratch buffer is sized in host samples, the path's input in model samples; mixing
        // up the two would overrun one of them at most rates.
        EXPECT_EQ(m.scratch.size(), static_cast<std::size_t>(c.block));
        EXPECT_EQ(m.paths[0].modelIn.size(), static_cast<std::size_t>(c.modelBlock));
        EXPECT_EQ(m.prewarm, 127);  // the receptive field less one
        EXPECT_EQ(m.extraTail, 2048);
        // The model needs 127 + 2048 = 2175 samples of tail. At 96 kHz that becomes 2 * (2175 +
        // 64) + 64 = 4542 host samples, because the converters hold signal of their own that has
        // to drain too.
        const int t = m.prewarm + m.extraTail;
        EXPECT_EQ(m.tail, c.latency == 0 ? t : static_cast<int>(std::ceil(c.rate / 48000 * (t + 64)) + 64));
    }
}

TEST_F(StageTest, MonoBuildKeepsTheBytesUntilASecondChannelIsNeeded) {
    const Json wavenet = stagetest::wavenetDocument(smallWaveNet, 3);
    // Bytes and second model exclude each other in these three builds: the bytes are kept only
    // while a second channel might still have to be built from them.
    auto mono = prepare(wavenet, 48000, 128, 1);
    ASSERT_NE(mono, nullptr);
    EXPECT_NE(mono->model->models[0], nullptr);
    EXPECT_EQ(mono->model->models[1], nullptr);
    EXPECT_NE(mono->model->bytes, nullptr);

    auto stereo = prepare(wavenet, 48000, 128, 2);
    ASSERT_NE(stereo, nullptr);
    EXPECT_NE(stereo->model->models[1], nullptr);
    EXPECT_EQ(stereo->model->bytes, nullptr);

    // A recurrent capture gets its second model at once even for a mono host, so it has no further
    // use for the bytes.
    auto lstm = prepare(stagetest::lstmDocument(3, 4), 48000, 128, 1);
    ASSERT_NE(lstm, nullptr);
    EXPECT_TRUE(lstm->model->recurrent);
    EXPECT_NE(lstm->model->models[1], nullptr);
    EXPECT_EQ(lstm->model->bytes, nullptr);

    // The mono model goes to a mono stage; preparing it for stereo builds the
    // second channel, and the two channels keep independent state.
    NamStage stage;
    stage.prepare(48000, 128, 1);
    ASSERT_TRUE(stage.install(std::move(mono)));
    stage.prepare(48000, 128, 2);
    NamStage reference;
    reference.prepare(48000, 128, 1);
    ASSERT_TRUE(load(reference, wavenet));

    std::vector<float> left = velotest::whiteNoise(384, 0.5f, 5);
    std::vector<float> right = velotest::sine(220, 48000, 384, 0.4f);
    const auto expectLeft = runMono(reference, left, 128);
    // The reference is mono and plays both signals in turn, so the state left by the first has to
    // go before the second starts.
    reference.reset();
    const auto expectRight = runMono(reference, right, 128);
    for (int at = 0; at < 384; at += 128) {
        float* io[] = {left.data() + at, right.data() + at};
        ASSERT_TRUE(stage.process(io, 2, 128, true));
    }
    // Shared state would show as differences of the signals' own size.
    EXPECT_LT(largestDifference(left, expectLeft), 1e-6);
    EXPECT_LT(largestDifference(right, expectRight), 1e-6);
}

// A recurrent model keeps a NaN in its state for good; a convolutional one
// for its receptive field. Bad samples reach the model as silence, so the
// stage plays exactly what it plays for a silent gap, at once, on every kind.
TEST_F(StageTest, NonFiniteInputReachesTheModelAsSilence) {
    struct Case {
        const char* name;
        Json document;
    };
    const Case cases[] = {{"lstm", stagetest::lstmDocument(4, 3)},
                          {"wavenet", stagetest::wavenetDocument(smallWaveNet, 5)}};
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    constexpr float inf = std::numeric_limits<float>::infinity();
    for (const auto& c : cases) {
        // At 48 kHz the samples go straight to the model, at 44.1 kHz they pass the converters
        // first, where a single NaN would spread over all the output samples computed from it.
        for (const double rate : {48000.0, 44100.0}) {
            for (const float bad : {nan, inf, -inf}) {
                SCOPED_TRACE(testing::Message() << c.name << " at " << rate << ", " << bad);
                NamStage faulty, clean;
                for (NamStage* stage : {&faulty, &clean}) {
                    stage->prepare(rate, 64, 1);
                    ASSERT_TRUE(load(*stage, c.document));
                }
                auto x = velotest::sine(196.0, rate, 9600, 0.3f);
                auto gap = x;
                // The bad stretch begins and ends inside a block (3000 is 46 * 64 + 56), so good
                // and bad samples share a block at both ends.
                for (std::size_t i = 3000; i < 3480; ++i) {
                    x[i] = bad;
                    gap[i] = 0.0f;
                }
                const auto out = runMono(faulty, x, 64);
                const auto reference = runMono(clean, gap, 64);
                // This comes before the comparison because std::max keeps the old value when the
                // new one is NaN, so largestDifference would not show a NaN.
                ASSERT_TRUE(velotest::allFinite(out));
                EXPECT_EQ(largestDifference(out, reference), 0.0);
                // The last 4800 samples lie wholly after the gap, which ends at 3480. Their level
                // shows that the model plays again and that the two outputs do not match merely by
                // being silent.
                EXPECT_GT(velotest::rms(std::span<const float>(out).last(4800)), 1e-3);
            }
        }
    }
}

TEST_F(StageTest, LongCallsRunInChunksOfTheConfiguredBlock) {
    NamStage stage;
    stage.prepare(48000, 512, 1);
    ASSERT_TRUE(load(stage, stagetest::probeDocument({})));
    // Loading runs the probe to warm it up, and those calls must not be counted with the ones
    // below.
    stagetest::clearProbeCalls();
    std::vector<float> x(1000, 0.25f);
    float* p = x.data();
    ASSERT_TRUE(stage.process(&p, 1, 1000, true));
    auto& record = stagetest::probeRecord();
    EXPECT_EQ(record.calls, 2);
    EXPECT_EQ(record.frames[0], 512);
    EXPECT_EQ(record.frames[1], 488);
}

// A channel that stops receiving signal has its tail fed with silence, one chunk
// at a time, alongside the other channel or in calls with no channels.
TEST_F(StageTest, TailsDrainAfterAChannelFallsSilent) {
    NamStage stage;
    stage.prepare(48000, 32, 2);
    ASSERT_TRUE(load(stage, stagetest::probeDocument({.prewarm = 100})));
    std::vector<float> a(64, 0.1f), b(64, 0.2f);
    float* io[] = {a.data(), b.data()};
    ASSERT_TRUE(stage.process(io, 2, 64, true));

    std::vector<std::uint64_t> steps;
    auto last = stage.drainedSamples();
    // drainedSamples is a running total, so each step is the difference from the reading before.
    const auto record = [&] {
        const auto now = stage.drainedSamples();
        steps.push_back(now - last);
        last = now;
    };
    for (int i = 0; i < 5; ++i) {
        ASSERT_TRUE(stage.process(io, 1, 32, true));  // channel 1 drains beside channel 0
        record();
    }
    EXPECT_EQ(steps, (std::vector<std::uint64_t>{32, 32, 32, 4, 0}));
    steps.clear();
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(stage.process(nullptr, 0, 64, true));  // two chunks of 32 per call
        record();
    }
    // Only channel 0 is left to drain, as channel 1 finished above. Two chunks per call take 64 of
    // its 100 samples, then 32 + 4 = 36.
    EXPECT_EQ(steps, (std::vector<std::uint64_t>{64, 36, 0}));
}

// A replaced model may still be in use by a process call that began before the swap. Only a call
// begun after it shows that the old model is no longer needed, so collecting earlier must free
// nothing.
TEST_F(StageTest, RetiredModelsAreFreedOnlyAfterAProcessCallHasBegun) {
    // This is a reference to the live counter, while base is a copy of its starting value, so the
    // difference follows each build and free.
    const auto& alive = stagetest::probeRecord().alive;
    const long long base = alive;
    {
        NamStage stage;
        stage.prepare(48000, 64, 1);
        ASSERT_TRUE(stage.install(prepare(stagetest::probeDocument({.gain = 2.0f}), 48000, 64)));
        ASSERT_TRUE(stage.install(prepare(stagetest::probeDocument({.gain = 3.0f}), 48000, 64)));
        EXPECT_EQ(alive - base, 2);
        stage.collectGarbage();
        EXPECT_EQ(alive - base, 2);  // no process call since the swap
        std::vector<float> x(64, 1.0f);
        EXPECT_EQ(runMono(stage, x, 64)[0], 3.0f);
        stage.collectGarbage();
        EXPECT_EQ(alive - base, 1);

        stage.clearModel();
        EXPECT_EQ(stage.latencySamples(), 0);
        EXPECT_EQ(stage.prewarmSamples(), 0);
        EXPECT_EQ(stage.modelSampleRate(), 0.0);
        EXPECT_EQ(runMono(stage, x, 64)[0], 1.0f);  // passes again
        stage.collectGarbage();
        EXPECT_EQ(alive - base, 0);

        stage.clearModel();  // with no model
        EXPECT_EQ(stage.latencySamples(), 0);
        // One model is left installed at the end of the block so that the destructor has something
        // to free.
        ASSERT_TRUE(stage.install(prepare(stagetest::probeDocument({}), 48000, 64)));
    }
    EXPECT_EQ(alive - base, 0);  // the destructor frees the rest
}

// The retire list holds 64 models. No process call or collection happens during the installs, so
// each of them adds one retired model until the list is full.
TEST_F(StageTest, AFullRetireListKeepsTheNewModelPending) {
    NamStage stage;
    stage.prepare(48000, 16, 1);
    for (int k = 1; k <= 65; ++k)
        ASSERT_TRUE(stage.install(prepare(stagetest::probeDocument({.gain = float(k)}), 48000, 16)));
    // Model 65 is active with 64 retired behind it; the next one has to wait.
    ASSERT_TRUE(stage.install(prepare(stagetest::probeDocument({.gain = 66.0f}), 48000, 16)));
    std::vector<float> x(16, 1.0f);
    // The install of model 66 has reported success, but model 65 goes on playing until there is
    // room to retire it.
    EXPECT_EQ(runMono(stage, x, 16)[0], 65.0f);
    stage.collectGarbage();
    EXPECT_EQ(runMono(stage, x, 16)[0], 66.0f);
}

// The counts are in model blocks of 512 + 16 = 528 samples. Light runs one of them; Full has to
// cover a prewarm of 1000 and so runs two, 1056 samples.
TEST_F(StageTest, LightWarmUpRunsOneSilentBlockInsteadOfTheModelsPrewarm) {
    auto& record = stagetest::probeRecord();
    const Json probe = stagetest::probeDocument({.prewarm = 1000});
    auto light = prepare(probe, 48000, 512, 1, 0.0f, Warm::Light);
    ASSERT_NE(light, nullptr);
    EXPECT_EQ(record.calls, 1);
    EXPECT_EQ(record.samples, 528);
    // Installed where the settings match, it is not configured again.
    NamStage matching;
    matching.prepare(48000, 512, 1);
    ASSERT_TRUE(matching.install(std::move(light)));
    // An unchanged count shows that the install did not warm the model up a second time.
    EXPECT_EQ(record.samples, 528);
    stagetest::clearProbeCalls();
    auto full = prepare(probe, 48000, 512, 1, 0.0f, Warm::Full);
    ASSERT_NE(full, nullptr);
    EXPECT_EQ(record.samples, 2 * 528);  // the model's own prewarm, in whole blocks
    EXPECT_EQ(full->model->prewarm, 1000);
    EXPECT_TRUE(full->model->models[0]->GetPrewarmOnReset());

    NamStage stage;
    stage.prepare(48000, 512, 1);
    ASSERT_TRUE(stage.install(std::move(full)));
    EXPECT_EQ(stage.prewarmSamples(), 1000);
}

// A model prepared for other settings is configured anew when it is installed, and the active
// model is configured anew on each prepare. When that fails the stage refuses to process and
// leaves the buffer alone, instead of running with buffers of the wrong size.
TEST_F(StageTest, PrepareAndInstallReconfigureForTheHost) {
    const Json unit = stagetest::linearDocument({1.0f});
    NamStage stage;
    stage.prepare(44100, 256, 1);
    // Built for 96 kHz, installed at 44.1 kHz.
    ASSERT_TRUE(stage.install(prepare(unit, 96000, 1024)));
    EXPECT_EQ(stage.latencySamples(), 61);
    const auto tone = velotest::sine(1000, 44100, 4096, 0.5f);
    const auto out = runMono(stage, tone, 256);
    // The first 512 samples are skipped, since the latency of 61 and the onset of the tone would
    // lower the measured amplitude.
    EXPECT_NEAR(velotest::amplitudeAt(std::span<const float>(out).subspan(512), 1000, 44100), 0.5, 0.001);

    stage.prepare(48000, 1073741816, 1);  // a block no model can be sized for
    EXPECT_EQ(stage.latencySamples(), 0);
    std::vector<float> x(8, 1.0f);
    float* p = x.data();
    EXPECT_FALSE(stage.process(&p, 1, 8, true));
    EXPECT_EQ(x, std::vector<float>(8, 1.0f));
    // A model that cannot be made ready for these settings is refused and freed.
    const long long alive = stagetest::probeRecord().alive;
    EXPECT_FALSE(stage.install(prepare(stagetest::probeDocument({}), 48000, 64)));
    EXPECT_EQ(stagetest::probeRecord().alive, alive);

    // The capture is still held after the failed prepare: usable settings bring it back without
    // another install.
    stage.prepare(192000, 64, 1);
    EXPECT_EQ(stage.latencySamples(), 160);
    EXPECT_TRUE(stage.process(&p, 1, 8, true));
}

// After a reset the model behaves as if it had just been installed.
TEST_F(StageTest, ResetFlushesTailsAndClearsTheConverters) {
    const Json linear = stagetest::linearDocument(stagetest::randomList(16, 6, 0.3f));
    const auto noise = velotest::whiteNoise(1000, 0.5f, 7);
    const auto probe = velotest::impulse(300, 3);
    NamStage used, fresh;
    for (NamStage* s : {&used, &fresh}) {
        s->prepare(44100, 100, 1);
        ASSERT_TRUE(load(*s, linear));
    }
    // The noise fills the converters and the model's history, so whatever the reset left behind
    // would add to the impulse response that follows.
    runMono(used, noise, 100);
    used.reset();
    EXPECT_LT(largestDifference(runMono(used, probe, 100), runMono(fresh, probe, 100)), 1e-7);
}

// The stage's own check of the container: the compact form of a capture and its
// JSON give the same audio.
TEST_F(StageTest, CompactContainerAndJsonSoundTheSame) {
    // The WaveNet has a loudness, so the container has to carry that too for the gains to match;
    // the LSTM covers the recurrent case.
    const Json docs[] = {stagetest::wavenetDocument(smallWaveNet, 11, -16.0), stagetest::lstmDocument(4, 3)};
    const auto input = velotest::pluckedString({.sampleRate = 44100, .numSamples = 3000});
    for (const Json& doc : docs) {
        SCOPED_TRACE(doc["architecture"].get<std::string>());
        NamStage fromJson, fromQorm;
        fromJson.prepare(44100, 200, 1);
        fromQorm.prepare(44100, 200, 1);
        ASSERT_TRUE(fromJson.install(NamStage::prepareModel(share(doc), 44100, 200, 0.0f, 1, Warm::Full)));
        ASSERT_TRUE(fromQorm.install(
            NamStage::prepareModel(share(stagetest::qormOf(doc, true)), 44100, 200, 0.0f, 1, Warm::Full)));
        // Equality is exact: the shuffled container must give back every weight bit for bit.
        EXPECT_EQ(runMono(fromQorm, input, 200), runMono(fromJson, input, 200));
    }
}

// Both allocating and freeing are forbidden on the audio thread, as either can block it. Blocks of
// 1 and 31 lead to uneven amounts in the converters at 44.1 kHz.
TEST_F(StageTest, ProcessingAllocatesNothing) {
    const Json wavenet = stagetest::wavenetDocument(smallWaveNet, 8, -10.0);
    for (double rate : {44100.0, 48000.0}) {
        for (int block : {1, 31, 500}) {
            SCOPED_TRACE(testing::Message() << rate << " Hz, block " << block);
            NamStage stage;
            stage.prepare(rate, block, 2);
            ASSERT_TRUE(load(stage, wavenet));
            std::vector<float> a = velotest::whiteNoise(1100, 0.5f, 1),
                               b = velotest::whiteNoise(1100, 0.5f, 2);
            // The trap starts after the stage, the model and the signals are in place, so it
            // counts the processing alone.
            velotest::AllocationTrap trap;
            for (int at = 0; at + block <= 1100; at += block) {
                float* io[] = {a.data() + at, b.data() + at};
                // Three calls per block cover both channels playing, one playing while the other
                // drains, and both without input.
                stage.process(io, 2, block, true);
                stage.process(io, 1, block, true);
                stage.process(io, 0, block, true);
            }
            float* io[] = {a.data(), b.data()};
            stage.process(io, 1, 1100, false);  // chunked
            EXPECT_EQ(trap.count(), 0u);
            EXPECT_EQ(trap.frees(), 0u);
            EXPECT_TRUE(velotest::allFinite(a));
        }
    }
}

// Whatever a model needs before its first block (building the second channel,
// sizing for the host's block, warming up) is done where it is installed: the
// audio thread's first call with it runs each channel model once on that call's
// samples, builds and frees nothing, even while the model it replaces is still
// held.
TEST_F(StageTest, AModelGoesLiveWithNothingLeftButItsBlock) {
    struct Case {
        int builtBlock, builtChannels, hostBlock, hostChannels;
    };
    // In turn: settings that match, a block that has to shrink, a second channel that has to be
    // built, and a block of 96 for a model sized for 256.
    const Case cases[] = {{64, 2, 64, 2}, {512, 2, 64, 2}, {64, 1, 64, 2}, {256, 1, 96, 1}};
    auto& record = stagetest::probeRecord();
    const Json probe = stagetest::probeDocument({.prewarm = 1000});
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "built for " << c.builtBlock << " x " << c.builtChannels
                                        << ", playing " << c.hostBlock << " x " << c.hostChannels);
        NamStage stage;
        stage.prepare(48000, c.hostBlock, c.hostChannels);
        std::vector<float> left(static_cast<std::size_t>(c.hostBlock), 0.5f), right = left;
        float* io[] = {left.data(), right.data()};
        // The second round installs over a model that is already playing, so the swap itself is
        // covered along with the first install.
        for (int model = 0; model < 2; ++model) {
            ASSERT_TRUE(stage.install(prepare(probe, 48000, c.builtBlock, c.builtChannels, 0.0f, Warm::Light)));
            // The work done by install is cleared away here, so what the record shows next was
            // done inside process.
            stagetest::clearProbeCalls();
            const long long alive = record.alive;
            velotest::AllocationTrap trap;
            ASSERT_TRUE(stage.process(io, c.hostChannels, c.hostBlock, true));
            EXPECT_EQ(trap.count(), 0u);
            EXPECT_EQ(trap.frees(), 0u);
            // An equal count means that the audio call neither built a model nor freed the retired
            // one, which waits for collectGarbage below.
            EXPECT_EQ(record.alive, alive);
            // Any warm-up left for the audio thread would show as extra calls, since the probe
            // asks for 1000 samples of prewarm.
            EXPECT_EQ(record.calls, c.hostChannels);
            EXPECT_EQ(record.samples, static_cast<long long>(c.hostChannels) * c.hostBlock);
            stage.collectGarbage();
        }
    }
}

// A unit-gain capture at every host rate: the tone comes back at unit gain, at
// the reported latency, with every image and alias of the converters at least
// 80 dB down; an impulse comes back at the latency.
TEST_F(StageTest, RateMatchingKeepsAToneCleanAtTheReportedLatency) {
    // A single weight of 1 passes the signal as it is, so any change in the tone comes from the
    // converters.
    const Json unit = stagetest::linearDocument({1.0f});
    struct Case {
        double rate;
        int block;
    };
    const Case cases[] = {{44100, 1},   {44100, 31}, {44100, 500},  {48000, 31},
                          {88200, 500}, {96000, 31}, {192000, 500}, {192000, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rate << " Hz, block " << c.block);
        NamStage stage;
        stage.prepare(c.rate, c.block, 1);
        ASSERT_TRUE(load(stage, unit));
        const int latency = stage.latencySamples();
        EXPECT_EQ(latency, NamStage::rateMatch(c.rate, 48000).latencySamples);
        // The true delay need not be a whole number of samples: it is 61.4 at 44100 Hz, where the
        // stage reports 61. The fit is held to the exact value within 0.05 and, once rounded, to
        // the reported one.
        const double exactDelay = c.rate == 48000 ? 0.0 : 32.0 + 32.0 * c.rate / 48000.0;

        const int n = static_cast<int>(c.rate * 0.25);
        const auto y = runMono(stage, velotest::sine(1000, c.rate, n, 0.5f), c.block);
        // The first 1000 is the number of samples to skip, the second the frequency in Hz.
        const ToneFit fit = fitTone(y, 1000, 1000, c.rate, latency);
        EXPECT_NEAR(fit.amplitude, 0.5, 0.5 * 0.001);
        EXPECT_NEAR(fit.delay, exactDelay, 0.05);
        EXPECT_EQ(std::lround(fit.delay), latency);
        EXPECT_LT(fit.residualDb, -80.0);

        // What is left of the tone in the converters would otherwise mix with the impulse and
        // could move the peak.
        stage.reset();
        const auto h = runMono(stage, velotest::impulse(400, 0), c.block);
        // The peak is sought by magnitude, since the response of a converter can swing below zero
        // as well. The 400 samples leave room for the largest latency here, 160.
        const auto peak =
            std::max_element(h.begin(), h.end(), [](float a, float b) { return std::abs(a) < std::abs(b); });
        EXPECT_EQ(peak - h.begin(), latency);
    }
}

// The shared real captures load through the stage at a resampled host rate, and
// their compact form, built directly, sounds exactly the same.
TEST_F(StageTest, RealCapturesRunAndTheirCompactFormMatches) {
    for (const char* name :
         {"captures/standard-clean.nam", "captures/lite-drive.nam", "captures/feather-pedal.nam"}) {
        SCOPED_TRACE(name);
        VELO_REQUIRE_FIXTURE(path, name);
        std::ifstream file(path);
        const Json doc = Json::parse(file);
        NamStage fromJson, fromQorm;
        fromJson.prepare(44100, 256, 1);
        fromQorm.prepare(44100, 256, 1);
        ASSERT_TRUE(load(fromJson, doc));
        const auto compact = stagetest::qormOf(doc, true);
        // This load goes through loadModelFromMemory with compact bytes, so the one entry point
        // has to tell the two formats apart by their content.
        ASSERT_TRUE(fromQorm.loadModelFromMemory(compact.data(), compact.size(), 0.0f));
        EXPECT_EQ(fromJson.latencySamples(), 61);
        EXPECT_GT(fromJson.prewarmSamples(), 1000);
        EXPECT_EQ(fromQorm.prewarmSamples(), fromJson.prewarmSamples());

        const auto input = velotest::pluckedString({.sampleRate = 44100, .numSamples = 2048});
        const auto out = runMono(fromJson, input, 256);
        EXPECT_TRUE(velotest::allFinite(out));
        // A level above 1e-4 makes sure that the exact match below is not one of silence with
        // silence.
        EXPECT_GT(velotest::rms(out), 1e-4);
        EXPECT_EQ(runMono(fromQorm, input, 256), out);
    }
}
