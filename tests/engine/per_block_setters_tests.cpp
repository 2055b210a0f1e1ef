/*
 * Drives eight audio stages through one second of a plucked string at 48 kHz, checking that
 * reconfiguring and processing them block by block touches the heap neither to allocate nor to
 * free, and that the result stays finite. A table pairs each stage's name with a factory that
 * prepares the stage and returns a runner. The single test walks the table, builds the runner
 * first and only then arms the allocation trap around the block loop. Stage state carries over
 * from block to block, so new settings always land on a stage already in motion.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include "engine/filters/amp_eq.h"
#include "engine/effects/chorus.h"
#include "engine/dynamics/compressor.h"
#include "engine/effects/envelope_filter.h"
#include "engine/dynamics/limiter.h"
#include "engine/effects/octaver.h"
#include "engine/effects/reverb.h"
#include "engine/effects/tempo_delay.h"
#include "support/alloc_trap.h"
#include "support/measures.h"
#include "support/signals.h"

// The chain hands each stage its parameters every block, on the audio thread,
// right before processing: those setters and redesigns must not allocate any
// more than the processing does. Each case moves every parameter it takes on
// every block, so that each redesign really runs.

namespace {

using namespace velomamp::dsp;

constexpr double kRate = 48000.0;
constexpr int kBlock = 64;

// One block: the parameters for block number `k`, then the processing, in
// place on a mono block.
using BlockRun = std::function<void(int k, float* x, int n)>;

// The factories capture nothing, so building the table creates no stage; that waits until the test
// calls make.
struct Case {
    const char* name;
    std::function<BlockRun()> make;  // prepares a fresh stage (allocating) and returns its block runner
};

// A value that sweeps from `from` to `to` and back over 40 blocks.
float sweep(int k, float from, float to) {
    // A triangle with a period of 40 blocks: k = 0 gives `from`, k = 20 gives `to`, and k = 30
    // gives p = 30, t = 0.5, the midpoint on the way back. Neighbouring blocks always differ by a
    // twentieth of the span, provided k is not negative.
    const int p = k % 40;
    const float t = static_cast<float>(p < 20 ? p : 40 - p) / 20.0f;
    return from + (to - from) * t;
}

const Case cases[] = {
    {"amplifier equaliser",
     [] {
         // The runner captures the shared pointer by value, which keeps the stage alive after the
         // factory returns. It also keeps the lambda copyable, as std::function requires.
         auto eq = std::make_shared<AmpEq>();
         eq->prepare(kRate, 1);
         return BlockRun([eq](int k, float* x, int n) {
             AmpEq::Params p;
             p.hpfOn = p.lpfOn = true;
             p.hpfHz = sweep(k, 40.0f, 200.0f);
             p.lpfHz = sweep(k, 3000.0f, 12000.0f);
             p.b1Db = sweep(k, -9.0f, 9.0f);
             p.loDb = sweep(k, -6.0f, 6.0f);
             // Falls while the low gain rises. At k = 10 all three gains cross 0 dB together.
             p.hiDb = sweep(k, 6.0f, -6.0f);
             eq->design(p, false);
             float* ch[1] = {x};
             eq->process(ch, 1, n);
         });
     }},
    {"compressor",
     [] {
         auto comp = std::make_shared<Compressor>();
         // EXPECT rather than ASSERT, because this lambda returns a value and ASSERT needs a void
         // function.
         EXPECT_TRUE(comp->prepare(kBlock, kRate));
         return BlockRun([comp](int k, float* x, int n) {
             comp->setAmount(sweep(k, 0.2f, 1.0f));
             // The two selectors step through all nine pairs in nine blocks, while the last
             // argument changes every tenth block.
             comp->process(x, n, {1.0f, 1.0f, false, 0}, k % 3, (k / 3) % 3, sweep(k, 0.2f, 1.0f),
                           sweep(k, -40.0f, -10.0f), sweep(k, 2.0f, 8.0f), (k / 10) % 5);
         });
     }},
    {"reverb",
     [] {
         auto rv = std::make_shared<Reverb>();
         EXPECT_TRUE(rv->prepare(kBlock, 1, kRate));
         return BlockRun([rv](int k, float* x, int n) {
             Reverb::Parameters p;
             // Each type holds for seven blocks, so a full round takes 42. Against the 40-block
             // sweep, the type changes drift to different settings from round to round.
             p.type = static_cast<float>((k / 7) % 6);
             p.mix = sweep(k, 10.0f, 80.0f);
             p.decay = sweep(k, 0.5f, 2.0f);
             p.predelayMs = sweep(k, 0.0f, 60.0f);
             p.hpfHz = sweep(k, 60.0f, 400.0f);
             rv->updateType(p);
             float* ch[1] = {x};
             rv->process(ch, 1, n, true);
         });
     }},
    {"tempo delay",
     [] {
         auto d = std::make_shared<TempoDelay>();
         EXPECT_TRUE(d->prepare(kBlock, 1, kRate));
         return BlockRun([d](int k, float* x, int n) {
             TempoDelay::Parameters p;
             // Off for the rising half of each sweep, on for the falling half.
             p.sync = (k / 20) % 2 ? 1.0f : 0.0f;
             p.bpm = sweep(k, 80.0f, 160.0f);
             // Runs 0 to 12, changing on every block whether sync is on or off.
             p.division = static_cast<float>(k % 13);
             p.timeMs = sweep(k, 100.0f, 800.0f);
             p.repeats = sweep(k, 10.0f, 90.0f);
             p.dark = sweep(k, 0.0f, 100.0f);
             p.offset = sweep(k, -20.0f, 20.0f);
             p.mix = sweep(k, 10.0f, 60.0f);
             d->updateTime(p);
             float* ch[1] = {x};
             d->runBlock(ch, 1, n, true);
         });
     }},
    {"chorus",
     [] {
         auto c = std::make_shared<Chorus>();
         EXPECT_TRUE(c->setup(kBlock, 1, kRate));
         c->prepare();
         return BlockRun([c](int k, float* x, int n) {
             c->update(sweep(k, 1.0f, 8.0f), sweep(k, 0.2f, 0.9f), sweep(k, 0.3f, 5.0f),
                       sweep(k, 150.0f, 800.0f), sweep(k, 6.0f, 20.0f));
             float* ch[1] = {x};
             c->process(ch, 1, n);
         });
     }},
    {"envelope filter",
     [] {
         auto f = std::make_shared<EnvelopeFilter>();
         EXPECT_TRUE(f->prepare(kRate, kBlock));
         return BlockRun([f](int k, float* x, int n) {
             EnvelopeFilter::Parameters p;
             p.amount = sweep(k, 0.1f, 1.0f);
             p.mode = (k / 10) % 2;
             p.direction = (k / 20) % 2;
             p.resonance = sweep(k, 1.0f, 8.0f);
             // Mode and direction repeat every 40 blocks and range every 15, so all twelve
             // combinations occur within 120 blocks.
             p.range = (k / 5) % 3;
             p.keepHz = sweep(k, 100.0f, 300.0f);
             f->update(p);
             float* ch[1] = {x};
             f->run(ch, 1, n, nullptr, false);
         });
     }},
    {"limiter",
     [] {
         auto lim = std::make_shared<Limiter>();
         EXPECT_TRUE(lim->prepare(kRate, 1, kBlock));
         return BlockRun([lim](int k, float* x, int n) {
             // The braces fill the parameters by position, so the order of the two values matters.
             lim->update({sweep(k, -12.0f, -0.5f), sweep(k, 20.0f, 200.0f)});
             float* ch[1] = {x};
             lim->process(ch, 1, n);
         });
     }},
    {"octave generator",
     [] {
         auto o = std::make_shared<Octaver>();
         EXPECT_TRUE(o->prepare(kBlock, 1, kRate));
         return BlockRun([o](int k, float* x, int n) {
             Octaver::Controls c;
             c.octaveOn = true;
             c.octave = sweep(k, 0.2f, 1.0f);
             c.toneHz = sweep(k, 200.0f, 1500.0f);
             c.gateOn = c.hasGateThreshold = true;
             c.gateThreshold = sweep(k, -80.0f, -40.0f);
             o->update(c);
             float* ch[1] = {x};
             o->process(ch, 1, n);
         });
     }},
};

TEST(PerBlockSetters, MovingEveryParameterEachBlockAllocatesNothing) {
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Built outside the trap's scope, so the allocations of preparing the stage, and the frees
        // when `run` is destroyed at the end of the iteration, fall outside the measurement.
        const BlockRun run = c.make();
        auto x = velotest::pluckedString({});
        // Cuts or pads with silence to 48000 samples, which is exactly 750 blocks of 64. The loop
        // below would leave out a partial last block.
        x.resize(static_cast<size_t>(kRate), 0.0f);
        {
            velotest::AllocationTrap trap;
            for (int pos = 0, k = 0; pos + kBlock <= static_cast<int>(x.size()); pos += kBlock, ++k)
                run(k, x.data() + pos, kBlock);
            // Both counts are read while the trap is still in scope.
            EXPECT_EQ(trap.count(), 0u);
            EXPECT_EQ(trap.frees(), 0u);
        }
        // Processing is in place, so x now holds the stage's output for the whole second.
        EXPECT_TRUE(velotest::allFinite(x));
    }
}

}  // namespace
