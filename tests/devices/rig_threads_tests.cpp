// The three threads of a playing rig at once: the message thread moving the
// knobs and handing out jobs, the pool loading and fitting captures, the audio
// thread rendering. Run under ThreadSanitizer as well; the audio thread runs
// under the allocation trap.

#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include "player_test_rigs.h"
#include "support/alloc_trap.h"

namespace {

using namespace rigtest;

// Starts the audio thread first, then runs 300 rounds of knob moves and pool jobs against it,
// waits for the fits to finish, and checks the tallies once the thread has joined.
TEST(RigThreads, AudioRendersWhileJobsInstallAndFit) {
    // Declared before the harness, so it is destroyed after it and the pack's folder outlives the
    // block that loads from it.
    velotest::TempDir dir;
    Json tone = {{"name", "Body"},
                 {"placement", "post"},
                 {"reference", "a"},
                 {"grid", {{"points", 3}, {"f_lo", 100}, {"f_hi", 4000}}},
                 {"positions", Json::array({{{"value", "a"}, {"db", {0.0, 0.0, 0.0}}},
                                            {{"value", "b"}, {"db", {3.0, -2.0, 4.0}}}})}};
    Json mid = {
        {"name", "Mid"},
        {"sweep", 10},
        {"reference", "5"},
        {"placement", "pre"},
        {"sections", Json::array({{{"type", "bell"}, {"hz", 700}, {"q", 0.8}, {"range_db", {-9, 9}}}})}};
    const Json stage = gainStage(knobCaptures(), {{"tone", Json::array({tone, mid})}});
    devtest::Entries entries;
    for (const auto& c : knobCaptures()) entries.emplace_back(c.file, linearCapture(c.gain, 7));
    Harness h(48000.0, 64, 2);
    h.add(writePack(devtest::folderOf(dir), rigOf(stage), entries, false));
    h.prepare();
    h.block.select(0);
    velomamp::core::syncCapturedBlock(h.block, 0.5f, std::nullopt, 300.0f, false);

    // The two threads share these tallies. The audio thread just records into them, and the
    // expectations read them after the join.
    std::atomic<bool> stop{false};
    std::atomic<long> blocks{0};
    std::atomic<std::size_t> allocations{0};
    std::atomic<bool> finite{true};
    std::thread audio([&] {
        std::vector<float> left(64), right(64);
        float* ch[2] = {left.data(), right.data()};
        long t = 0;
        while (!stop.load()) {
            // t runs on from block to block, so the sine has no jump at a block's edge.
            for (int i = 0; i < 64; ++i, ++t)
                left[static_cast<std::size_t>(i)] = right[static_cast<std::size_t>(i)] =
                    0.2f * std::sin(0.05f * static_cast<float>(t));
            {
                // The trap lives in this inner scope so that it covers process() alone, not the
                // finite check or the sleep. Frees count as well as allocations.
                velotest::AllocationTrap trap;
                h.block.player.process(ch, 2, 64);
                allocations.fetch_add(trap.count() + trap.frees());
            }
            for (float v : left)
                if (!std::isfinite(v)) finite.store(false);
            blocks.fetch_add(1);
            std::this_thread::sleep_for(std::chrono::microseconds(50));
        }
    });

    auto& p = h.block.player;
    // The controls change at different periods so that their jobs overlap in shifting
    // combinations. Gain sweeps 0 to 10 through a sine, Bright flips on every 40th round and Body
    // on every 25th.
    for (int i = 0; i < 300; ++i) {
        p.applyControl("Gain", 5.0 + 5.0 * std::sin(i * 0.05));
        if (i % 40 == 0) p.setControl("Bright", (i / 40) % 2 == 0 ? "On" : "Off");
        if (i % 25 == 0) p.setControl("Body", (i / 25) % 2 == 0 ? "b" : "a");
        // i is a multiple of 10 here, so i % 11 walks 0, 10, 9, 8 and so on, a new value each
        // time.
        if (i % 10 == 0) p.applyControl("Mid", static_cast<double>(i % 11));
        if (i % 60 == 0)
            velomamp::core::syncCapturedBlock(h.block, (i / 60) % 2 == 0 ? 0.3f : 1.0f, std::nullopt, 300.0f,
                                              false);
        h.block.pump(&h.pool);
        h.block.serveFit(&h.pool);
        h.drain();
        std::this_thread::sleep_for(std::chrono::microseconds(300));
    }
    // The knobs rest; the fits that gave way to loads finish now.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // Ends when at least one fit is there, none is running and none is queued. The deadline keeps
    // a stuck fit from hanging the test.
    while ((h.block.fits.empty() || h.block.fitBusy || !h.block.fitQueue.empty()) &&
           std::chrono::steady_clock::now() < until) {
        h.block.pump(&h.pool);
        h.block.serveFit(&h.pool);
        h.drain();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    h.waitForPool();
    h.drain();
    // Stopped after the last drain, so the audio thread was still rendering while the final jobs
    // came in.
    stop.store(true);
    audio.join();

    // Shows that the audio thread really ran, since zero allocations would mean nothing without
    // blocks.
    EXPECT_GT(blocks.load(), 100);
    EXPECT_EQ(allocations.load(), 0u);
    EXPECT_TRUE(finite.load());
    EXPECT_GT(p.runBlocksA.load(), 0);
    EXPECT_FALSE(h.block.fits.empty());  // the fits ran alongside
}

}  // namespace
