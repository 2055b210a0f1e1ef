// A rig pack played end to end: selection, loading on the pool, installation,
// the knob crossfade, and the level the player's output has.

#include <gtest/gtest.h>

#include "player_test_rigs.h"
#include "support/alloc_trap.h"

namespace {

using namespace rigtest;

constexpr float dcIn = 0.1f;

double levelAfterSettle(Harness& h) {
    long clock = 0;
    std::vector<float> out;
    for (int i = 0; i < 60; ++i) out = h.render([](long) { return dcIn; }, clock);
    return out.back() / dcIn;
}

TEST(RigPlayback, FolderAndZipPacksPlayTheCaptureAtTheKnob) {
    for (const bool zipped : {false, true}) {
        SCOPED_TRACE(zipped ? "zip" : "folder");
        velotest::TempDir dir;
        Harness h;
        h.add(writePack(devtest::folderOf(dir), rigOf(gainStage(knobCaptures())), entriesOf(knobCaptures()),
                        zipped));
        h.prepare();
        h.block.select(0);
        EXPECT_EQ(h.block.selectedName, "Test");
        // The knob's default is step 5: between the captures at 4 and 8, a quarter of the way.
        EXPECT_DOUBLE_EQ(h.block.player.gainPosition, 5.0);
        ASSERT_TRUE(h.settle());
        EXPECT_NEAR(levelAfterSettle(h), 0.5 + 0.25 * (1.0 - 0.5), 1e-4);
        EXPECT_EQ(h.block.loadedFile[0], "g8.nam");  // lower gap 1 is odd: slot A holds the upper capture
        EXPECT_EQ(h.block.loadedFile[1], "g4.nam");

        // The switch moves to the one capture made with it on.
        ASSERT_TRUE(h.block.player.setControl("Bright", "On"));
        ASSERT_TRUE(h.settle());
        // The knob stays at 5, one step beyond the only capture: 0.05 dB of trim.
        EXPECT_NEAR(levelAfterSettle(h), 0.75 * std::pow(10.0, 0.05 / 20.0), 1e-4);
    }
}

TEST(RigPlayback, SweepingTheGainKnobKeepsTheLevelContinuous) {
    velotest::TempDir dir;
    Harness h;
    h.add(writePack(devtest::folderOf(dir), rigOf(gainStage(knobCaptures())), entriesOf(knobCaptures()),
                    false));
    h.prepare();
    h.block.select(0);
    ASSERT_TRUE(h.block.player.applyControl("Gain", 0.0));
    ASSERT_TRUE(h.settle());

    long clock = 0;
    double previous = -1.0, worstStep = 0.0, lowest = 1e9;
    // Up and back down across every captured step, a little per block.
    std::vector<double> positions;
    for (double x = 0.0; x <= 10.0; x += 0.02) positions.push_back(x);
    for (double x = 10.0; x >= 0.0; x -= 0.05) positions.push_back(x);
    for (const double x : positions) {
        ASSERT_TRUE(h.block.player.applyControl("Gain", x));
        const auto out = h.render([](long) { return dcIn; }, clock);
        h.tick();
        const double level = out.back() / dcIn;
        lowest = std::min(lowest, level);
        if (previous >= 0.0) worstStep = std::max(worstStep, std::abs(level - previous));
        previous = level;
    }
    // A block moves the slot share by at most a quarter; neighbouring captures
    // differ by at most 0.5 in gain, and the trim beyond step 8 adds little.
    EXPECT_LE(worstStep, 0.25 * 0.5 + 0.01);
    // The gate never closed on an audible slot.
    EXPECT_GE(lowest, 0.24);
    EXPECT_GT(worstStep, 0.0);
}

TEST(RigPlayback, ASelectedDeviceIsHeardWithinBoundedBlocksAfterItsLoad) {
    velotest::TempDir dir;
    Harness h(48000.0, 128);
    h.add(writePack(devtest::folderOf(dir), rigOf(gainStage(knobCaptures())), entriesOf(knobCaptures()),
                    false));
    h.prepare();
    h.block.select(0);
    ASSERT_TRUE(h.block.player.applyControl("Gain", 4.0));  // one capture, both slots on it
    long clock = 0;
    int installedAt = -1, heardAt = -1;
    for (int i = 0; i < 200 && heardAt < 0; ++i) {
        const auto out = h.render([](long) { return dcIn; }, clock);
        if (installedAt >= 0 && std::abs(out.back() - 0.5f * dcIn) < 1e-5f) heardAt = i;
        h.block.pump(&h.pool);
        h.waitForPool();
        if (h.drain() > 0 && installedAt < 0 && !h.block.loadedFile[0].isEmpty()) installedAt = i;
    }
    ASSERT_GE(installedAt, 0);
    ASSERT_GE(heardAt, 0);
    // Settling (prewarm + latency + one block) plus four quarter steps of the gate.
    const auto& stage = *h.block.player.slotStage[0].load();
    const int settleBlocks = (stage.prewarmSamples() + stage.latencySamples() + 128) / 128 + 1;
    EXPECT_LE(heardAt - installedAt, settleBlocks + 4 + 1);
}

TEST(RigPlayback, MissingCaptureOfSlotBStillLetsSlotAPlay) {
    // Slot B's file is missing from the pack while slot A has never loaded:
    // the audible slot A must still be asked for.
    velotest::TempDir dir;
    auto captures = knobCaptures();
    auto entries = entriesOf(captures);
    std::erase_if(entries, [](const auto& e) { return e.first == "g4.nam"; });
    Harness h;
    h.add(writePack(devtest::folderOf(dir), rigOf(gainStage(captures)), entries, false));
    h.prepare();
    h.block.select(0);
    ASSERT_TRUE(h.block.player.applyControl("Gain", 2.0));  // g0 in A, g4 (missing) in B, share 0.5
    long clock = 0;
    std::vector<float> out;
    for (int i = 0; i < 100; ++i) {
        out = h.render([](long) { return dcIn; }, clock);
        h.tick();
    }
    EXPECT_EQ(h.block.player.liveModelA.load(), h.block.player.modelIdA.load());
    // Slot B never settles, so slot A alone plays.
    EXPECT_NEAR(out.back() / dcIn, 0.25, 1e-4);
}

TEST(RigPlayback, ProcessingAndKnobChangesDoNotAllocate) {
    velotest::TempDir dir;
    Harness h(48000.0, 64, 2);
    h.add(writePack(devtest::folderOf(dir), rigOf(gainStage(knobCaptures())), entriesOf(knobCaptures()),
                    false));
    h.prepare();
    h.block.select(0);
    ASSERT_TRUE(h.settle());
    long clock = 0;
    std::vector<float*> ptrs{h.buffers[0].data(), h.buffers[1].data()};
    for (int i = 0; i < 50; ++i) {
        h.block.player.applyControl("Gain", 3.0 + 0.05 * i);
        velotest::AllocationTrap trap;
        h.block.player.process(ptrs.data(), 2, 64);
        EXPECT_EQ(trap.count(), 0u);
        EXPECT_EQ(trap.frees(), 0u);
        clock += 64;
    }
}

}  // namespace
