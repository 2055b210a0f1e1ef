// The captured device as the render's amplifier: the level of the capture
// files that play and the mute of a device this machine lacks.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "processor/rig_amp.h"
#include "processor_fixture.h"
#include "rig_fixture.h"
#include "support/alloc_trap.h"
#include "support/measures.h"
#include "support/signals.h"

namespace {

using velomamp::RigAmp;
using velomamp::core::CapturedBlock;

constexpr int n = 64;

// One block through the amplifier; the block's player is not prepared, so it
// leaves the signal as it is and what changes is the amplifier's own doing.
std::vector<std::vector<float>> runBlock(RigAmp& amp, float value, int channels = 2) {
    std::vector<std::vector<float>> x(size_t(channels), std::vector<float>(n, value));
    float* ch[2] = {x[0].data(), channels > 1 ? x[1].data() : nullptr};
    velotest::AllocationTrap trap;
    amp.process(ch, channels, n);
    EXPECT_EQ(trap.count(), 0u);
    return x;
}

// Every channel of the block is the straight line from `from` (before the
// first sample) to `to` times the input `value`.
void expectRamp(const std::vector<std::vector<float>>& x, float value, float from, float to) {
    for (const auto& c : x)
        for (int i = 0; i < n; ++i)
            ASSERT_NEAR(c[size_t(i)], value * (from + (to - from) * float(i + 1) / float(n)), 1e-6) << i;
}

}  // namespace

TEST(RigAmp, TheFilesLevelFollowsTheShareOfSlotB) {
    struct Case {
        float a, b, share, level;
    };
    const Case cases[] = {
        {2.0f, 1.0f, 0.0f, 2.0f},  {2.0f, 0.5f, 1.0f, 0.5f}, {1.0f, 3.0f, 0.25f, 1.5f},
        {0.5f, 2.0f, -0.1f, 0.5f}, {0.5f, 2.0f, 1.5f, 2.0f}, {0.25f, 0.25f, 0.5f, 0.25f},
        {1.0f, 1.0f, 0.7f, 1.0f},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(testing::Message() << tc.a << " " << tc.b << " at " << tc.share);
        CapturedBlock block;
        RigAmp amp(block);
        block.fileGain[0].store(tc.a);
        block.fileGain[1].store(tc.b);
        block.player.mixNow.store(tc.share);
        EXPECT_FLOAT_EQ(amp.levelTarget(), tc.level);
        expectRamp(runBlock(amp, 0.5f), 0.5f, 1.0f, tc.level);
        expectRamp(runBlock(amp, -0.25f), -0.25f, tc.level, tc.level);
        EXPECT_FLOAT_EQ(block.levelGain[0], tc.level);
        // A new file level ramps from where the last one stands.
        block.fileGain[0].store(tc.a * 2.0f);
        block.fileGain[1].store(tc.b * 2.0f);
        expectRamp(runBlock(amp, 1.0f, 1), 1.0f, tc.level, 2.0f * tc.level);
    }
}

TEST(RigAmp, AMutedDeviceFadesOutWithinOneBlockAndStaysSilent) {
    CapturedBlock block;
    RigAmp amp(block);
    block.fileGain[0].store(0.5f);
    expectRamp(runBlock(amp, 1.0f), 1.0f, 1.0f, 0.5f);

    block.muted.store(true);
    expectRamp(runBlock(amp, 1.0f), 0.5f, 1.0f, 0.0f);
    for (float loud : {1.0f, 1000.0f, -3.0f})
        for (const auto& c : runBlock(amp, loud))
            for (float v : c) ASSERT_EQ(v, 0.0f);

    block.muted.store(false);
    expectRamp(runBlock(amp, 1.0f), 0.5f, 0.0f, 1.0f);
    expectRamp(runBlock(amp, 1.0f), 0.5f, 1.0f, 1.0f);
}

// The processor with the real clean capture: the capture file's output level
// and the block's mute reach what the processor plays.
namespace {

constexpr double rate = 48000.0;
constexpr int hostBlock = 256;

struct RealRig {
    velotest::EmptyRoots folders;
    velomamp::Product product = velotest::plainProduct();
    std::unique_ptr<velomamp::AmpProcessor> processor;
    bool playing = false;

    RealRig(const std::filesystem::path& capture, double outputDb) {
        EXPECT_TRUE(velotest::writeCleanRig(folders.roots(), capture, outputDb));
        processor = std::make_unique<velomamp::AmpProcessor>(product, folders.roots());
        // The amplifier alone: the other stages that hold time or level are off.
        for (const char* id : {"delay_on", "reverb_on", "cab_on", "gate_on"})
            velotest::setPlain(*processor, id, 0.0f);
        processor->prepareToPlay(rate, hostBlock);
        playing = velotest::waitForRig(*processor, 30000);
        // Long enough a silence that whatever came before has left every stage.
        play(std::vector<float>(48000, 0.0f));
    }

    std::vector<float> play(const std::vector<float>& input) {
        return velotest::playThrough(*processor, input, hostBlock);
    }
};

std::vector<float> quietNote() {
    velotest::PluckSettings pluck;
    pluck.fundamentalHz = 110.0;
    pluck.numSamples = 24000;
    pluck.amplitude = 0.03f;
    return velotest::pluckedString(pluck);
}

}  // namespace

TEST(RigAmp, TheCaptureFilesOutputLevelReachesTheOutput) {
    VELO_REQUIRE_FIXTURE(capture, velotest::cleanCapture);
    const auto note = quietNote();
    RealRig plain(capture, 0.0);
    ASSERT_TRUE(plain.playing);
    const auto a = plain.play(note);
    ASSERT_GT(velotest::rms(a), 1e-4) << "the capture plays";
    for (double db : {6.0, -9.0}) {
        SCOPED_TRACE(db);
        RealRig levelled(capture, db);
        ASSERT_TRUE(levelled.playing);
        const double g = std::pow(10.0, db / 20.0);
        EXPECT_FLOAT_EQ(levelled.processor->capturedDevice().fileGain[0].load(), float(g));
        const auto b = levelled.play(note);
        double worst = 0.0;
        for (size_t k = 0; k < a.size(); ++k) worst = std::max(worst, std::fabs(b[k] - g * a[k]));
        EXPECT_LT(worst, 1e-3 * velotest::peak(a) * std::max(g, 1.0));
    }
}

TEST(RigAmp, AMutedDeviceSilencesTheAmplifier) {
    VELO_REQUIRE_FIXTURE(capture, velotest::cleanCapture);
    RealRig rig(capture, 0.0);
    ASSERT_TRUE(rig.playing);
    const auto note = quietNote();
    const auto before = rig.play(note);
    ASSERT_GT(velotest::rms(before), 1e-4);

    auto& block = rig.processor->capturedDevice();
    block.muted.store(true);
    const auto muted = rig.play(note);
    // The amplifier falls silent within a block; what follows is the ring-out
    // of the filters after it, then nothing at all, while the note goes on.
    const std::span<const float> m(muted), p(before);
    EXPECT_LE(velotest::peak(m.first(hostBlock)), velotest::peak(p));
    EXPECT_LT(velotest::rms(m.subspan(hostBlock, 4800)), 0.05 * velotest::rms(p.subspan(hostBlock, 4800)));
    EXPECT_EQ(velotest::peak(m.subspan(4800)), 0.0);
    EXPECT_GT(velotest::rms(p.subspan(4800)), 1e-4);

    block.muted.store(false);
    const auto after = rig.play(note);
    EXPECT_GT(velotest::rms(after), 0.5 * velotest::rms(before));
}
