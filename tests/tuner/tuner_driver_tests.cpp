#include <gtest/gtest.h>

#include <algorithm>

#include "support/signals.h"
#include "tuner_rig.h"

using namespace velomamp::tuner;
using tunertest::TunerRig;

namespace {
// The open strings of the standard tuning that are listed, the others muted,
// each a few cents off.
std::vector<float> chord(double rate, std::initializer_list<int> strings) {
    tunertest::StrumString played[6];
    for (int s = 0; s < 6; ++s)
        played[s] = {s % 2 ? 7.0 : -9.0, std::find(strings.begin(), strings.end(), s) == strings.end()};
    return tunertest::strum(tunings[0], played, rate, 4.0, 0.5);
}
}  // namespace

TEST(TunerDriver, IdleTunerPublishesTheModeOnly) {
    const auto x = velotest::sine(220, 48000, 48000, 0.1f);
    struct Case {
        int mode;
        std::uint8_t strobeActive, polyShown;
    } const cases[] = {{0, 0, 0}, {1, 1, 0}, {2, 0, 1}, {3, 0, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        TunerRig rig(48000);
        TunerSettings s;
        s.mode = c.mode;
        for (int i = 0; i < 5; ++i) rig.tick(x, s, false);
        const TunerDriver& d = *rig.driver;
        EXPECT_EQ(d.strobe.active, c.strobeActive);
        EXPECT_EQ(d.strobe.resetRequest, 1);
        EXPECT_EQ(d.polyShown, c.polyShown);
        EXPECT_EQ(d.mono.noteHz, 0.0f);
        EXPECT_EQ(d.trackerRate, 0.0);  // never configured
        EXPECT_EQ(d.tracker.reading.stringCount, 6);
    }
}

TEST(TunerDriver, TuningAndReferenceReachTheTracker) {
    TunerRig rig(48000);
    const auto x = velotest::sine(110, 48000, 48000, 0.1f);
    TunerSettings s;
    s.tuningRow = 4;
    s.referenceA = 442;
    rig.tick(x, s);
    const Tracker& t = rig.driver->tracker;
    EXPECT_STREQ(rig.driver->tuningId, "bass-4");
    EXPECT_EQ(t.tuning.stringCount, 4);
    EXPECT_EQ(t.reading.stringCount, 4);
    EXPECT_NEAR(t.stringHz[1], 55.0 * 442 / 440, 1e-9);
    EXPECT_EQ(rig.driver->mono.referenceHz, 442.0f);
}

// Auto shows the polyphonic reading while the latest run found more than
// one string; a single string leaves the needle.
TEST(TunerDriver, AutoModeFollowsTheStringCount) {
    struct Case {
        const char* name;
        std::vector<float> signal;
        std::uint8_t shown;
    };
    const double rate = 48000;
    const Case cases[] = {{"one string", chord(rate, {2}), 0}, {"three strings", chord(rate, {0, 2, 3}), 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TunerRig rig(rate);
        TunerSettings s;
        s.mode = 3;
        while (rig.cursor + 1440 < c.signal.size() && rig.driver->tracker.reading.windowMs == 0)
            rig.tick(c.signal, s);
        ASSERT_GT(rig.driver->tracker.reading.windowMs, 0.0f);
        EXPECT_EQ(rig.driver->polyShown, c.shown);
        EXPECT_EQ(rig.driver->strobe.active, 0);

        // Leaving the polyphonic modes resets the tracker once.
        s.mode = 0;
        rig.tick(c.signal, s);
        EXPECT_EQ(rig.driver->polyShown, 0);
        EXPECT_EQ(rig.driver->trackerUsed, 0);
        EXPECT_EQ(rig.driver->tracker.ringCount, 0u);
        EXPECT_EQ(rig.driver->tracker.reading.windowMs, 0.0f);
    }
}

// A stalled device leaves the ring holding the last notes played. Every
// display lets go of them as over silence (the note after the hold it keeps
// there) instead of showing them for good, and follows the input once it is
// back.
TEST(TunerDriver, AStoppedInputLetsEveryDisplayRest) {
    const double rate = 48000;
    struct Case {
        const char* name;
        int mode;
        std::vector<float> signal;
        bool (*shows)(const TunerDriver&);
    };
    const Case cases[] = {
        {"needle", 0, chord(rate, {2}), [](const TunerDriver& d) { return d.mono.noteHz > 0.0f; }},
        {"strobe", 1, chord(rate, {2}), [](const TunerDriver& d) { return d.strobe.running != 0; }},
        {"strings", 2, chord(rate, {0, 2, 3}),
         [](const TunerDriver& d) {
             const auto& e = d.tracker.reading.strings;
             return std::any_of(std::begin(e), std::end(e), [](const auto& r) { return r.status >= 2; });
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TunerRig rig(rate);
        TunerSettings s;
        s.mode = c.mode;
        auto playUntilShown = [&] {
            while (rig.cursor + 1440 < c.signal.size() && !c.shows(*rig.driver)) rig.tick(c.signal, s);
            return c.shows(*rig.driver);
        };
        ASSERT_TRUE(playUntilShown());

        for (int i = 0; i < 25; ++i) rig.stoppedTick(s);  // 750 ms: past the note's hold
        const TunerDriver& d = *rig.driver;
        EXPECT_EQ(d.mono.noteHz, 0.0f);
        EXPECT_EQ(d.strobe.running, 0);
        for (const auto& e : d.tracker.reading.strings) EXPECT_EQ(e.status, 0);

        EXPECT_TRUE(playUntilShown()) << "the input came back";
    }
}

TEST(TunerDriver, RateChangeRestartsTheDetector) {
    TunerRig rig(48000);
    const auto x = velotest::sine(196, 48000, 48000, 0.1f);
    rig.write(x, 20000);
    rig.ticks(x, TunerSettings{}, 4);
    EXPECT_GT(rig.driver->mono.noteHz, 0.0f);
    EXPECT_EQ(rig.driver->mono.decimation, 4);
    rig.rate = 96000;
    rig.tick(x, TunerSettings{});
    EXPECT_EQ(rig.driver->mono.configuredRate, 96000.0);
    EXPECT_EQ(rig.driver->mono.decimation, 8);
    EXPECT_EQ(rig.driver->strobe.rate, 96000.0);
    EXPECT_EQ(rig.driver->mono.levelCount, 1);  // history started again
}
