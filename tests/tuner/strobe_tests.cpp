#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "support/signals.h"
#include "tuner/strobe.h"
#include "tuner_rig.h"

using namespace velomamp::tuner;
using tunertest::TunerRig;

TEST(Strobe, NoteSetUpFollowsTheRate) {
    struct Case {
        int note;
        bool enabled[3];
        int settle;
    } const cases[] = {
        {40, {true, true, true}, 8900},    // E2: bw 10.30 Hz, 185 ms to settle
        {114, {true, true, false}, 7640},  // 5920 Hz: the fourth harmonic is above 0.45 x rate
        {127, {true, false, false}, 7640},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.note);
        Strobe s;
        s.setRate(48000);
        auto ring = std::make_unique<TunerRing>();
        s.step(noteFrequency(c.note, 440), 440, -60, *ring);
        EXPECT_EQ(s.note, c.note);
        EXPECT_EQ(s.settleSamples, c.settle);
        for (int i = 0; i < 3; ++i) EXPECT_EQ(s.channels[i].enabled != 0, c.enabled[i]);
    }
}

// A tone a set number of cents off the nearest note: the wheels drift at the
// beat frequency (scaled to A4) in the direction of the error.
TEST(Strobe, BeatFollowsTheDetuning) {
    struct Case {
        int note;
        double cents;
    } const cases[] = {{69, 0}, {69, 3.93}, {69, -3.95}, {69, 20}, {40, -12}, {64, 7}};
    for (double rate : {44100.0, 48000.0}) {
        for (std::size_t ci = 0; ci < std::size(cases); ci += tunertest::caseStride) {
            const Case& c = cases[ci];
            SCOPED_TRACE(testing::Message() << rate << " Hz, note " << c.note << ", " << c.cents << " cents");
            const double nominal = noteFrequency(c.note, 440);
            const double hz = nominal * std::pow(2.0, c.cents / 1200);
            const auto x =
                tunertest::harmonicTone(hz, rate, static_cast<int>(2.5 * rate), {0.2, 0.1, 0, 0.05});
            TunerRig rig(rate, 31);
            TunerSettings s;
            s.mode = 1;
            rig.write(x, static_cast<std::size_t>(0.3 * rate));
            rig.ticks(x, s, 40);
            const Strobe& st = rig.driver->strobe;
            ASSERT_EQ(st.note, c.note);
            EXPECT_EQ(st.active, 1);
            const double beat = (hz - nominal) * 440 / nominal;
            const double before = st.channels[0].wheelPhase;
            rig.tick(x, s);
            const double bandwidth = std::clamp(nominal / 8, 2.0, 12.0);
            for (int i = 0; i < 3; ++i) {
                SCOPED_TRACE(i);
                // A harmonic whose beat lies outside its channel's band fades.
                if (Strobe::harmonic[i] * std::abs(hz - nominal) > 0.5 * bandwidth) continue;
                ASSERT_TRUE(st.channels[i].locked);
                EXPECT_NEAR(st.channels[i].beatHz, beat, 0.02 + 0.02 * std::abs(beat));
            }
            EXPECT_EQ(st.channels[0].relativeMagnitude, 1.0f);
            // The wheel turns by the beat over one tick (30 ms), in its direction.
            double turned = st.channels[0].wheelPhase - before;
            turned -= std::round(turned);
            EXPECT_NEAR(turned, beat * 0.03, 0.003 + 0.05 * std::abs(beat * 0.03));
        }
    }
}

TEST(Strobe, StaysOnItsNoteWithin65Cents) {
    const double rate = 48000;
    TunerRig rig(rate);
    TunerSettings s;
    s.mode = 1;
    auto tone = [&](double cents) {
        return velotest::sine(440 * std::pow(2.0, cents / 1200), rate, 30 * 1440, 0.2f);
    };
    const auto a = tone(0);
    rig.write(a, 20000);
    rig.ticks(a, s, 10);
    EXPECT_EQ(rig.driver->strobe.note, 69);
    const auto sharp = tone(60);  // nearer to A#4, but within 65 cents of A4
    rig.cursor = 0;
    rig.write(sharp, 34000);
    rig.ticks(sharp, s, 10);
    EXPECT_EQ(rig.driver->strobe.note, 69);
    const auto sharper = tone(70);
    rig.cursor = 0;
    rig.write(sharper, 34000);
    rig.ticks(sharper, s, 10);
    EXPECT_EQ(rig.driver->strobe.note, 70);
}

