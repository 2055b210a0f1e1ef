#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

#include "support/signals.h"
#include "tuner_rig.h"

using namespace velomamp::tuner;
using tunertest::stringB;
using tunertest::strum;
using tunertest::StrumString;
using tunertest::TunerRig;

namespace {}  // namespace

// Runs the driver in Poly mode until a reading of the strum over at least
// minWindowMs is published (or the signal ends).
const PolyReading& readingOver(TunerRig& rig, const std::vector<float>& x, float minWindowMs) {
    TunerSettings s;
    s.mode = 2;
    while (rig.cursor < x.size() && rig.driver->tracker.reading.windowMs < minWindowMs) rig.tick(x, s);
    return rig.driver->tracker.reading;
}

TEST(PolyTracker, StrummedChordGivesEveryStringsVerdict) {
    struct Case {
        const char* name;
        StrumString strings[6];
        std::uint8_t status[6];
        double rate;
    };
    // The second chord puts the B and high E fundamentals within a hertz of
    // the low E's third and fourth harmonics: those strings sound, but the
    // tracker gives them no pitch.
    const Case cases[] = {
        {"apart", {{6, 0}, {-9, 0}, {4, 0}, {-7, 0}, {-14, 0}, {-20, 0}}, {2, 2, 2, 2, 2, 2}, 48000},
        {"apart", {{6, 0}, {-9, 0}, {4, 0}, {-7, 0}, {-14, 0}, {-20, 0}}, {2, 2, 2, 2, 2, 2}, 44100},
        {"D muted", {{6, 0}, {-9, 0}, {4, 1}, {-7, 0}, {-14, 0}, {-20, 0}}, {2, 2, 0, 2, 2, 2}, 48000},
        {"A muted", {{10, 0}, {0, 1}, {9, 0}, {3, 0}, {-14, 0}, {-20, 0}}, {2, 0, 2, 2, 2, 2}, 48000},
        {"coinciding", {{-8, 0}, {5, 0}, {-3, 0}, {12, 0}, {-6, 0}, {2, 0}}, {2, 2, 2, 2, 1, 1}, 48000},
    };
    double worst = 0;
    for (std::size_t ci = 0; ci < std::size(cases); ci += tunertest::caseStride) {
        const Case& c = cases[ci];
        SCOPED_TRACE(testing::Message() << c.name << " at " << c.rate);
        const Tuning& t = tunings[0];
        const auto x = strum(t, c.strings, c.rate, 4.0, 0.5);
        TunerRig rig(c.rate);
        // The full 4096-sample window: with shorter ones the B and high E
        // fundamentals lie within 3.5 bins of the low strings' harmonics,
        // which limits their precision.
        const PolyReading& r = readingOver(rig, x, 1600);
        ASSERT_GE(r.windowMs, 1600.0f);
        EXPECT_EQ(r.stringCount, 6);
        EXPECT_FALSE(r.singleString);
        for (int i = 0; i < 6; ++i) {
            SCOPED_TRACE(i);
            const StringReading& e = r.strings[i];
            EXPECT_EQ(e.status, c.status[i]);
            EXPECT_FLOAT_EQ(e.nominalHz, static_cast<float>(noteFrequency(t.notes[i], 440)));
            if (c.strings[i].muted) continue;
            EXPECT_GT(e.levelDb, -60.0f);
            if (e.status != 2) continue;
            // The string's first partial, stretched by its inharmonicity.
            const double truth = c.strings[i].cents + 1200 * std::log2(std::sqrt(1 + stringB(i)));
            EXPECT_NEAR(e.cents, truth, 1.0);
            EXPECT_NEAR(e.hz, e.nominalHz * std::pow(2.0, e.cents / 1200), 1e-3);
            EXPECT_GT(e.sdCents, 0.0f);
            worst = std::max(worst, std::abs(e.cents - truth));
        }
    }
    RecordProperty("worstCents", std::to_string(worst));
}

