#include <atomic>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "stage/nam_stage.h"
#include "stage_test_models.h"
#include "support/alloc_trap.h"

using tarnwick::nam::NamStage;

// One thread installs model after model and collects garbage while another runs
// the stage in blocks of 64. Every model is a probe with its own gain, so each
// output block tells which model ran it.
TEST(NamStageConcurrency, SwapsUnderARunningAudioThread) {
    stagetest::registerProbe();
    constexpr int models = 240;
    constexpr int block = 64;
    const long long base = stagetest::probeRecord().alive;

    // Built up front so that the swap loop is all hand-over.
    std::vector<NamStage::PreparedPtr> prepared;
    for (int k = 0; k < models; ++k) {
        prepared.push_back(
            NamStage::prepareModel(stagetest::share(stagetest::probeDocument({.gain = 2.0f + k})), 48000,
                                   block, 0.0f, 1, NamStage::Warm::Light));
        ASSERT_NE(prepared.back(), nullptr);
    }

    NamStage stage;
    stage.prepare(48000, block, 1);
    std::atomic<bool> installsDone{false};
    std::atomic<long long> blocks{0};
    long long mixedBlocks = 0, backwardSteps = 0, refused = 0, allocations = 0, frees = 0;
    float lastGain = 1.0f;

    std::thread audio([&] {
        std::vector<float> buffer(block);
        const float finalGain = 2.0f + models - 1;
        velotest::AllocationTrap trap;
        // Runs until the last model has been heard after the installs ended.
        while (!(installsDone.load() && lastGain == finalGain)) {
            std::fill(buffer.begin(), buffer.end(), 1.0f);
            float* p = buffer.data();
            if (!stage.process(&p, 1, block, true)) ++refused;
            for (float v : buffer)
                if (v != buffer[0]) {
                    ++mixedBlocks;
                    break;
                }
            if (buffer[0] < lastGain) ++backwardSteps;
            lastGain = buffer[0];
            ++blocks;
        }
        allocations = static_cast<long long>(trap.count());
        frees = static_cast<long long>(trap.frees());
    });

    // The message thread: one install per block the audio thread has run, so the
    // swaps land while it runs, and garbage collection in between.
    for (auto& next : prepared) {
        const long long seen = blocks.load();
        EXPECT_TRUE(stage.install(std::move(next)));
        while (blocks.load() == seen) stage.collectGarbage();
    }
    installsDone = true;
    audio.join();

    EXPECT_EQ(mixedBlocks, 0);
    EXPECT_EQ(backwardSteps, 0);
    EXPECT_EQ(refused, 0);
    EXPECT_EQ(allocations, 0);
    EXPECT_EQ(frees, 0);
    EXPECT_GE(blocks.load(), models);

    // Once a call has begun after the last swap, everything retired goes and
    // only the active model is left.
    std::vector<float> buffer(block, 1.0f);
    float* p = buffer.data();
    ASSERT_TRUE(stage.process(&p, 1, block, true));
    stage.collectGarbage();
    EXPECT_EQ(stagetest::probeRecord().alive - base, 1);
}