TEST(Strobe, InputBelowTheFloorNeverLocks) {
    const double rate = 48000;
    // -70 dBFS with the floor at -60: the detector may still see it only
    // when above its floor, so feed the strobe a note directly.
    Strobe st;
    st.setRate(rate);
    auto ring = std::make_unique<TunerRing>();
    const auto x = velotest::sine(220, rate, static_cast<int>(rate), 0.0003f);
    for (int t = 0; t < 30; ++t) {
        ring->write(x.data() + t * 1440, 1440);
        st.step(220, 440, -60, *ring);
        for (const auto& c : st.channels) {
            EXPECT_EQ(c.locked, 0);
            EXPECT_EQ(c.relativeMagnitude, 0.0f);
        }
    }
}

// A stalled reader skips what it missed, yet its oscillators stay in phase
// with a strobe that saw every sample.
TEST(Strobe, SkippedSamplesKeepTheOscillatorsInPhase) {
    const double rate = 48000;
    const double hz = 220 * std::pow(2.0, 5.0 / 1200);
    const auto x = tunertest::harmonicTone(hz, rate, static_cast<int>(4 * rate), {0.2, 0.1, 0, 0.05});
    Strobe stalled, steady;
    stalled.setRate(rate);
    steady.setRate(rate);
    auto ring = std::make_unique<TunerRing>();
    std::size_t cursor = 0;
    auto feed = [&](std::size_t n, bool stepStalled) {
        ring->write(x.data() + cursor, static_cast<int>(n));
        cursor += n;
        steady.step(hz, 440, -60, *ring);
        if (stepStalled) stalled.step(hz, 440, -60, *ring);
    };
    for (int t = 0; t < 40; ++t) feed(1440, true);
    ASSERT_TRUE(stalled.channels[0].locked);
    for (int i = 0; i < 60; ++i) feed(500, false);  // 30000 samples unseen by one of them
    feed(1440, true);
    EXPECT_GT(stalled.sampleCounter, 0u);
    EXPECT_EQ(stalled.sampleCounter, steady.sampleCounter);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(stalled.channels[i].phase, steady.channels[i].phase, 1e-6);
    }
    for (int t = 0; t < 15; ++t) feed(1440, true);
    const double nominal = noteFrequency(57, 440);
    EXPECT_NEAR(stalled.channels[0].beatHz, (hz - nominal) * 440 / nominal, 0.05);
}

// A few non-finite samples in the input (a misbehaving plug-in before ours)
// must not stop the wheels for as long as the note goes on.
TEST(Strobe, NonFiniteInputDoesNotStopTheWheels) {
    const double rate = 48000;
    const double hz = 440 * std::pow(2.0, 7.0 / 1200);
    const double beat = (hz - 440) * 440 / 440;
    for (float bad : {NAN, INFINITY, -INFINITY}) {
        SCOPED_TRACE(bad);
        auto x = tunertest::harmonicTone(hz, rate, static_cast<int>(6 * rate), {0.2, 0.1, 0, 0.05});
        for (int k = 0; k < 4; ++k) x[static_cast<std::size_t>(2 * rate) + static_cast<std::size_t>(k)] = bad;
        TunerRig rig(rate, 31);
        TunerSettings s;
        s.mode = 1;
        rig.ticks(x, s, 60);  // 1.8 s: locked before the bad samples
        ASSERT_TRUE(rig.driver->strobe.channels[0].locked);
        rig.ticks(x, s, 100);  // 3 s more: the bad samples and the steady note after them
        const Strobe& st = rig.driver->strobe;
        EXPECT_EQ(st.note, 69);
        EXPECT_TRUE(std::isfinite(st.fastPower));
        ASSERT_TRUE(st.channels[0].locked);
        EXPECT_NEAR(st.channels[0].beatHz, beat, 0.02 + 0.02 * beat);
    }
}
