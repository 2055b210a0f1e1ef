#include <gtest/gtest.h>

#include <cmath>

#include <juce_core/juce_core.h>

#include "cabinets/cabinet_catalog.h"
#include "support/fixtures.h"
#include "synth/cab_description.h"
#include "synth/drawn_cab.h"
#include "synth_test_support.h"

using namespace cabir::synth;

namespace {

// Third-octave levels relative to the 500 Hz .. 2 kHz band.
struct Profile {
    std::vector<double> h;
    double sampleRate = 48000.0;
    double reference = 0.0;
    Profile(std::vector<double> samples, double rate) : h(std::move(samples)), sampleRate(rate) {
        reference = synthtest::bandDb(h, 500.0, 2000.0, sampleRate);
    }
    double at(double f) const { return synthtest::bandDb(h, f / 1.12, f * 1.12, sampleRate) - reference; }
    double band(double lo, double hi) const { return synthtest::bandDb(h, lo, hi, sampleRate) - reference; }
};

std::vector<double> renderedSamples(const cabir::State& s, double* peak = nullptr) {
    std::unique_ptr<PairRenderer> renderer;
    const DrawnCab d = renderDrawnCab(renderer, s, false);
    EXPECT_TRUE(d.wav) << d.error;
    if (!d.wav) return {};
    const synthtest::DecodedWav w = synthtest::decodeWav(*d.wav);
    if (peak) {
        *peak = 0.0;
        for (float v : w.samples) *peak = std::max(*peak, static_cast<double>(std::abs(v)));
    }
    return synthtest::toDouble(w.samples);
}

}  // namespace

// Every guitar box with its own microphone on the cap sounds like a close-miked
// cabinet: a low end that falls away below the box resonance, a top that falls
// steeply above a few kilohertz, nothing before the first sound, a decay well
// inside the render, and a peak of 0.5.
TEST(CabinetSound, GuitarBoxesOnTheCap) {
    for (const cabir::catalog::Box& box : cabir::catalog::guitar().boxes) {
        SCOPED_TRACE(box.key);
        const cabir::State s = synthtest::capShot(box.key, box.defaultMic);
        double peak = 0.0;
        const Profile p(renderedSamples(s, &peak), 48000.0);
        ASSERT_EQ(p.h.size(), 9600u);
        EXPECT_NEAR(peak, 0.5, 1.0 / 8388608.0);

        // Low end: the box resonance sits near 100 Hz; an octave and more below
        // it the level drops at the rate of a high-pass.
        EXPECT_LT(p.at(40.0), -10.0);
        EXPECT_LT(p.at(40.0), p.at(100.0) - 10.0);
        EXPECT_GT(p.at(160.0), -6.0);
        // Top: falls steeply above a few kilohertz.
        EXPECT_LT(p.at(8000.0), -12.0);
        EXPECT_LT(p.at(10000.0), p.at(4000.0) - 12.0);
        EXPECT_LT(p.at(15000.0), -30.0);

        // Decays well inside the 200 ms, ahead of the closing fade.
        double total = 0.0, late = 0.0;
        for (size_t i = 0; i < p.h.size(); ++i) {
            total += p.h[i] * p.h[i];
            if (i >= 6000 && i < 8160) late += p.h[i] * p.h[i];
        }
        EXPECT_LT(late, 1e-5 * total);

        // With the travel time kept, nothing before the first cone point's sound.
        // The short noise tails are left out here: they are timed from the
        // start of the response, not from the arrival. The cone's decoupling
        // is a real (zero-phase) weighting, so a faint smear, some 40 dB down,
        // may lead the first sound by a few tenths of a millisecond.
        Cab cab;
        describeCab(cab, guitarSections(), s, makeMicShot(s, s.mic_a));
        cab.micDistance = 0.3;
        cab.arrivalReference = 0.0;
        cab.tailTop.gain = 0.0;
        cab.boxTail.gain = 0.0;
        const std::vector<double> kept = render(cab, 8192);
        const size_t arrival = static_cast<size_t>(earliestArrival(cab) * 48000.0);
        double before = 0.0, all = 0.0;
        for (size_t i = 0; i < kept.size(); ++i) {
            all += kept[i] * kept[i];
            if (i + 4 < arrival) before += kept[i] * kept[i];
        }
        EXPECT_LT(before, 1e-3 * all);
    }
}

// Our closed 4x12 against a measured closed 4x12 with a dynamic microphone on
// the cone: the same shape within a few dB from the low end to the top.
TEST(CabinetSound, ClosedFourTwelveLooksLikeAMeasuredOne) {
    VELO_REQUIRE_FIXTURE(path, "cab-irs/4x12-v30-sm57-48k.wav");
    juce::MemoryBlock bytes;
    ASSERT_TRUE(juce::File(path.string()).loadFileAsData(bytes));
    const synthtest::DecodedWav measured = synthtest::decodeWav(bytes);
    ASSERT_EQ(measured.sampleRate, 48000.0);
    const Profile real(synthtest::toDouble(measured.samples), measured.sampleRate);
    const Profile ours(renderedSamples(synthtest::capShot("4x12-closed", "sm57")), 48000.0);
    for (const double f :
         {63.0, 100.0, 160.0, 250.0, 500.0, 1000.0, 2000.0, 3000.0, 4000.0, 6000.0, 8000.0, 10000.0}) {
        SCOPED_TRACE(f);
        EXPECT_NEAR(ours.at(f), real.at(f), 7.0);
    }
}

// Moving the microphone from the cap to the edge of the cone darkens the sound.
TEST(CabinetSound, EdgeIsDarkerThanCap) {
    for (const cabir::catalog::Box& box : cabir::catalog::guitar().boxes) {
        SCOPED_TRACE(box.key);
        cabir::State s = synthtest::capShot(box.key, box.defaultMic);
        const Profile cap(renderedSamples(s), 48000.0);
        s.mic_a.x = 1.0;
        const Profile edge(renderedSamples(s), 48000.0);
        EXPECT_LT(edge.band(3000.0, 10000.0), cap.band(3000.0, 10000.0) - 6.0);
    }
}

// A vented box heard a metre away, where port and cone add up: the port tuned
// near 40 Hz holds the bass up where the same box sealed has rolled off.
// (Close to the cone a ported box dips at its tuning, as real ones do.)
TEST(CabinetSound, PortHoldsUpTheLowEnd) {
    cabir::State s = synthtest::capShot("1x15-round", "d112", 1.0);
    const Profile ported(renderedSamples(s), 48000.0);
    s.back = cabir::backClosed;
    const Profile sealed(renderedSamples(s), 48000.0);
    EXPECT_GT(ported.at(40.0), sealed.at(40.0) + 3.0);
    s.mic_a.distance = 0.02;
    const Profile closeSealed(renderedSamples(s), 48000.0);
    s.back = cabir::backOwn;
    const Profile closePorted(renderedSamples(s), 48000.0);
    EXPECT_LT(closePorted.at(40.0), closeSealed.at(40.0));
}
