/*
 * Checks the limiter and its parts: the oversampler, which the drive also uses, and the lookahead
 * delay lines. Audio passes through the limiter in place: it is interpolated, its peaks are
 * measured ahead of the delayed signal, one shared gain is applied, and the result is decimated.
 * Output levels are often judged by interpolating again, since the wave between samples can rise
 * above the samples themselves. Two tests compare the production code with plain loops to the bit,
 * so the order of floating-point operations in those loops matters.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "engine/drive/drive.h"
#include "engine/drive/oversampler.h"
#include "engine/dynamics/limiter.h"
#include "engine/dynamics/lookahead_lines.h"
#include "support/alloc_trap.h"
#include "support/measures.h"
#include "support/signals.h"

namespace {

using velomamp::dsp::Drive;
using velomamp::dsp::Limiter;
using velomamp::dsp::Oversampler;

void runBlocks(Limiter& lim, std::vector<float>& l, std::vector<float>& r, int block) {
    // Both channels are overwritten in place and must have the same length, as l.size() bounds the
    // loop for both. Nothing is flushed at the end: the output is as long as the input, and the
    // last samples stay inside the limiter as latency.
    for (std::size_t pos = 0; pos < l.size(); pos += block) {
        const int n = static_cast<int>(std::min<std::size_t>(block, l.size() - pos));
        float* ch[] = {l.data() + pos, r.data() + pos};
        lim.process(ch, 2, n);
    }
}

// Peak of a signal from sample `from` on, as a 4x interpolator with the
// limiter's own design sees it.
double truePeak(const std::vector<float>& x, std::size_t from = 0) {
    // A new interpolator starts from silence, so a measurement does not depend on earlier ones.
    // `from` counts input samples and is multiplied by 4 to skip the same time in the upsampled
    // signal: 24000 skips 96000 values.
    Oversampler os;
    os.prepare(4, 1, 16);
    std::vector<float> up(x.size() * 4);
    const float* in[] = {x.data()};
    float* out[] = {up.data()};
    os.interpolate(in, 1, static_cast<int>(x.size()), out);
    return velotest::peak(std::span<const float>(up).subspan(from * 4));
}

// The interpolator's defining sum, one output at a time in tap order, over a
// history that starts silent: what the vector forms (factors that are
// multiples of four) must give to the bit.
TEST(Oversampler, InterpolationMatchesTheTapByTapSumToTheBit) {
    struct Case {
        int factor, tapsPerPhase, block;
    };
    const Case cases[] = {{4, 16, 64}, {4, 16, 1}, {4, 16, 31}, {4, 64, 500}, {8, 64, 37}};
    velotest::PluckSettings pluck;
    pluck.numSamples = 3000;
    pluck.noiseLevel = 0.05;
    const auto x = velotest::pluckedString(pluck);
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "factor " << c.factor << " taps " << c.tapsPerPhase << " block " << c.block);
        Oversampler os;
        ASSERT_TRUE(os.prepare(c.factor, 2, c.tapsPerPhase));
        const int F = c.factor, L = c.tapsPerPhase;
        std::vector<float> up[2];
        for (auto& u : up) u.resize(x.size() * F);
        std::vector<float> other(x.size());
        // The second channel is reversed, halved and inverted, so swapping or mixing channels
        // inside the interpolator would change the result.
        for (std::size_t i = 0; i < x.size(); ++i) other[i] = -0.5f * x[x.size() - 1 - i];
        for (std::size_t pos = 0; pos < x.size(); pos += c.block) {
            const int n = static_cast<int>(std::min<std::size_t>(c.block, x.size() - pos));
            const float* in[] = {x.data() + pos, other.data() + pos};
            float* out[] = {up[0].data() + pos * F, up[1].data() + pos * F};
            os.interpolate(in, 2, n, out);
        }
        for (int ch = 0; ch < 2; ++ch) {
            const std::vector<float>& signal = ch == 0 ? x : other;
            for (int j = 0; j < static_cast<int>(signal.size()); ++j)
                for (int p = 0; p < F; ++p) {
                    // Phase p uses every F-th tap starting at p: with F = 4 and L = 16, phase 1
                    // reads taps 1, 5, 9 and so on up to 61. The sum stays in float and runs from
                    // the newest sample to the oldest, because another order could round
                    // differently and break the exact comparison. The final factor F makes up for
                    // the prototype's unit sum being shared among F phases.
                    float acc = 0.0f;
                    for (int k = 0; k < L; ++k)
                        acc += (j - k >= 0 ? signal[j - k] : 0.0f) * os.prototype[k * F + p];
                    ASSERT_EQ(up[ch][j * F + p], acc * static_cast<float>(F))
                        << "channel " << ch << " frame " << j << " phase " << p;
                }
        }
    }
}

TEST(Oversampler, RejectsBadParametersAndBuildsASymmetricUnitPrototype) {
    Oversampler os;
    // Three or 1025 taps per phase and factors of 1 or 65 are refused, whereas too many channels
    // are accepted and cut to 16.
    EXPECT_FALSE(os.prepare(2, 2, 3));
    EXPECT_FALSE(os.prepare(2, 2, 1025));
    EXPECT_FALSE(os.prepare(1, 2, 16));
    EXPECT_FALSE(os.prepare(65, 2, 16));
    EXPECT_TRUE(os.prepare(4, 20, 16));
    EXPECT_EQ(os.channels, 16);
    Oversampler::Requirements req;
    EXPECT_FALSE(Oversampler::requirements(0, 4, 2, 3, req, 48000.0));
    ASSERT_TRUE(Oversampler::requirements(0, 4, 2, 16, req, 48000.0));
    EXPECT_EQ(req.upHistory, 2 * 2 * 16);
    EXPECT_EQ(req.downHistory, 2 * 2 * 64);
    for (int factor : {2, 4, 8}) {
        ASSERT_TRUE(os.prepare(factor, 1, 64));
        double sum = 0.0;
        for (int n = 0; n < os.taps; ++n) {
            sum += os.prototype[n];
            EXPECT_FLOAT_EQ(os.prototype[n], os.prototype[os.taps - 1 - n]);
        }
        EXPECT_NEAR(sum, 1.0, 1e-5);
    }
}

TEST(Oversampler, RoundTripPassesTheBandAndRejectsImages) {
    // The drive's oversampler at the factor its rate picks, and the limiter's.
    struct Case {
        double rate;
        int factor, tapsPerPhase;
    };
    const Case cases[] = {
        {48000.0, 8, 64}, {44100.0, 8, 64}, {96000.0, 4, 64}, {192000.0, 2, 64}, {48000.0, 4, 16}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "rate " << c.rate << " factor " << c.factor << " taps " << c.tapsPerPhase);
        const int n = static_cast<int>(c.rate / 4);
        for (double f : {100.0, 1000.0, 9000.0, 18000.0}) {
            if (c.tapsPerPhase == 16 && f > 9000.0) continue;  // the limiter's short filter rolls off earlier
            Oversampler os;
            ASSERT_TRUE(os.prepare(c.factor, 1, c.tapsPerPhase));
            const auto x = velotest::sine(f, c.rate, n, 0.5f);
            std::vector<float> up(static_cast<std::size_t>(n) * c.factor), back(n);
            const float* in[] = {x.data()};
            float* upOut[] = {up.data()};
            os.interpolate(in, 1, n, upOut);
            const float* upIn[] = {up.data()};
            float* out[] = {back.data()};
            os.decimate(upIn, 1, n, out);
            EXPECT_NEAR(velotest::toDb(velotest::amplitudeAt(back, f, c.rate) / 0.5), 0.0, 0.1) << f;
            // Images of the tone above the original Nyquist, in the oversampled signal.
            const double hr = c.rate * c.factor;
            // Interpolating a tone at f leaves a faint mirror at rate - f: 1000 Hz at 48 kHz shows
            // up at 47000 Hz. The check stops at 9000 Hz, as an 18000 Hz tone has its image at
            // 30000 Hz, much closer to the filter's edge.
            const double image = velotest::amplitudeAt(up, c.rate - f, hr);
            if (c.tapsPerPhase == 64 && f <= 9000.0) {
                EXPECT_LT(velotest::toDb(image / 0.5), -80.0) << f;
            }
        }
        // What lies above the original Nyquist is removed on the way down.
        Oversampler os;
        ASSERT_TRUE(os.prepare(c.factor, 1, c.tapsPerPhase));
        const double hr = c.rate * c.factor;
        // At 48 kHz this tone lies at 30000 Hz, above the Nyquist limit of 24000 Hz. Whatever the
        // low-pass lets through folds back to 48000 - 30000 = 18000 Hz, so the leak is measured
        // there.
        const auto high = velotest::sine(0.5 * c.rate * 1.25, hr, n * c.factor, 0.5f);
        std::vector<float> back(n);
        const float* in[] = {high.data()};
        float* out[] = {back.data()};
        os.decimate(in, 1, n, out);
        const double folded = c.rate - 0.5 * c.rate * 1.25;
        EXPECT_LT(velotest::toDb(velotest::amplitudeAt(back, folded, c.rate) / 0.5),
                  c.tapsPerPhase == 64 ? -80.0 : -60.0);
    }
}

TEST(Oversampler, RoundTripDelayIsTapsPerPhaseMinusOne) {
    for (int taps : {16, 64}) {
        Oversampler os;
        ASSERT_TRUE(os.prepare(4, 1, taps));
        auto x = velotest::impulse(256, 10);
        std::vector<float> up(1024);
        const float* in[] = {x.data()};
        float* o[] = {up.data()};
        os.interpolate(in, 1, 256, o);
        const float* ui[] = {up.data()};
        float* xo[] = {x.data()};
        os.decimate(ui, 1, 256, xo);
        // The impulse at sample 10 should peak at 25 with 16 taps per phase and at 73 with 64. The
        // delay is a whole number of samples, so a plain delay line can align a dry signal with
        // it.
        const auto peakAt =
            std::max_element(x.begin(), x.end(), [](float a, float b) { return std::abs(a) < std::abs(b); });
        EXPECT_EQ(peakAt - x.begin(), 10 + taps - 1);
        EXPECT_EQ(os.latencySamples(), taps - 1);
    }
}

TEST(Oversampler, DriveFactorFollowsTheRate) {
    // Rates of exactly 50000 and 100000 still get the higher factor, and a rate of 0 gets 8. The
    // tap count grows with the factor, up to 8 * 64 = 512, yet the latency stays 64 - 1 = 63
    // samples at the drive's own rate.
    const struct {
        double rate;
        int factor;
    } cases[] = {{0.0, 8},      {44100.0, 8},  {50000.0, 8}, {50001.0, 4},
                 {100000.0, 4}, {100001.0, 2}, {192000.0, 2}};
    for (const auto& c : cases) {
        Drive d;
        d.prepare(c.rate);
        ASSERT_TRUE(d.ready);
        EXPECT_EQ(d.factor, c.factor) << c.rate;
        EXPECT_EQ(d.oversampler.taps, c.factor * 64);
        EXPECT_EQ(d.latencySamples(), 63);
    }
}

TEST(Limiter, LatencyIsLookaheadPlusTheOversamplerRoundTrip) {
    // The round trip takes 16 - 1 = 15 samples and the rest is look-ahead: 63 - 15 = 48 samples,
    // or 1 ms, at 48 kHz. At 1000 Hz one millisecond would be a single sample, but the expected 17
    // leaves 2.
    const struct {
        double rate;
        int latency;
    } cases[] = {{44100.0, 59}, {48000.0, 63}, {96000.0, 111}, {192000.0, 207}, {1000.0, 17}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rate);
        Limiter lim;
        ASSERT_TRUE(lim.prepare(c.rate, 2, 512));
        EXPECT_EQ(lim.latencySamples(), c.latency);
        // A quiet impulse passes unlimited with its peak that many samples later.
        std::vector<float> l(1024, 0.0f), r(1024, 0.0f);
        l[100] = 0.25f;
        runBlocks(lim, l, r, 31);
        const auto at = std::max_element(l.begin(), l.end()) - l.begin();
        EXPECT_EQ(at, 100 + c.latency);
        EXPECT_GT(l[at], 0.15f);  // band-limited by the round trip, so a little lower
    }
}

TEST(Limiter, HardClippedInputNeverExceedsTheCeilingBetweenSamples) {
    for (double rate : {44100.0, 48000.0, 96000.0}) {
        for (int block : {1, 31, 500}) {
            SCOPED_TRACE(testing::Message() << rate << " block " << block);
            Limiter lim;
            const double ceiling = -0.3;
            // The limiter is set 1 dB under the ceiling being tested, so -1.3 for -0.3 dB. That
            // margin leaves room for the decimation filter to reshape the signal after the gain is
            // applied.
            lim.update({ceiling - 1.0, 60.0});
            ASSERT_TRUE(lim.prepare(rate, 2, 512));
            // A loud square-ish wave near a quarter of the rate, clipped hard:
            // its reconstruction overshoots full scale by several dB.
            auto l = velotest::sine(rate / 4.1, rate, static_cast<int>(rate / 2), 4.0f, 0.7);
            for (auto& v : l) v = std::clamp(v, -1.0f, 1.0f);
            auto r = l;
            // The samples stay within one, so a result over 1 dB shows that the input really has
            // peaks between its samples.
            EXPECT_GT(velotest::toDb(truePeak(l)), 1.0);
            {
                velotest::AllocationTrap trap;
                runBlocks(lim, l, r, block);
                EXPECT_EQ(trap.count(), 0u);
            }
            const double limit = std::pow(10.0, ceiling / 20.0);
            EXPECT_LE(velotest::peak(l), limit);
            EXPECT_LE(truePeak(l), limit);
            EXPECT_LT(lim.gainDb, -1.0f);
        }
    }
}

// A Nyquist-rate tone with one run of three equal samples, 3 to 12 dB over the
// ceiling, had come out 0.18 dB over it (true peak, and even the sample peak):
// the peaks were taken before the decimation filter shaped them a second time.
// Neither the samples nor the peaks between them pass the ceiling.
TEST(Limiter, NyquistToneWithARunOfEqualSamplesStaysUnderTheCeiling) {
    double worst = -100.0;
    for (double rate : {44100.0, 48000.0, 96000.0, 192000.0}) {
        for (double ceiling : {-0.3, -3.0, -6.0}) {
            for (double overDb : {3.0, 6.0, 12.0}) {
                for (int block : {1, 31, 500}) {
                    SCOPED_TRACE(testing::Message() << rate << " Hz, ceiling " << ceiling << ", " << overDb
                                                    << " dB over, block " << block);
                    Limiter lim;
                    lim.update({ceiling - 1.0, 60.0});
                    ASSERT_TRUE(lim.prepare(rate, 2, 512));
                    const auto a = static_cast<float>(std::pow(10.0, (ceiling + overDb) / 20.0));
                    const int n = static_cast<int>(rate / 20);
                    std::vector<float> l(static_cast<std::size_t>(n));
                    const int run = n / 2;
                    for (int i = 0; i < n; ++i) {
                        // k sets the sign by its parity and stands still during the run. With run
                        // = 1200, samples 1200, 1201 and 1202 all map to k = 1200 and give +a,
                        // then sample 1203 continues with k = 1201 and -a.
                        const int k = i < run ? i : i > run + 1 ? i - 2 : run;
                        l[static_cast<std::size_t>(i)] = k % 2 == 0 ? a : -a;
                    }
                    auto r = l;
                    runBlocks(lim, l, r, block);
                    const double limit = std::pow(10.0, ceiling / 20.0);
                    // The margin is in dB relative to the limit, so a negative value means under
                    // the ceiling. A failed ASSERT leaves the test, so the property is recorded
                    // once all cases have passed.
                    worst = std::max(worst, velotest::toDb(std::max(velotest::peak(l), truePeak(l)) / limit));
                    ASSERT_LE(velotest::peak(l), limit);
                    ASSERT_LE(truePeak(l), limit);
                }
            }
        }
    }
    RecordProperty("worst_over_ceiling_db", std::to_string(worst));
}

TEST(Limiter, FullScaleSineComesOutAtTheThreshold) {
    Limiter lim;
    lim.update({-1.3, 60.0});
    ASSERT_TRUE(lim.prepare(48000.0, 2, 480));
    auto l = velotest::sine(997.0, 48000.0, 48000, 1.0f), r = l;
    runBlocks(lim, l, r, 480);
    EXPECT_NEAR(velotest::toDb(truePeak(l, 24000)), -1.3, 0.1);
}

TEST(Limiter, ReleasesWithA60msTimeConstant) {
    for (double rate : {44100.0, 48000.0, 192000.0}) {
        SCOPED_TRACE(rate);
        Limiter lim;
        lim.update({-6.0, 60.0});
        ASSERT_TRUE(lim.prepare(rate, 2, 4096));
        // Truncation makes this 44 samples at 44.1 kHz, so the 60 steps below last about 59.9 ms,
        // well within the tolerance.
        const int ms = static_cast<int>(rate / 1000.0);
        std::vector<float> l(10 * ms, 0.0f);
        l[5 * ms] = 1.0f;
        auto r = l;
        runBlocks(lim, l, r, ms);
        // After the peak has left the look-ahead window only the release acts.
        std::vector<float> quiet(ms, 0.0f), quietR(ms, 0.0f);
        float* ch[] = {quiet.data(), quietR.data()};
        lim.process(ch, 2, ms);
        const double g0 = lim.gainDb;
        ASSERT_LT(g0, -1.0);
        for (int i = 0; i < 60; ++i) lim.process(ch, 2, ms);
        // The release is exponential in decibels: after one time constant of 60 ms the reduction
        // is down to 1/e, about 0.368 of g0.
        EXPECT_NEAR(lim.gainDb / g0, std::exp(-60.0 / 60.0), 0.02);
    }
}

TEST(Limiter, BypassRingKeepsTheSameLatencyAndBadInputRecovers) {
    Limiter lim;
    ASSERT_TRUE(lim.prepare(48000.0, 2, 256));
    Limiter::DryRings dry;
    dry.prepare(2, lim.latencySamples());
    auto x = velotest::sine(440.0, 48000.0, 256, 0.5f);
    auto dryL = x, dryR = x;
    const float* in[] = {x.data(), x.data()};
    float* out[] = {dryL.data(), dryR.data()};
    EXPECT_NO_ALLOCATION(Limiter::copyLookahead(dry, in, out, 2, 256));
    // The dry ring delays without filtering, so the match is exact: 63 zeros from the empty ring,
    // then the input unchanged.
    for (int i = 0; i < 256; ++i) ASSERT_EQ(dryL[i], i < 63 ? 0.0f : x[i - 63]) << i;

    std::vector<float> bad(256, std::numeric_limits<float>::quiet_NaN()), badR(256, 1e30f);
    float* b[] = {bad.data(), badR.data()};
    lim.process(b, 2, 256);
    EXPECT_TRUE(std::isfinite(lim.gainDb));
    // The clamped 1e6 drove the gain down by about 120 dB; the release brings
    // it back within a second.
    auto l = velotest::sine(440.0, 48000.0, 96000, 0.5f), r = l;
    runBlocks(lim, l, r, 256);
    EXPECT_TRUE(velotest::allFinite(l));
    EXPECT_NEAR(velotest::peak(std::span<const float>(l).subspan(90000)), 0.5, 0.01);
    // Stereo to mono resets the limiter.
    float* mono[] = {l.data()};
    lim.process(mono, 1, 64);
    EXPECT_EQ(lim.lastChannels, 1);
}

TEST(Limiter, RaisingTheCeilingActsAtOnceLoweringGlidesIn2ms) {
    Limiter lim;
    lim.update({-6.0, 60.0});
    ASSERT_TRUE(lim.prepare(48000.0, 2, 96));
    std::vector<float> l(96, 0.0f), r(96, 0.0f);
    float* ch[] = {l.data(), r.data()};
    lim.process(ch, 2, 96);
    lim.update({-1.0, 60.0});
    EXPECT_EQ(lim.appliedDb, -1.0);
    lim.update({-11.0, 60.0});
    EXPECT_EQ(lim.appliedDb, -1.0);
    lim.process(ch, 2, 96);  // 2 ms
    // The quotient is the part of the 10 dB step still to go. It should be about 0.368, which puts
    // the applied value near -7.3 dB: 2 ms is the time constant of the glide, not its full length.
    EXPECT_NEAR((lim.appliedDb + 11.0) / 10.0, std::exp(-1.0), 0.01);
    // With no channels (and none before) only the glide moves on.
    Limiter idle;
    idle.update({-1.0, 60.0});
    ASSERT_TRUE(idle.prepare(48000.0, 2, 96));
    idle.process(nullptr, 0, 1);  // right after a reset a lower ceiling would be taken at once
    idle.update({-11.0, 60.0});
    idle.process(nullptr, 0, 96);
    EXPECT_NEAR((idle.appliedDb + 11.0) / 10.0, std::exp(-1.0), 0.01);
}

// The limiter one oversampled sample at a time, as it was first written: the
// reference its run-at-a-time form must match to the bit. It works on the
// limiter's own state, so both start from one prepared limiter.
void referenceProcess(Limiter& lim, float* const* channels, int channelCount, int numSamples) {
    // A changed channel count clears the old history, while a lastChannels of 0 means there was no
    // earlier layout to clear. The reset comes before the two assignments so that it cannot undo
    // them.
    if (channelCount != lim.lastChannels && lim.lastChannels != 0) lim.reset();
    lim.lastChannels = channelCount;
    lim.resetPending = false;
    // This glides downward alone, as update() applies a raised target directly. A step keeps a
    // fixed share of the remaining distance and would only creep toward the target, so once a step
    // is below 1e-9 dB the value lands on it.
    const auto glide = [&lim] {
        if (lim.appliedDb > lim.targetDb) {
            const double next = lim.targetDb + (lim.appliedDb - lim.targetDb) * lim.glide;
            lim.appliedDb = lim.appliedDb - next < 1e-9 ? lim.targetDb : next;
        }
    };
    float* up[16];
    for (int c = 0; c < channelCount; ++c) up[c] = lim.oversampled[c].data();
    // This is ln(10) / 20, so exp(g * dbToLn) equals 10^(g / 20): -6 dB gives about 0.501.
    constexpr double dbToLn = 0.11512925464970229;
    float g = lim.gainDb;
    for (int done = 0; done < numSamples;) {
        const int n = std::min(lim.maxChunk, numSamples - done);
        float* chunk[16];
        for (int c = 0; c < channelCount; ++c) {
            chunk[c] = channels[c] + done;
            for (int i = 0; i < n; ++i) {
                const float x = chunk[c][i];
                // The finiteness test comes first because clamp would pass a NaN through to the
                // filter histories and delay lines. Infinity becomes 0, not 1e6, while a finite
                // 1e30 becomes 1e6.
                chunk[c][i] = std::isfinite(x) ? std::clamp(x, -1e6f, 1e6f) : 0.0f;
            }
        }
        lim.oversampler.interpolate(chunk, channelCount, n, up);
        for (int i = 0; i < n * lim.factor; ++i) {
            glide();
            float peak = 0.0f;
            for (int c = 0; c < channelCount; ++c) {
                const int span = lim.oversampler.paddedTaps;
                // The detector's history is a ring filled backwards, with a value stored at pos
                // and again at pos + span. The window from pos on is then contiguous, newest
                // first, wherever the ring wraps. With a span of 64, pos steps from 0 to 63 and
                // the value lands at 63 and 127, so a channel takes 2 * span floats.
                float* history = lim.detectHistory.data() + static_cast<std::size_t>(2 * c * span);
                int& pos = lim.detectPos[c];
                pos = pos == 0 ? span - 1 : pos - 1;
                history[pos] = history[pos + span] = up[c][i];
                const float filtered = lim.oversampler.lowPassWindow(history + pos);
                // The low-passed value counts too, because decimation filters the signal once more
                // and can raise a peak that the interpolated samples do not show.
                peak = std::max({peak, std::abs(up[c][i]), std::abs(filtered)});
            }
            lim.blockPeak = std::max(lim.blockPeak, peak);
            const float windowMax = lim.peakWindow.push(peak);
            // With -3 dB applied, a window maximum of 2.0 asks for about -9 dB, while 0.5 would
            // allow +3 dB but is held at 0, so quiet input is not boosted. The 1e-12 floor keeps
            // silence from reaching log10(0).
            const double desired =
                std::min(0.0, lim.appliedDb - 20.0 * std::log10(std::max(static_cast<double>(windowMax), 1e-12)));
            // The lower value wins: more reduction takes hold at once, and otherwise the old
            // negative gain shrinks toward 0 dB by the release factor.
            g = std::min(static_cast<float>(desired), g * lim.releaseFactor);
            const auto gain = static_cast<float>(std::exp(g * dbToLn));
            // The sample leaving the line is older than the peak just measured, so the gain is
            // already down when that peak arrives. All channels share one gain, which keeps their
            // balance.
            for (int c = 0; c < channelCount; ++c) up[c][i] = lim.rings.lines[c].push(up[c][i]) * gain;
        }
        lim.oversampler.decimate(up, channelCount, n, chunk);
        done += n;
    }
    // The clean-up runs once per call, after the last chunk. A remainder below 1e-15 dB becomes
    // exactly zero, and a non-finite gain is dropped so that it cannot carry into the next call.
    const bool tiny = g > -1e-15f && g < 1e-15f;
    lim.gainDb = tiny || !std::isfinite(g) ? 0.0f : g;
}

TEST(Limiter, RunAtATimeMatchesTheSampleAtATimeFormToTheBit) {
    struct Case {
        const char* name;
        double rate;
        int channels, block, maxBlock;
        double seconds = 1.0;
    };
    const Case cases[] = {
        {"stereo 48k, 64", 48000.0, 2, 64, 64},
        {"stereo 48k, 1", 48000.0, 2, 1, 64},
        {"mono 44.1k, 31", 44100.0, 1, 31, 31},
        {"stereo 96k, 500", 96000.0, 2, 500, 512},
        {"chunked 48k", 48000.0, 2, 500, 37},
        {"1 kHz rate, 7", 1000.0, 2, 7, 64},
        {"three channels", 48000.0, 3, 64, 64},
        // Silence after the first second, long enough for the release to come
        // within a float step of unity gain.
        {"release to unity", 48000.0, 2, 64, 64, 4.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Limiter fast;
        fast.update({-3.0, 60.0});
        ASSERT_TRUE(fast.prepare(c.rate, c.channels, c.maxBlock));
        // Copying after prepare() gives both limiters equal but separate state.
        Limiter slow = fast;
        // Quiet, then loud bursts over the ceiling, a held full-scale tone,
        // a ceiling lowered (glide) and raised, and a release into silence.
        const int length = static_cast<int>(c.rate * c.seconds);
        velotest::PluckSettings pluck;
        pluck.sampleRate = c.rate;
        pluck.numSamples = length;
        pluck.amplitude = 1.6f;
        pluck.noiseLevel = 0.01;
        const auto note = velotest::pluckedString(pluck);
        const auto bursts = velotest::toneBursts(c.rate / 5.3, c.rate, length, length / 20, length / 13, 1.4f);
        std::vector<std::vector<float>> a(static_cast<std::size_t>(c.channels));
        for (int ch = 0; ch < c.channels; ++ch) {
            a[ch].resize(static_cast<std::size_t>(length));
            // Even channels carry the note and odd ones the bursts, so the shared gain has to
            // follow whichever is louder. Samples from one second on are silent, which takes
            // effect in the 4 second case.
            for (int i = 0; i < length; ++i)
                a[ch][i] = i >= static_cast<int>(c.rate)
                               ? 0.0f
                               : (ch % 2 == 0 ? note[i] : 0.8f * bursts[i]) *
                                     (i < static_cast<int>(c.rate) / 10 ? 0.1f : 1.0f);
        }
        a[0][static_cast<std::size_t>(length / 3)] = std::numeric_limits<float>::infinity();
        auto b = a;
        bool limited = false;
        for (int pos = 0, k = 0; pos < length; pos += c.block, ++k) {
            // k counts blocks, so these changes need a long enough case: 48 kHz in blocks of 64
            // gives 750 blocks and reaches both, while 96 kHz in blocks of 500 gives 192 and
            // reaches neither. Both limiters get a change before the same block.
            if (k == 300) fast.update({-9.0, 60.0}), slow.update({-9.0, 60.0});
            if (k == 600) fast.update({-0.5, 30.0}), slow.update({-0.5, 30.0});
            const int n = std::min(c.block, length - pos);
            float* pa[16];
            float* pb[16];
            for (int ch = 0; ch < c.channels; ++ch) pa[ch] = a[ch].data() + pos, pb[ch] = b[ch].data() + pos;
            fast.process(pa, c.channels, n);
            referenceProcess(slow, pb, c.channels, n);
            ASSERT_EQ(fast.gainDb, slow.gainDb) << "at " << pos;
            limited = limited || slow.gainDb < 0.0f;
        }
        for (int ch = 0; ch < c.channels; ++ch)
            for (int i = 0; i < length; ++i)
                ASSERT_EQ(a[ch][i], b[ch][i]) << "channel " << ch << " sample " << i;
        EXPECT_EQ(fast.blockPeak, slow.blockPeak);
        EXPECT_EQ(fast.appliedDb, slow.appliedDb);
        // Agreement would mean little if the gain had stayed at 0 dB, so the signal must have been
        // limited at least once.
        EXPECT_TRUE(limited);
    }
}

TEST(LookaheadLines, ResizeClampsDelaysAndDelaysBySamples) {
    velomamp::dsp::LookaheadLines set;
    set.resize(3, 100);
    for (auto& line : set.lines) line.delay = 80;
    set.resize(2, 50);
    ASSERT_EQ(set.lines.size(), 2u);
    // The delay of 80 is cut to the new maximum of 50. The buffer has 51 slots, enough for the
    // current sample together with the one 50 samples back.
    for (auto& line : set.lines) {
        EXPECT_EQ(line.delay, 50);
        EXPECT_EQ(line.buffer.size(), 51u);
        EXPECT_EQ(line.writePos, 0);
    }
    set.resize(1, -4);
    EXPECT_EQ(set.lines[0].maxDelay, 0);
    EXPECT_EQ(set.lines[0].push(0.7f), 0.7f);  // no delay: the sample itself
    set.resize(1, 5);
    set.lines[0].delay = 5;
    std::vector<float> out;
    // Pushing 1 to 12 through a delay of 5 returns the first sample at index 5 and 12 - 5 = 7 at
    // index 11. Index 4 still reads the silence the line starts with.
    for (int i = 0; i < 12; ++i) out.push_back(set.lines[0].push(static_cast<float>(i + 1)));
    EXPECT_EQ(out[4], 0.0f);
    EXPECT_EQ(out[5], 1.0f);
    EXPECT_EQ(out[11], 7.0f);
}

}  // namespace
