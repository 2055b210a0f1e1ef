#include "cabinets/ir_convolver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>
#include <thread>
#include <vector>

#include <juce_audio_formats/juce_audio_formats.h>

#include "cabinets/ir_resampler.h"
#include "cabinets/loudness_gain.h"
#include "support/alloc_trap.h"
#include "support/direct_convolution.h"
#include "support/fixtures.h"
#include "support/frequency_response.h"
#include "support/signals.h"

namespace {

using velomamp::cabs::processIrSpectrum;
using velomamp::dsp::IrConvolver;

struct Response {
    std::vector<float> samples;
    double rate = 0.0;
};

Response readWav(const std::filesystem::path& path) {
    juce::WavAudioFormat wav;
    auto stream = std::make_unique<juce::FileInputStream>(juce::File(path.string()));
    std::unique_ptr<juce::AudioFormatReader> reader(wav.createReaderFor(stream.release(), true));
    Response r;
    if (reader == nullptr) return r;
    juce::AudioBuffer<float> buffer(1, static_cast<int>(reader->lengthInSamples));
    reader->read(&buffer, 0, buffer.getNumSamples(), 0, true, false);
    r.samples.assign(buffer.getReadPointer(0), buffer.getReadPointer(0) + buffer.getNumSamples());
    r.rate = reader->sampleRate;
    return r;
}

// A cabinet-style convolver holder: five seconds at rate, prepared.
void prepare(IrConvolver& c, double rate, int channels) {
    c.rate = rate;
    c.prepared = c.convolver.prepare(rate, 512, channels);
    ASSERT_TRUE(c.prepared);
}

// Lets the audio thread take the pending switch by feeding silence.
void takeSwitch(IrConvolver& c) {
    std::vector<float> a(512), b(512);
    for (int i = 0; i < 1000 && c.convolver.getSwitchState() != 0; ++i) {
        float* ch[2] = {a.data(), b.data()};
        c.convolver.process(ch, c.convolver.getChannels(), 512, true);
    }
    ASSERT_EQ(c.convolver.getSwitchState(), 0);
}

TEST(CommitPending, SplitsTheResponseIntoHeadAndPartitions) {
    const struct {
        int length;
        int loaded[3];
    } cases[] = {{100, {0, 0, 0}}, {3000, {7, 2, 0}}, {10000, {7, 9, 0}}, {20000, {7, 15, 1}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.length);
        IrConvolver conv;
        prepare(conv, 48000.0, 1);
        const auto x = velotest::whiteNoise(c.length, 0.5f, 1);
        processIrSpectrum(conv, x.data(), c.length, 48000.0);
        EXPECT_FALSE(conv.pending);
        EXPECT_EQ(conv.gain, 1.0f);
        const int bank = conv.convolver.spareBank();
        ASSERT_EQ(conv.convolver.getLevelCount(), 3);
        for (int l = 0; l < 3; ++l) EXPECT_EQ(conv.convolver.getLoaded(bank, 0, l), c.loaded[l]) << l;
        const auto& head = conv.convolver.getHead(bank, 0);
        for (int k = 0; k < 128; ++k) ASSERT_EQ(head[k], k < c.length ? x[k] : 0.0f) << k;
    }
}

TEST(CommitPending, StereoPlanFedOneResponseFillsBothPaths) {
    IrConvolver conv;
    prepare(conv, 48000.0, 2);
    const auto x = velotest::whiteNoise(5000, 0.5f, 2);
    processIrSpectrum(conv, x.data(), 5000, 48000.0);
    takeSwitch(conv);
    // The same response on both channels.
    auto left = velotest::whiteNoise(4000, 0.5f, 3);
    auto right = velotest::whiteNoise(4000, 0.5f, 4);
    const auto cleanLeft = left, cleanRight = right;
    float* ch[2] = {left.data(), right.data()};
    for (int at = 0; at < 4000; at += 500) {
        float* block[2] = {ch[0] + at, ch[1] + at};
        conv.convolver.process(block, 2, 500, true);
    }
    for (const auto& [out, in] : {std::pair{&left, &cleanLeft}, std::pair{&right, &cleanRight}}) {
        std::vector<int> idx(4000);
        std::vector<double> ref(4000);
        for (int n = 0; n < 4000; ++n) {
            idx[n] = n;
            ref[n] = velotest::convolvedSampleAt(x, *in, n);
        }
        EXPECT_LT(velotest::relativeErrorDbAt(*out, idx, ref), -100.0);
    }
}

TEST(CommitPending, WaitsForTheAudioThreadToTakeTheSwitch) {
    IrConvolver conv;
    prepare(conv, 48000.0, 1);
    const auto a = velotest::whiteNoise(3000, 0.5f, 5);
    const auto b = velotest::whiteNoise(2000, 0.5f, 6);
    processIrSpectrum(conv, a.data(), 3000, 48000.0);
    EXPECT_FALSE(conv.pending);
    processIrSpectrum(conv, b.data(), 2000, 48000.0);
    EXPECT_TRUE(conv.pending);
    EXPECT_FALSE(conv.commitPending());
    takeSwitch(conv);
    EXPECT_TRUE(conv.commitPending());
    EXPECT_FALSE(conv.pending);
    // The second response's partitions, not the first one's (2 of 1024).
    EXPECT_EQ(conv.convolver.getLoaded(conv.convolver.spareBank(), 0, 1), 1);
    EXPECT_EQ(conv.convolver.getLoaded(conv.convolver.spareBank(), 0, 2), 0);

    IrConvolver unprepared;
    unprepared.rate = 48000.0;
    processIrSpectrum(unprepared, a.data(), 3000, 48000.0);
    EXPECT_TRUE(unprepared.pending);
    EXPECT_FALSE(unprepared.commitPending());
}

TEST(ProcessIrSpectrum, ResamplesAndKeepsTheLevel) {
    const auto x = velotest::whiteNoise(4410, 0.5f, 7);
    IrConvolver conv;
    prepare(conv, 48000.0, 1);
    processIrSpectrum(conv, x.data(), 4410, 44100.0);
    EXPECT_FLOAT_EQ(conv.gain, 0.91875f);
    EXPECT_NEAR(conv.gainDb, 20.0 * std::log10(0.91875), 1e-5);
    ASSERT_EQ(conv.length, 4800);
    const auto resampled = velomamp::cabs::resampleIr(x.data(), 4410, 44100.0, 48000.0, {});
    for (int i = 0; i < 4800; ++i) ASSERT_EQ(conv.responses[0][i], resampled[i] * 0.91875f) << i;

    // Below 8 kHz the rate is not trusted: no resampling.
    IrConvolver slow;
    prepare(slow, 48000.0, 1);
    processIrSpectrum(slow, x.data(), 4410, 4000.0);
    EXPECT_EQ(slow.length, 4410);
    EXPECT_EQ(slow.gain, 1.0f);

    // Nothing to load: nothing changes.
    processIrSpectrum(slow, x.data(), 0, 48000.0);
    processIrSpectrum(slow, nullptr, 10, 48000.0);
    EXPECT_EQ(slow.length, 4410);
}

// The real cabinet responses, at their own rates and at 44.1 kHz (made from
// the 48 kHz one), reach the audio thread at 44.1, 48 and 96 kHz: the impulse
// response the convolver plays has the file's magnitude response (1/6-octave
// smoothed, evaluated directly) within 0.1 dB below 16 kHz, and normalising
// brings its weighted power to 1.
//
// The 96 kHz file starts in the middle of its first wave (-0.41 on sample 0)
// and carries strong content above 24 kHz. Resampling it down cannot rebuild
// the low-pass filter's ringing before sample 0, so above about 8 kHz its
// level moves by up to half a dB; with silence put in front of it (as a
// response that starts from silence has) it holds 0.1 dB to 16 kHz again.
TEST(ProcessIrSpectrum, RealResponsesPlayAtEveryRate) {
    VELO_REQUIRE_FIXTURE(cab48, "cab-irs/4x12-v30-sm57-48k.wav");
    VELO_REQUIRE_FIXTURE(cab96, "cab-irs/1x12-i5-96k.wav");
    std::vector<Response> sources{readWav(cab48), readWav(cab96)};
    ASSERT_EQ(sources[0].rate, 48000.0);
    ASSERT_EQ(sources[1].rate, 96000.0);
    ASSERT_GT(sources[0].samples.size(), 40000u);
    Response padded96 = sources[1];
    padded96.samples.insert(padded96.samples.begin(), 64, 0.0f);
    sources.push_back(padded96);
    Response at44{
        velomamp::cabs::resampleIr(sources[0].samples.data(),
                                   static_cast<unsigned>(sources[0].samples.size()), 48000.0, 44100.0, {}),
        44100.0};
    for (float& v : at44.samples) v *= 48000.0f / 44100.0f;
    sources.push_back(at44);

    std::vector<double> frequencies;
    for (double f = 40.0; f < 16000.0; f *= std::exp2(1.0 / 3.0)) frequencies.push_back(f);

    for (std::size_t sourceIndex = 0; sourceIndex < sources.size(); ++sourceIndex) {
        const Response& source = sources[sourceIndex];
        // Only the raw 96 kHz file starts mid-wave (see above).
        const double flatUpTo = sourceIndex == 1 ? 8000.0 : 16000.0;
        std::vector<double> original;
        for (double f : frequencies) {
            original.push_back(velotest::smoothedResponseDb(source.samples, f, source.rate, 1.0 / 6.0, 8));
        }
        for (double rate : {44100.0, 48000.0, 96000.0}) {
            SCOPED_TRACE(testing::Message()
                         << "response " << sourceIndex << " (" << source.rate << " Hz) at " << rate << " Hz");
            IrConvolver conv;
            prepare(conv, rate, 2);
            processIrSpectrum(conv, source.samples.data(), static_cast<int>(source.samples.size()),
                              source.rate);
            ASSERT_FALSE(conv.pending);

            // Play an impulse through the cabinet after the fade-in.
            const int n = conv.length + 64;
            std::vector<float> silence(512), silence2(512);
            for (int i = 0; i < static_cast<int>(std::ceil(0.06 * rate / 512)); ++i) {
                float* ch[2] = {silence.data(), silence2.data()};
                conv.convolver.process(ch, 2, 512, true);
            }
            ASSERT_EQ(conv.convolver.getSwitchState(), 0);
            std::vector<float> left = velotest::impulse(n), right(n);
            {
                velotest::AllocationTrap trap;
                for (int at = 0; at < n; at += 512) {
                    float* ch[2] = {left.data() + at, right.data() + at};
                    conv.convolver.process(ch, 2, std::min(512, n - at), true);
                }
                EXPECT_EQ(trap.count(), 0u);
            }
            for (int i = 0; i < n; ++i) ASSERT_EQ(right[i], 0.0f) << i;
            std::vector<int> idx(conv.length);
            std::vector<double> ref(conv.length);
            for (int i = 0; i < conv.length; ++i) {
                idx[i] = i;
                ref[i] = conv.responses[0][i];
            }
            EXPECT_LT(velotest::relativeErrorDbAt(left, idx, ref), -100.0);

            double worst = 0.0;
            for (std::size_t k = 0; k < frequencies.size() && frequencies[k] < flatUpTo; ++k) {
                const double played = velotest::smoothedResponseDb(left, frequencies[k], rate, 1.0 / 6.0, 8);
                worst = std::max(worst, std::abs(played - original[k]));
            }
            EXPECT_LT(worst, 0.1);

            IrConvolver normalised;
            normalised.normalise = true;
            prepare(normalised, rate, 1);
            processIrSpectrum(normalised, source.samples.data(), static_cast<int>(source.samples.size()),
                              source.rate);
            const auto& r = normalised.responses[0];
            EXPECT_NEAR(velomamp::cabs::loudnessGain(r.data(), static_cast<int>(r.size()), rate,
                                                     velomamp::cabs::LoudnessWeighting::guitar),
                        1.0f, 1e-3f);
        }
    }
}

}  // namespace