TEST(PolyTracker, SingleStringIsFlaggedAsSuch) {
    StrumString strings[6] = {{0, 1}, {0, 1}, {0, 1}, {8, 0}, {0, 1}, {0, 1}};
    const auto x = strum(tunings[0], strings, 48000, 4.0, 0.5);
    TunerRig rig(48000);
    const PolyReading& r = readingOver(rig, x, 1);
    ASSERT_GT(r.windowMs, 0.0f);
    EXPECT_EQ(r.strings[3].status, 2);
    EXPECT_TRUE(r.singleString);
    for (int i : {0, 1, 2, 4, 5}) EXPECT_LT(r.strings[i].status, 2);
}

// A silent window abandons the run at once; a window whose second half falls
// below the floor publishes no pitch.
TEST(PolyTracker, QuietWindowsPublishNoPitch) {
    const double rate = 48000;
    auto t = tunertest::configuredTracker(rate);
    auto ring = std::make_unique<TunerRing>();
    tunertest::pullAll(*t, *ring, std::vector<float>(static_cast<std::size_t>(1.1 * rate), 0.0f));
    EXPECT_EQ(t->onsetCount, 0);
    EXPECT_GE(t->ringCount, 2400u);  // long enough for a run to have started
    EXPECT_FALSE(t->runActive);
    EXPECT_EQ(t->passLoud[0], false);
    EXPECT_EQ(t->reading.windowMs, 0.0f);

    // Tone from 0.3 s to 1.05 s: the run window [0.55, 1.55] s is loud in its
    // first half only.
    auto tone = tunertest::harmonicTone(196, rate, static_cast<int>(2.0 * rate), {0.1, 0.05, 0.03});
    for (std::size_t i = 0; i < tone.size(); ++i)
        if (i < static_cast<std::size_t>(0.3 * rate) || i >= static_cast<std::size_t>(1.05 * rate))
            tone[i] = 0;
    auto u = tunertest::configuredTracker(rate);
    auto ring2 = std::make_unique<TunerRing>();
    tunertest::pullAll(*u, *ring2, tone, true);
    ASSERT_GT(u->reading.windowMs, 0.0f);
    EXPECT_TRUE(u->passLoud[0]);
    EXPECT_TRUE(u->passLoud[1]);
    EXPECT_FALSE(u->passLoud[2]);
    for (const auto& e : u->reading.strings) EXPECT_LT(e.status, 2);
}

TEST(PolyTracker, ConfigureFollowsTheRate) {
    struct Case {
        double rate;
        int decimation;
        double decimatedRate;
    } const cases[] = {{44100, 18, 2450},     {48000, 20, 2400},     {96000, 40, 2400},
                       {8000, 3, 8000.0 / 3}, {4000, 3, 8000.0 / 3}, {NAN, 3, 8000.0 / 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rate);
        auto t = tunertest::configuredTracker(c.rate);
        EXPECT_EQ(t->decimation, c.decimation);
        EXPECT_NEAR(t->decimatedRate, c.decimatedRate, 1e-9);
        EXPECT_NEAR(t->analysisTop, std::min(0.36 * c.decimatedRate, 1.15 * t->stringTop + 20), 1e-9);
        EXPECT_EQ(t->runOnset, -1);
    }
    // Before the first configure a pull reads nothing.
    Tracker idle;
    auto ring = std::make_unique<TunerRing>();
    std::vector<float> x(500, 0.5f);
    ring->write(x.data(), 500);
    idle.pull(*ring);
    EXPECT_EQ(idle.readerStarted, 0);
    EXPECT_EQ(idle.ringCount, 0u);
}

