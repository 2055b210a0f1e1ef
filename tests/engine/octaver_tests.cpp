/*
 * Checks an octaver that adds lower voices to a single note: their pitch, their silence when there
 * is nothing to track, the parameter mapping and the recovery from bad samples. Three of the tests
 * use a helper that runs a copy of the signal in blocks and subtracts the input, which leaves just
 * what was added. An exact zero there means the signal passed through untouched. The signal tests
 * set the controls first, then prepare, then process.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/effects/octaver.h"
#include "support/alloc_trap.h"
#include "support/measures.h"
#include "support/signals.h"

using velomamp::dsp::Octaver;

namespace {

Octaver::Controls octaveControls(float octave, float toneHz = 2000.0f) {
    Octaver::Controls c;
    c.octaveOn = true;
    c.octave = octave;
    c.toneHz = toneHz;
    return c;
}

// The generated voice (output minus input) for a mono signal.
std::vector<float> generated(Octaver& o, const std::vector<float>& in, int block) {
    // This copy is the one allocation the pluck test allows, so a further temporary in this helper
    // would fail it.
    std::vector<float> x = in;
    for (size_t start = 0; start < x.size(); start += static_cast<size_t>(block)) {
        float* ch[1] = {x.data() + start};
        o.process(ch, 1, static_cast<int>(std::min<size_t>(static_cast<size_t>(block), x.size() - start)));
    }
    for (size_t k = 0; k < x.size(); ++k) x[k] -= in[k];
    return x;
}

}  // namespace

TEST(Octaver, SubOctavesOfAPluckedStringAndTheGateClosingOnSilence) {
    struct Case {
        double rate, note;
        int block;
    };
    const Case cases[] = {
        {44100.0, 82.4, 31}, {48000.0, 110.0, 500}, {96000.0, 196.0, 64}, {48000.0, 329.6, 1}};
    for (const auto& tc : cases) {
        SCOPED_TRACE(testing::Message() << tc.note << " Hz at " << tc.rate << ", block " << tc.block);
        Octaver o;
        o.update(octaveControls(1.0f));
        // Both voices: the chain uses only the first, the second divides by four.
        o.setParameters({1.25f, 0.0f, 1.0f, 1.0f, 2000.0f, 10.0f, -50.0f});
        ASSERT_TRUE(o.prepare(512, 1, tc.rate));
        velotest::PluckSettings pluck;
        pluck.fundamentalHz = tc.note;
        pluck.sampleRate = tc.rate;
        pluck.numSamples = static_cast<int>(1.5 * tc.rate);
        pluck.decaySeconds = 1.5;
        auto in = velotest::pluckedString(pluck);
        in.resize(static_cast<size_t>(3.0 * tc.rate), 0.0f);  // then silence
        std::vector<float> out;
        {
            velotest::AllocationTrap trap;
            out = generated(o, in, tc.block);
            EXPECT_EQ(trap.count(), 1u) << "only the copy of the signal";
        }
        const auto from = static_cast<size_t>(0.2 * tc.rate);
        // From 0.2 s to 0.8 s: past the attack and well inside the 1.5 s that the string sounds.
        const std::span<const float> held(out.data() + from, static_cast<size_t>(0.6 * tc.rate));
        const double half = velotest::amplitudeAt(held, tc.note / 2.0, tc.rate);
        const double quarter = velotest::amplitudeAt(held, tc.note / 4.0, tc.rate);
        // Midway between the two voices: for 110 Hz, 41.25 Hz between 27.5 and 55. Neither voice
        // falls there, so it measures the floor, and the 15 dB below ask for a ratio of about 5.6.
        const double between = velotest::amplitudeAt(held, tc.note * 0.375, tc.rate);
        EXPECT_GT(half, 0.02) << "a voice an octave down";
        EXPECT_GT(quarter, 0.02) << "and one two octaves down";
        EXPECT_GT(velotest::toDb(half / between), 15.0);
        EXPECT_GT(velotest::toDb(quarter / between), 15.0);
        // After the note has died away the gate closes and nothing is added.
        const std::span<const float> after(out.data() + static_cast<size_t>(2.5 * tc.rate),
                                           static_cast<size_t>(0.5 * tc.rate));
        // Exactly zero from 2.5 s on, a second after the string ends: the voices must be off, not
        // just faint.
        EXPECT_EQ(velotest::peak(after), 0.0);
        EXPECT_FALSE(o.isLocked());
        // A loose lower limit: even the 82.4 Hz note has some 123 periods in its 1.5 s.
        EXPECT_GT(o.triggerCount(), 20);
    }
}

TEST(Octaver, AmountZeroFadesOutAndSleeps) {
    Octaver o;
    o.update(octaveControls(1.0f));
    ASSERT_TRUE(o.prepare(256, 2, 48000.0));
    // 48128 is 188 * 256. The loops below pass 256 samples every time, so a length that is not a
    // multiple would be read past its end.
    auto note = velotest::sine(110.0, 48000.0, 48128, 0.3f);  // whole blocks
    std::vector<float> l = note, r = note;
    for (size_t start = 0; start < l.size(); start += 256) {
        float* ch[2] = {l.data() + start, r.data() + start};
        o.process(ch, 2, 256);
    }
    EXPECT_GT(velotest::amplitudeAt(std::span<const float>(l).subspan(24000), 55.0, 48000.0), 0.05)
        << "the octave sounds before it is turned down";
    EXPECT_FALSE(o.update(octaveControls(0.0f)));
    std::vector<float> x = note;
    for (size_t start = 0; start < x.size(); start += 256) {
        float* ch[1] = {x.data() + start};
        o.process(ch, 1, 256);
    }
    EXPECT_TRUE(o.isAsleep());
    // 0.02 s is 960 samples, and 128 more are allowed on top. From sample 1088 on the output must
    // equal the input exactly.
    const size_t faded = static_cast<size_t>(0.02 * 48000) + 128;
    for (size_t k = faded; k < x.size(); ++k) ASSERT_EQ(x[k], note[k]) << k;
    // With no channels and a null pointer there is nothing to read, and 4800 samples exceed the
    // prepared 256; a sleeping octaver has to accept both.
    EXPECT_NO_ALLOCATION(o.process(nullptr, 0, 4800));
}

TEST(Octaver, ParameterMappingAndPreparation) {
    Octaver o;
    EXPECT_TRUE(o.update(octaveControls(1.0f)));
    EXPECT_EQ(o.currentOctaveGain(), 1.25f);
    o.update(octaveControls(0.5f));
    // Half the control gives 0.375 of the full 1.25, so the mapping is not linear.
    EXPECT_EQ(o.currentOctaveGain(), 0.46875f);
    auto c = octaveControls(0.5f);
    c.octaveOn = false;
    EXPECT_FALSE(o.update(c));
    EXPECT_EQ(o.currentOctaveGain(), 0.0f);
    c.gateOn = true;
    c.hasGateThreshold = true;
    // Below the lowest level: -100 dB is taken as -90 dB, a gain of about 0.0000316. The threshold
    // is mapped even though the octave is off.
    c.gateThreshold = -100.0f;
    o.update(c);
    EXPECT_FLOAT_EQ(o.gateLevel(), std::pow(10.0f, -90.0f / 20.0f));
    c.gateOn = false;
    o.update(c);
    EXPECT_FLOAT_EQ(o.gateLevel(), std::pow(10.0f, -50.0f / 20.0f)) << "the gate off reads -50 dB";

    struct Case {
        double rate;
        bool ok;
        int minPeriod, maxPeriod, fade, hold;
    };
    // The rows fit rate / 480 rounded down, rate / 22 rounded to nearest, 4 ms and 50 ms. At 44100
    // these are 91.9 to 91, 2004.5 to 2005, 176.4 to 176, and 2205. 8000 is accepted and 7999
    // refused.
    const Case cases[] = {{7999.0, false, 0, 0, 0, 0},
                          {8000.0, true, 16, 364, 32, 400},
                          {44100.0, true, 91, 2005, 176, 2205},
                          {48000.0, true, 100, 2182, 192, 2400},
                          {96000.0, true, 200, 4364, 384, 4800}};
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.rate);
        Octaver p;
        EXPECT_EQ(p.prepare(64, 1, tc.rate), tc.ok);
        // The zeros in the refused row are fillers and are not compared.
        if (!tc.ok) continue;
        EXPECT_EQ(p.minimumPeriod(), tc.minPeriod);
        EXPECT_EQ(p.maximumPeriod(), tc.maxPeriod);
        EXPECT_EQ(p.fadeSamples(), tc.fade);
        EXPECT_EQ(p.holdSamples(), tc.hold);
        EXPECT_TRUE(p.isAsleep());
    }
    Octaver q;
    EXPECT_FALSE(q.prepare(0, 1, 48000.0));
}

TEST(Octaver, NonFiniteInputDoesNotStick) {
    Octaver o;
    o.update(octaveControls(1.0f));
    ASSERT_TRUE(o.prepare(64, 1, 48000.0));
    auto in = velotest::sine(110.0, 48000.0, 48000, 0.3f);
    in[5000] = NAN;
    in[5001] = -INFINITY;
    in[5002] = 1e30f;
    const auto out = generated(o, in, 64);
    for (size_t k = 0; k < out.size(); ++k) {
        // The helper subtracts the input, so a NaN or infinite input leaves a non-finite
        // difference whatever the octaver did, and beside 1e30 a voice is lost in rounding.
        if (k >= 5000 && k <= 5002) continue;
        ASSERT_TRUE(std::isfinite(out[k])) << k;
    }
    EXPECT_GT(velotest::amplitudeAt(std::span<const float>(out).subspan(24000), 55.0, 48000.0), 0.05)
        << "still tracking afterwards";
}

TEST(Octaver, NotesBelowTheTrackingRangeNeverLock) {
    Octaver o;
    o.update(octaveControls(1.0f));
    ASSERT_TRUE(o.prepare(64, 1, 48000.0));
    // 15 Hz: a period longer than the 1/22 s the tracker waits for.
    const auto in = velotest::sine(15.0, 48000.0, 96000, 0.5f);
    // At 48 kHz a 15 Hz period is 3200 samples, beyond the maximum of 2182. The input holds 30
    // periods and the peak spans all of them, so even a brief voice would show.
    const auto out = generated(o, in, 64);
    EXPECT_EQ(velotest::peak(out), 0.0);
    EXPECT_FALSE(o.isLocked());
}
