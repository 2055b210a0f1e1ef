/*
 * Feeds eight audio stages a stereo tone with NaN and infinities in the middle and checks that
 * each one recovers. A table of cases hides every stage behind the same in-place block function,
 * so a single loop can drive them all. The loop builds a new stage for each case and block size,
 * so no state carries over between runs. Each case states how long its stage may hold the bad
 * input, and the output is checked only after that allowance.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <vector>

#include "engine/convolution/partitioned_convolver.h"
#include "engine/drive/oversampler.h"
#include "engine/dynamics/noise_gate.h"
#include "engine/effects/bass_wet_stage.h"
#include "engine/effects/delay_line.h"
#include "engine/filters/svf.h"
#include "engine/utilities/stereo_downmix.h"
#include "support/alloc_trap.h"
#include "support/measures.h"
#include "support/signals.h"

// The stages whose own tests do not feed them NaN and infinities: each runs
// a tone, one block of non-finite samples, then the tone again, and must be
// back to finite output that still carries the tone once its own memory
// (a delay, a filter's history) has let the bad block go.

namespace {

using namespace velomamp::dsp;

constexpr double kRate = 48000.0;
constexpr int kMaxBlock = 64;

// In place on a stereo block of at most kMaxBlock samples.
using StageRun = std::function<void(float* left, float* right, int numSamples)>;

struct Case {
    const char* name;
    // The runner holds its stage by shared pointer: std::function needs a copyable callable, and
    // the stage must outlive this call.
    std::function<StageRun()> make;  // prepares a fresh stage and returns its block runner
    // Counted from the first sample at which both inputs are finite again, so 0 demands finite
    // output on that very sample.
    int memorySamples;               // how long the stage may keep the bad block
};

// A dense response of `length` samples decaying by about 26 dB.
std::vector<float> decayingResponse(int length) {
    auto h = velotest::whiteNoise(length, 0.5f, 7);
    for (int n = 0; n < length; ++n) h[static_cast<std::size_t>(n)] *= std::exp(-3.0f * n / length);
    h[0] = 1.0f;
    return h;
}

const Case cases[] = {
    {"partitioned convolver, unguarded (the captured device's filter stages)",
     [] {
         auto conv = std::make_shared<PartitionedConvolver>();
         constexpr int length = 4800;
         EXPECT_TRUE(conv->plan(length, 1, 2));
         const auto h = decayingResponse(length);
         // The bank is sized, filled and laid out while it is spare; render takes it over only
         // after the switch request.
         const int bank = conv->spareBank();
         for (int p = 0; p < 2; ++p) {
             conv->sizeChannel(bank, p, length);
             conv->fillChannel(bank, p, h.data(), length);
         }
         conv->setBankLayout(bank, 1, 2);
         conv->requestSwitch();
         return StageRun([conv](float* l, float* r, int n) {
             float* ch[2] = {l, r};
             // render is the bare engine. process counts non-finite input as zero, which would
             // hide what this case is after.
             conv->render(ch, ch, n);
         });
     },
     4800 + 2 * 2048},
    {"noise gate, its gains applied as the render does",
     [] {
         auto gate = std::make_shared<NoiseGate>();
         EXPECT_TRUE(gate->prepare(kRate, 2, kMaxBlock, true));
         gate->update(gate->settings);
         return StageRun([gate](float* l, float* r, int n) {
             const float* in[2] = {l, r};
             gate->process(in, 2, n, true, -60.0f);
             // process only reads the block and leaves one gain per sample for both channels. A
             // bad sample times its gain may stay non-finite, but the first finite sample already
             // needs a finite gain, hence the allowance of 0.
             for (int i = 0; i < n; ++i) {
                 l[i] *= gate->gains()[i];
                 r[i] *= gate->gains()[i];
             }
         });
     },
     0},
    {"state-variable filter, flushed every block",
     [] {
         auto svf = std::make_shared<Svf>();
         svf->prepare(kRate, 2);
         svf->design(Svf::Type::lowPass, 2000.0, Svf::butterworthK);
         return StageRun([svf](float* l, float* r, int n) {
             for (int i = 0; i < n; ++i) {
                 l[i] = svf->tick(0, l[i]);
                 r[i] = svf->tick(1, r[i]);
             }
             // A recursive filter would carry a NaN in its state forward without end, so the flush
             // has to drop it. In blocks of 64 the last bad sample, 4864 on the right, opens a
             // block that ends at 4927, and checking starts at 4929.
             svf->flushStates();
         });
     },
     kMaxBlock},  // its owners flush the states at block boundaries
    {"delay line",
     [] {
         auto line = std::make_shared<DelayLine>();
         line->prepare(100);
         return StageRun([line](float* l, float* r, int n) {
             float* ch[2] = {l, r};
             // The last bad sample, 4864, leaves the line at 4964, and checking starts at 4965.
             line->process(ch, ch, 2, n, 100);
         });
     },
     100},
    {"stereo downmix, both inputs at half",
     [] {
         auto mix = std::make_shared<StereoDownmix>();
         mix->routing = StereoDownmix::routingForStereoMode(2);
         mix->prepare(0x3, kRate);
         return StageRun([mix](float* l, float* r, int n) {
             // Each output mixes both inputs, so the block is copied first; otherwise writing left
             // could change what right is mixed from.
             std::array<float, kMaxBlock> inL{}, inR{};
             std::copy(l, l + n, inL.begin());
             std::copy(r, r + n, inR.begin());
             const float* in[2] = {inL.data(), inR.data()};
             float* out[2] = {l, r};
             mix->process(in, 2, out, 2, n);
         });
     },
     0},
    {"oversampler round trip",
     [] {
         auto os = std::make_shared<Oversampler>();
         EXPECT_TRUE(os->prepare(4, 2, 16));
         // At four times the rate a block of 64 fills 256 samples per channel. Allocated here
         // because the runner itself must not allocate.
         auto up = std::make_shared<std::array<std::array<float, 4 * kMaxBlock>, 2>>();
         return StageRun([os, up](float* l, float* r, int n) {
             const float* in[2] = {l, r};
             float* wide[2] = {(*up)[0].data(), (*up)[1].data()};
             os->interpolate(in, 2, n, wide);
             float* out[2] = {l, r};
             os->decimate(wide, 2, n, out);
         });
     },
     2 * 16},
    {"bass delay stage",
     [] {
         auto core = std::make_shared<TempoDelay>();
         EXPECT_TRUE(core->prepare(kMaxBlock, 2, kRate));
         core->setTime(20.0f);
         // Feedback would send a bad sample round again and again once it was stored, so the
         // allowance of 0 requires that none gets that far.
         core->setFeedback(0.5f);
         core->setMix(1.0f);
         auto stage = std::make_shared<BassDelayStage>();
         stage->prepare(kRate, kMaxBlock, 2);
         return StageRun([core, stage](float* l, float* r, int n) {
             float* ch[2] = {l, r};
             stage->process(*core, ch, 2, n, true, true);
         });
     },
     0},
    {"bass reverb stage",
     [] {
         auto core = std::make_shared<Reverb>();
         EXPECT_TRUE(core->prepare(kMaxBlock, 2, kRate));
         auto stage = std::make_shared<BassReverbStage>();
         stage->prepare(kRate, kMaxBlock, 2);
         return StageRun([core, stage](float* l, float* r, int n) {
             float* ch[2] = {l, r};
             stage->process(*core, ch, 2, n, true, true);
         });
     },
     0},
};

TEST(NonFiniteInput, NoStageStaysStuckOnceTheInputIsFiniteAgain) {
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    constexpr float inf = std::numeric_limits<float>::infinity();
    for (const auto& c : cases) {
        // Blocks of 31 put the bad run across block edges. Blocks of 64 line up with it: 4800 is
        // 75 * 64, so the bad samples on the left fill exactly one block.
        for (int block : {1, 31, kMaxBlock}) {
            SCOPED_TRACE(testing::Message() << c.name << ", block " << block);
            const StageRun run = c.make();
            const int total = 24000, badAt = 4800, badLength = 64;
            auto left = velotest::sine(440.0, kRate, total, 0.5f);
            auto right = velotest::sine(660.0, kRate, total, 0.5f);
            for (int k = 0; k < badLength; ++k) {
                const float bad = k % 3 == 0 ? nan : k % 3 == 1 ? inf : -inf;
                left[static_cast<size_t>(badAt + k)] = bad;
                // Right runs one sample behind left, so only left is bad at 4800 and only right at
                // 4864. A stage that looks at one channel alone would miss one of them.
                right[static_cast<size_t>(badAt + k + 1)] = k % 2 ? nan : inf;
            }
            {
                // The trap covers the audio calls alone; the stage and the signals are built
                // before it.
                velotest::AllocationTrap trap;
                for (int pos = 0; pos < total; pos += block) {
                    const int n = std::min(block, total - pos);
                    run(left.data() + pos, right.data() + pos, n);
                }
                EXPECT_EQ(trap.count(), 0u);
            }
            // 4800 + 64 + 1 = 4865 is the first sample finite on both sides. The convolver adds
            // 8896 and is checked from 13761.
            const auto from = static_cast<size_t>(badAt + badLength + 1 + c.memorySamples);
            const std::span<const float> l(left.data() + from, left.size() - from);
            const std::span<const float> r(right.data() + from, right.size() - from);
            ASSERT_TRUE(velotest::allFinite(l));
            ASSERT_TRUE(velotest::allFinite(r));
            // Still playing: finite silence would hide a stage that gave up.
            EXPECT_GT(velotest::rms(l.subspan(4800)), 0.1);
            // A sine of amplitude 0.5 has an rms of about 0.35. Skipping another 4800 samples
            // gives a gain 0.1 s to come back up and still leaves the convolver 5439 samples to
            // measure.
            EXPECT_GT(velotest::rms(r.subspan(4800)), 0.1);
        }
    }
}

}  // namespace