TEST(PolyTracker, AttacksWithin150msCountAsOneOnset) {
    struct Case {
        double gapSeconds;
        int onsets;
    } const cases[] = {{0.1, 1}, {0.5, 2}};
    const double rate = 48000;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.gapSeconds);
        std::vector<float> x(static_cast<std::size_t>(1.5 * rate), 0.0f);
        for (double at : {0.4, 0.4 + c.gapSeconds}) {
            velotest::PluckSettings p;
            p.fundamentalHz = 110;
            p.numSamples = static_cast<int>(0.5 * rate);
            p.amplitude = at > 0.4 ? 0.4f : 0.1f;
            const auto pl = velotest::pluckedString(p);
            for (std::size_t i = 0; i < pl.size(); ++i) x[static_cast<std::size_t>(at * rate) + i] += pl[i];
        }
        auto t = tunertest::configuredTracker(rate);
        auto ring = std::make_unique<TunerRing>();
        tunertest::pullAll(*t, *ring, x);
        EXPECT_EQ(t->onsetCount, c.onsets);
    }
}

// A steady tone (no decay) on a string's pitch is taken for background: the
// string gets no pitch and pass 0 is repeated around it, at most three times.
TEST(PolyTracker, SteadyToneIsNotAString) {
    const double rate = 48000;
    const auto x =
        tunertest::harmonicTone(110.2, rate, static_cast<int>(2.5 * rate), {0.05, 0.03, 0.02, 0.01});
    auto t = tunertest::configuredTracker(rate);
    auto ring = std::make_unique<TunerRing>();
    tunertest::pullAll(*t, *ring, x, true);
    ASSERT_GT(t->reading.windowMs, 0.0f);
    EXPECT_GE(t->retries, 1);
    EXPECT_LE(t->retries, 3);
    EXPECT_NEAR(t->steadyHz[1], 110.2, 0.05);
    for (const auto& e : t->reading.strings) EXPECT_LT(e.status, 2);
}

// The first pull reads what the ring holds without calling it lost; a later
// stall longer than one read marks an onset (not counted) at the gap.
TEST(PolyTracker, StalledReaderMarksLostInput) {
    auto t = tunertest::configuredTracker(48000);
    auto ring = std::make_unique<TunerRing>();
    const std::vector<float> quiet(500, 0.0f);
    auto writeSamples = [&](int n) {
        for (int i = 0; i < n; i += 500) ring->write(quiet.data(), 500);
    };
    writeSamples(30000);
    t->pull(*ring);
    EXPECT_EQ(t->onsetSeen, 0);
    EXPECT_EQ(t->ringCount, 24576u / 20);  // the newest 24576 samples, decimated by 20
    writeSamples(1500);
    t->pull(*ring);
    EXPECT_EQ(t->onsetSeen, 0);
    writeSamples(30000);
    t->pull(*ring);
    EXPECT_EQ(t->onsetSeen, 1);
    EXPECT_EQ(t->onsetCount, 0);
    EXPECT_EQ(t->onsetAt, (24576u + 1500u) / 20);
    EXPECT_EQ(t->readPosition, ring->total());
}

// Non-finite samples before a strum (a misbehaving plug-in before ours) must
// not leave the tracker's filters and level followers stuck: the strum that
// follows is read as if they had never come.
TEST(PolyTracker, NonFiniteInputDoesNotStopTheTracker) {
    const StrumString strings[6] = {{6, 0}, {-9, 0}, {4, 0}, {-7, 0}, {-14, 0}, {-20, 0}};
    for (float bad : {NAN, INFINITY}) {
        SCOPED_TRACE(bad);
        auto x = strum(tunings[0], strings, 48000, 4.5, 1.0);
        for (int k = 0; k < 4; ++k)
            x[static_cast<std::size_t>(0.2 * 48000) + static_cast<std::size_t>(k)] = bad;
        TunerRig rig(48000);
        const PolyReading& r = readingOver(rig, x, 1600);
        ASSERT_GE(r.windowMs, 1600.0f);
        for (int i = 0; i < 6; ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(r.strings[i].status, 2);
            EXPECT_NEAR(r.strings[i].cents, strings[i].cents + 1200 * std::log2(std::sqrt(1 + stringB(i))),
                        1.0);
        }
    }
}
