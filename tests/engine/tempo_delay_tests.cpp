/*
 * Drives TempoDelay with impulses, sines and plucked notes and compares the output, and the
 * record's own fields, with values worked out by hand. Many tests take a delay from makeDelay and
 * feed it through runStereo or runMono, which work in place, so a buffer holds input before the
 * call and dry plus echoes after it. State stays in the delay between calls, so the order of
 * setters and blocks matters: values set before the first block apply at once, later ones glide.
 * The last test runs a copy of the delay through referenceRunBlock and demands equal samples and
 * state.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

#include "constants/choice_lists.h"
#include "engine/effects/tempo_delay.h"
#include "engine/utilities/precise_math.h"
#include "support/alloc_trap.h"
#include "support/measures.h"
#include "support/signals.h"

using velomamp::dsp::TempoDelay;

namespace {

// Runs a stereo signal through the delay in blocks, in place.
void runStereo(TempoDelay& d, std::vector<float>& l, std::vector<float>& r, int block, bool on = true) {
    // The length is taken from the left channel, so the right one must be at least as long.
    const int total = static_cast<int>(l.size());
    // The last block is whatever remains: 4800 samples in blocks of 31 end with one of 26. The
    // block size must be positive or the loop would not advance.
    for (int start = 0; start < total; start += block) {
        float* ch[2] = {l.data() + start, r.data() + start};
        d.runBlock(ch, 2, std::min(block, total - start), on);
    }
}

// The one-channel counterpart, which also takes the mono path of a delay prepared for two
// channels. A long signal may be split over several calls, since the delay keeps its lines and
// glides between them.
void runMono(TempoDelay& d, std::vector<float>& x, int block, bool on = true) {
    const int total = static_cast<int>(x.size());
    for (int start = 0; start < total; start += block) {
        float* ch[1] = {x.data() + start};
        d.runBlock(ch, 1, std::min(block, total - start), on);
    }
}

// Searches from up to but not including to, by magnitude. The first of equal peaks wins, and from
// must be a valid index because it is read as the starting candidate.
size_t peakIndex(const std::vector<float>& x, size_t from, size_t to) {
    size_t best = from;
    for (size_t i = from; i < to; ++i)
        if (std::fabs(x[i]) > std::fabs(x[best])) best = i;
    return best;
}

// A delay with a transparent loop, fixed settings and full wet level.
TempoDelay makeDelay(double rate, int channels, float ms, float feedback) {
    TempoDelay d;
    EXPECT_TRUE(d.prepare(512, channels, rate));
    // The settings come before the first block, so that block starts at them instead of gliding
    // there from the defaults.
    d.setTime(ms);
    d.setFeedback(feedback);
    d.setDarkHz(100000.0f);
    // Full mix adds the echoes at unit gain. The dry signal stays in the output, so tests search
    // past the impulse or subtract the input.
    d.setMix(1.0f);
    return d;
}

// The delay one sample at a time with every position, fade and recursion
// read from and stored into the record, as it was first written: the
// reference its loop must match to the bit. It works on the delay's own
// state, so both start from one prepared delay.
void referenceRunBlock(TempoDelay& d, float* const* ch, int n, int numSamples, bool inputOn) {
    // Undoes the 1.2 drive inside the tanh below, giving quiet signals almost unit gain: 0.01 goes
    // in and about 0.0099995 is stored.
    constexpr float kInverseDrive = 0.8333333f;
    // The read, tapsTrivial, advanceTaps and reset are the delay's own, so the comparison covers
    // the loop around them and not these helpers.
    const auto readBehind = TempoDelay::readBehind;
    // Ends a decaying loop at exact zero instead of letting it shrink on through ever smaller
    // values. A NaN fails the comparison and passes through, to be caught by the check at the end
    // of the block.
    const auto flushTiny = [](float v) { return std::fabs(v) < 1e-15f ? 0.0f : v; };
    const auto clearChannel = [&d](int c) {
        std::fill(d.mainLine[c].begin(), d.mainLine[c].end(), 0.0f);
        std::fill(d.offsetLine[c].begin(), d.offsetLine[c].end(), 0.0f);
        d.feedbackState[c] = 0.0f;
        d.channelWritten[c] = false;
    };
    // In mono, channel 0 takes the plain level, as pan has no second side to move to. Channel 1
    // uses its panned gain in either mode.
    const auto channelTarget = [&d](int tap, int channel) {
        if (channel == 0) return d.mono ? d.taps[tap].level : d.tapGains[tap][0];
        return d.tapGains[tap][1];
    };
    // An unchanged target leaves a running glide alone. A new one starts from the gain reached so
    // far, so a change in the middle of a glide causes no jump.
    const auto retargetGlide = [&d](int tap, int channel, float target) {
        if (target == d.glideTarget[tap][channel]) return;
        d.glideStart[tap][channel] = d.currentGains[tap][channel];
        d.glideTarget[tap][channel] = target;
        d.glideCountdown[tap][channel] = d.glideLength;
    };

    // Bad arguments leave both the audio and the state untouched. A null channel pointer is
    // accepted only with zero channels.
    if (n < 0 || numSamples < 0 || !d.prepared || n > d.channels || numSamples == 0 ||
        (n > 0 && ch == nullptr))
        return;

    // Without channels the lines that hold signal are still run on silence, so echoes keep
    // circulating. After a stereo block, a call with no channels runs two lanes; on a fresh delay
    // it runs none.
    const int lanes = n > 0 ? n : (d.channelWritten[0] ? (d.channelWritten[1] && d.channels > 1 ? 2 : 1) : 0);
    // A channel that drops out loses its line, so old echoes do not return when it comes back.
    // Marking its offset unsettled makes that return start at the target offset.
    for (int c = lanes; c < d.channels; ++c)
        if (d.channelWritten[c]) {
            clearChannel(c);
            d.offsetSettled[c] = false;
        }

    const double rate = d.sampleRate;
    const double target = d.timeMs * 0.001 * rate;
    // Just one side is delayed, chosen by the sign: at 48000 Hz an offset of -10 ms gives 480
    // samples on channel 0 and 0 on channel 1.
    const double offsetTarget[2] = {d.offsetMs < 0.0f ? -d.offsetMs * 0.001 * rate : 0.0,
                                    d.offsetMs > 0.0f ? d.offsetMs * 0.001 * rate : 0.0};
    // The first block takes the time, offsets, ratios and input fade straight from the settings.
    // Gliding from the stored values would bend the first echoes.
    if (!d.running) {
        d.currentDelaySamples = target;
        d.currentOffsetSamples[0] = offsetTarget[0];
        d.currentOffsetSamples[1] = offsetTarget[1];
        d.offsetSettled[0] = d.offsetSettled[1] = true;
        d.fadePosition = inputOn ? d.fadeLength : 0;
        for (int i = 0; i < 4; ++i) d.currentRatios[i] = d.taps[i].ratio;
        d.running = true;
    }
    d.linesClear = false;

    if (n > 0) {
        const bool monoNow = n == 1;
        // Gains have their own first-time flag, because a first block without channels cannot tell
        // mono from stereo. They are then set directly, with no countdown.
        if (!d.glideReady) {
            d.mono = monoNow;
            for (int i = 0; i < 4; ++i)
                for (int c = 0; c < 2; ++c) {
                    const float g = channelTarget(i, c);
                    d.currentGains[i][c] = d.glideStart[i][c] = d.glideTarget[i][c] = g;
                    d.glideCountdown[i][c] = 0;
                }
            d.glideReady = true;
        } else if (d.mono != monoNow) {
            // The flag must change before the targets are read, since channelTarget looks at it.
            // Channel 1 needs no new target because its gain does not depend on the mode.
            d.mono = monoNow;
            for (int i = 0; i < 4; ++i) retargetGlide(i, 0, channelTarget(i, 0));
        }
    }
    for (int c = 0; c < n; ++c) {
        // Covers a channel that was cleared above and is now back: its offset jumps to the target,
        // as there is no sound in its line to bend.
        if (!d.offsetSettled[c]) {
            d.currentOffsetSamples[c] = offsetTarget[c];
            d.offsetSettled[c] = true;
        }
        d.channelWritten[c] = true;
    }

    const int fadeGoal = inputOn ? d.fadeLength : 0;
    // Limits a read to four samples short of the whole line, which leaves room around a position
    // between two samples.
    const double maxDelay = d.mainLength - 4;
    const double maxOffset = d.offsetLength - 4;
    const bool trivial = d.tapsTrivial(lanes);
    double glide = d.currentDelaySamples;

    if (lanes == 0) {
        // With nothing in the lines only the clocks move. The time still has to be stepped sample
        // by sample, so that it ends on the same rounded value as a block with audio.
        for (int j = 0; j < numSamples; ++j) {
            const double g = glide + (target - glide) * d.timeCoefficient;
            // When the step is too small to change the value, the recursion has stalled just short
            // of its goal. Jumping to the target lets the glide end exactly there.
            glide = g == glide ? target : g;
            if (!trivial) d.advanceTaps();
        }
        // The fade moves one step per sample and stops at its goal: with 100 steps left and a
        // block of 64, it moves 64.
        const int move = std::min(numSamples, std::abs(fadeGoal - d.fadePosition));
        d.fadePosition += fadeGoal > d.fadePosition ? move : -move;
        // The sum is formed in 64 bits so that a large block cannot overflow before the remainder
        // brings it back into the line.
        d.mainWrite =
            static_cast<std::int32_t>((d.mainWrite + static_cast<std::int64_t>(numSamples)) % d.mainLength);
        d.offsetWrite = static_cast<std::int32_t>((d.offsetWrite + static_cast<std::int64_t>(numSamples)) %
                                                  d.offsetLength);
        d.inputPeak = 0.0f;
    } else {
        float peak = 0.0f;
        for (int j = 0; j < numSamples; ++j) {
            const double g = glide + (target - glide) * d.timeCoefficient;
            glide = g == glide ? target : g;
            // Only the read position is limited; the glide itself keeps its true value. The lower
            // bound of 1 matters because the slot at the write position is not filled until later
            // in this sample.
            const double h = std::clamp(glide, 1.0, maxDelay);
            if (d.fadePosition != fadeGoal) d.fadePosition += fadeGoal > d.fadePosition ? 1 : -1;
            // The end of the fade is tested by its integer position and gives exactly 1, where
            // length times step could round to something slightly different.
            const float inputGain =
                d.fadePosition == d.fadeLength ? 1.0f : static_cast<float>(d.fadePosition) * d.fadeStep;
            // Taps move once per sample, outside the channel loop, so both channels see the same
            // ratios.
            if (!trivial) d.advanceTaps();
            for (int c = 0; c < lanes; ++c) {
                float* io = n > 0 ? ch[c] : nullptr;
                const float x = io != nullptr ? io[j] : 0.0f;
                // A NaN or infinity enters the loop as 0, as it would otherwise circulate with the
                // feedback. The dry path further down still uses the untouched x.
                const float xin = std::isfinite(x) ? x : 0.0f;
                // The peak follows channel 0 alone and is taken before the input fade, so it shows
                // what arrives even while the input is off.
                if (c == 0) peak = std::max(peak, std::fabs(xin));
                const float* line = d.mainLine[c].data();
                const float read = readBehind(line, d.mainLength, d.mainWrite, h);
                float wet = read;
                // With trivial taps the main read is the whole wet signal. Otherwise the wet
                // signal is rebuilt as the gain-weighted sum of the four taps, all reading the
                // same line.
                if (!trivial) {
                    wet = 0.0f;
                    for (int i = 0; i < 4; ++i) {
                        const float gain = d.currentGains[i][c];
                        if (gain == 0.0f) continue;
                        // A tap at ratio 1 reuses the main read. Others scale the unclamped glide
                        // and clamp the product: ratio 0.5 of 4800 samples reads 2400 behind.
                        const float r =
                            d.currentRatios[i] == 1.0
                                ? read
                                : readBehind(line, d.mainLength, d.mainWrite,
                                             std::clamp(d.currentRatios[i] * glide, 1.0, maxDelay));
                        wet += gain * r;
                    }
                }
                // A one-pole low-pass whose state moves towards feedback plus faded input by the
                // dark coefficient. It sits inside the loop, so each repeat is filtered once more,
                // while the first echo is not scaled by the feedback.
                float y = d.feedbackState[c] +
                          (read * d.feedback + xin * inputGain - d.feedbackState[c]) * d.darkCoefficient;
                y = flushTiny(y);
                d.feedbackState[c] = y;
                // The tanh bounds what is stored to about 0.833 in magnitude, so the loop cannot
                // grow without limit even at feedback 1.
                d.mainLine[c][static_cast<size_t>(d.mainWrite)] =
                    static_cast<float>(velomamp::dsp::tanh(1.2 * static_cast<double>(y))) * kInverseDrive;
                // The offset glides per channel with the same landing on its target as the time,
                // and tiny remainders become 0.
                double& o = d.currentOffsetSamples[c];
                const double moved = o + (offsetTarget[c] - o) * d.offsetCoefficient;
                o = moved == o ? offsetTarget[c] : moved;
                if (std::fabs(o) < 1e-15) o = 0.0;
                float* oline = d.offsetLine[c].data();
                // The wet sample is written before the line is read, so an offset of 0 returns it
                // at once. That is why this clamp starts at 0 and the main one at 1.
                oline[d.offsetWrite] = wet;
                if (io != nullptr)
                    io[j] = x + d.mix * readBehind(oline, d.offsetLength, d.offsetWrite,
                                                   std::clamp(o, 0.0, maxOffset));
            }
            // Both channels share the write positions, so these advance only after every lane has
            // used them.
            if (++d.mainWrite == d.mainLength) d.mainWrite = 0;
            if (++d.offsetWrite == d.offsetLength) d.offsetWrite = 0;
        }
        d.inputPeak = peak;
    }
    d.currentDelaySamples = glide;

    d.currentTimeMs = static_cast<float>(glide / rate * 1000.0);
    // Right minus left restores the sign of the setting: 0 minus 480 samples at 48000 Hz reads -10
    // ms.
    d.currentOffsetMs =
        static_cast<float>((d.currentOffsetSamples[1] - d.currentOffsetSamples[0]) / rate * 1000.0);
    for (int i = 0; i < 4; ++i)
        d.tapTimesMs[i] =
            static_cast<float>(std::max(1.0, std::min(maxDelay, d.currentRatios[i] * glide)) / rate * 1000.0);

    // Catches a filter state that went bad despite the input check and clears the delay, so the
    // fault does not last beyond this block.
    if (!std::isfinite(d.feedbackState[0]) || !std::isfinite(d.feedbackState[1])) {
        d.linesClear = false;
        d.reset();
    }
}

}  // namespace

// The tail is the time until the echoes fall to a thousandth, plus the size of the offset. For 350
// ms and feedback 0.35 that is 0.35 * (1 + 6.58), about 2.65 s. Feedback 1 never decays and is
// given a million seconds; feedback 0 leaves one echo, so the tail is the time itself.
TEST(TempoDelay, FreshRecordAndTailRule) {
    TempoDelay d;
    EXPECT_NEAR(d.tailSeconds, 0.35 * (1.0 + std::log(0.001) / std::log(0.35)), 1e-6);
    EXPECT_NEAR(d.tailSeconds, 2.65, 0.01);
    EXPECT_EQ(d.tapGainSum, 1.0);
    EXPECT_EQ(d.tapGains[0][0], 1.0f);
    EXPECT_EQ(d.tapGains[0][1], 1.0f);
    for (int i = 1; i < 4; ++i) EXPECT_EQ(d.tapGains[i][0] + d.tapGains[i][1], 0.0f);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(d.currentRatios[i], 1.0);
        EXPECT_EQ(d.tapTimesMs[i], 350.0f);
    }

    struct Case {
        float time, feedback, offset;
        double tail;
    };
    const Case cases[] = {
        {500.0f, 1.0f, 0.0f, 1000000.0},
        {500.0f, 1.0f, -20.0f, 1000000.02},
        {500.0f, 0.0f, 0.0f, 0.5},
        {500.0f, 0.0f, -10.0f, 0.51},
        {200.0f, 0.5f, 10.0f, 0.01 + 0.2 * (1.0 + std::log(0.001) / std::log(0.5))},
        {0.2f, 0.5f, 0.0f, 0.001 * (1.0 + std::log(0.001) / std::log(0.5))},  // time clamped to 1 ms
    };
    // Each case is checked before and after prepare, since the setters must already work on an
    // unprepared delay.
    for (const auto& tc : cases) {
        SCOPED_TRACE(testing::Message()
                     << tc.time << " ms, feedback " << tc.feedback << ", offset " << tc.offset);
        TempoDelay t;
        t.setTime(tc.time);
        t.setFeedback(tc.feedback);
        t.setOffset(tc.offset);
        EXPECT_NEAR(t.tailSeconds, tc.tail, tc.tail * 1e-6);
        EXPECT_TRUE(t.prepare(64, 2, 48000.0));
        EXPECT_NEAR(t.tailSeconds, tc.tail, tc.tail * 1e-6) << "prepare keeps the tail rule";
    }
}

TEST(TempoDelay, TapSetterClampsPansAndKeepsTheSum) {
    TempoDelay d;
    const float sqrt2 = std::sqrt(2.0f);
    d.setTap(1, {0.5f, 1.0f, 3.0f});  // pan clamped to +1
    EXPECT_EQ(d.taps[1].pan, 1.0f);
    EXPECT_EQ(d.tapGains[1][0], 0.0f);
    EXPECT_NEAR(d.tapGains[1][1], sqrt2, 1e-6);
    EXPECT_NEAR(d.tapGainSum, 1.0 + sqrt2, 1e-6);
    EXPECT_FLOAT_EQ(d.tapTimesMs[1], 175.0f);

    // A ratio of 0 is raised to the smallest normal float, so it stays positive, and a level of 2
    // is cut to 1.
    d.setTap(2, {0.0f, 2.0f, 0.5f});
    EXPECT_EQ(d.taps[2].ratio, 0x1p-126f);
    EXPECT_EQ(d.taps[2].level, 1.0f);
    EXPECT_NEAR(d.tapGains[2][0], 1.0 / std::sqrt(5.0), 1e-6);
    EXPECT_NEAR(d.tapGains[2][1], 3.0 / std::sqrt(5.0), 1e-6);
    EXPECT_FLOAT_EQ(d.tapGains[2][0] * d.tapGains[2][0] + d.tapGains[2][1] * d.tapGains[2][1], 2.0f);

    // A ratio above 1 is cut to 1, and a level too small to matter becomes exactly 0, which lets
    // the tap count as silent.
    d.setTap(3, {1.5f, 5e-16f, 0.0f});
    EXPECT_EQ(d.taps[3].ratio, 1.0f);
    EXPECT_EQ(d.taps[3].level, 0.0f);
    // Non-finite ratio and pan end at 1 and 0, which the tap already held, while the finite level
    // in the same call is still taken.
    d.setTap(3, {NAN, 0.5f, INFINITY});
    EXPECT_EQ(d.taps[3].ratio, 1.0f);
    EXPECT_EQ(d.taps[3].level, 0.5f);
    EXPECT_EQ(d.taps[3].pan, 0.0f);
    d.setTap(3, {1.0f, -0.3f, 0.0f});
    EXPECT_EQ(d.taps[3].level, 0.0f);

    // A silent tap's pan moves no gain, so the tail is left alone.
    const float tail = d.tailSeconds;
    const double sum = d.tapGainSum;
    d.tailSeconds = -1.0f;  // marks whether the tail was recomputed
    d.setTap(3, {1.0f, 0.0f, -0.7f});
    EXPECT_EQ(d.tapGainSum, sum);
    EXPECT_EQ(d.tailSeconds, -1.0f);
    d.tailSeconds = tail;

    // Only a ratio: gains, sum and glide stay, the reported times follow.
    d.setTap(1, {0.25f, 1.0f, 1.0f});
    EXPECT_NEAR(d.tapGainSum, sum, 1e-12);
    EXPECT_FLOAT_EQ(d.tapTimesMs[1], 87.5f);
    EXPECT_EQ(d.glideCountdown[1][0] + d.glideCountdown[1][1], 0);
}

// A division lasts its quarter notes times 60000 / bpm. The tempos here give 41.7 ms (sixteenth
// triplet at 240) to 4000 ms (whole note at 60).
TEST(TempoDelay, DivisionsAtTempos) {
    // Quarter notes per division, in the order of the menu: whole, dotted
    // half, half, half triplet, and so on down to the sixteenth triplet.
    const double beats[13] = {4.0,  3.0, 2.0,       4.0 / 3.0, 1.5,  1.0,      2.0 / 3.0,
                              0.75, 0.5, 1.0 / 3.0, 0.375,     0.25, 1.0 / 6.0};
    const double tempos[] = {60.0, 120.0, 97.3, 240.0};
    // The parameter is an index into both tables, so a different order would make the menu show
    // one division and play another.
    for (int i = 0; i < 13; ++i)
        EXPECT_EQ(juce::String(std::string(velomamp::dsp::kDelayDivisions[i].name)),
                  velomamp::ChoiceLists::delayDivisions[i])
            << "the stage's division " << i << " is the menu's";
    for (double bpm : tempos)
        for (int i = 0; i < 13; ++i) {
            SCOPED_TRACE(testing::Message()
                         << bpm << " bpm, division " << velomamp::ChoiceLists::delayDivisions[i]);
            TempoDelay d;
            TempoDelay::Parameters p;
            p.sync = 1.0f;
            p.bpm = static_cast<float>(bpm);
            p.division = static_cast<float>(i);
            d.updateTime(p);
            const double expected = std::clamp(beats[i] * 60000.0 / bpm, 1.0, 6100.0);
            EXPECT_NEAR(d.timeMs, expected, expected * 1e-6);
        }
    EXPECT_NEAR(TempoDelay::divisionMs(7, 120.0), 375.0, 1e-4);
    EXPECT_NEAR(TempoDelay::divisionMs(12, 120.0), 83.333, 1e-3);

    // One delay and one parameter set run through all the steps below, so each step builds on the
    // fields left by those before it.
    TempoDelay d;
    TempoDelay::Parameters p;
    p.sync = 1.0f;
    p.bpm = 120.0f;
    p.division = 40.0f;  // clamped into the table: 1/16T
    d.updateTime(p);
    EXPECT_NEAR(d.timeMs, 83.333, 1e-3);
    p.division = 2.5f;  // ties to even: 1/2
    d.updateTime(p);
    EXPECT_NEAR(d.timeMs, 1000.0, 1e-3);
    p.hostTempo = 1.0f;
    p.hostBpm = 60.0;
    d.updateTime(p);
    EXPECT_NEAR(d.timeMs, 2000.0, 1e-3) << "the host's tempo when asked and given";
    // A host tempo of 0 counts as not given, so the parameter's own 120 bpm applies again although
    // the host's is still asked for.
    p.hostBpm = 0.0;
    d.updateTime(p);
    EXPECT_NEAR(d.timeMs, 1000.0, 1e-3);
    p.bpm = 0.0f;  // infinite time: ignored
    d.updateTime(p);
    EXPECT_NEAR(d.timeMs, 1000.0, 1e-3);
    p.sync = 0.0f;
    p.timeMs = 9000.0f;
    d.updateTime(p);
    EXPECT_EQ(d.timeMs, 6100.0f);
    p.dark = 100.0f;
    d.updateTime(p);
    EXPECT_NEAR(d.darkHz, 800.0f, 0.01f);
}

// With feedback 0.5 an impulse of 0.01 returns at 0.01, 0.005, 0.0025 and 0.00125, one period
// apart. The small impulse keeps the tanh practically linear, and the block sizes show that the
// timing does not depend on how the signal is cut.
TEST(TempoDelay, EchoesArriveOnTimeAndDecayByTheFeedback) {
    struct Case {
        double rate;
        int block;
    };
    const Case cases[] = {{44100.0, 1}, {48000.0, 31}, {96000.0, 500}, {192000.0, 64}};
    for (const auto& tc : cases) {
        SCOPED_TRACE(testing::Message() << tc.rate << " Hz, block " << tc.block);
        auto d = makeDelay(tc.rate, 2, 100.0f, 0.5f);
        const auto period = static_cast<size_t>(0.1 * tc.rate);
        std::vector<float> l(period * 5, 0.0f), r = l;
        l[0] = r[0] = 0.01f;
        runStereo(d, l, r, tc.block);
        for (int n = 1; n <= 4; ++n) {
            // The window runs half a period to each side, which keeps the dry impulse and the
            // neighbouring echoes out of it.
            const size_t at = peakIndex(l, period * n - period / 2, period * n + period / 2);
            EXPECT_EQ(at, period * n) << "echo " << n;
            // The loop low-pass has unit gain at DC, so each echo's sum is
            // the previous one's times the feedback.
            double sum = 0.0;
            for (size_t k = period * n - period / 2; k < period * n + period / 2; ++k) sum += l[k];
            EXPECT_NEAR(sum / 0.01, std::pow(0.5, n - 1), 0.002 * std::pow(0.5, n - 1)) << "echo " << n;
            EXPECT_EQ(l[at], r[at]);
        }
    }
}

// With no repeats the wet signal is the input delayed by 10 ms and filtered once, so its level is
// the loop filter's gain.
TEST(TempoDelay, DarkLoopFilterCorner) {
    for (double rate : {44100.0, 96000.0}) {
        SCOPED_TRACE(rate);
        for (double f : {50.0, 800.0, 3000.0}) {
            TempoDelay d;
            ASSERT_TRUE(d.prepare(256, 1, rate));
            TempoDelay::Parameters p;
            p.timeMs = 10.0f;
            p.repeats = 0.0f;
            p.dark = 100.0f;  // 800 Hz
            p.mix = 100.0f;
            d.updateTime(p);
            const int n = static_cast<int>(rate);
            auto x = velotest::sine(f, rate, n, 0.01f);
            auto y = x;
            runMono(d, y, 256);
            // Taking the input away leaves the wet part alone. Only the second half is measured,
            // long after the echo has set in.
            for (int k = 0; k < n; ++k) y[static_cast<size_t>(k)] -= x[static_cast<size_t>(k)];
            const std::span<const float> settled(y.data() + n / 2, static_cast<size_t>(n / 2));
            const double gain = velotest::amplitudeAt(settled, f, rate) / 0.01;
            // The one-pole's coefficient and its gain on the unit circle. At 44100 Hz and 800 Hz c
            // is about 0.108.
            const double c = 1.0 - std::exp(-2.0 * std::numbers::pi * 800.0 / rate);
            const double w = 2.0 * std::numbers::pi * f / rate;
            const double expected = c / std::abs(1.0 - (1.0 - c) * std::polar(1.0, -w));
            EXPECT_NEAR(velotest::toDb(gain), velotest::toDb(expected), 0.05) << f << " Hz";
            if (f == 800.0) {
                EXPECT_NEAR(velotest::toDb(gain), -3.0, 0.3) << "corner at the dark frequency";
            }
        }
    }
}

// A 50 ms echo lands at sample 2400, and 10 ms of offset moves it 480 later on one side: the right
// for a positive offset, the left for a negative one.
TEST(TempoDelay, OffsetDelaysOneChannelsEchoes) {
    for (float offset : {10.0f, -10.0f}) {
        SCOPED_TRACE(offset);
        auto d = makeDelay(48000.0, 2, 50.0f, 0.0f);
        d.setOffset(offset);
        std::vector<float> l(9600, 0.0f), r = l;
        l[0] = r[0] = 0.01f;
        runStereo(d, l, r, 64);
        const size_t late = 2400 + 480;
        // The search starts at 100 to skip the dry impulse at 0. Feedback is 0, so one echo is
        // left to find.
        EXPECT_EQ(peakIndex(l, 100, l.size()), offset < 0 ? late : 2400u);
        EXPECT_EQ(peakIndex(r, 100, r.size()), offset > 0 ? late : 2400u);
    }
}

// The sine runs on without a phase break across the change, so any larger step between samples
// comes from the moving read position.
TEST(TempoDelay, TimeChangeGlidesWithoutClicks) {
    const double rate = 48000.0;
    auto d = makeDelay(rate, 1, 300.0f, 0.3f);
    auto x = velotest::sine(220.0, rate, static_cast<int>(rate * 2), 0.25f);
    std::vector<float> first(x.begin(), x.begin() + 48000), second(x.begin() + 48000, x.end());
    runMono(d, first, 64);
    d.setTime(350.0f);
    {
        velotest::AllocationTrap trap;
        std::vector<float> probe(second.begin(), second.begin() + 7200);  // 0.15 s
        runMono(d, probe, 64);
        EXPECT_EQ(trap.count(), 1u) << "only the probe's own copy allocates";
        // The processed samples go back into second, because the click check below reads them from
        // there.
        std::copy(probe.begin(), probe.end(), second.begin());
    }
    // 0.15 s after the change the remaining glide is one e-fold of the step.
    EXPECT_NEAR(350.0 - d.currentTimeMs, 50.0 * std::exp(-1.0), 1.0);
    std::vector<float> rest(second.begin() + 7200, second.end());
    runMono(d, rest, 64);
    // Skips the first half second, where the echo sets in at 300 ms with a step of its own.
    const double before = velotest::maxStep(std::span<const float>(first).subspan(24000));
    const double during = velotest::maxStep(std::span<const float>(second).subspan(0, 7200));
    EXPECT_LT(during, 1.5 * before) << "a jump in time would click";
    EXPECT_NEAR(d.currentTimeMs, 350.0f, 0.5f);
}

// The period is 960 samples and the first buffer holds five of them, so index 960 of the second
// buffer is echo 6, at 0.01 / 32.
TEST(TempoDelay, SwitchedOffEchoesRingOutWithoutNewInput) {
    auto d = makeDelay(48000.0, 1, 20.0f, 0.5f);
    std::vector<float> a(4800, 0.0f);
    a[0] = 0.01f;
    runMono(d, a, 64, true);
    // From here the input is off: a new impulse after the 5 ms fade never
    // reaches the loop, while the first impulse's echoes go on.
    std::vector<float> b(4800, 0.0f);
    b[2000] = 0.5f;
    runMono(d, b, 64, false);
    EXPECT_NEAR(b[960], 0.01 * std::pow(0.5, 5), 1e-6) << "echo 6 of the first impulse";
    EXPECT_NEAR(b[2880], 0.01 * std::pow(0.5, 7), 1e-6) << "echo 8 of the first impulse";
    // This is exactly 0 because the fade counts down to an integer 0 and so multiplies the input
    // by zero. Index 2960 also lies between the first impulse's echoes at 2880 and 3840.
    EXPECT_EQ(b[2000 + 960], 0.0f) << "no echo of the second impulse";
}

// The stereo blocks come first so that the gains are already set and the mono call takes the
// switching path. Tap 0 has level 1 and panned gain 1, so its target does not change.
TEST(TempoDelay, MonoStereoSwitchKeepsEchoGains) {
    auto d = makeDelay(48000.0, 2, 10.0f, 0.0f);
    std::vector<float> l(960, 0.0f), r(960, 0.0f);
    runStereo(d, l, r, 64);
    std::vector<float> m(960, 0.0f);
    m[0] = 0.01f;
    runMono(d, m, 64);
    EXPECT_NEAR(m[480], 0.01f, 1e-6);
    EXPECT_EQ(d.glideCountdown[0][0], 0) << "tap 0 has unit gain either way";
}

// The bad samples must not enter the loop, so the good impulse at 100 still echoes at 580 with its
// full 0.01.
TEST(TempoDelay, NonFiniteInputDoesNotStickAndSilentPassMovesTime) {
    auto d = makeDelay(48000.0, 2, 10.0f, 0.5f);
    std::vector<float> l(4800, 0.0f), r(4800, 0.0f);
    l[10] = NAN;
    r[10] = INFINITY;
    l[100] = r[100] = 0.01f;
    runStereo(d, l, r, 64);
    EXPECT_TRUE(std::isnan(l[10])) << "the dry path keeps what came in";
    for (size_t k = 11; k < l.size(); ++k) ASSERT_TRUE(std::isfinite(l[k]) && std::isfinite(r[k])) << k;
    EXPECT_NEAR(l[580], 0.01f, 1e-6);

    const int before = d.mainWrite;
    d.setTime(20.0f);
    // A pass without channels still moves the write position, wrapped at the line's end, and the
    // time glide: 1000 samples cover roughly 13 percent of the way from 10 to 20 ms.
    EXPECT_NO_ALLOCATION(d.runBlock(nullptr, 0, 1000, true));
    EXPECT_EQ(d.mainWrite, (before + 1000) % d.mainLength);
    EXPECT_GT(d.currentTimeMs, 10.0f);
    EXPECT_EQ(d.inputPeak, 0.0f);
}

// The sizes fit 6.1 s and 31 ms at the given rate, rounded up, plus 8 samples: at 48000 Hz 292800
// + 8 and 1488 + 8. Refused values must also leave the delay unprepared.
TEST(TempoDelay, PrepareValidatesAndSizes) {
    struct Case {
        int block, channels;
        double rate;
        bool ok;
        int mainLength, offsetLength;
    };
    const Case cases[] = {{64, 2, 44100.0, true, 269018, 1376}, {64, 1, 48000.0, true, 292808, 1496},
                          {64, 2, 96000.0, true, 585608, 2984}, {0, 2, 48000.0, false, 0, 0},
                          {64, 3, 48000.0, false, 0, 0},        {64, 0, 48000.0, false, 0, 0},
                          {64, 2, 999.0, false, 0, 0},          {64, 2, 768001.0, false, 0, 0}};
    for (const auto& tc : cases) {
        SCOPED_TRACE(testing::Message() << tc.block << " " << tc.channels << " " << tc.rate);
        TempoDelay d;
        EXPECT_EQ(d.prepare(tc.block, tc.channels, tc.rate), tc.ok);
        EXPECT_EQ(d.isPrepared(), tc.ok);
        if (!tc.ok) continue;
        EXPECT_EQ(d.mainLength, tc.mainLength);
        EXPECT_EQ(d.offsetLength, tc.offsetLength);
        // A mono delay allocates no second main line, so code that touches channel 1 has to check
        // the channel count.
        EXPECT_EQ(d.mainLine[1].empty(), tc.channels == 1);
        EXPECT_EQ(d.glideLength, static_cast<int>(0.02 * tc.rate + 0.5));
    }
    TempoDelay unprepared;
    std::vector<float> x(64, 1.0f);
    float* ch[1] = {x.data()};
    unprepared.runBlock(ch, 1, 64, true);
    EXPECT_EQ(x[0], 1.0f) << "an unprepared delay passes the signal";
}

// The delay is prepared for stereo but run in mono, so channel 0 follows the level and channel 1
// the panned gain, and each can be seen to glide by itself.
TEST(TempoDelay, TapGainsGlideOnceTheDelayRuns) {
    TempoDelay d;
    d.setTap(1, {0.5f, 0.5f, 0.0f});
    EXPECT_EQ(d.glideCountdown[1][0] + d.glideCountdown[1][1], 0) << "no glide before the first block";
    ASSERT_TRUE(d.prepare(64, 2, 48000.0));
    std::vector<float> x(64, 0.0f);
    float* ch[1] = {x.data()};
    d.runBlock(ch, 1, 64, true);
    EXPECT_TRUE(d.glideReady);
    EXPECT_TRUE(d.mono);
    EXPECT_EQ(d.currentGains[1][0], 0.5f) << "taken from the level at once";
    d.setTap(1, {0.5f, 0.5f, 0.6f});  // a pan change alone
    EXPECT_EQ(d.glideCountdown[1][0], 0) << "mono: channel 0 tracks the level";
    // Channel 1 gets its new target although no block has used it yet, so its gain is right if
    // stereo follows.
    EXPECT_EQ(d.glideCountdown[1][1], d.glideLength);
    d.setTap(1, {0.5f, 0.8f, 0.6f});
    EXPECT_EQ(d.glideCountdown[1][0], d.glideLength);
    for (int i = 0; i < 20; ++i) d.runBlock(ch, 1, 64, true);  // 1280 samples, longer than the 960 glide
    EXPECT_EQ(d.currentGains[1][0], 0.8f);
    EXPECT_NEAR(d.tapTimesMs[1], 175.0f, 0.01f);
}

// Equality is exact, with no tolerance, so reordering the arithmetic in the loop can fail this
// test even where the sound would not differ audibly.
TEST(TempoDelay, LoopMatchesTheRecordAtATimeFormToTheBit) {
    struct Case {
        const char* name;
        double rate;
        int channels, block;
        bool taps;  // four panned taps instead of the main read alone
    };
    const Case cases[] = {
        {"stereo 48k, 64", 48000.0, 2, 64, false},       {"stereo 48k, 1, taps", 48000.0, 2, 1, true},
        {"mono 44.1k, 31", 44100.0, 1, 31, false},       {"stereo 96k, 500, taps", 96000.0, 2, 500, true},
        {"stereo 1 kHz, 37, taps", 1000.0, 2, 37, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempoDelay fast;
        if (c.taps) {
            fast.setTap(1, {0.5f, 0.6f, -0.7f});
            fast.setTap(2, {0.25f, 0.3f, 0.9f});
            fast.setTap(3, {0.75f, 0.2f, 0.0f});
        }
        ASSERT_TRUE(fast.prepare(c.block, c.channels, c.rate));
        TempoDelay::Parameters p;
        p.sync = 0.0f;
        p.timeMs = 20.0f;  // shorter than the longest blocks: reads of what the block wrote
        p.repeats = 85.0f;
        p.dark = 30.0f;
        p.offset = 9.0f;
        p.mix = 40.0f;
        fast.updateTime(p);
        // The copy is taken after all settings and before the first block, so both delays start
        // from the same state.
        TempoDelay slow = fast;
        const int length = static_cast<int>(1.5 * c.rate);
        velotest::PluckSettings pluck;
        pluck.sampleRate = c.rate;
        pluck.numSamples = length;
        pluck.amplitude = 0.9f;
        const auto note = velotest::pluckedString(pluck);
        std::vector<std::vector<float>> a(2, note);
        // The second channel is the note reversed, inverted and scaled, so mixing up the channels
        // would show.
        for (int i = 0; i < length; ++i) a[1][i] = -0.6f * note[static_cast<std::size_t>(length - 1 - i)];
        a[0][static_cast<std::size_t>(length / 5)] = std::numeric_limits<float>::quiet_NaN();
        auto b = a;
        for (int pos = 0, k = 0; pos < length; pos += c.block, ++k) {
            const double at = static_cast<double>(pos) / c.rate;
            // The time glides, the offset swaps sides, the input fades out and
            // back in, and a block passes with no channels.
            if (k > 0 && at >= 0.3 && at - static_cast<double>(c.block) / c.rate < 0.3) p.timeMs = 7.5f;
            if (k > 0 && at >= 0.6 && at - static_cast<double>(c.block) / c.rate < 0.6) p.offset = -4.0f;
            fast.updateTime(p);
            slow.updateTime(p);
            const bool on = at < 0.8 || at > 0.9;
            const int n = std::min(c.block, length - pos);
            const int channelsNow =
                at >= 1.0 && at - static_cast<double>(c.block) / c.rate < 1.0 ? 0 : c.channels;
            float* pa[2] = {a[0].data() + pos, a[1].data() + pos};
            float* pb[2] = {b[0].data() + pos, b[1].data() + pos};
            fast.runBlock(pa, channelsNow, n, on);
            referenceRunBlock(slow, pb, channelsNow, n, on);
            ASSERT_EQ(fast.mainWrite, slow.mainWrite) << "at " << pos;
            ASSERT_EQ(fast.fadePosition, slow.fadePosition) << "at " << pos;
        }
        for (int ch = 0; ch < c.channels; ++ch)
            for (int i = 0; i < length; ++i) {
                // The NaN planted in channel 0 comes out on the dry path, and a NaN is not equal
                // even to itself.
                if (ch == 0 && i == length / 5) continue;
                ASSERT_EQ(a[ch][i], b[ch][i]) << "channel " << ch << " sample " << i;
            }
        for (int ch = 0; ch < c.channels; ++ch) {
            EXPECT_EQ(fast.feedbackState[ch], slow.feedbackState[ch]);
            EXPECT_EQ(fast.currentOffsetSamples[ch], slow.currentOffsetSamples[ch]);
        }
        EXPECT_EQ(fast.currentDelaySamples, slow.currentDelaySamples);
        EXPECT_GT(
            velotest::rms(std::span<const float>(a[0]).subspan(static_cast<std::size_t>(length) * 9 / 10)),
            1e-3)
            << "the echoes rang through the comparison";
    }
}