namespace {

// Responses committed from another thread while the audio thread plays: each
// one is taken in turn, and the output stays finite and bounded throughout.
TEST(CommitPending, HandsOverWhileAudioRuns) {
    IrConvolver conv;
    prepare(conv, 48000.0, 2);
    std::atomic<bool> done{false};
    std::atomic<int> blocks{0};
    float worst = 0.0f;
    bool finite = true;
    std::thread audio([&] {
        auto left = velotest::whiteNoise(512, 0.5f, 8);
        auto right = velotest::whiteNoise(512, 0.5f, 9);
        const auto cleanLeft = left, cleanRight = right;
        while (!done.load()) {
            left = cleanLeft;
            right = cleanRight;
            float* ch[2] = {left.data(), right.data()};
            conv.convolver.process(ch, 2, 512, true);
            for (float v : left) {
                finite = finite && std::isfinite(v);
                worst = std::max(worst, std::abs(v));
            }
            blocks.fetch_add(1);
        }
    });
    constexpr int kCommits = 12;
    for (int k = 0; k < kCommits; ++k) {
        // Whatever the crossfade mixes, the output cannot exceed the input's
        // peak times the longest response's absolute sum.
        auto h = velotest::whiteNoise(3000 + 4000 * k, 0.01f, 100 + k);
        processIrSpectrum(conv, h.data(), static_cast<int>(h.size()), 48000.0);
        while (!conv.commitPending()) std::this_thread::yield();
    }
    const int before = blocks.load();
    while (conv.convolver.getSwitchState() != 0 || blocks.load() < before + 2) std::this_thread::yield();
    done = true;
    audio.join();
    EXPECT_TRUE(finite);
    EXPECT_GT(worst, 0.0f);
    EXPECT_LT(worst, 0.5f * 0.01f * (3000 + 4000 * (kCommits - 1)));
}

}  // namespace
