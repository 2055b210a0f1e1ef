// A host block without channels moves the stages that keep time on as a
// block of silence would: whatever plays afterwards (a tail in flight, the
// next notes) comes out as it would have after silence.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/effects/chorus.h"
#include "engine/effects/envelope_filter.h"
#include "engine/effects/octaver.h"
#include "engine/effects/reverb.h"
#include "engine/effects/tempo_delay.h"
#include "render_rig.h"
#include "support/alloc_trap.h"
#include "support/measures.h"
#include "support/signals.h"

namespace {

using velomamp::dsp::Chorus;
using velomamp::dsp::EnvelopeFilter;
using velomamp::dsp::Octaver;
using velomamp::dsp::Reverb;
using velomamp::dsp::TempoDelay;

constexpr double rate = 48000.0;
constexpr int block = 256;

// One stage: called with channel pointers (null and 0 channels for a block
// without channels) and a sample count.
using StageRun = std::function<void(float* const*, int, int)>;

// One row of the stage test. channels must match what make prepares the stage for, since the same
// number sizes the signals played through it.
struct Case {
    std::string name;
    int channels;
    // Called twice per case, so it has to build a new stage each time; a shared one would be
    // advanced by both runs.
    std::function<StageRun()> make;  // a fresh, prepared stage
    int gap;                         // samples without channels
    float after;                     // level of the noise played after the gap (0: silence)
    double tailRms;                  // what must still sound after the gap, at least
};

// The stage is held by shared_ptr because std::function needs a callable it can copy, and the
// stage has to live as long as the returned function. Copies of that function drive the same
// stage.
StageRun delay(int channels) {
    auto d = std::make_shared<TempoDelay>();
    EXPECT_TRUE(d->prepare(512, channels, rate));
    d->setTime(150.0f);
    d->setFeedback(0.7f);
    d->setMix(1.0f);
    d->setOffset(8.0f);
    return [d](float* const* ch, int n, int m) { d->runBlock(ch, n, m, true); };
}

// Each block is processed as switched on, including those without channels, so the gap is tested
// on a running reverb rather than on one being faded out.
StageRun reverb(int channels, int type) {
    auto r = std::make_shared<Reverb>();
    Reverb::Parameters p;
    p.type = static_cast<float>(type);
    p.mix = 100.0f;
    p.decay = 1.5f;
    p.predelayMs = 20.0f;
    r->updateType(p);
    EXPECT_TRUE(r->prepare(512, channels, rate));
    return [r](float* const* ch, int n, int m) { r->process(ch, n, m, true); };
}

StageRun chorus(int channels) {
    auto c = std::make_shared<Chorus>();
    c->update(3.0f, 1.0f, 1.3f, 250.0f, 8.0f);
    EXPECT_TRUE(c->setup(512, channels, rate));
    return [c](float* const* ch, int n, int m) { c->process(ch, n, m); };
}

StageRun envelopeFilter() {
    auto f = std::make_shared<EnvelopeFilter>();
    EnvelopeFilter::Parameters p;
    p.amount = 0.8f;
    p.resonance = 8.0f;
    f->update(p);
    EXPECT_TRUE(f->prepare(rate, 512));
    return [f](float* const* ch, int n, int m) { f->run(ch, n, m, nullptr, false); };
}

// Prepared for one channel, so its row in the case table has to say 1 as well.
StageRun octave() {
    auto o = std::make_shared<Octaver>();
    Octaver::Controls c;
    c.octaveOn = true;
    c.octave = 0.8f;
    o->update(c);
    EXPECT_TRUE(o->prepare(512, 1, rate));
    return [o](float* const* ch, int n, int m) { o->process(ch, n, m); };
}

// Plays planar signals through the stage in blocks, in place.
void play(const StageRun& run, std::vector<std::vector<float>>& x) {
    const int total = static_cast<int>(x[0].size());
    for (int start = 0; start < total; start += block) {
        // A mono signal gets a null second pointer next to a channel count of 1, so a stage that
        // touched the second channel would fail at once.
        float* ch[2] = {x[0].data() + start, x.size() > 1 ? x[1].data() + start : nullptr};
        run(ch, static_cast<int>(x.size()), std::min(block, total - start));
    }
}

// Each channel gets its own seed, so swapped or mixed-up channels show in the comparison. Level 0
// gives the silent signal used for the gap.
std::vector<std::vector<float>> signals(int channels, int length, float level, unsigned seed) {
    std::vector<std::vector<float>> x;
    for (int c = 0; c < channels; ++c) x.push_back(velotest::whiteNoise(length, level, seed + unsigned(c)));
    return x;
}

}  // namespace

