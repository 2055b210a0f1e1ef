/*
 * Drives GateLearner by hand, one timerCallback per step, so that three seconds of listening take
 * no real time, and then watches LearnGlass display such runs. RealParameters supplies the
 * parameters that the learner reads and writes, and LearnRig adds a level source and records what
 * the learner reports. A run begins with start(), takes one level per tick and ends in a Take,
 * which the glass turns into a text that it hides again later.
 */
#include <gtest/gtest.h>

#include "panel/channel_rig.h"
#include "panel/console/gate_learner.h"
#include "processor/amp_processor.h"
#include "support/fixtures.h"
#include "support/gui_paint.h"

namespace {

using velomamp::GateLearner;
using velomamp::face::LearnGlass;

// Counts gestures by parameter index. The two empty overrides are there because the listener
// interface declares those callbacks pure virtual.
struct GestureCount : juce::AudioProcessorListener {
    std::map<int, int> begins, ends;
    void audioProcessorParameterChanged(juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin(juce::AudioProcessor*, int index) override {
        ++begins[index];
    }
    void audioProcessorParameterChangeGestureEnd(juce::AudioProcessor*, int index) override { ++ends[index]; }
};

// The product's real parameter layout, over empty folders.
struct RealParameters {
    // Declaration order matters here: the roots are built from the temp folder and the processor
    // from the roots, while apvts refers into the processor. Destruction runs the other way, so
    // the folder goes last.
    velotest::TempDir temp;
    velomamp::device::FolderRoots roots{juce::File(juce::String(temp.path().string())), {}};
    chantest::TestProcessor processor{
        velomamp::AmpProcessor::createParameterLayout("SorrelbyAmp", velomamp::LayoutOptions{}, roots)};
    juce::AudioProcessorValueTreeState& apvts = processor.apvts;

    // The id must exist in the layout, because the result of the lookup is dereferenced unchecked.
    juce::RangedAudioParameter& param(const char* id) { return *apvts.getParameter(id); }
    // Parameters store a value from 0 to 1; this converts it back to real units such as dB.
    float plain(const char* id) { return param(id).convertFrom0to1(param(id).getValue()); }
    // Goes through the host notification, so listeners see it as they would a change made by the
    // user.
    void setPlain(const char* id, float v) { param(id).setValueNotifyingHost(param(id).convertTo0to1(v)); }
};

// The learner's level callback and both hooks capture this, so a rig has to stay where it was
// built. The level is declared ahead of the learner that reads it.
struct LearnRig {
    RealParameters host;
    std::atomic<float> level{-90.0f};
    GateLearner learner{host.apvts, [this] { return level.load(); }};
    std::vector<GateLearner::Take> takes;
    int starts = 0;

