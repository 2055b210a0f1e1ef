/*
 * Plays synthetic tones, plucks, noise and hum through a TunerRig and checks what the mono
 * detector reports. A test usually preloads part of its signal with write, then runs ticks that
 * each take in the next 30 ms and update driver->mono, where the note, cents, hum and level state
 * are read. The signal must be long enough for the preload and the ticks together. Timing counts
 * in several tests, because what the ring still holds decides the reading.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "constants/settings_rules.h"
#include "support/alloc_trap.h"
#include "support/signals.h"
#include "tuner_rig.h"

using namespace velomamp::tuner;
using tunertest::TunerRig;

namespace {

// The inharmonicity is kept tiny so that hz can serve as the true pitch: on a stiff string 2e-5
// raises the first partial by only about 0.02 cents, far below the half cent the tests allow.
std::vector<float> pluck(double hz, double rate, double seconds, double noise = 0.002) {
    velotest::PluckSettings p;
    p.fundamentalHz = hz;
    p.sampleRate = rate;
    p.numSamples = static_cast<int>(seconds * rate);
    p.inharmonicity = 2e-5;
    p.decaySeconds = 4.0;
    p.noiseLevel = noise;
    p.amplitude = 0.4f;
    return velotest::pluckedString(p);
}

TunerSettings needle(int reference = 440) {
    TunerSettings s;
    s.referenceA = reference;
    return s;
}

}  // namespace

// Every string of every tuning, detuned, reads within half a cent once the
// median has settled.
TEST(MonoTuner, ReadsEveryStringOfEveryTuning) {
    const double offsets[] = {-40, -25, -10, 0, 10, 25, 40};
    int caseIndex = 0;
    double worst = 0;
    for (double rate : {44100.0, 48000.0}) {
        for (std::size_t row = 0; row < tunings.size(); ++row) {
            const Tuning& t = tunings[row];
            for (int s = 0; s < t.stringCount; ++s) {
                // The index also advances for cases the stride skips, so a case keeps its offset
                // whatever the stride. Seven offsets against six strings shift the pairing from
                // one tuning to the next: string 0 of the first tuning gets -40 cents, string 0 of
                // the second gets 40.
                const double offset = offsets[caseIndex++ % 7];
                if (caseIndex % tunertest::caseStride != 0) continue;
                const double hz = noteFrequency(t.notes[s], 440) * std::pow(2.0, offset / 1200);
                SCOPED_TRACE(testing::Message()
                             << rate << " Hz, " << t.id << " string " << s << ", " << offset << " cents");
                TunerRig rig(rate, caseIndex % 2 ? 31 : 500);
                const auto x = pluck(hz, rate, 1.2);
                // 0.4 s of preload and ten ticks use 0.7 s of the 1.2 s pluck.
                rig.write(x, static_cast<std::size_t>(0.4 * rate));
                TunerSettings settings = needle();
                // Relies on the bass tunings standing together at the end of the table.
                settings.lowestHz = row >= static_cast<std::size_t>(firstBassTuning) ? 20 : 40;
                rig.ticks(x, settings, 10);
                const MonoTuner& m = rig.driver->mono;
                // A reading of 0 means no note and has no distance in cents, so the test stops
                // here.
                ASSERT_GT(m.noteHz, 0.0f);
                const double err = tunertest::centsBetween(m.noteHz, hz);
                worst = std::max(worst, std::abs(err));
                EXPECT_NEAR(err, 0.0, 0.5);
                // cents counts from the nearest note, not from the string; the offsets stay within
                // 40 so that the nearest note is the string's own, which changes beyond 50.
                EXPECT_NEAR(m.cents, offset, 0.5);
            }
        }
    }
    // Goes into the test report only; the limit is checked per string above.
    RecordProperty("worstCents", std::to_string(worst));
}

// At high rates the ring holds less time and the detector decimates more.
TEST(MonoTuner, ReadsAtHighRates) {
    // Both decimations bring the detector to 12000 Hz (96000 / 8 and 192000 / 16). The factors on
    // the frequencies detune them by about 12.9, -10.4 and 3.5 cents.
    struct Case {
        double rate;
        int decimation;
        double hz;
    } const cases[] = {{96000, 8, 110 * 1.0075}, {192000, 16, 82.41 * 0.994}, {192000, 16, 329.6 * 1.002}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rate << " Hz, " << c.hz);
        TunerRig rig(c.rate, 500);
        const auto x = pluck(c.hz, c.rate, 1.0);
        rig.write(x, static_cast<std::size_t>(0.3 * c.rate));
        rig.ticks(x, needle(), 10);
        EXPECT_EQ(rig.driver->mono.decimation, c.decimation);
        EXPECT_NEAR(tunertest::centsBetween(rig.driver->mono.noteHz, c.hz), 0.0, 0.5);
    }
}

TEST(MonoTuner, StringTwoOctavesBelowStandardStillReads) {
    // Low E two octaves down (20.6 Hz) with a product whose lowest tuner
    // frequency is 20 Hz; a 40 Hz product reads E1 at the product's floor.
    for (double lowest : {20.0, 40.0}) {
        // Notes 16 and 28 are 20.6 and 41.2 Hz, each about 3 percent above the lowest frequency it
        // is tested with.
        const double hz = lowest < 30 ? noteFrequency(16, 440) : noteFrequency(28, 440);
        SCOPED_TRACE(hz);
        TunerRig rig(48000);
        TunerSettings s = needle();
        s.lowestHz = lowest;
        const auto x = pluck(hz, 48000, 1.3);
        rig.write(x, 24000);
        rig.ticks(x, s, 10);
        EXPECT_NEAR(tunertest::centsBetween(rig.driver->mono.noteHz, hz), 0.0, 0.5);
    }
}

TEST(MonoTuner, NoNoteFromNoiseSilenceOrInputBelowTheFloor) {
    struct Case {
        const char* name;
        std::vector<float> signal;
    };
    const double rate = 48000;
    const int n = static_cast<int>(rate);
    const Case cases[] = {
        {"noise", velotest::whiteNoise(n, 0.1f)},
        {"silence", std::vector<float>(static_cast<std::size_t>(n), 0.0f)},
        {"below floor", velotest::sine(220, rate, n, 0.0005f)},  // -66 dBFS, floor -60
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TunerRig rig(rate);
        rig.write(c.signal, 20000);
        // Checked after every tick, so a note that shows up only briefly fails too.
        for (int i = 0; i < 8; ++i) {
            rig.tick(c.signal, needle());
            EXPECT_EQ(rig.driver->mono.noteHz, 0.0f);
        }
    }
}

TEST(MonoTuner, ReferencePitchMovesEveryReading) {
    const double rate = 48000;
    const auto x = velotest::sine(440, rate, static_cast<int>(rate), 0.1f);
    for (int reference : referenceValues) {
        SCOPED_TRACE(reference);
        TunerRig rig(rate);
        rig.write(x, 20000);
        rig.ticks(x, needle(reference), 8);
        // The fractional note number of 440 Hz under this reference. A reference of 432 would give
        // 69.32, so 32 cents sharp of note 69; noteHz must stay at 440 meanwhile, since it is the
        // measured frequency.
        const double n = 12 * std::log2(440.0 / reference) + 69;
        EXPECT_NEAR(rig.driver->mono.noteHz, 440.0, 0.05);
        EXPECT_NEAR(rig.driver->mono.cents, (n - std::round(n)) * 100, 0.1);
        EXPECT_EQ(rig.driver->mono.referenceHz, static_cast<float>(reference));
    }
}

TEST(MonoTuner, NoteFadesAfterSilenceButCentsStay) {
    const double rate = 44100;
    auto x = velotest::sine(110 * std::pow(2.0, 12.0 / 1200), rate, static_cast<int>(rate), 0.2f);
    // Appends silence from 1 s to 3 s. The preload and six ticks end at 0.98 s, so the first
    // reading is taken while only tone has been fed.
    x.resize(static_cast<std::size_t>(3 * rate), 0.0f);
    TunerRig rig(rate);
    rig.write(x, static_cast<std::size_t>(0.8 * rate));
    rig.ticks(x, needle(), 6);
    const float cents = rig.driver->mono.cents;
    EXPECT_NEAR(cents, 12.0, 0.2);
    // The ring still holds the tone for 0.74 s after the input stops; then
    // the history is kept 700 ms more.
    int ticksWithNote = 0;
    float lastCents = cents;
    while (rig.driver->mono.noteHz > 0 && ticksWithNote < 100) {
        // Copied before the tick, so after the loop it holds the cents of the last tick that still
        // had a note, and the final check shows that clearing the note left them alone. The cap of
        // 100 ticks ends the loop if the note never fades.
        lastCents = rig.driver->mono.cents;
        rig.tick(x, needle());
        ++ticksWithNote;
    }
    // The two hold times add up to about 1440 ms, or 48 ticks; the bounds leave room on both
    // sides.
    EXPECT_GT(ticksWithNote * 30, 700);
    EXPECT_LT(ticksWithNote * 30, 2200);
    EXPECT_EQ(rig.driver->mono.cents, lastCents);
}

// A steady mains tone becomes Steady and shows hum; a pluck on top of it, a
// decaying string at a hum frequency and a steady non-mains tone do not.
TEST(MonoTuner, HumIsRecognisedOnlyForSteadyMainsTones) {
    const double rate = 48000;
    const int n = static_cast<int>(4 * rate);
    struct Case {
        const char* name;
        std::vector<float> signal;
        int hum;
    };
    velotest::PluckSettings decaying;
    // Twice 50 Hz, so its slow decay is what has to tell it from hum.
    decaying.fundamentalHz = 100;
    decaying.sampleRate = rate;
    decaying.numSamples = n;
    decaying.decaySeconds = 60;  // 1 dB/s
    const Case cases[] = {
        {"50 Hz hum", tunertest::harmonicTone(50, rate, n, {0.05, 0.03, 0.02, 0.01}), 50},
        {"60 Hz hum", tunertest::harmonicTone(60, rate, n, {0.05, 0.02, 0.02}), 60},
        {"steady 55 Hz", tunertest::harmonicTone(55, rate, n, {0.05, 0.02}), 0},
        {"100 Hz pluck decaying 1 dB/s", velotest::pluckedString(decaying), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TunerRig rig(rate);
        rig.write(c.signal, 34000);
        int humTicks = 0;
        for (int i = 0; i < 90; ++i) {
            rig.tick(c.signal, needle());
            if (rig.driver->mono.hum != 0) {
                ++humTicks;
                // Tested on each tick that shows hum, so even a passing wrong mains frequency
                // fails.
                EXPECT_EQ(rig.driver->mono.hum, c.hum);
            }
        }
        if (c.hum != 0) {
            EXPECT_EQ(rig.driver->mono.levelState, Steady);
            // Fewer than half of the 90 ticks, because the tone must first prove steady.
            EXPECT_GT(humTicks, 40);
        } else {
            EXPECT_EQ(humTicks, 0);
        }
    }
}

TEST(MonoTuner, PluckOverHumLeavesSteady) {
    const double rate = 48000;
    const int n = static_cast<int>(4 * rate);
    auto x = tunertest::harmonicTone(60, rate, n, {0.05, 0.02});
    velotest::PluckSettings p;
    p.fundamentalHz = 196;
    p.sampleRate = rate;
    p.numSamples = n / 2;
    p.amplitude = 0.3f;
    const auto pluck = velotest::pluckedString(p);
    // The pluck starts at 2 s and its n / 2 samples end exactly where x ends; a longer one would
    // write past it.
    for (std::size_t i = 0; i < pluck.size(); ++i) x[static_cast<std::size_t>(2 * rate) + i] += pluck[i];
    TunerRig rig(rate);
    // From 34000, 43 whole ticks of 1440 reach sample 95920, just short of the pluck at 96000, so
    // the hum is judged before any of the pluck is heard.
    rig.write(x, 34000);
    while (rig.cursor + 1440 <= static_cast<std::size_t>(2 * rate)) rig.tick(x, needle());
    EXPECT_EQ(rig.driver->mono.levelState, Steady);
    EXPECT_EQ(rig.driver->mono.hum, 60);
    rig.ticks(x, needle(), 5);
    EXPECT_EQ(rig.driver->mono.levelState, Attack);
    EXPECT_EQ(rig.driver->mono.hum, 0);
}

// Every display mode's ticks, the polyphonic tracker's runs included, leave
// the heap alone once the first tick has set up for the rate.
TEST(MonoTuner, TicksDoNotAllocateOnceSetUp) {
    for (int mode : {0, 1, 2, 3}) {
        SCOPED_TRACE(mode);
        const double rate = 48000;
        const auto x = pluck(147, rate, 2.5);
        TunerRig rig(rate, 31);
        TunerSettings s = needle();
        s.mode = mode;
        rig.ticks(x, s, 2);
        // Must be created after the set-up ticks, whose allocations are permitted.
        velotest::AllocationTrap trap;
        rig.ticks(x, s, 75);
        EXPECT_EQ(trap.count(), 0u);
        // Without a finished run the zero count would say nothing about the tracker's analysis.
        if (mode >= 2) {
            EXPECT_GT(rig.driver->tracker.reading.windowMs, 0.0f);  // a run completed
        }
    }
}

// A non-finite sample counts as silence in the needle's detector, as in the
// strobe and the tracker: a NaN every half second (and an infinity) had blanked
// the needle for good, one alone for as long as it stayed in the ring.
TEST(MonoTuner, NonFiniteSamplesDoNotBlankTheNeedle) {
    const double rate = 48000;
    const double hz = 110 * std::pow(2.0, 12.0 / 1200);
    auto x = velotest::sine(hz, rate, static_cast<int>(4 * rate), 0.2f);
    const auto half = static_cast<std::size_t>(0.5 * rate);
    // Half a second is less than the ring holds (0.74 s at 44100 Hz is about 0.68 s here), so from
    // the first NaN on there is always a bad sample in the ring.
    for (std::size_t at = half; at < x.size(); at += half) x[at] = std::numeric_limits<float>::quiet_NaN();
    x[static_cast<std::size_t>(1.7 * rate)] = std::numeric_limits<float>::infinity();
    TunerRig rig(rate);
    rig.write(x, static_cast<std::size_t>(0.8 * rate));
    rig.ticks(x, needle(), 6);
    int blank = 0, ticks = 0;
    while (rig.cursor + static_cast<std::size_t>(0.03 * rate) < x.size()) {
        rig.tick(x, needle());
        ++ticks;
        const MonoTuner& m = rig.driver->mono;
        // Written as a negation so that a NaN reading counts as blank; noteHz <= 0 would be false
        // for it.
        if (!(m.noteHz > 0.0f)) {
            ++blank;
            continue;
        }
        EXPECT_NEAR(m.cents, 12.0, 0.5);
    }
    // About 100 ticks fit in the signal; this guards against a loop that ends early and checks
    // little.
    EXPECT_GT(ticks, 80);
    EXPECT_EQ(blank, 0);
}
