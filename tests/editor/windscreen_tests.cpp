/*
 * Runs a Windscreen by hand, with a RecordingDrive as its scene and a clock that moves when a test
 * moves it, so no OpenGL context is needed. renderFrame passes the settings to the drive, whose
 * log records the calls, and publishes speed, flag and GPU time in atomics. The GPU times collect
 * in a ring; pulseTick takes their median once a second, and watchSecond turns runs of slow or
 * calm seconds into a new render scale or a lighter foot. Most state belongs to the Rig of one
 * test, but the GPU log hook and the line it records are global and have to be reset.
 */
#include "editor/windscreen/windscreen.h"

#include <gtest/gtest.h>

#include "support/gui_paint.h"
#include "support/x_display.h"
#include "panel/widgets/gpu_log.h"
#include "recording_drive.h"

namespace velomamp::kestwell {
namespace {

using velo::test::RecordingDrive;

// The Windscreen owns the drive. fake is a plain pointer into it, good for as long as ws lives,
// while log is shared and can be read regardless. The clock captures this, so a Rig must stay
// where it was built.
struct Rig {
    RecordingDrive* fake;
    std::shared_ptr<RecordingDrive::Log> log;
    std::unique_ptr<Windscreen> ws;
    double t = 100.0;

    explicit Rig(std::function<void(RecordingDrive&)> tune = {}) {
        auto d = std::make_unique<RecordingDrive>();
        // Tuning comes before the Windscreen is built, so whatever it reads from the drive in its
        // constructor is already in place.
        if (tune) tune(*d);
        fake = d.get();
        log = d->log;
        ws = std::make_unique<Windscreen>(std::move(d));
        ws->clock = [this] { return t; };
        // All the time marks start at the fake clock's 100 s. The first step is then exactly what
        // a test adds to t, and the first one second check falls due at 101.
        ws->lastTick = ws->lastSecond = ws->lastFrameTime = t;
        ws->setSize(836, 209);
    }
    void frame() { ws->renderFrame(0, 0, 100, 50, 7); }
    // Feeds one second of frames with this GPU time, then the pulse's check.
    void second(float ms, int count = 10) {
        // Each frame of the second carries the same GPU time, so the median is ms itself whatever
        // the count.
        fake->gpu = ms;
        for (int i = 0; i < count; ++i) frame();
        // The clock moves after the frames, so that the pulse finds a full second gone by and the
        // new times already in the ring.
        t += 1.0;
        ws->pulseTick();
    }
};

TEST(WindscreenFrame, CallsTheDriveInOrderAndPublishesItsResults) {
    Rig rig;
    rig.ws->gear = 2;
    rig.ws->turbo = true;
    rig.ws->wipers = 3;
    rig.ws->lights = 2;
    rig.ws->dragSteer = 0.8f;
    rig.ws->keySteer = 1.0f;
    rig.ws->footSent = 1;
    rig.ws->renderScale = 0.75f;
    rig.ws->listeningSource = [] { return true; };
    rig.ws->heardSource = [] { return worlds::Ear::Heard{0.25f, 1.5f}; };
    rig.fake->gpu = 2.5f;
    rig.fake->flag = true;
    rig.fake->speedNow = 7.5f;
    rig.t += 0.01;
    rig.ws->renderFrame(10, 20, 300, 150, 9);

    // The settings reach the drive before step, so they count for the frame being drawn, and
    // render comes last. Comparing the whole list also catches a call that is extra or made twice.
    const std::vector<std::string> expected{
        "setGear",     "setTurbo", "setHalt", "setSteer", "setWipers", "setLights", "setListening",
        "setAuxLevel", "hear",     "step",    "setLive",  "setFoot",   "render"};
    EXPECT_EQ(rig.log->calls, expected);
    EXPECT_EQ(rig.log->lastGear, 2);
    EXPECT_TRUE(rig.log->lastTurbo);
    EXPECT_FLOAT_EQ(rig.log->lastSteer, 1.0f);  // 1.8 clamped
    EXPECT_EQ(rig.log->lastWipers, 3);
    // The value 2 lights the right lamp alone.
    EXPECT_FALSE(rig.log->left);
    EXPECT_TRUE(rig.log->right);
    EXPECT_FLOAT_EQ(rig.log->heard.level, 0.25f);
    EXPECT_NEAR(rig.log->lastStep, 0.01, 1e-9);
    EXPECT_TRUE(rig.log->live);
    EXPECT_EQ(rig.log->foot, 1);
    EXPECT_EQ(rig.log->renderX, 10);
    EXPECT_EQ(rig.log->renderY, 20);
    EXPECT_EQ(rig.log->renderW, 300);
    EXPECT_EQ(rig.log->framebuffer, 9u);
    EXPECT_FLOAT_EQ(rig.log->renderScale, 0.75f);

    // What the drive reports is read back through the atomics. The first GPU time goes to slot 0
    // of the ring, and the count says how many have been written.
    EXPECT_TRUE(rig.ws->sceneFlag.load());
    EXPECT_FLOAT_EQ(rig.ws->speed.load(), 7.5f);
    EXPECT_FLOAT_EQ(rig.ws->gpuMs.load(), 2.5f);
    EXPECT_EQ(rig.ws->gpuRingCount.load(), 1u);
    EXPECT_FLOAT_EQ(rig.ws->gpuRing[0].load(), 2.5f);
    EXPECT_EQ(rig.ws->frames.load(), 1);
    EXPECT_EQ(rig.ws->frameWidth.load(), 300);
}

TEST(WindscreenFrame, NothingForAnEmptyAreaOrAfterAFailureAndNoHearingWithoutListening) {
    // An empty width, an empty height and a failed GL each stop the frame on their own, before the
    // first call to the drive and before the frame is counted.
    for (const auto& [w, h, failed] : {std::tuple{0, 10, false}, {10, 0, false}, {10, 10, true}}) {
        Rig rig;
        rig.ws->glFailed = failed;
        rig.ws->renderFrame(0, 0, w, h, 0);
        EXPECT_TRUE(rig.log->calls.empty());
        EXPECT_EQ(rig.ws->frames.load(), 0);
    }
    Rig rig;
    // A level is on offer here, but without a listening source it must not be fetched or passed
    // on.
    rig.ws->heardSource = [] { return worlds::Ear::Heard{1.0f, 1.0f}; };
    rig.frame();  // no listening source: not listening
    EXPECT_EQ(std::count(rig.log->calls.begin(), rig.log->calls.end(), "hear"), 0);
    EXPECT_FALSE(rig.log->listening);
    EXPECT_EQ(rig.ws->gpuRingCount.load(), 0u);  // a negative GPU time stays out of the ring
}

TEST(WindscreenFrame, StepsAreClampedToZeroAndFiftyMilliseconds) {
    struct Case {
        double pause, step;
    };
    // A pause of 2 s is cut to 0.05 so that the scene does not leap ahead, and a clock that went
    // back 1 s gives 0, not a step backwards. 0.02 lies between the limits and passes unchanged.
    for (const Case c : {Case{2.0, 0.05}, Case{-1.0, 0.0}, Case{0.02, 0.02}}) {
        Rig rig;
        rig.t += c.pause;
        rig.frame();
        EXPECT_NEAR(rig.log->lastStep, c.step, 1e-9) << c.pause;
    }
}

TEST(WindscreenStill, ARequestedFrameSettlesReadsBackAndThePulseShowsItUpright) {
    Rig rig;
    rig.ws->landscapeMode = 2;
    rig.ws->stillRequested = true;
    rig.frame();
    const auto& calls = rig.log->calls;
    // A requested still uses settle in place of step and is not live. The request is used up by
    // this one frame, and stillReady hands the picture over to the pulse.
    EXPECT_NE(std::find(calls.begin(), calls.end(), "settle"), calls.end());
    EXPECT_EQ(std::find(calls.begin(), calls.end(), "step"), calls.end());
    EXPECT_FALSE(rig.log->live);
    EXPECT_FALSE(rig.ws->stillRequested.load());
    ASSERT_TRUE(rig.ws->stillReady.load());

    rig.ws->attached = true;  // as though the request had attached the context
    rig.ws->sharedContext = nullptr;
    // A hundredth of a second is enough: the pulse collects a finished still at once and does not
    // wait for its one second check.
    rig.t += 0.01;
    rig.ws->pulseTick();
    EXPECT_FALSE(rig.ws->stillReady.load());
    EXPECT_FALSE(rig.ws->attached.load());
    ASSERT_EQ(rig.ws->stillImage.getWidth(), 4);
    ASSERT_EQ(rig.ws->stillImage.getHeight(), 2);
    // OpenGL delivers rows from the bottom up while juce::Image counts them from the top. The
    // picture is two rows high, so y = 1 is the bottom one; without the flip red and blue would be
    // swapped.
    EXPECT_EQ(rig.ws->stillImage.getPixelAt(1, 1), juce::Colour(255, 0, 0));  // the bottom row
    EXPECT_EQ(rig.ws->stillImage.getPixelAt(1, 0), juce::Colour(0, 0, 255));
}

TEST(WindscreenStill, AFailedReadBackLeavesNothingReady) {
    Rig rig([](RecordingDrive& d) { d.stillOk = false; });
    // The frame runs as usual, but with stillOk false there are no pixels to hand over, so the
    // pulse must not be told of a picture.
    rig.ws->stillRequested = true;
    rig.frame();
    EXPECT_FALSE(rig.ws->stillReady.load());
}

TEST(WindscreenWatch, FiveSlowSecondsLowerTheScaleStepByStepAndNoFurtherWithoutFootLevels) {
    Rig rig;
    rig.ws->setLandscape(0);
    rig.ws->releaseContext();
    // Four slow seconds change nothing; the fifth lowers the scale from 1 to 0.75 and starts a new
    // run of five, which leads to 0.5.
    for (int i = 0; i < 4; ++i) rig.second(5.0f);
    EXPECT_FLOAT_EQ(rig.ws->renderScale.load(), 1.0f);
    rig.second(5.0f);
    EXPECT_FLOAT_EQ(rig.ws->renderScale.load(), 0.75f);
    // The change of scale puts the published time back to -1, since the old one was measured at
    // the former size.
    EXPECT_FLOAT_EQ(rig.ws->gpuMs.load(), -1.0f);
    for (int i = 0; i < 5; ++i) rig.second(5.0f);
    EXPECT_FLOAT_EQ(rig.ws->renderScale.load(), 0.5f);
    // Twenty more seconds would make four further steps, but 0.5 is the smallest scale and this
    // drive has no foot levels to fall back on.
    for (int i = 0; i < 20; ++i) rig.second(9.0f);
    EXPECT_FLOAT_EQ(rig.ws->renderScale.load(), 0.5f);
    EXPECT_EQ(rig.ws->footSent.load(), 0);
}

TEST(WindscreenWatch, ASceneWithFootLevelsGetsALighterFootAfterTheSmallestScale) {
    Rig rig([](RecordingDrive& d) { d.feet = 1; });
    rig.ws->setLandscape(0);
    // Three runs of five: 1 to 0.75, 0.75 to 0.5, and then, with no smaller scale left, foot level
    // 1.
    for (int i = 0; i < 15; ++i) rig.second(6.0f);
    EXPECT_FLOAT_EQ(rig.ws->renderScale.load(), 0.5f);
    EXPECT_EQ(rig.ws->footSent.load(), 1);
    // The lighter foot saved 4 ms: 2 ms + 4 ms is not below 3, so it stays.
    for (int i = 0; i < 40; ++i) rig.second(2.0f);
    EXPECT_EQ(rig.ws->footSent.load(), 1);
}

TEST(WindscreenWatch, ThirtyCalmSecondsRaiseTheScaleWhenThePredictionIsUnderThreeMilliseconds) {
    struct Case {
        int mode;
        // The pairs lie just either side of 3 ms. From 0.5 to 0.75 the ratio is 1.5: mode 0
        // predicts 1.3 x 2.25 = 2.93 and climbs, but 1.34 x 2.25 = 3.02 and stays. Mode 1 predicts
        // 1.99 x 1.5 = 2.99 against 2.01 x 1.5 = 3.02.
        float from, ms, to;
    };
    // Plains predicts with the squared ratio of the scales, "1993" with the ratio.
    const Case cases[] = {
        {0, 0.5f, 1.3f, 0.75f},  {0, 0.5f, 1.34f, 0.5f}, {0, 0.75f, 1.68f, 1.0f}, {0, 0.75f, 1.69f, 0.75f},
        {1, 0.5f, 1.99f, 0.75f}, {1, 0.5f, 2.01f, 0.5f}, {1, 0.75f, 2.24f, 1.0f}, {1, 0.75f, 2.26f, 0.75f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " from " << c.from << " at " << c.ms);
        Rig rig;
        rig.ws->landscapeMode = c.mode;
        rig.ws->scale = c.from;
        // Twenty-nine calm seconds must leave the scale alone; the next call is the thirtieth and
        // decides.
        for (int i = 0; i < 29; ++i) rig.ws->watchSecond(c.ms);
        EXPECT_FLOAT_EQ(rig.ws->scale, c.from);
        rig.ws->watchSecond(c.ms);
        EXPECT_FLOAT_EQ(rig.ws->scale, c.to);
        // scale was set directly and renderScale was not, so the two can be compared only where a
        // climb has written the new value to both.
        if (c.to != c.from) {
            EXPECT_FLOAT_EQ(rig.ws->renderScale.load(), c.to);
        }
    }
}

TEST(WindscreenWatch, ASecondWithoutTimesIsNeitherSlowNorCalmAndACalmOneBreaksASlowRun) {
    Rig rig;
    for (int i = 0; i < 3; ++i) rig.ws->watchSecond(5.0f);
    // A negative time means that nothing was measured. The run of three slow seconds is kept,
    // neither lengthened nor broken, and the two that follow complete the five.
    rig.ws->watchSecond(-1.0f);
    EXPECT_EQ(rig.ws->slowSeconds, 3);
    rig.ws->watchSecond(5.0f);
    rig.ws->watchSecond(5.0f);
    EXPECT_FLOAT_EQ(rig.ws->scale, 0.75f);
    // The count of slow seconds started afresh with the change of scale, so the four below are
    // again one short of a step.
    rig.ws->scale = 1.0f;
    for (int i = 0; i < 4; ++i) rig.ws->watchSecond(5.0f);
    rig.ws->watchSecond(3.5f);  // calm, but 3.5 x 1 is not below 3: no climb either
    EXPECT_EQ(rig.ws->slowSeconds, 0);
    EXPECT_EQ(rig.ws->calmSeconds, 0);
    // After the calm second this is the first slow one of a new run. Had the count been kept it
    // would be the fifth, and the scale would drop.
    rig.ws->watchSecond(5.0f);
    EXPECT_FLOAT_EQ(rig.ws->scale, 1.0f);
}

TEST(WindscreenWatch, TheMedianIsTheUpperOneOfTheNewestTimes) {
    Rig rig;
    rig.ws->landscapeMode = 0;
    for (const float ms : {9.0f, 1.0f, 5.0f, 3.0f}) {
        rig.fake->gpu = ms;
        rig.frame();
    }
    EXPECT_FLOAT_EQ(rig.ws->secondFrameTime(), 5.0f);   // 1 3 [5] 9
    // Reading the median uses the times up, so a second without new frames gives -1, which
    // watchSecond counts as neither slow nor calm.
    EXPECT_FLOAT_EQ(rig.ws->secondFrameTime(), -1.0f);  // nothing new
    // 300 new values: only the newest 256 count (44 of 100 ms, 256 of 1 ms).
    for (int i = 0; i < 300; ++i) {
        rig.fake->gpu = i < 44 ? 100.0f : 1.0f;
        rig.frame();
    }
    EXPECT_FLOAT_EQ(rig.ws->secondFrameTime(), 1.0f);
    // The software view is timed on its own, so in mode 1 the time comes from landscapeMs and the
    // ring of GPU times is left out of it.
    rig.ws->landscapeMode = 1;
    rig.ws->landscapeMs = 2.5f;
    EXPECT_FLOAT_EQ(rig.ws->secondFrameTime(), 2.5f);
    // A still has no running cost to watch, hence -1.
    rig.ws->landscapeMode = 2;
    EXPECT_FLOAT_EQ(rig.ws->secondFrameTime(), -1.0f);
}

TEST(WindscreenLandscapes, AFailedGpuMovesPlainsToTheSoftwareViewWithinASecondAndAtOnceWhenChosen) {
    Rig rig;
    rig.ws->setLandscape(0);
    rig.ws->glFailed = true;
    // Half a second is too early for the check. With the next 0.6 s the pulse sees 1.1 s gone by,
    // notices the failure and changes to mode 1.
    rig.t += 0.5;
    rig.ws->pulseTick();
    EXPECT_EQ(rig.ws->landscapeMode, 0);
    rig.t += 0.6;
    rig.ws->pulseTick();
    EXPECT_EQ(rig.ws->landscapeMode, 1);
    EXPECT_FALSE(rig.ws->attached.load());
    EXPECT_TRUE(rig.ws->landscapeImage.isValid());
    // Once GL has failed, asking for mode 0 gives mode 1 directly, without waiting for a pulse.
    rig.ws->setLandscape(0);
    EXPECT_EQ(rig.ws->landscapeMode, 1);
}

TEST(WindscreenLandscapes, SoftwareRowsFollowTheHeightAndTheRenderScale) {
    struct Case {
        int height;
        float scale;
        int rows;
    };
    // The row count is an even number close to height times scale and not below 50: 418 x 0.75 =
    // 313.5 gives 314, 209 gives 208, and 40 is raised to 50.
    for (const Case c :
         {Case{40, 1.0f, 50}, Case{418, 0.75f, 314}, Case{209, 1.0f, 208}, Case{67, 0.75f, 50}}) {
        Rig rig;
        rig.ws->setSize(836, c.height);
        rig.ws->renderScale = c.scale;
        rig.ws->drawLandscape(false);
        EXPECT_EQ(rig.ws->landscape.rows, c.rows) << c.height;
        EXPECT_EQ(rig.ws->landscapeImage.getHeight(), c.rows);
        EXPECT_EQ(rig.ws->landscapeImage.getWidth(), rig.ws->landscape.width);
        EXPECT_EQ(rig.ws->landscapeFrames, 1);
        EXPECT_GE(rig.ws->landscapeMs, 0.0f);
    }
}

TEST(WindscreenLandscapes, TheSoftwareViewAcceleratesToTheGearSpeedAndWrapsTheMap) {
    Rig rig;
    rig.ws->gear = 4;
    rig.ws->turbo = true;
    rig.ws->drawLandscape(false);  // seeds; the clock does not advance
    EXPECT_DOUBLE_EQ(rig.ws->landscapeSpeed, 2.0);
    EXPECT_DOUBLE_EQ(rig.ws->landscapeY, 1000.0);
    // Six texels before the end of the map, so that the next step has to cross it.
    rig.ws->landscapeY = 65530.0;
    rig.t += 0.1;
    rig.ws->drawLandscape(true);
    // The speed closes the gap to its target exponentially, so two steps of 0.05 s end at the same
    // speed as one of 0.1 s. Here it goes from 2 to about 11.01 on the way to 32.
    const double v = 2.0 + (32.0 - 2.0) * (1.0 - std::exp(-0.1 / 0.28));
    EXPECT_NEAR(rig.ws->landscapeSpeed, v, 1e-9);
    // The position moves by the new speed: 11.01 x 16 x 0.1 is about 17.6, which takes 65530 to
    // 65547.6 and, past the end of the map, to about 11.6.
    EXPECT_NEAR(rig.ws->landscapeY, std::fmod(65530.0 + v * 16.0 * 0.1, 65536.0), 1e-6);
    rig.t += 5.0;  // a long pause advances 0.1 s at most
    const double before = rig.ws->landscapeSpeed;
    rig.ws->drawLandscape(true);
    // The limit here is 0.1 s, twice the 0.05 s that renderFrame allows the drive.
    EXPECT_NEAR(rig.ws->landscapeSpeed, before + (32.0 - before) * (1.0 - std::exp(-0.1 / 0.28)), 1e-9);
}

TEST(WindscreenLandscapes, TheSoftwareFrameIsThePaletteOfTheRenderersBytes) {
    Rig rig;
    rig.ws->drawLandscape(false);
    const auto& m = rig.ws->landscape;
    // Two opposite corners and the middle. The last pixel of the last row would show a wrong row
    // length or a picture turned upside down.
    for (const auto& [x, y] : {std::pair{0, 0}, {m.width - 1, m.rows - 1}, {m.width / 2, m.rows / 2}})
        EXPECT_EQ(rig.ws->landscapeImage.getPixelAt(x, y).getARGB(),
                  m.palette[m.frame[static_cast<std::size_t>(y * m.width + x)]]);
}

TEST(WindscreenLandscapes, SpeedsAndTheSeedOfTheTimeOfDay) {
    // 30 x 1193180 / 65536 is 546.18, and the fraction is dropped.
    EXPECT_EQ(landscapeSeed(30), 546);
    // The mask keeps the low 15 bits, so a seed lies between 0 and 32767. Late in the day it
    // matters: 1573021 becomes 157.
    EXPECT_EQ(landscapeSeed(86399),
              static_cast<unsigned short>(static_cast<long long>(86399 * 1193180.0 / 65536) & 0x7FFF));
    // Gears outside the table take its nearest end: 0 gives the lowest speed, and 9 with turbo the
    // highest.
    EXPECT_DOUBLE_EQ(softwareGearSpeed(0, false), 2.0);
    EXPECT_DOUBLE_EQ(softwareGearSpeed(3, false), 10.0);
    EXPECT_DOUBLE_EQ(softwareGearSpeed(9, true), 32.0);
}

TEST(WindscreenLandscapes, TheStillShowsTheSourceOrOneSoftwareFrameOrAsksTheGpu) {
    {
        Rig rig;
        juce::Image picture(juce::Image::RGB, 8, 4, true);
        // The source has to be set before mode 2 is chosen, because choosing it is what asks for
        // the picture. With one provided, neither the context nor a GPU frame is requested.
        rig.ws->setStillSource([picture] { return picture; });
        rig.ws->setLandscape(2);
        EXPECT_TRUE(rig.ws->stillProvided);
        EXPECT_EQ(rig.ws->stillImage.getWidth(), 8);
        EXPECT_FALSE(rig.ws->attached.load());
        EXPECT_FALSE(rig.ws->stillRequested.load());
        rig.ws->setLandscape(1);  // a provided picture is fetched again next time
        EXPECT_FALSE(rig.ws->stillProvided);
        EXPECT_FALSE(rig.ws->stillImage.isValid());
    }
    {
        Rig rig;
        rig.ws->glFailed = true;
        rig.ws->setStillSource([] { return juce::Image(); });  // invalid: no source
        rig.ws->setLandscape(2);
        // With no picture and no GL, one frame of the software view serves as the still.
        ASSERT_TRUE(rig.ws->stillImage.isValid());
        EXPECT_TRUE(velo::test::sameImage(rig.ws->stillImage, rig.ws->landscapeImage));
        EXPECT_FALSE(rig.ws->attached.load());
    }
    {
        // Declared before the Rig, so that it is destroyed after the Windscreen that refers to it.
        juce::OpenGLContext shared;
        Rig rig;
        rig.ws->useContext(shared);
        rig.ws->setLandscape(2);
        EXPECT_TRUE(rig.ws->attached.load());
        EXPECT_TRUE(rig.ws->stillRequested.load());
        // Leaving mode 2 before the frame was drawn has to clear the request and detach the
        // context, or a later frame would still settle and read back.
        rig.ws->setLandscape(1);  // an abandoned still is dropped
        EXPECT_FALSE(rig.ws->stillRequested.load());
        EXPECT_FALSE(rig.ws->attached.load());
    }
}

TEST(WindscreenLandscapes, SharedPlainsPaintNothingOtherwiseBlackUnderThePicture) {
    juce::OpenGLContext shared;
    Rig rig;
    rig.ws->useContext(shared);
    rig.ws->setLandscape(0);
    EXPECT_TRUE(rig.ws->attached.load());
    const juce::Image plains = velo::test::paintComponent(*rig.ws);
    // In mode 0 the shared context draws the scene, so the component must leave its area fully
    // transparent; a painted pixel would cover it.
    EXPECT_EQ(velo::test::countPixels(plains, [](juce::Colour c) { return c.getAlpha() > 0; }), 0);
    rig.ws->setLandscape(1);
    const juce::Image cpu = velo::test::paintComponent(*rig.ws);
    // In mode 1 the component is opaque throughout. The next check asks that more than half of it
    // is brighter than 0.05, as the black ground alone would pass this one.
    EXPECT_EQ(velo::test::countPixels(cpu, [](juce::Colour c) { return c.getAlpha() < 255; }), 0);
    EXPECT_GT(velo::test::countPixels(cpu, [](juce::Colour c) { return c.getBrightness() > 0.05f; }),
              cpu.getWidth() * cpu.getHeight() / 2);
}

TEST(WindscreenInput, DragSteersAQuarterOfTheWidthToFullAndHitsFollowTheScene) {
    Rig rig;
    rig.ws->setSize(400, 100);
    rig.ws->mouseDown(velo::test::mouseAt(*rig.ws, {200, 50}));
    // The reach is a quarter of 400, so 100 pixels to the right of the press is full steer and 50
    // to the left is -0.5. Letting go brings it back to 0.
    rig.ws->mouseDrag(velo::test::mouseAt(*rig.ws, {300, 50}));
    EXPECT_FLOAT_EQ(rig.ws->dragSteer.load(), 1.0f);
    rig.ws->mouseDrag(velo::test::mouseAt(*rig.ws, {150, 50}));
    EXPECT_FLOAT_EQ(rig.ws->dragSteer.load(), -0.5f);
    rig.ws->mouseUp(velo::test::mouseAt(*rig.ws, {150, 50}));
    EXPECT_FLOAT_EQ(rig.ws->dragSteer.load(), 0.0f);
    rig.ws->setSize(100, 100);  // a quarter is 25: the reach is at least 40
    rig.ws->mouseDown(velo::test::mouseAt(*rig.ws, {10, 50}));
    // Twenty pixels over the least reach of 40 gives 0.5; a quarter of the width would have given
    // 0.8.
    rig.ws->mouseDrag(velo::test::mouseAt(*rig.ws, {30, 50}));
    EXPECT_FLOAT_EQ(rig.ws->dragSteer.load(), 0.5f);

    EXPECT_TRUE(rig.ws->keyPressed(juce::KeyPress(juce::KeyPress::leftKey)));
    // Returning false lets a key that does not steer go on to whoever else wants it.
    EXPECT_FALSE(rig.ws->keyPressed(juce::KeyPress('a')));
    EXPECT_TRUE(rig.ws->hitTest(5, 5));
    // The same point now misses, so the answer comes from the drive and not from the bounds of the
    // component.
    rig.fake->hits = false;
    EXPECT_FALSE(rig.ws->hitTest(5, 5));
}

struct HookLine {
    std::string source, context, message;
    int count = 0;
};
// recordHook has no object to write to, so the last line and the count live here for all the
// tests. A test that counts lines has to clear them first.
HookLine& hookLine() {
    static HookLine line;
    return line;
}
void recordHook(const std::string& s, const std::string& c, const std::string& m) {
    auto& l = hookLine();
    // The new value is complete before it is assigned, so l.count + 1 still reads the old count.
    l = {s, c, m, l.count + 1};
}

TEST(WindscreenGl, WithoutAContextTheFailureIsLoggedOnceWithTheCaption) {
    hookLine() = {};
    face::gpuLogHook() = recordHook;
    Rig rig;
    rig.ws->label = "Sorrelby Amp  Standalone";
    rig.ws->newOpenGLContextCreated();
    // The hook is global, so it is taken out as soon as the call is over; otherwise later failures
    // would be counted too.
    face::gpuLogHook() = nullptr;
    EXPECT_TRUE(rig.ws->glFailed.load());
    EXPECT_EQ(hookLine().count, 1);
    EXPECT_EQ(hookLine().source, "Sorrelby Amp  Standalone");
    EXPECT_EQ(hookLine().context, "");
    EXPECT_EQ(hookLine().message, "Testscape: this GL runs no shaders");
    EXPECT_EQ(std::count(rig.log->calls.begin(), rig.log->calls.end(), "buildGl"), 0);
    // A failed GL also stops later frames, so the drive is not asked to render without shaders.
    rig.frame();
    EXPECT_EQ(std::count(rig.log->calls.begin(), rig.log->calls.end(), "render"), 0);

    Rig quiet;  // no hook: nothing logged, the failure stands
    quiet.ws->newOpenGLContextCreated();
    EXPECT_TRUE(quiet.ws->glFailed.load());
    EXPECT_EQ(hookLine().count, 1);
}

TEST(WindscreenGl, NoContextToBeHadIsLoggedOnceAndPlainsShowTheSoftwareViewAtOnce) {
    hookLine() = {};
    face::gpuLogHook() = recordHook;
    Rig rig;
    rig.ws->label = "Sorrelby Amp  Standalone";
    rig.ws->failGl("this display has no GLX, so no OpenGL");
    // The second call finds the failure already noted and must not log it again.
    rig.ws->failGl("this display has no GLX, so no OpenGL");
    face::gpuLogHook() = nullptr;
    EXPECT_TRUE(rig.ws->glFailed.load());
    EXPECT_EQ(hookLine().count, 1);
    EXPECT_EQ(hookLine().source, "Sorrelby Amp  Standalone");
    EXPECT_EQ(hookLine().context, "");
    EXPECT_EQ(hookLine().message, "Testscape: this display has no GLX, so no OpenGL");
    rig.ws->setLandscape(0);
    EXPECT_EQ(rig.ws->landscapeMode, 1);
    EXPECT_FALSE(rig.ws->attached.load());
    EXPECT_TRUE(rig.ws->landscapeImage.isValid());
    EXPECT_EQ(std::count(rig.log->calls.begin(), rig.log->calls.end(), "buildGl"), 0);
}

// False here says that no lack was found, not that OpenGL is there.
TEST(WindscreenGl, ADisplayThatDoesNotAnswerIsNoObstacleToAttaching) {
    // It shows no window, so a context attached there never starts.
    EXPECT_FALSE(displayLacksGl(velotest::noDisplay));
}

TEST(WindscreenGl, FirstFrameWithoutGlOrDriveCallsBackLaterWithANullImage) {
    Rig rig;
    int calls = 0;
    bool nullImage = false;
    // The two calls fail for different reasons: the first has a drive but no GL, the second has GL
    // not marked as failed but no drive.
    rig.ws->glFailed = true;
    rig.ws->firstFrame(std::make_unique<RecordingDrive>(), 100, 50, [&](juce::Image i) {
        ++calls;
        nullImage = !i.isValid();
    });
    rig.ws->glFailed = false;
    rig.ws->firstFrame(nullptr, 100, 50, [&](juce::Image i) {
        ++calls;
        nullImage = nullImage && !i.isValid();
    });
    // The callbacks must not run inside firstFrame, so that a caller can finish its own work
    // first; they arrive through the message loop.
    EXPECT_EQ(calls, 0);  // asynchronous
    // Runs the loop in slices of 10 ms, at most twenty, and stops early once both have come. They
    // write to locals of this test, so it must not end before them.
    for (int i = 0; i < 20 && calls < 2; ++i) juce::MessageManager::getInstance()->runDispatchLoopUntil(10);
    EXPECT_EQ(calls, 2);
    EXPECT_TRUE(nullImage);
}

TEST(WindscreenGl, TheContextClosingReleasesTheScene) {
    Rig rig;
    // Raised by hand as though the scene had set it; closing has to clear it, since no scene is
    // left to do so.
    rig.ws->sceneFlag = true;
    rig.ws->openGLContextClosing();
    EXPECT_FALSE(rig.ws->sceneFlag.load());
    EXPECT_EQ(rig.log->releases, 1);
}

}  // namespace
}  // namespace velomamp::kestwell