    LearnRig() {
        learner.onStart = [this] { ++starts; };
        learner.onDone = [this](const GateLearner::Take& t) { takes.push_back(t); };
    }
    // Runs `ticks` steps, the level of each given by tick number (1-based).
    void run(int ticks, const std::function<float(int)>& levelAt) {
        // The level is set before the tick that is to read it; the other way round, each tick
        // would see its predecessor's level.
        for (int t = 1; t <= ticks; ++t) {
            level = levelAt(t);
            learner.timerCallback();
        }
    }
    int index(const char* id) { return host.param(id).getParameterIndex(); }
};

TEST(GateLearning, TakesTheLoudestQuietLevelPlusTheMargin) {
    struct Case {
        const char* name;
        float quiet;  // level of ticks 16..75
        int outcome;
        float threshold;
    };
    // The threshold is the loudest level heard plus 6 dB: -52.4 gives -46.4. A peak of -75 is
    // still accepted, -75.1 is not, and the take then carries -999. From -3 the sum would be +3,
    // which is limited to -10.
    const Case cases[] = {
        {"ordinary hum", -52.4f, GateLearner::Take::learnt, -46.4f},
        {"exactly the quietest peak", -75.0f, GateLearner::Take::learnt, -69.0f},
        {"too quiet", -75.1f, GateLearner::Take::nothingHeard, -999.0f},
        {"loud: held at the top", -3.0f, GateLearner::Take::learnt, -10.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LearnRig rig;
        GestureCount gestures;
        rig.host.processor.addListener(&gestures);
        // Remembered so that a run that hears nothing can be shown to leave the threshold alone.
        const float before = rig.host.plain("gate_threshold");
        rig.learner.start();
        EXPECT_EQ(rig.starts, 1);
        // Loud plucks outside the listening window do not count.
        rig.run(GateLearner::ticksPerRun - 1, [&](int t) { return t <= 15 || t >= 76 ? -1.0f : c.quiet; });
        EXPECT_TRUE(rig.takes.empty());
        rig.run(1, [](int) { return -1.0f; });
        // The listener is removed ahead of the ASSERT, which may leave the test at once. Since
        // gestures is declared after the rig, it would be destroyed first while still registered.
        rig.host.processor.removeListener(&gestures);
        ASSERT_EQ(rig.takes.size(), 1u);
        EXPECT_EQ(rig.takes[0].outcome, c.outcome);
        EXPECT_FLOAT_EQ(rig.takes[0].thresholdDb, c.threshold);
        EXPECT_FALSE(rig.learner.isActive());
        EXPECT_EQ(rig.learner.samples().size(), 90u);
        if (c.outcome == GateLearner::Take::learnt) {
            EXPECT_NEAR(rig.host.plain("gate_threshold"), c.threshold, 0.51f);  // the parameter's 1 dB steps
            EXPECT_FLOAT_EQ(rig.host.plain("gate_on"), 1.0f);
            // Switching the gate on is wrapped in exactly one gesture, so a host can record it as
            // a single edit.
            EXPECT_EQ(gestures.begins[rig.index("gate_on")], 1);
            EXPECT_EQ(gestures.ends[rig.index("gate_on")], 1);
        } else {
            EXPECT_FLOAT_EQ(rig.host.plain("gate_threshold"), before);
            EXPECT_FLOAT_EQ(rig.host.plain("gate_on"), 0.0f);
            EXPECT_TRUE(gestures.begins.empty());
        }
    }
}

TEST(GateLearning, TouchingTheGateCancelsAndStartingAgainRestarts) {
    LearnRig rig;
    rig.learner.start();
    rig.run(30, [](int) { return -50.0f; });
    rig.learner.start();  // restart: the three seconds begin again
    EXPECT_TRUE(rig.learner.samples().empty());
    // The peak falls back to its floor as well; a peak left over from the first run would carry
    // into the new result.
    EXPECT_FLOAT_EQ(rig.learner.peakDb(), -120.0f);
    rig.run(20, [](int) { return -50.0f; });
    rig.host.setPlain("gate_threshold", -30.0f);
    rig.run(1, [](int) { return -50.0f; });
    // One take in all: the restart itself did not report the abandoned first run.
    ASSERT_EQ(rig.takes.size(), 1u);
    EXPECT_EQ(rig.takes[0].outcome, GateLearner::Take::cancelled);
    // The value set by hand survives, as a cancelled run writes no threshold.
    EXPECT_FLOAT_EQ(rig.host.plain("gate_threshold"), -30.0f);
    rig.learner.cancel();  // not running: nothing more is reported
    EXPECT_EQ(rig.takes.size(), 1u);
}

TEST(LearnGlassTest, ShowsTheRunThenItsResultForTenSeconds) {
    RealParameters host;
    std::atomic<float> level{-40.0f};
    GateLearner learner(host.apvts, [&level] { return level.load(); });
    std::vector<bool> shows;
    {
        // The inner scope destroys the glass before the learner, so that the hooks can be checked
        // afterwards.
        LearnGlass glass(learner);
        glass.onShow = [&](bool on) { shows.push_back(on); };
        glass.setBounds(0, 0, 400, 200);
        glass.inset = {8.0f, 4.0f};
        // A hidden glass lets clicks through to whatever lies beneath it.
        EXPECT_FALSE(glass.hitTest(10, 10));

        learner.start();
        EXPECT_TRUE(glass.isShown());
        EXPECT_TRUE(glass.hitTest(10, 10));
        // Forty ticks take the run well into its listening window while leaving it unfinished, so
        // the live trace is painted.
        for (int t = 0; t < 40; ++t) learner.timerCallback();
        const auto live = velo::test::paintComponent(glass);
        const auto trace = [](juce::Colour c) {
            return c.getAlpha() > 200 && std::abs(c.getRed() - 0x97) < 12 &&
                   std::abs(c.getBlue() - 0xff) < 12 && std::abs(c.getGreen() - 0x78) < 12;
        };
        EXPECT_GT(velo::test::countPixels(live, trace), 40);
        // The trace climbs to -40 dB: 50/80 of the graph above its bottom.
        const auto lit = velo::test::litBounds(live, trace);
        // The graph's 80 dB run from -90 at the bottom to -10 at the top. It is about 159.3 high,
        // so -40 dB lies 99.6 above 196, near y = 96.4.
        const float graphTop = 4.0f + 28.655859f + 4.0f, graphBottom = 196.0f;
        EXPECT_NEAR(lit.getY(), graphBottom - 50.0f / 80.0f * (graphBottom - graphTop), 3.0f);

        glass.mouseDown(velo::test::mouseAt(glass, {50.0f, 50.0f}));  // cancels the run
        EXPECT_EQ(glass.resultText(), "CANCELLED");
        EXPECT_FALSE(glass.succeeded());
        // Ten seconds at 30 ticks a second are 300 ticks: the glass is still up after 299 and goes
        // with the next.
        for (int t = 0; t < 299; ++t) glass.timerCallback();
        EXPECT_TRUE(glass.isShown());
        glass.timerCallback();
        EXPECT_FALSE(glass.isShown());
        // One show and one hide: passing from the run to its result does not call onShow again.
        EXPECT_EQ(shows, std::vector<bool>({true, false}));

        learner.start();
        for (int t = 0; t < GateLearner::ticksPerRun; ++t) learner.timerCallback();
        // The steady -40 dB plus the margin of 6.
        EXPECT_EQ(glass.resultText(), "-34 dB");
        EXPECT_TRUE(glass.succeeded());
        velo::test::paintComponent(glass);
        glass.mouseDown(velo::test::mouseAt(glass, {50.0f, 50.0f}));  // a click hides the result at once
        EXPECT_FALSE(glass.isShown());
    }
    // The glass took its hooks away with it.
    EXPECT_FALSE(static_cast<bool>(learner.onStart));
    EXPECT_FALSE(static_cast<bool>(learner.onDone));
}

}  // namespace
