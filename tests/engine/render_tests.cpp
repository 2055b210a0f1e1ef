/*
 * Runs whole signals through a render and checks the properties a host depends on: the reported
 * latency matches the real one, switching does not click, the audio thread does not allocate, and
 * bad values do not get out. Most tests set parameters on a rig, load a cabinet response if they
 * need one, run a signal in blocks, and then read the output or the published meters. Work that
 * belongs to the message thread, such as loading models or growing the bypass wire, is done
 * between blocks, and in one test beside a running audio thread. Guitar and bass chains are both
 * covered.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "render_rig.h"
#include "support/alloc_trap.h"
#include "support/bad_bursts.h"
#include "support/log_lines.h"
#include "support/measures.h"
#include "support/signals.h"

namespace {

using rendertest::Rig;
using rendertest::Signals;
using velomamp::engine::Render;

// A short response whose largest tap is the first, so that the cabinet adds
// no delay of its own to the impulse test.
std::vector<float> decayingResponse(int length, float decay = 0.6f) {
    std::vector<float> h(static_cast<std::size_t>(length));
    float g = 1.0f;
    // Odd taps are negative and half as large. With decay 0.6 the response starts 1, -0.3, 0.36,
    // -0.108.
    for (int i = 0; i < length; ++i, g *= decay) h[static_cast<std::size_t>(i)] = (i % 2 ? -0.5f : 1.0f) * g;
    return h;
}

// The comparison is strict, so the earliest of equal peaks wins. The start index must lie inside
// the signal.
int peakIndex(const std::vector<float>& x, int from) {
    int best = from;
    for (int i = from; i < static_cast<int>(x.size()); ++i)
        if (std::abs(x[static_cast<std::size_t>(i)]) > std::abs(x[static_cast<std::size_t>(best)])) best = i;
    return best;
}

Signals mono(std::vector<float> x) {
    return Signals{std::move(x)};
}

// Expected latency figures of the chain, by rate.
int limiterLatencyAt(double rate) {
    // Gives 15 + 48 = 63 samples at 48 kHz, and 15 + 44 = 59 at 44.1 kHz, where 44.1 is rounded.
    return 15 + static_cast<int>(std::lround(0.001 * rate));
}
int modelLatencyAt(double rate) {
    // The captures are made at 48 kHz, so only other rates need rate matching, and its delay is
    // the whole latency of the model.
    return rate == 48000.0 ? 0 : tarnwick::nam::NamStage::rateMatch(rate, 48000.0).latencySamples;
}

// ------------------------------------------------------------------ latency

struct LatencyCase {
    const char* name;
    double rate;
    bool capture, drive, limiter, cabinet;
    bool driveOn = false;  // with drive: the drive runs (else it is present and switched off)
};

// Each case builds its own rig, so no state passes from one combination to the next.
class RenderLatency : public ::testing::TestWithParam<LatencyCase> {};

TEST_P(RenderLatency, ImpulsePeaksAtTheReportedLatency) {
    const LatencyCase& c = GetParam();
    Render::ChainFlags flags = rendertest::allStages();
    // This decides whether the product has a drive at all; the "drive_on" parameter below only
    // switches an existing one.
    flags.hasDrive = c.drive;
    Rig rig(c.rate, 64, 1, 1, flags);
    rig.params.set("preamp_on", c.capture ? 1.0f : 0.0f);
    rig.params.set("drive_on", c.driveOn ? 1.0f : 0.0f);
    rig.params.set("drive_gain", 0.0f);
    rig.params.set("limiter_on", c.limiter ? 1.0f : 0.0f);
    rig.params.set("cab_on", c.cabinet ? 1.0f : 0.0f);
    ASSERT_TRUE(rendertest::loadCabinet(rig.render.cabConvolver, decayingResponse(64)));

    // The sum takes no notice of which stages are switched on. A drive that is present adds 63
    // samples even when off, and so do the model and the limiter with their own figures; "all48"
    // gives 0 + 63 + 63 = 126. Toggling a stage must not change the latency the host was told.
    const int expected = modelLatencyAt(c.rate) + (c.drive ? 63 : 0) + limiterLatencyAt(c.rate);
    EXPECT_EQ(rig.render.latencySamples(), expected);
    EXPECT_EQ(rig.render.checkBypassWire(), expected);

    // Settle the fades and the cabinet's bank switch, then send an impulse.
    const int at = static_cast<int>(0.3 * c.rate);
    auto out = rig.run(mono(velotest::impulse(at + 4096, at, 0.1f)), 64);
    // The search starts 8 samples before the impulse, so a peak that comes too early shows up as a
    // negative delay instead of being missed.
    const int measured = peakIndex(out[0], at - 8) - at;
    if (c.driveOn) {
        // The drive's tone network (its 8.5 kHz low-pass and tone stage)
        // moves a click's peak by a sample or two behind the path's delay.
        EXPECT_GE(measured, expected);
        EXPECT_LE(measured, expected + 2);
    } else {
        EXPECT_EQ(measured, expected);
    }
}

// GoogleTest builds the test names from the case names, which must therefore be unique and made of
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Combinations, RenderLatency,
                         ::testing::Values(LatencyCase{"bare48", 48000, false, false, false, false},
                                           LatencyCase{"capture48", 48000, true, false, false, false},
                                           LatencyCase{"all48", 48000, true, true, true, true},
                                           LatencyCase{"allDriveOn48", 48000, true, true, true, true, true},
                                           LatencyCase{"driveLimiter48", 48000, false, true, true, false},
                                           LatencyCase{"cabLimiter48", 48000, true, false, true, true},
                                           LatencyCase{"bare44", 44100, false, false, false, false},
                                           LatencyCase{"capture44", 44100, true, false, false, false},
                                           LatencyCase{"captureOff44", 44100, false, true, false, true},
                                           LatencyCase{"all44", 44100, true, true, true, true},
                                           LatencyCase{"allDriveOn44", 44100, true, true, true, true, true},
                                           LatencyCase{"captureDrive44", 44100, true, true, false, false},
                                           LatencyCase{"captureDriveOn44", 44100, true, true, false, false,
                                                       true},
                                           LatencyCase{"limiterCab44", 44100, true, false, true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(RenderLatencyFigures, SumOfAmplifierDriveAndLimiter) {
    // The empty tap list leaves the amplifier without a model, so only the drive and the limiter
    // add to the latency.
    Rig rig(48000, 256, 1, 1, rendertest::allStages(), {});
    EXPECT_EQ(rig.render.limiterLatency(), 63);
    EXPECT_EQ(rig.render.latencySamples(), 63 + 63);  // no model yet
    Rig rig44(44100, 256, 2, 2);
    EXPECT_EQ(rig44.render.limiterLatency(), 59);
    EXPECT_EQ(rig44.render.latencySamples(), modelLatencyAt(44100) + 63 + 59);
    // Without the drive in the product its term goes.
    Render::ChainFlags flags = rendertest::allStages();
    // Dropping the drive from the product takes its 63 samples out, unlike switching it off.
    flags.hasDrive = false;
    Rig noDrive(44100, 256, 1, 1, flags);
    EXPECT_EQ(noDrive.render.latencySamples(), modelLatencyAt(44100) + 59);
    // A drive switched absent by its present parameter drops the term too.
    Rig absent(44100, 256, 1, 1);
    // The rig's own render was bound before this id existed, so a second render is bound to the
    // store in order to see it.
    absent.params.add("drive_present", 0.0f);
    Render fresh;
    fresh.bind(rendertest::allStages(), absent.params.lookup(), {});
    fresh.setAmpSection(&absent.amp);
    EXPECT_EQ(fresh.prepare(44100, 256, 1, 1), modelLatencyAt(44100) + 59);
    // An invalid rate leaves the limiter unprepared with no latency.
    Rig zero(0.0, 64, 1, 1, rendertest::allStages(), {});
    // A sample rate of 0 must be survived, not merely rejected: the rig still gets built.
    EXPECT_FALSE(zero.render.limiterPrepared());
    EXPECT_EQ(zero.render.limiterLatency(), 0);
}

TEST(RenderLatencyFigures, BypassedOutputIsTheInputDelayedByTheLatency) {
    for (double rate : {44100.0, 48000.0}) {
        SCOPED_TRACE(rate);
        Rig rig(rate, 128, 2, 2);
        // With the stages switched on, a leak from the processed path into the bypassed output
        // would break the exact comparison below.
        for (const auto& id : rendertest::stageSwitches()) rig.params.set(id, 1.0f);
        rig.params.set("stereo_mode", 1.0f);
        rig.params.set("bypass", 0.5f);  // exactly 0.5 bypasses
        const int n = static_cast<int>(0.2 * rate);
        Signals in{velotest::whiteNoise(n, 0.3f, 3), velotest::whiteNoise(n, 0.3f, 4)};
        auto out = rig.run(in, 128);
        const int latency = rig.render.latencySamples();
        // The first 20 ms are skipped. That also keeps the index i - latency from going negative,
        // since the skip is 960 samples at 48 kHz against a latency of 126.
        const int settled = static_cast<int>(0.02 * rate);
        for (int c = 0; c < 2; ++c)
            for (int i = settled; i < n; ++i)
                ASSERT_EQ(out[c][static_cast<std::size_t>(i)], in[c][static_cast<std::size_t>(i - latency)])
                    << "channel " << c << " sample " << i;
    }
}

TEST(RenderLatencyFigures, AmplifierOffIsTheInputDelayedByTheModelLatency) {
    // With no optional stages in the product, just the model and the limiter are left to
    // contribute latency.
    Render::ChainFlags flags{};
    Rig rig(44100, 64, 1, 1, flags);
    rig.params.set("preamp_on", 0.0f);
    rig.params.set("cab_on", 0.0f);
    rig.params.set("limiter_on", 0.0f);
    const int n = 8192;
    // White noise resembles only itself at zero shift, so the correlation below has one clear
    // peak.
    auto in = velotest::whiteNoise(n, 0.25f, 8);
    auto out = rig.run(mono(in), 64);
    const int delay = modelLatencyAt(44100) + limiterLatencyAt(44100);
    // The input's 50 Hz high-pass is the only filter left in the path: the
    // output lines up with the input at exactly the chain's delay.
    int best = -1;
    double bestCorrelation = 0.0;
    // Tries delays from 0 to 399. The sum starts at sample 1024, so i - d stays at 625 or above.
    for (int d = 0; d < 400; ++d) {
        double sum = 0.0;
        for (int i = 1024; i < n; ++i) sum += double(out[0][i]) * in[i - d];
        // Starting from 0 means only a positive correlation can win; if there is none, best stays
        // -1 and the test fails.
        if (sum > bestCorrelation) bestCorrelation = sum, best = d;
    }
    EXPECT_EQ(best, delay);
    EXPECT_EQ(rig.render.latencySamples(), delay);
}

// ------------------------------------------------------------------ clicks

// Largest sample-to-sample step in [from, to).
double stepIn(const std::vector<float>& x, int from, int to) {
    // Each step looks one sample back, so the range may not begin before index 1. The upper end is
    // held to the signal's length.
    from = std::max(from, 1);
    to = std::min<int>(to, static_cast<int>(x.size()));
    double m = 0.0;
    for (int i = from; i < to; ++i) m = std::max(m, std::abs(double(x[i]) - x[i - 1]));
    return m;
}

TEST(RenderClicks, TogglesAndBypassAreNoSteeperThanTheSignal) {
    const double rate = 48000.0;
    std::vector<std::string> switches = rendertest::stageSwitches();
    switches.push_back("bypass");
    for (const auto& id : switches) {
        // Each switch is tried in both directions, since fading in and fading out can fail
        // separately.
        for (float from : {0.0f, 1.0f}) {
            SCOPED_TRACE(id + (from > 0.5f ? " off" : " on"));
            Rig rig(rate, 64, 1, 1);
            ASSERT_TRUE(rendertest::loadCabinet(rig.render.cabConvolver, decayingResponse(32, 0.5f)));
            rig.params.set("delay_mix", 10.0f);
            rig.params.set("reverb_mix", 10.0f);
            rig.params.set("drive_gain", 1.0f);
            rig.params.set(id, from);
            const int n = static_cast<int>(1.0 * rate);
            // Rounded down to a block boundary. The callback sees only block starts, so an
            // unaligned value would never match and the switch would never be thrown.
            const int at = static_cast<int>(0.6 * rate) / 64 * 64;
            auto out = rig.run(mono(velotest::sine(220.0, rate, n, 0.2f)), 64, [&](int, int first) {
                if (first == at) rig.params.set(id, 1.0f - from);
            });
            // With w = 2400 samples, the signal is measured up to 1200 samples before the switch,
            // the switch itself from there to 4800 after it, and the settled signal for the next
            // 4800.
            const int w = static_cast<int>(0.05 * rate);
            const double before = stepIn(out[0], at - 2 * w, at - w / 2);
            const double after = stepIn(out[0], at + 2 * w, at + 4 * w);
            const double atSwitch = stepIn(out[0], at - w / 2, at + 2 * w);
            // The steeper of the two steady states sets the limit, because a stage may
            // legitimately change the level. The small constant keeps the limit above zero when
            // both are nearly silent.
            EXPECT_LE(atSwitch, 1.05 * std::max(before, after) + 1e-4) << before << " " << after;
        }
    }
}

TEST(RenderClicks, CabinetSwapCrossfades) {
    Rig rig(48000, 64, 1, 1);
    // The first response has 48 taps and its replacement 3, so the fade also has to bridge two
    // different lengths.
    ASSERT_TRUE(rendertest::loadCabinet(rig.render.cabConvolver, decayingResponse(48, 0.5f)));
    const int n = 48000;
    const int at = 24000 / 64 * 64;
    auto out = rig.run(mono(velotest::sine(220.0, 48000, n, 0.2f)), 64, [&](int, int first) {
        if (first == at) {
            EXPECT_TRUE(rendertest::loadCabinet(rig.render.cabConvolver, {0.3f, 0.2f, 0.1f}));
        }
    });
    // Three windows are compared: 4800 samples before the swap, 6000 from it onwards, and the 6000
    // after that, when the new response plays alone.
    const double before = stepIn(out[0], at - 4800, at);
    const double after = stepIn(out[0], at + 6000, at + 12000);
    EXPECT_LE(stepIn(out[0], at, at + 6000), 1.05 * std::max(before, after));
}

// ------------------------------------------------------------------ real time

TEST(RenderRealTime, NothingAllocatesWithEveryStageOnDuringSwapsAndAutomation) {
    const double rate = 44100.0;
    // No model is loaded at first, so that one can arrive below after prepare.
    Rig rig(rate, 32, 2, 2, rendertest::allStages(), {});
    for (const auto& id : rendertest::stageSwitches()) rig.params.set(id, 1.0f);
    rig.params.set("stereo_mode", 1.0f);
    rig.params.set("tuner_mute", 0.0f);
    rig.params.set("delay_sync", 1.0f);
    rig.render.setHostTempo(100.0);
    ASSERT_TRUE(rendertest::loadCabinet(rig.render.cabConvolver, decayingResponse(3000, 0.999f)));
    // The model lands after prepare: its latency grows the dry line, whose
    // longer set the audio thread takes over below.
    ASSERT_TRUE(rig.amp.load({0.8f, 0.1f}));
    // The dry line is brought up to the model's latency here, on top of 63 samples for the drive
    // and 59 for the limiter.
    EXPECT_EQ(rig.render.checkBypassWire(), modelLatencyAt(rate) + 63 + 59);

    const int n = static_cast<int>(0.5 * rate);
    Signals in{velotest::whiteNoise(n, 0.4f, 1), velotest::whiteNoise(n, 0.4f, 2)};
    Signals out = in;
    std::size_t allocations = 0;
    std::mt19937 rng(5);
    const char* automated[] = {"preamp_eq_b1_db", "preamp_eq_lo_hz", "drive_gain",     "comp",
                               "comp_threshold",  "delay_time_ms",   "delay_div",      "reverb_decay",
                               "reverb_type",     "limiter_ceiling", "out_trim",       "in_trim",
                               "phaser_rate",     "octave",          "gate_threshold", "gate_decay"};
    for (int first = 0, block = 0; first < n; ++block) {
        // Lengths vary from 1 to the prepared maximum of 32. Even with the longest blocks, 22050
        // samples need 690 of them, so the events at blocks 200 to 500 are sure to happen.
        const int len = std::min(1 + static_cast<int>(rng() % 32), n - first);
        // Message-thread work between blocks: a device swap, a cabinet swap,
        // the timer's bypass-wire pass.
        if (block == 200) {
            // Loading may allocate. It happens outside the trap, which surrounds the render call
            // alone.
            ASSERT_TRUE(rig.amp.load({0.5f, 0.2f, 0.1f}));
        }
        if (block == 300) {
            EXPECT_TRUE(rendertest::loadCabinet(rig.render.cabConvolver, decayingResponse(500, 0.99f)));
        }
        if (block % 50 == 0) rig.render.checkBypassWire();
        if (block == 400) rig.params.set("preamp_on", 0.0f);
        if (block == 500) rig.params.set("bypass", 1.0f);
        const char* id = automated[block % std::size(automated)];
        // The list has 16 ids, so each parameter moves once in 16 blocks, down by 0.25 in one
        // round and up by 0.25 in the next. Values keep changing without drifting away.
        rig.params.set(id, rig.params.get(id) + ((block / 16) % 2 ? 0.25f : -0.25f));
        float* ptrs[2] = {out[0].data() + first, out[1].data() + first};
        juce::AudioBuffer<float> buffer(ptrs, 2, len);
        {
            velotest::AllocationTrap trap;
            rig.render.renderBlock(buffer);
            // Frees count too: releasing a replaced model or buffer on the audio thread is as
            // unwelcome there as allocating one.
            allocations += trap.count() + trap.frees();
        }
        first += len;
    }
    EXPECT_EQ(allocations, 0u);
    EXPECT_TRUE(velotest::allFinite(out[0]));
    // A render that went silent would trivially allocate nothing, so some output is required.
    EXPECT_GT(velotest::rms(out[0]), 1e-3);
}

// ------------------------------------------------------------------ rates, blocks, layouts

struct Layout {
    // The stereo mode is stored as a float because it is written straight into the parameter
    // store.
    int inputs, outputs;
    float stereoMode;
};

TEST(RenderRatesAndBlocks, EveryRateBlockSizeAndLayoutRendersTheChain) {
    const double rates[] = {44100, 48000, 88200, 96000, 192000};
    const Layout layouts[] = {{1, 1, 0.0f}, {2, 2, 1.0f}, {1, 2, 2.0f}, {2, 2, 0.0f}};
    const int fixedBlocks[] = {1, 7, 500, 8192};
    for (double rate : rates) {
        for (const Layout& layout : layouts) {
            for (int pattern = 0; pattern < 5; ++pattern) {
                // The fifth pattern draws a new length from 1 to 8192 for each block, so the rig
                // is prepared for the largest.
                const int maxBlock = pattern < 4 ? fixedBlocks[pattern] : 8192;
                SCOPED_TRACE(std::to_string(rate) + " Hz, " + std::to_string(layout.inputs) + " in, block " +
                             (pattern < 4 ? std::to_string(maxBlock) : std::string("changing")));
                Rig rig(rate, maxBlock, layout.inputs, layout.outputs);
                for (const auto& id : rendertest::stageSwitches()) rig.params.set(id, 1.0f);
                rig.params.set("tuner_mute", 0.0f);
                rig.params.set("stereo_mode", layout.stereoMode);
                ASSERT_TRUE(rendertest::loadCabinet(rig.render.cabConvolver, decayingResponse(256, 0.98f)));
                // Single-sample blocks get a quarter of the signal: at 192 kHz that is 5760 render
                // calls instead of 23040.
                const int n = static_cast<int>((maxBlock == 1 ? 0.03 : 0.12) * rate);
                velotest::PluckSettings pluck;
                pluck.sampleRate = rate;
                pluck.numSamples = n;
                // The buffer carries as many channels as there are outputs, even for the layout
                // with one input and two outputs.
                Signals in(static_cast<std::size_t>(layout.outputs), velotest::pluckedString(pluck));
                std::mt19937 rng(11);
                auto out = rig.run(
                    in, [&](int) { return pattern < 4 ? maxBlock : 1 + static_cast<int>(rng() % 8192); });
                for (const auto& ch : out) {
                    ASSERT_TRUE(velotest::allFinite(ch));
                    // The limiter is among the stages switched on, so the peak has to stay below
                    // full scale.
                    EXPECT_LT(velotest::peak(ch), 1.0);
                    EXPECT_GT(velotest::rms(ch), 1e-4);
                }
            }
        }
    }
}

TEST(RenderRatesAndBlocks, EveryOnOffCombinationRenders) {
    const auto switches = rendertest::stageSwitches();
    // The loop below runs through 2^11 = 2048 combinations. One more switch would double that, and
    // this line makes such a change visible.
    ASSERT_EQ(switches.size(), 11u);
    // One rig serves all the combinations, so each one also starts from whatever states and fades
    // the one before it left behind.
    Rig rig(48000, 48, 2, 2);
    rig.params.set("stereo_mode", 1.0f);
    ASSERT_TRUE(rendertest::loadCabinet(rig.render.cabConvolver, decayingResponse(64)));
    Signals block{velotest::whiteNoise(96, 0.3f, 9), velotest::whiteNoise(96, 0.3f, 10)};
    for (unsigned mask = 0; mask < (1u << switches.size()); ++mask) {
        // Bit s of the mask drives switch s: mask 5, binary 101, turns on the first and the third
        // and leaves the rest off.
        for (std::size_t s = 0; s < switches.size(); ++s)
            rig.params.set(switches[s], (mask >> s) & 1u ? 1.0f : 0.0f);
        auto out = rig.run(block, 48);
        for (const auto& ch : out) ASSERT_TRUE(velotest::allFinite(ch)) << "mask " << mask;
        ASSERT_LT(velotest::peak(out[0]), 1.0) << "mask " << mask;
    }
}

TEST(RenderRatesAndBlocks, MoreThanTwoHostChannelsRenderTwoAndSilenceTheRest) {
    Rig rig(48000, 256, 4, 4);
    // Four host channels are announced, yet the amplifier must be prepared for two.
    EXPECT_EQ(rig.amp.preparedChannels, 2);
    EXPECT_TRUE(rig.render.ampPrepared());
    EXPECT_TRUE(rig.render.delayPrepared());
    EXPECT_TRUE(rig.render.reverbPrepared());
    rig.params.set("stereo_mode", 1.0f);
    rig.params.set("cab_on", 0.0f);
    const int n = 9600;
    Signals in(4, velotest::sine(330.0, 48000, n, 0.25f));
    auto out = rig.run(in, 256);
    EXPECT_GT(velotest::rms(out[0]), 0.1);
    EXPECT_GT(velotest::rms(out[1]), 0.1);
    // Exact zero is expected: the extra channels are cleared, not merely turned down, although a
    // sine was fed into them.
    EXPECT_EQ(velotest::peak(out[2]), 0.0);
    EXPECT_EQ(velotest::peak(out[3]), 0.0);
}

TEST(RenderRatesAndBlocks, EmptyBlockChangesNothing) {
    Rig rig(48000, 64, 1, 1);
    auto first = rig.run(mono(velotest::sine(100.0, 48000, 640, 0.2f)), 64);
    // The channel pointer is null, so the render may not touch it when the block has no samples.
    float* none[1] = {nullptr};
    juce::AudioBuffer<float> empty(none, 1, 0);
    rig.render.renderBlock(empty);
    // The twin goes through the same history apart from the empty block. Any state that block had
    // moved would show as a difference in the second run.
    Rig twin(48000, 64, 1, 1);
    twin.run(mono(velotest::sine(100.0, 48000, 640, 0.2f)), 64);
    auto a = rig.run(mono(velotest::sine(100.0, 48000, 640, 0.2f)), 64);
    auto b = twin.run(mono(velotest::sine(100.0, 48000, 640, 0.2f)), 64);
    EXPECT_EQ(a, b);
}

// ------------------------------------------------------------------ guards

TEST(RenderGuards, NonFiniteParametersAndSamplesNeverLeave) {
    Rig rig(48000, 64, 1, 1);
    rig.params.set("comp_on", 1.0f);
    rig.params.set("comp_ratio", 6.0f);
    // One block is rendered at ratio 6, which makes 6 the last finite value the render has seen.
    rig.run(mono(std::vector<float>(64, 0.1f)), 64);
    rig.params.set("comp_ratio", std::numeric_limits<float>::quiet_NaN());
    // The trim was never moved from its default, so 0 is the value to fall back to.
    rig.params.set("in_trim", std::numeric_limits<float>::infinity());
    auto in = velotest::sine(200.0, 48000, 640, 0.2f);
    in[100] = std::numeric_limits<float>::quiet_NaN();
    in[200] = std::numeric_limits<float>::infinity();
    auto out = rig.run(mono(in), 64);
    // The replacement is written back into the store, so the host and the display see the value
    // that is in use.
    EXPECT_EQ(rig.params.get("comp_ratio"), 6.0f);  // the last finite ratio
    EXPECT_EQ(rig.params.get("in_trim"), 0.0f);     // its default
    EXPECT_TRUE(velotest::allFinite(out[0]));
    EXPECT_FALSE(rig.render.meters.outputClip.load());
}

// A burst of samples that are not audio, with every stage on: left in, it
// sat in the recursive states of the chain and kept the output silent long
// after. It costs exactly what a silent gap of its length costs.
TEST(RenderGuards, ABurstOfBadInputCostsWhatASilentGapCosts) {
    const double rate = 48000.0;
    const int n = static_cast<int>(1.0 * rate), at = static_cast<int>(0.3 * rate), length = 480;
    for (const auto& burst : velotest::badBursts) {
        SCOPED_TRACE(burst.name);
        Signals in{velotest::sine(196.0, rate, n, 0.2f), velotest::sine(294.0, rate, n, 0.2f)};
        Signals gap = in;
        velotest::writeBurst(burst, in[0], in[1], at, length);
        // The comparison signal has zeros in the same place and, if the burst hits just the left
        // channel, in that channel alone.
        velotest::writeBurst({"gap", 0.0f, 0.0f, burst.leftOnly}, gap[0], gap[1], at, length);
        Signals out[2];
        for (int run = 0; run < 2; ++run) {
            // A fresh rig for each run gives both the same starting state, so the input is the
            // only difference.
            Rig rig(rate, 128, 2, 2);
            for (const auto& id : rendertest::stageSwitches()) rig.params.set(id, 1.0f);
            rig.params.set("stereo_mode", 1.0f);
            rig.params.set("comp", 0.5f);
            rig.params.set("octave", 0.5f);
            ASSERT_TRUE(rendertest::loadCabinet(rig.render.cabConvolver, decayingResponse(300, 0.99f)));
            out[run] = rig.run(run == 0 ? in : gap, 128);
        }
        for (int ch = 0; ch < 2; ++ch) {
            SCOPED_TRACE(ch);
            const auto& faulty = out[0][static_cast<std::size_t>(ch)];
            const auto& silent = out[1][static_cast<std::size_t>(ch)];
            // Equality is exact. One bad sample that slipped into a filter or a delay line would
            // leave a trace somewhere after the burst.
            const auto differs = std::mismatch(faulty.begin(), faulty.end(), silent.begin()).first;
            EXPECT_TRUE(differs == faulty.end()) << "first differs at sample " << (differs - faulty.begin());
            const std::span<const float> after(faulty);
            // Two equally silent outputs would match as well, so the last 0.3 s must still carry
            // the tone.
            EXPECT_GT(velotest::rms(after.last(static_cast<std::size_t>(0.3 * rate))), 0.01);
        }
    }
}

TEST(RenderGuards, StageRuleAtHalfAndMissingPresentParameter) {
    Rig rig(48000, 64, 1, 1);
    rig.params.set("delay_on", 0.5f);
    // A stage runs only above 0.5, while the bypass already acts at exactly 0.5.
    EXPECT_FALSE(rig.render.stageRuns(velomamp::engine::kStageDelay));
    rig.params.set("delay_on", 0.51f);
    EXPECT_TRUE(rig.render.stageRuns(velomamp::engine::kStageDelay));  // "delay_present" missing
    // The input and output stages count as running without this test setting a switch for them.
    EXPECT_TRUE(rig.render.stageRuns(velomamp::engine::kStageIn));
    EXPECT_TRUE(rig.render.stageRuns(velomamp::engine::kStageOut));
}

TEST(RenderGuards, InTrimAtMinus100MutesWithARamp) {
    Rig rig(48000, 64, 1, 1);
    rig.params.set("cab_on", 0.0f);
    rig.params.set("limiter_on", 0.0f);
    // Fills the chain with a loud sine, so that the ramp starts from a steady signal.
    rig.run(mono(velotest::sine(1000.0, 48000, 6400, 0.5f)), 64);
    rig.params.set("in_trim", -100.0f);
    auto out = rig.run(mono(velotest::sine(1000.0, 48000, 64 * 50, 0.5f)), 64);
    const int latency = rig.render.latencySamples();
    // For the first 126 samples the output still plays what entered before the change, so the mute
    // must not show there yet.
    EXPECT_GT(velotest::peak(std::span<const float>(out[0]).first(static_cast<std::size_t>(latency))), 0.3);
    // After the one-block ramp only the input filter's ringing is left, and it dies away.
    EXPECT_LT(velotest::peak(std::span<const float>(out[0]).last(1000)), 1e-4);
}

// ------------------------------------------------------------------ meters and displays

// The gate lamp shows the gate's attenuation: a quiet tone is cut with the
// gate on, and with the gate off nothing is attenuated, so the lamp stays dark.
TEST(RenderMeters, GateAttenuationIsWhatTheGateDoesToTheSignal) {
    for (const bool on : {false, true}) {
        SCOPED_TRACE(on ? "gate on" : "gate off");
        Rig rig(48000, 256, 1, 1);
        rig.params.set("gate_on", on ? 1.0f : 0.0f);
        rig.params.set("gate_threshold", -40.0f);
        // An amplitude of 0.001 is -60 dB, 20 dB below the threshold, so the gate has to close.
        // 25600 samples give the reading time to settle.
        rig.run(mono(velotest::sine(220.0, 48000, 256 * 100, 0.001f)), 256);  // -60 dB, 0.5 s
        const float db = rig.render.meters.gateGainDb.load();
        if (on)
            EXPECT_LT(db, -20.0f);  // the lamp at full
        else
            EXPECT_NEAR(db, 0.0f, 0.01f);
    }
}

TEST(RenderMeters, LevelsGainsAndLoadsArePublished) {
    Rig rig(48000, 512, 1, 1);
    rig.params.set("comp_on", 1.0f);
    rig.params.set("comp", 1.0f);
    rig.params.set("delay_on", 1.0f);
    rig.params.set("delay_time_ms", 200.0f);
    rig.params.set("in_trim", 12.0f);
    rig.params.set("out_trim", 12.0f);
    rig.params.set("cab_on", 0.0f);
    // The history index is compared relative to its starting value, since it need not begin at 0.
    const int index0 = rig.render.meters.loadHistoryIndex.load();
    rig.run(mono(velotest::sine(200.0, 48000, 512 * 3, 0.5f)), 512);
    // Three blocks make 1536 samples, still short of the 1600 that complete a point.
    EXPECT_EQ(rig.render.meters.loadHistoryIndex.load(), index0);
    // 1600 samples make a history point: the fourth 512-sample block.
    rig.run(mono(velotest::sine(200.0, 48000, 512, 0.5f)), 512);
    // The history is a ring of 360 points, so the index wraps around.
    EXPECT_EQ(rig.render.meters.loadHistoryIndex.load(), (index0 + 1) % 360);
    rig.run(mono(velotest::sine(200.0, 48000, 512 * 44, 0.5f)), 512);
    // The 12 dB of input trim raise the amplitude from 0.5 to about 1.99, past full scale. Reading
    // by exchange clears the flag.
    EXPECT_TRUE(rig.render.meters.inputClip.exchange(false));
    EXPECT_LT(rig.render.meters.limiterGainDb.load(), -1.0f);
    EXPECT_LT(rig.render.display.compGainDb[0].load(), 0.0f);
    EXPECT_NEAR(rig.render.display.delayTimeMs.load(), 200.0f, 60.0f);
    EXPECT_LE(rig.render.meters.outputLevelDb.load(), 0.0f);
    EXPECT_GT(rig.render.meters.outputLevelDb.load(), -6.0f);
    EXPECT_FALSE(rig.render.meters.outputClip.load());
    EXPECT_GT(rig.render.meters.stageLoad[velomamp::engine::kMeterTotal].load(), 0.0f);
    EXPECT_GT(rig.render.meters.stageLoad[velomamp::engine::kMeterDelay].load(), 0.0f);
    EXPECT_EQ(rig.render.meters.stageLoad[velomamp::engine::kMeterTuner].load(), 0.0f);  // off
    EXPECT_GT(rig.render.meters.cpuLoad.load(), 0.0f);
}

TEST(RenderMeters, GateLearningFeedRisesOnlyWhileLearning) {
    Rig rig(48000, 256, 1, 1);
    std::atomic<bool> learning{false};
    // The render is given a pointer to the flag, so the flag has to exist for as long as blocks
    // are rendered.
    rig.render.learnSwitch.store(&learning);
    rig.run(mono(velotest::sine(300.0, 48000, 1024, 0.3f)), 256);
    // The value -1 stands for "nothing measured yet".
    EXPECT_EQ(rig.render.meters.learnPeak.load(), -1.0f);
    learning = true;
    rig.run(mono(velotest::sine(300.0, 48000, 1024, 0.3f)), 256);
    // Exchange reads the peak and puts the empty mark back in one step, so a peak published in
    // between is not lost.
    EXPECT_NEAR(rig.render.meters.learnPeak.exchange(-1.0f), 0.3f, 0.01f);
    EXPECT_GE(rig.render.meters.learnRatio.exchange(-1.0f), 1.0f);
}

TEST(RenderMeters, MonitorFeedsFollowTheAmplifier) {
    // A single tap of 2 makes the amplifier exactly twice as loud as its input, which fixes the
    // level ratio expected below at 0.5.
    Rig rig(48000, 512, 1, 1, rendertest::allStages(), {2.0f});
    const int n = 48000;
    rig.run(mono(velotest::sine(300.0, 48000, n, 0.1f)), 512);
    auto& m = rig.render.monitor;
    // An even sequence number means that no write is under way.
    EXPECT_EQ(m.scopeSequence.load() % 2, 0);
    EXPECT_GT(m.scopeSequence.load(), 0);
    EXPECT_EQ(m.columnLength, 225);  // 3 s over 640 columns
    // 48000 / 225 is 213.3, and only the 213 complete columns are published.
    EXPECT_EQ(m.columnsPublished.load(), n / 225);
    // The output, twice as loud, is drawn at the input's level.
    const int last = (m.columnIndex + m.columnCount - 1) % m.columnCount;
    EXPECT_NEAR(m.columnMaxOut[last].load(), m.columnMaxIn[last].load(), 0.01f);
    EXPECT_NEAR(m.levelRatio, 0.5f, 0.01f);
    EXPECT_TRUE(m.spectrumAmp.busy.load());
    EXPECT_EQ(m.spectrumAmp.size, 2048);
    // With the amplifier off, none of the feeds moves.
    rig.params.set("preamp_on", 0.0f);
    // This run lets the amplifier fade out before the counters are noted, so that a feed still
    // moving during the fade is not mistaken for an error.
    rig.run(mono(velotest::sine(300.0, 48000, 4800, 0.1f)), 512);
    const int seq = m.scopeSequence.load();
    const int cols = m.columnsPublished.load();
    // The flag is cleared by hand, so it would be set again if the render filled another spectrum.
    m.spectrumAmp.busy = false;
    rig.run(mono(velotest::sine(300.0, 48000, 4800, 0.1f)), 512);
    EXPECT_EQ(m.scopeSequence.load(), seq);
    EXPECT_EQ(m.columnsPublished.load(), cols);
    EXPECT_FALSE(m.spectrumAmp.busy.load());
}

TEST(RenderMeters, TunerRingAndMute) {
    Rig rig(48000, 256, 1, 1);
    rig.params.set("tuner_on", 1.0f);
    rig.params.set("tuner_mute", 1.0f);
    auto out = rig.run(mono(velotest::sine(110.0, 48000, 2560, 0.3f)), 256);
    // The ring receives each of the 2560 input samples, although the output is muted.
    EXPECT_EQ(rig.render.tunerRing.total(), 2560u);
    EXPECT_EQ(rig.render.tunerRing.sequence() % 2, 0);
    // The first block is left out because the mute fades in there; after it the output must be
    // exactly zero.
    EXPECT_EQ(velotest::peak(std::span<const float>(out[0]).subspan(256)), 0.0);
}

// ------------------------------------------------------------------ parameter records

TEST(RenderRecords, DeviceBandsFlattenTheEqualiserInModeZero) {
    Rig rig(48000, 64, 1, 1);
    rig.params.set("preamp_eq_b1_db", 6.0f);
    rig.params.set("preamp_eq_hi_db", -4.0f);
    rig.params.set("preamp_eq_hpf_on", 1.0f);
    rig.params.set("preamp_eq_hpf_slope", 4.0f);
    // The slope parameters are choices, not decibels. Choice 4 gives 48, and 9 is held at that
    // same last one.
    rig.params.set("preamp_eq_lpf_slope", 9.0f);
    // Called directly, so the record can be read without rendering audio.
    rig.render.updateAmpEq();
    EXPECT_EQ(rig.render.ampEq.applied.b1Db, 6.0);
    EXPECT_EQ(rig.render.ampEq.applied.hpfSlope, 48);
    EXPECT_EQ(rig.render.ampEq.applied.lpfSlope, 48);
    // From here the device brings its own equaliser. In mode 0 the gain bands then go flat, while
    // the high-pass stays as the user set it.
    rig.render.deviceEqFlag = true;
    rig.render.updateAmpEq();
    EXPECT_EQ(rig.render.ampEq.applied.b1Db, 0.0);
    EXPECT_EQ(rig.render.ampEq.applied.hiDb, 0.0);
    EXPECT_TRUE(rig.render.ampEq.applied.hpfOn);
    rig.params.set("preamp_eq_mode", 1.0f);
    rig.params.set("preamp_eq_hpf_slope", -1.0f);
    rig.render.updateAmpEq();
    // Mode 1 brings the stored 6 dB back, which shows that flattening did not overwrite the
    // parameter.
    EXPECT_EQ(rig.render.ampEq.applied.b1Db, 6.0);
    // A choice of -1 is raised to the first one, 6.
    EXPECT_EQ(rig.render.ampEq.applied.hpfSlope, 6);
}

TEST(RenderRecords, SnapshotReadsTheTableWithItsMissingRules) {
    Rig rig(48000, 64, 1, 1);
    rig.params.set("delay_div", 2.5f);  // ties to even
    rig.params.set("gate_pos", 1.0f);
    const auto s = rig.render.snapshotParameters(133.0);
    // Rounding 2.5 gives 2 and not 3, because ties go to the even number.
    EXPECT_EQ(s.delayDivision, 2);
    EXPECT_FALSE(s.gatePre);
    EXPECT_TRUE(s.delayPresent);  // no "delay_present": present
    EXPECT_FALSE(s.bassHpfOn);    // no "bass_hpf_on": off
    EXPECT_EQ(s.hostTempo, 133.0);
    EXPECT_EQ(s.filter, 0.0f);  // missing "filter": 0
    // A missing id does not always read as 0: this one falls back to 9500, although the guitar
    // store does not have it.
    EXPECT_EQ(s.bassLpfHzSlap, 9500.0f);
}

TEST(RenderRecords, TailLengthIsClamped) {
    Rig rig(48000, 64, 1, 1);
    EXPECT_GE(rig.render.tailLengthSeconds(), 8.0);
    rig.params.set("delay_repeats", 100.0f);
    rig.render.updateDelayTime(0.0);
    // At 100 repeats the reported tail stops at the ceiling of 30 s.
    EXPECT_EQ(rig.render.tailLengthSeconds(), 30.0);
}

// ------------------------------------------------------------------ bypass wire

TEST(RenderBypassWire, ShortfallIsLoggedOnceAndTheLineGrows) {
    // Created before the rig, so it catches the rig's messages from the start and outlives it.
    const velotest::LogLines log;
    {
        Rig rig(44100, 16, 1, 1, rendertest::allStages(), {});
        rig.params.set("preamp_on", 0.0f);
        rig.params.set("cab_on", 0.0f);
        // The dry line is still sized for an amplifier without a model.
        rig.run(mono(std::vector<float>(64, 0.0f)), 16);
        // The model lands; with the amplifier off the audio thread asks the
        // dry line for more than it carries until the timer's pass grows it.
        ASSERT_TRUE(rig.amp.load({1.0f}));
        rig.run(mono(std::vector<float>(64, 0.0f)), 16);
        rig.render.checkBypassWire();
        rig.run(mono(std::vector<float>(64, 0.0f)), 16);
        // The second pass after more audio must add no further line, which is what the count of
        // one below proves.
        rig.render.checkBypassWire();
        ASSERT_EQ(log.lines.size(), 1);
        EXPECT_TRUE(log.lines[0].startsWith(
            "VelomAmp: bypass wire 0 was asked for more delay than it carried, at 44100 Hz."));
        EXPECT_TRUE(log.lines[0].contains("It was asked for " + juce::String(modelLatencyAt(44100))));
        EXPECT_TRUE(rig.render.ampDryLine.carried() >= modelLatencyAt(44100));
        // The chain is aligned again once the line carries the latency.
        const int at = 4000;
        auto out = rig.run(mono(velotest::impulse(at + 1024, at, 0.1f)), 16);
        // The impulse arrives at the reported latency, so the longer line not only exists but is
        // in use.
        EXPECT_EQ(peakIndex(out[0], at - 4) - at, rig.render.latencySamples());
    }
}

}  // namespace

namespace {

// An amplifier whose latency the message thread raises while audio runs.
class GrowingAmp : public velomamp::engine::AmpSection {
public:
    void prepare(double, int, int) override {}
    // The audio is left as it is. Only the latency figure matters in this test.
    void process(float* const*, int, int) noexcept override {}
    // The two threads share just this number and publish no other data through it, so relaxed
    // ordering is enough.
    int latencySamples() const noexcept override { return latency.load(std::memory_order_relaxed); }
    std::atomic<int> latency{0};
};

TEST(RenderBypassWire, GrowsUnderARunningAudioThreadWithoutAllocatingThere) {
    rendertest::ParamStore params;
    params.set("preamp_on", 0.0f);  // the dry line then delays by the whole latency
    params.set("cab_on", 0.0f);
    GrowingAmp amp;
    Render render;
    // The views refer to keys inside the store, which is declared before the render and therefore
    // outlives it.
    const auto ids = params.ids();
    render.bind(rendertest::allStages(), params.lookup(), ids);
    render.setAmpSection(&amp);
    render.prepare(48000, 64, 1, 1);

    std::atomic<bool> done{false};
    std::atomic<std::size_t> allocations{0};
    std::atomic<bool> finite{true};
    std::thread audio([&] {
        std::vector<float> block(64);
        float* ch[1] = {block.data()};
        for (int i = 0; !done.load(std::memory_order_acquire); ++i) {
            // A spike every 97 samples does not line up with the 64-sample block, so its position
            // shifts from block to block.
            for (int k = 0; k < 64; ++k) block[static_cast<std::size_t>(k)] = (i + k) % 97 == 0 ? 0.5f : 0.0f;
            juce::AudioBuffer<float> buffer(ch, 1, 64);
            velotest::AllocationTrap trap;
            render.renderBlock(buffer);
            allocations += trap.count() + trap.frees();
            // Results are gathered in atomics and asserted after the join, which keeps test
            // assertions off the audio thread.
            if (!velotest::allFinite(block)) finite = false;
        }
    });
    // The latency climbs from 100 in steps of 700, and the last value not above 20000 is 19700.
    for (int latency = 100; latency <= 20000; latency += 700) {
        amp.latency.store(latency);
        const int reported = render.checkBypassWire();
        EXPECT_EQ(reported, latency + 63 + 63);
        // Wait until the audio thread has taken the longer line over.
        while (render.ampDryLine.pending() != 0) std::this_thread::yield();
    }
    // The audio loop ends only on this flag, so it has to be set before the join or the test would
    // hang.
    done = true;
    audio.join();
    EXPECT_EQ(allocations.load(), 0u);
    EXPECT_TRUE(finite.load());
    EXPECT_GE(render.ampDryLine.carried(), 19700);
}

}  // namespace

namespace {

TEST(RenderTestLoop, ReplacesTheInputUnlessItsLockIsHeld) {
    Rig rig(48000, 64, 2, 2);
    rig.params.set("bypass", 1.0f);  // the output is then the (loop) input, delayed
    const std::vector<float> loop{0.1f, 0.2f, 0.3f, 0.4f, 0.5f};
    // The loop has one channel, and both outputs are expected to play it.
    const float* loopChannels[1] = {loop.data()};
    auto& t = rig.render.testLoop;
    t.channels = loopChannels;
    t.numChannels = 1;
    t.length = 5;
    t.loopRate = 24000.0;  // half speed at 48 kHz
    t.hostRate = 48000.0;
    t.playing = true;
    const int n = 4096;
    auto out = rig.run(Signals(2, std::vector<float>(n, 0.9f)), 64);
    const int latency = rig.render.latencySamples();
    // Each loop sample sounds twice at half speed. With a latency of 126, i = 2048 reads position
    // (2048 - 126) / 2 = 961, which is 1 modulo 5, so 0.2 is expected.
    for (int i = 2048; i < 2058; ++i) {
        const float expected = loop[static_cast<std::size_t>(((i - latency) / 2) % 5)];
        EXPECT_EQ(out[0][static_cast<std::size_t>(i)], expected) << i;
        EXPECT_EQ(out[1][static_cast<std::size_t>(i)], expected) << i;
    }
    // The message thread holds the loop: the input passes for those blocks.
    t.lock = 1;
    out = rig.run(Signals(2, std::vector<float>(n, 0.9f)), 64);
    // The last sample is checked because the delay line still holds loop samples at the start of
    // this run.
    EXPECT_EQ(out[0][static_cast<std::size_t>(n - 1)], 0.9f);
    t.lock = 0;
}

}  // namespace

namespace {

// The guitar's optional stages are not asked for, so the drive's 63 samples are missing from the
// bass latency.
Render::ChainFlags bassChain() {
    Render::ChainFlags f;
    f.bass = true;
    return f;
}

// Spelled out by hand, because stageSwitches leaves out "filter_on" and "chorus_on", which exist
// only in the bass product.
const char* const kBassSwitches[] = {"tuner_on",  "gate_on",   "comp_on",   "octave_on",
                                     "filter_on", "preamp_on", "chorus_on", "delay_on",
                                     "reverb_on", "cab_on",    "limiter_on"};

TEST(RenderBass, EveryRateLayoutAndStageRenders) {
    for (double rate : {44100.0, 48000.0, 96000.0, 192000.0}) {
        for (int channels : {1, 2}) {
            for (int block : {7, 512}) {
                SCOPED_TRACE(std::to_string(rate) + " Hz, " + std::to_string(channels) + " ch, block " +
                             std::to_string(block));
                Rig rig(rate, block, channels, channels, bassChain());
                for (const char* id : kBassSwitches) rig.params.set(id, 1.0f);
                rig.params.set("tuner_mute", 0.0f);
                // A partial mix makes the direct and the cabinet path run together.
                rig.params.set("cab_mix", 70.0f);
                ASSERT_TRUE(rendertest::loadCabinet(rig.render.cabConvolver, decayingResponse(256, 0.98f)));
                velotest::PluckSettings pluck;
                pluck.sampleRate = rate;
                pluck.fundamentalHz = 55.0;
                pluck.numSamples = static_cast<int>(0.1 * rate);
                auto out = rig.run(
                    Signals(static_cast<std::size_t>(channels), velotest::pluckedString(pluck)), block);
                for (const auto& ch : out) {
                    ASSERT_TRUE(velotest::allFinite(ch));
                    EXPECT_LT(velotest::peak(ch), 1.0);
                    EXPECT_GT(velotest::rms(ch), 1e-4);
                }
            }
        }
    }
}

TEST(RenderBass, ImpulsePeaksAtTheReportedLatency) {
    for (double rate : {44100.0, 48000.0}) {
        SCOPED_TRACE(rate);
        Rig rig(rate, 64, 1, 1, bassChain());
        // On by default in the bass store, this filter is switched off so that it cannot reshape
        // the impulse whose peak is measured.
        rig.params.set("bass_hpf_on", 0.0f);
        rig.params.set("cab_mix", 100.0f);
        ASSERT_TRUE(rendertest::loadCabinet(rig.render.cabConvolver, decayingResponse(64)));
        const int expected = modelLatencyAt(rate) + limiterLatencyAt(rate);
        EXPECT_EQ(rig.render.latencySamples(), expected);
        const int at = static_cast<int>(0.3 * rate);
        auto out = rig.run(mono(velotest::impulse(at + 4096, at, 0.1f)), 64);
        EXPECT_EQ(peakIndex(out[0], at - 8) - at, expected);
    }
}

TEST(RenderBass, CabinetMixBlendsTheDirectSignal) {
    // The response halves the signal, so the share of the direct copy shows in the level.
    const auto level = [](float mix) {
        Rig rig(48000, 64, 1, 1, bassChain());
        rig.params.set("cab_mix", mix);
        // A single tap of 0.5 changes the level and nothing else, neither delay nor tone.
        EXPECT_TRUE(rendertest::loadCabinet(rig.render.cabConvolver, {0.5f}));
        auto out = rig.run(mono(velotest::sine(220.0, 48000, 24000, 0.2f)), 64);
        // Only the last 0.1 s is measured, after the bank switch has finished.
        return velotest::rms(std::span<const float>(out[0]).last(4800));
    };
    const double direct = level(0.0f), cabinet = level(100.0f), half = level(50.0f);
    EXPECT_NEAR(cabinet / direct, 0.5, 0.01);
    // Half direct at level 1 plus half cabinet at level 0.5 gives 0.75. A delay between the two
    // paths would lower the sum.
    EXPECT_NEAR(half / direct, 0.75, 0.01);
}

TEST(RenderBass, NothingAllocatesWithEveryStageOn) {
    Rig rig(48000, 64, 2, 2, bassChain());
    for (const char* id : kBassSwitches) rig.params.set(id, 1.0f);
    rig.params.set("tuner_mute", 0.0f);
    rig.params.set("cab_mix", 60.0f);
    ASSERT_TRUE(rendertest::loadCabinet(rig.render.cabConvolver, decayingResponse(1000, 0.99f)));
    const int n = 24000;
    Signals in{velotest::whiteNoise(n, 0.3f, 5), velotest::whiteNoise(n, 0.3f, 6)};
    Signals out = in;
    std::size_t allocations = 0;
    const char* automated[] = {"filter",  "chorus",        "comp",       "octave",
                               "cab_mix", "delay_time_ms", "reverb_type"};
    for (int first = 0, block = 0; first < n; first += 64, ++block) {
        const char* id = automated[block % std::size(automated)];
        // With 7 ids and a sign that changes every 14 blocks, each parameter takes two steps down
        // and then two steps up.
        rig.params.set(id, rig.params.get(id) + ((block / 14) % 2 ? 0.1f : -0.1f));
        if (block == 200) rig.params.set("bass_lpf", 1.0f);
        float* ptrs[2] = {out[0].data() + first, out[1].data() + first};
        juce::AudioBuffer<float> buffer(ptrs, 2, 64);
        velotest::AllocationTrap trap;
        rig.render.renderBlock(buffer);
        allocations += trap.count() + trap.frees();
    }
    EXPECT_EQ(allocations, 0u);
    EXPECT_TRUE(velotest::allFinite(out[0]));
    EXPECT_TRUE(velotest::allFinite(out[1]));
}

TEST(RenderBass, EqualiserRulesOfTheBassChain) {
    Rig rig(48000, 64, 1, 1, bassChain());
    rig.params.set("preamp_eq_hpf_on", 1.0f);
    rig.params.set("preamp_eq_b3_on", 1.0f);
    rig.params.set("preamp_eq_b1_hz", 100.0f);
    rig.render.updateAmpEq();
    // Neither the equaliser's high-pass nor its third band is applied in the bass chain, even when
    // its parameter is on.
    EXPECT_FALSE(rig.render.ampEq.applied.hpfOn);
    EXPECT_FALSE(rig.render.ampEq.applied.b3On);
    // The first band's frequency is held between 200 and 3000 Hz here: 100 is raised to the lower
    // limit, and 5000 comes down to the upper one below.
    EXPECT_EQ(rig.render.ampEq.applied.b1Hz, 200.0);
    rig.params.set("preamp_eq_b1_hz", 5000.0f);
    rig.render.updateAmpEq();
    EXPECT_EQ(rig.render.ampEq.applied.b1Hz, 3000.0);
}

}  // namespace

namespace {

// The cabinet stage may run a convolver its owner keeps (the processor's
// cabinet slot): the owner's step of prepare plans it, and the render plays
// it exactly as it plays its own.
TEST(RenderCabinet, ABoundConvolverIsPlannedByItsOwnerAndPlayed) {
    const auto settle = [](Rig& rig) {
        // Turns off the stages that would shape or repeat the impulse, so the cabinet's response
        // can be compared directly.
        for (const char* id : {"preamp_on", "limiter_on", "delay_on", "reverb_on"}) rig.params.set(id, 0.0f);
    };
    const auto response = decayingResponse(200, 0.9f);
    const int at = 24000;  // past the bank switch and the stage fades
    const auto input = mono(velotest::impulse(at + 2048, at, 0.25f));

    Rig own(48000.0, 64, 1, 1);
    settle(own);
    ASSERT_TRUE(rendertest::loadCabinet(own.render.cabConvolver, response));
    const auto reference = own.run(input, 64);

    Rig bound(48000.0, 64, 1, 1);
    settle(bound);
    velomamp::dsp::PartitionedConvolver external;
    struct Call {
        double rate;
        int block, channels;
    };
    std::vector<Call> calls;
    bool plan = true;
    bound.render.bindCabinet(external, [&](double rate, int block, int channels) {
        calls.push_back({rate, block, channels});
        // With plan set to false the convolver is not prepared at all, and the failure is reported
        // to the render.
        return plan && external.prepare(rate, block, channels);
    });
    EXPECT_EQ(&bound.render.cabinet(), &external);
    // Binding alone does not plan anything. The owner's step runs in this prepare, exactly once,
    // as the call count shows.
    bound.prepare(48000.0, 64, 1, 1);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].rate, 48000.0);
    EXPECT_EQ(calls[0].block, 64);
    EXPECT_EQ(calls[0].channels, 1);
    EXPECT_TRUE(bound.render.cabPlanned());
    ASSERT_TRUE(rendertest::loadCabinet(external, response));
    const auto played = bound.run(input, 64);
    // The reference comes from a rig that plays the same response through its own convolver.
    for (size_t i = 0; i < played[0].size(); ++i) ASSERT_FLOAT_EQ(played[0][i], reference[0][i]) << i;

    // An owner whose plan fails leaves the stage unplanned: the signal passes
    // as with the cabinet switched off.
    plan = false;
    bound.prepare(48000.0, 64, 1, 1);
    EXPECT_FALSE(bound.render.cabPlanned());
    const auto passed = bound.run(input, 64);
    Rig off(48000.0, 64, 1, 1);
    settle(off);
    off.params.set("cab_on", 0.0f);
    const auto without = off.run(input, 64);
    // Compared from the impulse onwards, when the stage fades have ended in both rigs.
    for (size_t i = at; i < passed[0].size(); ++i) ASSERT_NEAR(passed[0][i], without[0][i], 1e-6f) << i;
}

}  // namespace