TEST(SilentPass, ABlockWithoutChannelsMovesStagesOnAsSilenceWould) {
    const Case cases[] = {
        {"delay, stereo", 2, [] { return delay(2); }, 2400, 0.0f, 0.05},
        {"delay, mono", 1, [] { return delay(1); }, 2400, 0.0f, 0.05},
        {"delay, stereo, notes after", 2, [] { return delay(2); }, 5000, 0.1f, 0.05},
        {"reverb, stereo", 2, [] { return reverb(2, 2); }, 4800, 0.0f, 1e-3},
        {"reverb, mono, modulated", 1, [] { return reverb(1, 5); }, 4800, 0.0f, 1e-3},
        {"chorus, stereo", 2, [] { return chorus(2); }, 300, 0.1f, 0.05},
        {"chorus, mono", 1, [] { return chorus(1); }, 100, 0.0f, 1e-3},
        {"envelope filter", 1, envelopeFilter, 40, 0.1f, 0.01},
        {"octave", 1, octave, 700, 0.1f, 0.01},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.name);
        // Two equal stages share one history. They then differ in one thing only: one is told that
        // time passes without channels, the other is played real silence of the same length.
        const StageRun skipped = tc.make();
        const StageRun silent = tc.make();
        auto first = signals(tc.channels, 12000, 0.3f, 1);
        auto copy = first;
        play(skipped, first);
        play(silent, copy);

        // The gap is split just as play splits the silence: 5000 samples make 19 blocks of 256 and
        // one of 136. A gap of 40 is a single short call.
        for (int done = 0; done < tc.gap; done += block) {
            velotest::AllocationTrap trap;
            skipped(nullptr, 0, std::min(block, tc.gap - done));
            EXPECT_EQ(trap.count(), 0u);
        }
        auto quiet = signals(tc.channels, tc.gap, 0.0f, 0);
        play(silent, quiet);

        // Both stages get the same input after the gap, so a delay line, oscillator or envelope
        // that stopped during it shows up as a difference between the outputs.
        auto after = signals(tc.channels, 9600, tc.after, 7);
        auto expected = after;
        play(skipped, after);
        play(silent, expected);
        for (int c = 0; c < tc.channels; ++c) {
            SCOPED_TRACE(c);
            double worst = 0.0;
            for (size_t k = 0; k < after[size_t(c)].size(); ++k)
                worst = std::max(worst, double(std::fabs(after[size_t(c)][k] - expected[size_t(c)][k])));
            EXPECT_LE(worst, 1e-6);
            // Checks the first 50 ms. Without this, a stage that lost its tail in both runs would
            // compare as equal.
            EXPECT_GT(velotest::rms(std::span<const float>(after[size_t(c)]).first(2400)), tc.tailRms);
        }
    }
}

namespace {

// One chain setup with the parameter ids and values applied to both rigs; ids not listed keep the
// rig's own values.
struct ChainCase {
    const char* name;
    bool bass;
    std::vector<std::pair<const char*, float>> settings;
    // How far below the tail what follows may differ from what follows
    // silence: the bass chain's filters around its delay and reverb do not
    // run in the pass, so they settle afresh on the tail.
    double agreeDb = -100.0;
};

}  // namespace

// The render's pass for a host block without channels: the tails of the
// chain's time-based stages go on after it as they would after silence.
TEST(SilentPass, TailsInFlightGoOnAfterARenderBlockWithoutChannels) {
    const ChainCase cases[] = {
        {"guitar delay",
         false,
         {{"delay_on", 1}, {"delay_repeats", 80}, {"delay_mix", 100}, {"delay_time_ms", 120}}},
        {"guitar reverb", false, {{"reverb_on", 1}, {"reverb_mix", 100}, {"reverb_decay", 2}}},
        {"bass delay",
         true,
         {{"delay_on", 1}, {"delay_repeats", 80}, {"delay_mix", 100}, {"delay_time_ms", 120}},
         -30.0},
        {"bass reverb", true, {{"reverb_on", 1}}, -15.0},
        {"bass delay, reverb, chorus, octave, filter",
         true,
         {{"delay_on", 1},
          {"delay_repeats", 80},
          {"delay_mix", 100},
          {"delay_time_ms", 120},
          {"reverb_on", 1},
          {"chorus_on", 1},
          {"octave_on", 1},
          {"filter_on", 1}},
         -12.0},
    };
    // 100 ms at this rate, shorter than the 120 ms delay time set in the delay cases, so echoes
    // are still on their way when the gap ends.
    constexpr int gap = 4800;
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.name);
        velomamp::engine::Render::ChainFlags flags = rendertest::allStages();
        if (tc.bass) flags = velomamp::engine::Render::ChainFlags{true};
        rendertest::Rig skipped(rate, block, 2, 2, flags), silent(rate, block, 2, 2, flags);
        // Both rigs must get identical settings, as each difference in the output is put down to
        // the pass.
        for (auto* rig : {&skipped, &silent}) {
            rig->params.set("cab_on", 0.0f);
            for (const auto& [id, value] : tc.settings) rig->params.set(id, value);
        }
        auto burst = velotest::whiteNoise(7200, 0.2f, 5);
        // The last 2400 of the 7200 samples are silent, so the gap begins 50 ms after the noise
        // ends, with the tails already ringing on their own.
        std::fill(burst.begin() + 4800, burst.end(), 0.0f);
        const rendertest::Signals in{burst, burst};
        skipped.run(in, block);
        silent.run(in, block);

        {
            velotest::AllocationTrap trap;
            // The whole gap goes into one call, many times longer than the block the rig was built
            // with, while the other rig gets the same 4800 samples as blocks of silence.
            skipped.render.advanceSilent(gap);
            EXPECT_EQ(trap.count(), 0u);
        }
        silent.run(rendertest::Signals(2, std::vector<float>(gap, 0.0f)), block);

        const rendertest::Signals quiet(2, std::vector<float>(9600, 0.0f));
        const auto a = skipped.run(quiet, block);
        const auto b = silent.run(quiet, block);
        for (int c = 0; c < 2; ++c) {
            const std::span<const float> x(a[size_t(c)]), y(b[size_t(c)]);
            std::vector<float> diff(x.size());
            for (size_t k = 0; k < x.size(); ++k) diff[k] = x[k] - y[k];
            // Measured on the rig that was played silence, which shows that the settings do
            // produce a tail worth comparing.
            EXPECT_GT(velotest::rmsDb(y), -55.0) << "a tail to keep";
            // Leaves out the first 512 samples, about 11 ms, where restarted filters differ most.
            // The limit is relative to the tail: a tail at -40 dB with agreeDb -30 allows a
            // difference below -70 dB.
            EXPECT_LT(velotest::rmsDb(std::span<const float>(diff).subspan(512)),
                      velotest::rmsDb(y.subspan(512)) + tc.agreeDb);
        }
    }
}
