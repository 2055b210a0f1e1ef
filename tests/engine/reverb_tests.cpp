/*
 * Checks the Reverb effect by playing noise bursts and impulses through it and measuring what
 * comes back: decay time, left/right correlation, delay, and level. The helpers build a reverb
 * that is already configured and prepared, feed it planar buffers in place, block by block, and
 * cut out the tail that the measurements read. Other tests look straight at the reverb's fields
 * after prepare, such as line lengths, gains and ramp lengths, so they depend on its internal
 * layout. The last test runs a plain per-sample model on a copy of the same reverb and demands
 * equal output and equal comb state.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <vector>

#include "engine/effects/reverb.h"
#include "support/alloc_trap.h"
#include "support/measures.h"
#include "support/signals.h"

using velomamp::dsp::Reverb;

namespace {

// Planar signal that the reverb overwrites in place. Both vectors must be equally long, since
// runReverb takes the length from l alone and offsets r by the same amount.
struct Stereo {
    std::vector<float> l, r;
};

// Splits the signal into blocks, with a shorter last one: 100 samples at block 31 go in as 31, 31,
// 31 and 7. The right pointer is handed over even when channels is 1. The reverb must have been
// prepared for the block size used here.
void runReverb(Reverb& rv, Stereo& s, int block, bool active = true, int channels = 2) {
    const int total = static_cast<int>(s.l.size());
    for (int start = 0; start < total; start += block) {
        float* ch[2] = {s.l.data() + start, s.r.data() + start};
        rv.process(ch, channels, std::min(block, total - start), active);
    }
}

// Sets the parameters before prepare, so the smoothed gains can be read at their targets without
// processing a sample. The check on prepare is an EXPECT because gtest's ASSERT macros return
// without a value and so cannot be used in a function that returns one.
Reverb makeReverb(double rate, int type, float decay, float predelayMs = 0.0f, int block = 512) {
    Reverb rv;
    Reverb::Parameters p;
    p.type = static_cast<float>(type);
    p.mix = 100.0f;
    p.decay = decay;
    p.predelayMs = predelayMs;
    rv.updateType(p);
    EXPECT_TRUE(rv.prepare(block, 2, rate));
    return rv;
}

// The wet signal a noise burst leaves behind, from the burst's end on.
Stereo burstTail(Reverb& rv, double rate, double seconds) {
    const int burst = static_cast<int>(0.5 * rate);
    const int total = burst + static_cast<int>(seconds * rate);
    Stereo s{velotest::whiteNoise(total, 0.1f, 3), {}};
    std::fill(s.l.begin() + burst, s.l.end(), 0.0f);
    // Both sides carry the same burst, so a difference between the tails can only come from the
    // reverb itself.
    s.r = s.l;
    runReverb(rv, s, 256);
    // Dropping the burst makes index 0 the first sample with silent input. The input adds nothing
    // from there on, so what remains is wet signal alone.
    s.l.erase(s.l.begin(), s.l.begin() + burst);
    s.r.erase(s.r.begin(), s.r.begin() + burst);
    return s;
}

// RT60 from the Schroeder integral of the tail's energy, fitted between -5 and
// -35 dB (T30) and extrapolated to 60 dB.
double rt60(const Stereo& tail, double rate) {
    const size_t n = tail.l.size();
    // energy[k] holds the energy from sample k to the end. The extra last element stays 0 and
    // starts the backward sum.
    std::vector<double> energy(n + 1, 0.0);
    for (size_t k = n; k-- > 0;)
        energy[k] = energy[k + 1] + double(tail.l[k]) * tail.l[k] + double(tail.r[k]) * tail.r[k];
    double t5 = -1.0, t35 = -1.0;
    for (size_t k = 0; k < n; ++k) {
        // The level is relative to the whole tail, so it starts at 0 dB and only falls. A silent
        // tail gives 0/0, a NaN that fails both comparisons and ends in the -1 result. The sum
        // stops where the recording stops, so a recording much shorter than the decay bends the
        // curve down early and reads too short.
        const double db = 10.0 * std::log10(energy[k] / energy[0]);
        if (t5 < 0.0 && db <= -5.0) t5 = k / rate;
        if (t35 < 0.0 && db <= -35.0) {
            t35 = k / rate;
            break;
        }
    }
    // The 30 dB between the two marks is doubled to give 60 dB: marks at 0.1 s and 0.7 s yield 1.2
    // s. A result of -1 means that -35 dB was not reached.
    return t35 > 0.0 ? 2.0 * (t35 - t5) : -1.0;
}

}  // namespace

TEST(Reverb, EachRoomDecaysWithinItsReportedTail) {
    // Kept beyond the loop because the rooms are compared with each other at the end.
    double measured[6] = {};
    for (int type = 0; type < 6; ++type) {
        SCOPED_TRACE(velomamp::dsp::kReverbRooms[static_cast<size_t>(type)].name);
        auto rv = makeReverb(48000.0, type, 1.0f);
        const auto tail = burstTail(rv, 48000.0, 6.0);
        measured[type] = rt60(tail, 48000.0);
        // load() hands printf a plain number, as a variadic call applies no conversion to an
        // object passed to it.
        std::printf("RT60 %-9s %.2f s (reported tail %.2f s)\n",
                    std::string(velomamp::dsp::kReverbRooms[static_cast<size_t>(type)].name).c_str(),
                    measured[type], rv.tailSeconds.load());
        RecordProperty(
            std::string("rt60_") + std::string(velomamp::dsp::kReverbRooms[static_cast<size_t>(type)].name),
            std::to_string(measured[type]));
        EXPECT_GT(measured[type], 0.2);
        // A room measured at 1.5 s must therefore report at least 1.5 s and less than 4.5 s.
        EXPECT_GE(rv.tailSeconds, measured[type]) << "the reported tail covers the decay";
        EXPECT_LT(rv.tailSeconds, 3.0 * measured[type]) << "and is not wildly longer";
    }
    // Larger rooms decay longer.
    EXPECT_LT(measured[0], measured[1]);
    EXPECT_LT(measured[1], measured[2]);
    // Types 3 and 5 are measured and bounded above but take no part in the ordering.
    EXPECT_LT(measured[4], measured[1]);
}

TEST(Reverb, DecayScalesTheRoomAtEveryRate) {
    for (double rate : {44100.0, 96000.0}) {
        SCOPED_TRACE(rate);
        // Starting from 0, the first decay setting only needs a positive time, which also rejects
        // rt60's -1. Each later one must exceed the one before by more than a fifth: after 1.0 s,
        // more than 1.2 s.
        double last = 0.0;
        for (float decay : {0.5f, 1.0f, 2.0f}) {
            auto rv = makeReverb(rate, 1, decay);
            const double t = rt60(burstTail(rv, rate, 4.0), rate);
            EXPECT_GT(t, last * 1.2) << "decay " << decay;
            last = t;
        }
    }
    auto slow = makeReverb(44100.0, 2, 1.0f);
    auto fast = makeReverb(96000.0, 2, 1.0f);
    // Both times are in seconds, so comb lengths that failed to follow the sample rate would push
    // the ratio away from 1: unscaled lengths would make the 96 kHz decay less than half as long.
    EXPECT_NEAR(rt60(burstTail(slow, 44100.0, 6.0), 44100.0) / rt60(burstTail(fast, 96000.0, 6.0), 96000.0),
                1.0, 0.1)
        << "the decay time does not depend on the rate";
}

TEST(Reverb, RoomDesignNumbers) {
    struct Case {
        int type;
        float decay;
        // The rows hang together: feedback is 0.7 + 0.28 * size, so size 0.98 gives 0.9744 and
        // size 0.25 gives 0.77. wet1 and wet2 add up to 1, with wet2 the share each side takes
        // from the opposite bank. A change to a room's size therefore needs its feedback changed
        // here as well.
        float size, feedback, wet1, wet2, damping;
    };
    const Case cases[] = {
        {2, 2.0f, 0.98f, 0.9744f, 1.0f, 0.0f, 0.12f},
        {0, 0.5f, 0.05f, 0.714f, 0.95f, 0.05f, 0.34f},
        {4, 1.0f, 0.25f, 0.77f, 0.725f, 0.275f, 0.28f},
        {9, 1.0f, 0.7f, 0.896f, 1.0f, 0.0f, 0.1f},  // clamped to "Modulated"
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.type);
        auto rv = makeReverb(48000.0, tc.type, tc.decay);
        EXPECT_NEAR(rv.roomSize(), tc.size, 1e-6);
        EXPECT_NEAR(rv.feedback.value, tc.feedback, 1e-6);
        EXPECT_NEAR(rv.wet1.value, tc.wet1, 1e-6);
        EXPECT_NEAR(rv.wet2.value, tc.wet2, 1e-6);
        EXPECT_NEAR(rv.damping.value, tc.damping, 1e-6);
        // Dry is 0 at full mix because the process step adds its result to the untouched input; a
        // dry share inside the wet path would double the direct sound.
        EXPECT_EQ(rv.dry.value, 0.0f);
    }
}

TEST(Reverb, PrepareValidatesAndSizes) {
    struct Case {
        double rate;
        // Comb and allpass lengths are the 44.1 kHz ones scaled and truncated: 1116 * 48000 /
        // 44100 = 1214.7 gives 1214. The right bank's lines are 23 samples longer at 44.1 kHz
        // (1640 against 1617). predelay is 100 ms plus 8 samples, shortLine 20 ms plus 8, fade 5
        // ms rounded up (220.5 becomes 221) and ramp 10 ms.
        int comb0[8], comb1Last, ap0[4], ap1Last, predelay, shortLine, fade, ramp;
    };
    const Case cases[] = {
        {44100.0,
         {1116, 1188, 1277, 1356, 1422, 1491, 1557, 1617},
         1640,
         {556, 441, 341, 225},
         248,
         4418,
         890,
         221,
         441},
        {48000.0,
         {1214, 1293, 1389, 1475, 1547, 1622, 1694, 1760},
         1785,
         {605, 480, 371, 244},
         269,
         4808,
         968,
         240,
         480},
        {96000.0,
         {2429, 2586, 2779, 2951, 3095, 3245, 3389, 3520},
         3570,
         {1210, 960, 742, 489},
         539,
         9608,
         1928,
         480,
         960},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.rate);
        Reverb rv;
        // An ASSERT, because the checks below index into lines that only a successful prepare is
        // expected to have sized.
        ASSERT_TRUE(rv.prepare(20000, 2, tc.rate));
        for (int i = 0; i < 8; ++i) EXPECT_EQ(rv.combs[0][i].buffer.size(), static_cast<size_t>(tc.comb0[i]));
        EXPECT_EQ(rv.combs[1][7].buffer.size(), static_cast<size_t>(tc.comb1Last));
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(rv.allpasses[0][i].buffer.size(), static_cast<size_t>(tc.ap0[i]));
        EXPECT_EQ(rv.allpasses[1][3].buffer.size(), static_cast<size_t>(tc.ap1Last));
        EXPECT_EQ(rv.predelayRing[1].size(), static_cast<size_t>(tc.predelay));
        EXPECT_EQ(rv.modRing[0].size(), static_cast<size_t>(tc.shortLine));
        EXPECT_EQ(rv.fadeLength, tc.fade);
        EXPECT_EQ(rv.damping.length, tc.ramp);
        // The 20000-sample block asked for is cut to 8192, so a longer host block has to be worked
        // through in several chunks.
        EXPECT_EQ(rv.chunk, 8192);
    }
    Reverb rv;
    // Both rates lie just outside the accepted range; 1000 Hz itself is accepted and used by the
    // bit-exact comparison further down. Each refused call is made on the same object, so none of
    // them may leave it marked as prepared.
    EXPECT_FALSE(rv.prepare(64, 2, 999.0));
    EXPECT_FALSE(rv.prepare(64, 2, 768001.0));
    EXPECT_FALSE(rv.prepare(64, 0, 48000.0));
    EXPECT_FALSE(rv.prepare(64, 3, 48000.0));
    EXPECT_FALSE(rv.prepare(0, 2, 48000.0));
    EXPECT_FALSE(rv.isPrepared());
    std::vector<float> x(64, 0.5f);
    float* ch[1] = {x.data()};
    rv.process(ch, 1, 64, true);
    EXPECT_EQ(x[10], 0.5f) << "an unprepared reverb passes the signal";
}

TEST(Reverb, LeftAndRightAreDecorrelated) {
    auto rv = makeReverb(48000.0, 2, 1.0f);
    const auto tail = burstTail(rv, 48000.0, 1.0);
    // Normalised correlation: 1 for identical sides, near 0 for unrelated ones. Both banks are fed
    // the same sum of the inputs, so it is their different line lengths that pull the sides apart.
    double lr = 0.0, ll = 0.0, rr = 0.0;
    for (size_t k = 0; k < tail.l.size(); ++k) {
        lr += double(tail.l[k]) * tail.r[k];
        ll += double(tail.l[k]) * tail.l[k];
        rr += double(tail.r[k]) * tail.r[k];
    }
    EXPECT_LT(std::fabs(lr / std::sqrt(ll * rr)), 0.2) << "same input on both sides";
    // The banks may differ in detail but not in loudness: the two sides stay within 1 dB.
    EXPECT_NEAR(10.0 * std::log10(ll / rr), 0.0, 1.0);
}

TEST(Reverb, PreDelayShiftsTheWetSignal) {
    struct Case {
        double rate;
        int block;
        float ms;
    };
    const Case cases[] = {{44100.0, 31, 50.0f}, {96000.0, 500, 100.0f}, {48000.0, 1, 12.5f}};
    for (const auto& tc : cases) {
        SCOPED_TRACE(testing::Message() << tc.rate << " Hz, block " << tc.block << ", " << tc.ms << " ms");
        const int n = static_cast<int>(0.4 * tc.rate);
        auto dry = makeReverb(tc.rate, 3, 1.0f, 0.0f, tc.block);
        auto late = makeReverb(tc.rate, 3, 1.0f, tc.ms, tc.block);
        Stereo a{velotest::impulse(n, 0, 0.5f), {}};
        a.r = a.l;
        Stereo b = a;
        runReverb(dry, a, tc.block);
        runReverb(late, b, tc.block);
        // Truncates just as the reference further down does; 50 ms at 44.1 kHz is 2205 samples.
        // Rounding differently here would shift the whole comparison by one sample.
        const int lag = static_cast<int>(tc.ms * 0.001 * tc.rate);
        // Starts at 1 because sample 0 holds the direct impulse, which is not delayed.
        for (int k = 1; k < lag; ++k) ASSERT_EQ(b.l[static_cast<size_t>(k)], 0.0f) << k;
        // The output is input plus wet, so the undelayed run contains the 0.5 impulse at its
        // sample 0. Shifted by lag, that impulse would land on k == lag, where the late run has
        // only wet signal, and so it is subtracted there.
        for (int k = lag; k < n; ++k)
            ASSERT_NEAR(b.l[static_cast<size_t>(k)],
                        a.l[static_cast<size_t>(k - lag)] - (k == lag ? 0.5f : 0.0f) + (k == 0 ? 0.5f : 0.0f),
                        1e-7)
                << k;
        EXPECT_NEAR(late.tailSeconds - dry.tailSeconds, tc.ms / 1000.0f, 1e-5);
    }
}

TEST(Reverb, MixZeroPassesAndSwitchingOffLetsTheTailRingOut) {
    auto rv = makeReverb(48000.0, 2, 1.0f);
    Reverb::Parameters p;
    p.type = 2.0f;
    p.mix = 0.0f;
    // Mix goes from 100 to 0 after prepare, and the exact comparison below starts at the first
    // sample, so the output must not glide from the old mix.
    rv.updateType(p);
    Stereo s{velotest::whiteNoise(4800, 0.3f, 5), velotest::whiteNoise(4800, 0.3f, 6)};
    const Stereo in = s;
    runReverb(rv, s, 64);
    EXPECT_EQ(s.l, in.l);
    EXPECT_EQ(s.r, in.r);

    // Two reverbs share a burst; then both are switched off and only one
    // receives a second burst 10 ms later (after the 5 ms fade).
    auto a = makeReverb(48000.0, 1, 1.0f);
    auto b = makeReverb(48000.0, 1, 1.0f);
    Stereo burst{velotest::whiteNoise(4800, 0.3f, 8), {}};
    burst.r = burst.l;
    Stereo burstB = burst;
    runReverb(a, burst, 64);
    runReverb(b, burstB, 64);
    Stereo quiet{std::vector<float>(9600, 0.0f), std::vector<float>(9600, 0.0f)};
    Stereo loud = quiet;
    // Samples 480 to 2399 are 10 to 50 ms after switching off; the fade of the reverb's input
    // takes 240 samples at this rate.
    for (size_t k = 480; k < 2400; ++k) loud.l[k] = loud.r[k] = 0.5f * std::sin(0.05f * k);
    const Stereo loudIn = loud;
    runReverb(a, quiet, 64, false);
    runReverb(b, loud, 64, false);
    // Subtracting its own input leaves b's wet signal, which must equal a's: the second burst
    // passes straight through and adds nothing to the tail.
    for (size_t k = 0; k < 9600; ++k) ASSERT_NEAR(loud.l[k] - loudIn.l[k], quiet.l[k], 1e-6) << k;
    EXPECT_GT(velotest::rms(std::span<const float>(quiet.l).subspan(4800)), 1e-4) << "the tail rings on";
}

TEST(Reverb, MonoUsesTheLeftBankAndTheSilentPassMovesTime) {
    auto stereo = makeReverb(48000.0, 2, 1.0f);
    auto mono = makeReverb(48000.0, 2, 1.0f);
    // The right side is silent so that the stereo sum of both inputs equals the mono input. With
    // width 1 the right bank does not reach the left output either, and the two runs become
    // comparable.
    Stereo s{velotest::whiteNoise(9600, 0.2f, 9), std::vector<float>(9600, 0.0f)};
    Stereo m = s;
    runReverb(stereo, s, 64);
    runReverb(mono, m, 64, true, 1);
    for (size_t k = 0; k < 9600; ++k) ASSERT_NEAR(m.l[k], s.l[k], 1e-6) << k;  // "Hall" has width 1

    const int before = mono.predelayPos;
    EXPECT_NO_ALLOCATION(mono.process(nullptr, 0, 1000, true));
    // The write position moves as if 1000 samples had been played, wrapping at the ring's end:
    // from 4792 in the 4808-sample ring it goes to 984.
    EXPECT_EQ(mono.predelayPos, (before + 1000) % static_cast<int>(mono.predelayRing[0].size()));
}

TEST(Reverb, NonFiniteInputEntersAsSilence) {
    auto rv = makeReverb(48000.0, 5, 1.0f);
    Stereo s{velotest::whiteNoise(9600, 0.2f, 10), velotest::whiteNoise(9600, 0.2f, 11)};
    s.l[100] = NAN;
    s.r[200] = INFINITY;
    {
        velotest::AllocationTrap trap;
        runReverb(rv, s, 31);
        EXPECT_EQ(trap.count(), 0u);
    }
    for (size_t k = 0; k < s.l.size(); ++k) {
        // The direct signal is passed on as it came, so these two outputs stay non-finite. All
        // others must be finite, which shows that nothing non-finite got into the feedback loops.
        if (k == 100 || k == 200) continue;
        ASSERT_TRUE(std::isfinite(s.l[k]) && std::isfinite(s.r[k])) << k;
    }
    EXPECT_GT(velotest::rms(std::span<const float>(s.l).subspan(4800)), 0.05);
}

namespace {

// The reverb one sample at a time through its combs, allpasses, pre-delay and
// high-pass, as it was first written, for a switched-on stage and the unswept
// rooms: the reference its run-at-a-time form must match to the bit. It works
// on the reverb's own state, so both start from one prepared reverb.
void referenceChunk(Reverb& rv, float* const* ch, int n, int m) {
    rv.clean = false;
    rv.produced = m;
    for (int c = 0; c < n; ++c) rv.channelActive[c] = true;
    // The first chunk starts with the fade already complete, so a fresh reverb takes its input at
    // full gain from the first sample.
    if (!rv.seeded) {
        rv.fadeCount = rv.fadeLength;
        rv.seeded = true;
    }
    for (int j = 0; j < m; ++j) {
        float gain = 1.0f;
        // The count rises before it is used, so the first faded sample already has one step of
        // gain. The last is set to exactly 1, as the product with fadeStep could round to
        // something slightly different.
        if (rv.fadeCount != rv.fadeLength) {
            ++rv.fadeCount;
            gain = rv.fadeCount == rv.fadeLength ? 1.0f : static_cast<float>(rv.fadeCount) * rv.fadeStep;
        }
        for (int c = 0; c < n; ++c) rv.wet[c][j] = std::isfinite(ch[c][j]) ? ch[c][j] * gain : 0.0f;
    }
    // x - x is 0 for finite values only, so NaN and infinity become 0, as do values smaller than
    // 1e-15 in size. A decaying loop thus ends in true zeros instead of ever smaller numbers.
    const auto flush = [](float x) {
        return (x > -1e-15f && x < 1e-15f) || !(x - x == 0.0f) ? 0.0f : x;
    };
    auto bank = [&](int c, float t) {
        float s = 0.0f;
        const float damp = rv.damping.value;
        const float fb = rv.feedback.value;
        // The combs run in parallel: each gets the same t, and their old outputs add up in s. The
        // damped store is what feeds back. With y = 0.5, store = 0 and damp = 0.12 the store
        // becomes 0.44. The order of the arithmetic matters, because regrouping it can change the
        // last bit.
        for (auto& comb : rv.combs[c]) {
            auto& buf = comb.buffer;
            const auto len = static_cast<std::int64_t>(buf.size());
            const float y = buf[static_cast<size_t>(comb.position)];
            comb.store = flush(y * (1.0f - damp) + comb.store * damp);
            buf[static_cast<size_t>(comb.position)] = flush(comb.store * fb + t);
            if (++comb.position >= len) comb.position = 0;
            s += y;
        }
        // The allpasses run in series, each taking the previous one's s. The line is written
        // before s is replaced: b = 0.2 and s = 0.1 store 0.2 and pass on 0.1.
        for (auto& ap : rv.allpasses[c]) {
            auto& buf = ap.buffer;
            const auto len = static_cast<std::int64_t>(buf.size());
            const float b = buf[static_cast<size_t>(ap.position)];
            buf[static_cast<size_t>(ap.position)] = flush(b * 0.5f + s);
            if (++ap.position >= len) ap.position = 0;
            s = b - s;
        }
        return s;
    };
    float* w0 = rv.wet[0].data();
    float* w1 = rv.wet[1].data();
    for (int i = 0; i < m; ++i) {
        // Damping and feedback move once per sample before the banks read them; moving them once
        // per chunk would alter the sound of a glide.
        rv.damping.advance();
        rv.feedback.advance();
        if (n == 1) {
            const float in = w0[i];
            const float l = bank(0, in * rv.inputGain);
            rv.dry.advance();
            rv.wet1.advance();
            // Not used for mono output, but advanced so that its glide stays in step with the
            // others.
            rv.wet2.advance();
            w0[i] = rv.dry.value * in + rv.wet1.value * l;
        } else {
            const float t = (w0[i] + w1[i]) * rv.inputGain;
            const float l = bank(0, t);
            const float r = bank(1, t);
            rv.dry.advance();
            rv.wet1.advance();
            rv.wet2.advance();
            const float inL = w0[i];
            const float inR = w1[i];
            w0[i] = rv.dry.value * inL + rv.wet1.value * l + rv.wet2.value * r;
            w1[i] = rv.dry.value * inR + rv.wet1.value * r + rv.wet2.value * l;
        }
    }
    const int ringLength = static_cast<int>(rv.predelayRing[0].size());
    const int lag = static_cast<int>(rv.predelayMs * 0.001 * rv.sampleRate);
    for (int j = 0; j < m; ++j) {
        // The second modulo is needed because % keeps the sign in C++: position 100 with lag 4800
        // in a ring of 4808 gives -4700, then 108.
        const int readPos = ((rv.predelayPos - lag) % ringLength + ringLength) % ringLength;
        for (int c = 0; c < n; ++c) {
            float* ring = rv.predelayRing[c].data();
            // Written before it is read, so a lag of 0 returns the current sample.
            ring[rv.predelayPos] = rv.wet[c][j];
            rv.out[c][j] = rv.highPass.tick(c, ring[readPos]) * rv.mix;
        }
        // The count lives in the reverb, so the 64-sample rhythm runs on across chunks of other
        // sizes.
        if (++rv.sanitizeCount == 64) {
            rv.sanitizeCount = 0;
            rv.highPass.flushStates();
        }
        if (++rv.predelayPos == ringLength) rv.predelayPos = 0;
    }
    for (int c = 0; c < n; ++c)
        for (int j = 0; j < m; ++j) ch[c][j] += rv.out[c][j];
}

}  // namespace

TEST(Reverb, RunAtATimeCombsMatchTheSampleAtATimeFormToTheBit) {
    struct Case {
        const char* name;
        double rate;
        int channels, block, maxBlock, type;
        float predelayMs;
        double seconds = 1.5;
    };
    const Case cases[] = {
        {"stereo Room 48k, 64", 48000.0, 2, 64, 64, 1, 0.0f},
        {"stereo Hall 48k, 1", 48000.0, 2, 1, 64, 2, 12.0f},
        {"mono Plate 44.1k, 31", 44100.0, 1, 31, 31, 3, 0.0f},
        {"stereo Spring 96k, 500", 96000.0, 2, 500, 512, 4, 3.0f},
        // A pre-delay within a chunk of the ring's length: read and write overlap.
        {"stereo Hall 48k, 500, longest pre-delay", 48000.0, 2, 500, 512, 2, 100.0f},
        {"stereo Ambience 1 kHz, 37", 1000.0, 2, 37, 64, 0, 0.0f},
        // Long enough for the tail to fall below the flush limit in the
        // high-pass, whose states are then flushed every 64 samples.
        {"stereo Room 1 kHz to silence, 50", 1000.0, 2, 50, 64, 1, 5.0f, 60.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Reverb fast;
        Reverb::Parameters p;
        p.type = static_cast<float>(c.type);
        p.mix = 60.0f;
        p.predelayMs = c.predelayMs;
        fast.updateType(p);
        ASSERT_TRUE(fast.prepare(c.maxBlock, c.channels, c.rate));
        // Copied once prepare has sized and seeded everything; from here on each object advances
        // through its own state.
        Reverb slow = fast;
        const int length = static_cast<int>(c.seconds * c.rate);
        const int heard = static_cast<int>(0.5 * c.rate);
        Stereo a{velotest::whiteNoise(length, 0.3f, 21), velotest::whiteNoise(length, 0.3f, 22)};
        for (int i = heard; i < length; ++i) a.l[i] = a.r[i] = 0.0f;  // then the tail alone
        a.l[heard * 3 / 7] = NAN;
        Stereo b = a;
        for (int pos = 0, k = 0; pos < length; pos += c.block, ++k) {
            // True for a single block, the first that starts at or after three quarters of the
            // noise. At 48 kHz with block 64 the threshold is 18000 and the change comes at 18048.
            if (pos >= heard * 3 / 4 && pos - c.block < heard * 3 / 4) {
                // The room and the decay move while it runs: every glide is on.
                p.type = static_cast<float>((c.type + 2) % 5);
                p.decay = 1.7f;
                fast.updateType(p);
                slow.updateType(p);
            }
            const int n = std::min(c.block, length - pos);
            float* pa[2] = {a.l.data() + pos, a.r.data() + pos};
            float* pb[2] = {b.l.data() + pos, b.r.data() + pos};
            fast.process(pa, c.channels, n, true);
            for (int done = 0; done < n; done += slow.chunk)
                referenceChunk(slow, std::array<float*, 2>{pb[0] + done, pb[1] + done}.data(), c.channels,
                               std::min(slow.chunk, n - done));
        }
        for (int i = 0; i < length; ++i) {
            // NaN never equals itself, so the sample that was set to NaN is left out.
            if (i == heard * 3 / 7) continue;
            ASSERT_EQ(a.l[i], b.l[i]) << "left " << i;
            if (c.channels == 2) {
                ASSERT_EQ(a.r[i], b.r[i]) << "right " << i;
            }
        }
        // Covers 0.75 s to 1 s, well after the noise has stopped at 0.5 s, so equality cannot rest
        // on two silent outputs.
        EXPECT_GT(velotest::rms(std::span<const float>(a.l).subspan(static_cast<size_t>(heard * 3 / 2),
                                                                    static_cast<size_t>(heard / 2))),
                  1e-4)
            << "the tail rang through the comparison";
        // Compares the comb filters' memory too, where a difference could sit without having
        // reached the output yet.
        for (int ch = 0; ch < c.channels; ++ch)
            for (int j = 0; j < 8; ++j) EXPECT_EQ(fast.combs[ch][j].store, slow.combs[ch][j].store);
    }
}
