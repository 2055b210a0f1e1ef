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

using synthtest::Profile;

std::vector<double> renderedSamples(const cabir::State& s) {
    std::unique_ptr<PairRenderer> renderer;
    const DrawnCab d = renderDrawnCab(renderer, s, false);
    EXPECT_TRUE(d.wav) << d.error;
    if (!d.wav) return {};
    return synthtest::toDouble(synthtest::decodeWav(*d.wav).samples);
}

}  // namespace

// Every guitar box with its own microphone on the cap sounds like a close-miked
// cabinet (see expectPlausibleGuitarCab), and nothing comes before the first
// sound.
TEST(CabinetSound, GuitarBoxesOnTheCap) {
    for (const cabir::catalog::Box& box : cabir::catalog::guitar().boxes) {
        SCOPED_TRACE(box.key);
        const cabir::State s = synthtest::capShot(box.key, box.defaultMic);
        synthtest::expectPlausibleGuitarCab(renderedSamples(s));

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
