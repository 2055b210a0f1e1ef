#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <numbers>
#include <stdexcept>
#include <string>
#include <thread>

#include "synth/cab_description.h"
#include "synth/drawn_cab.h"
#include "synth/pair_renderer.h"
#include "synth/synth_render.h"
#include "synth_test_support.h"

using namespace cabir::synth;

namespace {

Cab guitarCab(const std::string& box, double distance, double x = 0.0) {
    cabir::State s = synthtest::capShot(box, "sm57", distance);
    s.mic_a.x = x;
    Cab c;
    describeCab(c, guitarSections(), s, makeMicShot(s, s.mic_a));
    return c;
}

// A plain sealed box with one driver and none of the noise tails, so that the
// response is linear in every source.
Cab plainCab() {
    Cab c;
    c.drivers = {{0.0, 0.0}};
    c.effectiveRadius = 0.12;
    c.boxWidth = 0.6;
    c.boxHeight = 0.6;
    c.micDistance = 0.5;
    c.fsHz = 80.0;
    generateModes(c, {});
    return c;
}

double energy(const std::vector<double>& h, size_t from, size_t to) {
    double e = 0.0;
    for (size_t i = from; i < std::min(to, h.size()); ++i) e += h[i] * h[i];
    return e;
}

size_t firstAbove(const std::vector<double>& h, double fraction) {
    double peak = 0.0;
    for (double v : h) peak = std::max(peak, std::abs(v));
    for (size_t i = 0; i < h.size(); ++i)
        if (std::abs(h[i]) >= fraction * peak) return i;
    return h.size();
}

}  // namespace

TEST(Render, EmptyModelAndLengths) {
    EXPECT_EQ(render(Cab{}, 8192), std::vector<double>(8192, 0.0));
    const Cab c = guitarCab("4x12-closed", 0.025);
    EXPECT_EQ(render(c, 16384).size(), 9600u);  // 200 ms
    EXPECT_EQ(render(c, 8192).size(), 8192u);
    Cab quiet = c;
    quiet.lengthMs = 0.004;
    EXPECT_TRUE(render(quiet, 8192).empty());
    Cab negative = c;
    negative.lengthMs = -10.0;
    EXPECT_THROW(render(negative, 8192), std::length_error);
    // A room with an endless length cannot be given a transform size.
    Cab endless = c;
    endless.roomWidthM = endless.roomLengthM = endless.roomHeightM = 3.0;
    endless.lengthMs = std::numeric_limits<double>::infinity();
    EXPECT_THROW(render(endless, 16384), std::length_error);
    // The radix-2 transforms take powers of two only.
    EXPECT_THROW(render(c, 10000), std::invalid_argument);
    std::vector<Complex> odd(1000, 1.0);
    EXPECT_THROW(fftForward(odd), std::invalid_argument);
    EXPECT_THROW(bandLevel(1000, std::vector<double>(1000, 1.0)), std::invalid_argument);
}

TEST(Render, SameSamplesOnOneOrFourThreads) {
    const Cab c = guitarCab("2x12-vertical", 0.05, 0.3);
    const std::vector<double> one = render(c, 8192, 1);
    const std::vector<double> four = render(c, 8192, 4);
    EXPECT_EQ(one, four);
    EXPECT_EQ(one, render(c, 8192, 4));
}

TEST(Render, FadeAtTheEnd) {
    Cab c = plainCab();
    c.lengthMs = 50.0;  // 2400 samples
    c.tailFadeMs = 0.0;
    const std::vector<double> raw = render(c, 8192);
    c.tailFadeMs = 10.0;  // 480 samples
    const std::vector<double> faded = render(c, 8192);
    ASSERT_EQ(raw.size(), 2400u);
    for (size_t i = 0; i < 1920; ++i) ASSERT_EQ(raw[i], faded[i]) << i;
    const size_t i = 1920 + 240;  // half way: the window is 0.5
    EXPECT_NEAR(faded[i], 0.5 * raw[i], 1e-15 + 1e-12 * std::abs(raw[i]));
    c.tailFadeMs = 100.0;  // longer than the output: fades from the first sample
    const std::vector<double> long_ = render(c, 8192);
    ASSERT_EQ(long_.size(), raw.size());
    // The window starts 2400 samples before the output, half way down at sample 0.
    for (size_t n = 0; n < raw.size(); ++n) {
        const double w = 0.5 + 0.5 * std::cos((n + 2400.0) * std::numbers::pi / 4800.0);
        ASSERT_NEAR(long_[n], raw[n] * w, 1e-15 + 1e-12 * std::abs(raw[n])) << n;
    }
}

// With the arrival kept (reference 0) nothing sounds before the nearest cone
// point's sound reaches the microphone.
TEST(Render, NothingBeforeTheEarliestArrival) {
    for (const double distance : {0.1, 0.3, 1.0}) {
        SCOPED_TRACE(distance);
        Cab c = guitarCab("4x12-closed", distance);
        c.arrivalReference = 0.0;
        const std::vector<double> h = render(c, 16384);
        const size_t arrival = static_cast<size_t>(earliestArrival(c) * 48000.0);
        ASSERT_GT(arrival, 10u);
        EXPECT_LT(energy(h, 0, arrival - 4), 1e-4 * energy(h, 0, h.size()));
        const size_t onset = firstAbove(h, 0.3);
        EXPECT_GE(onset + 3, arrival);
        EXPECT_LT(onset, arrival + 48);  // within a millisecond of the first sound
    }
}

// A floor under the box adds its mirror path: the difference of the renders
// with and without it starts at the floor path's extra travel time.
TEST(Render, FloorReflectionArrivesLate) {
    Cab direct = plainCab();
    direct.floorGapM = 0.5;
    Cab floor = direct;
    floor.floorReflection = 0.5;
    const std::vector<double> a = render(direct, 16384), b = render(floor, 16384);
    std::vector<double> diff(a.size());
    for (size_t i = 0; i < a.size(); ++i) diff[i] = b[i] - a[i];
    // The earliest mirrored cone point against the earliest direct one.
    const double floorY = -0.3 - 0.5;
    double direct0 = 1e9, mirrored0 = 1e9;
    for (const ConeElement& e : coneElements(floor, 0.0, 0.0)) {
        direct0 = std::min(direct0, std::hypot(e.x, e.y, e.z - 0.5));
        mirrored0 = std::min(mirrored0, std::hypot(e.x, 2.0 * floorY - e.y, e.z - 0.5));
    }
    const double extra = (mirrored0 - direct0) / 343.0 * 48000.0;  // about 150 samples
    const size_t onset = firstAbove(diff, 0.1);
    EXPECT_NEAR(static_cast<double>(onset), extra, 6.0);
    EXPECT_LT(energy(diff, 0, static_cast<size_t>(extra) - 6), 1e-3 * energy(diff, 0, diff.size()));
    EXPECT_LT(energy(diff, 0, static_cast<size_t>(extra) - 30), 1e-4 * energy(diff, 0, diff.size()));
}

// The voice coil's corner gives 3 dB per octave above it.
TEST(Render, CoilCornerSlope) {
    Cab flat = plainCab();
    flat.micDistance = 0.05;
    Cab coil = flat;
    coil.coilCornerHz = 1000.0;
    const std::vector<double> a = render(flat, 16384), b = render(coil, 16384);
    for (const double f : {250.0, 2000.0, 8000.0}) {
        SCOPED_TRACE(f);
        const double expected = -5.0 * std::log10(1.0 + (f / 1000.0) * (f / 1000.0));
        const double got = synthtest::bandDb(b, f / 1.1, f * 1.1) - synthtest::bandDb(a, f / 1.1, f * 1.1);
        EXPECT_NEAR(got, expected, 0.6);
    }
}

TEST(Render, RoomGrowsTheTransform) {
    Cab c = plainCab();
    c.roomWidthM = 4.0;
    c.roomLengthM = 5.0;
    c.roomHeightM = 2.6;
    c.lengthMs = 1000.0;
    EXPECT_EQ(render(c, 16384).size(), 48000u);
    EXPECT_EQ(render(c, 8192).size(), 8192u);
    c.lengthMs = 100.0;
    const std::vector<double> roomy = render(c, 16384);
    c.roomWidthM = 0.0;
    const std::vector<double> dry = render(c, 16384);
    // The room adds late energy after the direct sound has died away.
    EXPECT_GT(energy(roomy, 1500, 4000), 10.0 * energy(dry, 1500, 4000));
}

// Every bin 1 .. count - 1 is computed exactly once, whatever the thread limit.
TEST(ForEachBin, EveryBinOnce) {
    for (const size_t count : {size_t{2}, size_t{3}, size_t{5}, size_t{4097}, size_t{8193}})
        for (const int limit : {0, 1, 2, 3, 4}) {
            SCOPED_TRACE(testing::Message() << "count " << count << " limit " << limit);
            std::vector<std::atomic<int>> hits(count);
            forEachBin(
                count, [&](size_t k) { hits[k].fetch_add(1); }, limit);
            EXPECT_EQ(hits[0].load(), 0);
            for (size_t k = 1; k < count; ++k) ASSERT_EQ(hits[k].load(), 1) << k;
        }
}

// A bin that throws, on the caller's range or on a worker's, comes out on the
// calling thread only once every worker has finished: each range runs up to
// its first throwing bin (or to its end), then stops. Among workers the first
// one's exception wins.
TEST(ForEachBin, ExceptionsReachTheCallerAfterEveryWorker) {
    if (std::thread::hardware_concurrency() < 4) GTEST_SKIP() << "needs four hardware threads";
    constexpr size_t count = 4001;  // the caller's 1 .. 1000, then three workers of 1000 bins
    struct Case {
        std::vector<size_t> throwing;
        std::string expected;
        int completed;  // bins that ran to the end
    };
    const Case cases[] = {
        {{10}, "bin 10", 9 + 3000},                             // the caller's own range
        {{3999}, "bin 3999", 3000 + (3999 - 3001)},             // the last worker's
        {{3500, 1500}, "bin 1500", 1000 + 499 + 1000 + 499},    // the first worker in order
        {{2500, 100, 3500}, "bin 100", 99 + 1000 + 499 + 499},  // the caller's comes first
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        std::atomic<int> completed{0};
        try {
            forEachBin(
                count,
                [&](size_t k) {
                    if (std::find(c.throwing.begin(), c.throwing.end(), k) != c.throwing.end())
                        throw std::runtime_error("bin " + std::to_string(k));
                    completed.fetch_add(1);
                },
                4);
            ADD_FAILURE() << "no exception";
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()), c.expected);
            EXPECT_EQ(completed.load(), c.completed);
        }
    }
}

TEST(Room, ImagesAndTheirOrders) {
    const RoomWalls walls{-2.0, 2.0, -0.3, 2.2, -1.4, 3.6};
    const std::vector<ImageSource> images = imageSources(walls, 0.0, 0.0, 0.0, 1.0);
    ASSERT_EQ(images.size(), 23u);
    int floorImages = 0, flipped = 0;
    for (const ImageSource& i : images) {
        EXPECT_LE(i.order + i.floorBounces, 2);
        EXPECT_GE(i.order + i.floorBounces, 1);
        EXPECT_FALSE(i.order == 0 && i.floorBounces == 1);
        floorImages += i.floorBounces;
        flipped += i.facing < 0.0;
    }
    EXPECT_EQ(floorImages, 6);  // with a side wall, the front or back wall, or the ceiling
    EXPECT_GT(flipped, 0);
    // A source on a wall still yields every candidate.
    EXPECT_EQ(imageSources(walls, -2.0, 0.0, 0.0, 1.0).size(), 23u);
}

TEST(MicResponse, PatternsWithoutProximity) {
    Cab c;
    c.proximityStrength = 0.0;
    const MicPose pose;  // looks along -z
    EXPECT_NEAR(std::abs(micResponse(c, pose, 0.0, 0.0, -1.0, 500.0)), 1.0, 1e-12);
    EXPECT_NEAR(std::abs(micResponse(c, pose, 0.0, 0.0, 1.0, 500.0)), 0.0, 1e-12);
    c.offAxisDb = 0.0;
    EXPECT_NEAR(std::abs(micResponse(c, pose, 1.0, 0.0, 0.0, 16000.0)), 0.5, 1e-12);
    c.offAxisDb = 4.0;
    EXPECT_NEAR(std::abs(micResponse(c, pose, 1.0, 0.0, 0.0, 8000.0)), 0.5 * std::pow(10.0, -4.0 / 20.0),
                1e-12);
    c.figure8 = true;
    EXPECT_NEAR(std::abs(micResponse(c, pose, 1.0, 0.0, 0.0, 500.0)), 0.0, 1e-12);
    EXPECT_NEAR(std::abs(micResponse(c, pose, 0.0, 0.0, 1.0, 500.0)), 1.0, 1e-12);
    // Close to the source, the proximity term lifts the low end.
    c.figure8 = false;
    c.proximityStrength = 1.0;
    EXPECT_GT(std::abs(micResponse(c, pose, 0.0, 0.0, -0.03, 80.0)), 2.0);
}

TEST(Biquads, CookbookSections) {
    const Biquad hp = designBiquad("hp", 80.0, 1.0 / std::sqrt(2.0), 0.0, 48000.0);
    const double w = 2.0 * std::numbers::pi * 80.0;
    EXPECT_NEAR(std::abs(biquadResponse({hp}, w, 48000.0)), 1.0 / std::sqrt(2.0), 1e-6);
    const Biquad peak = designBiquad("peak", 1000.0, 1.0, 6.0, 48000.0);
    EXPECT_NEAR(20.0 * std::log10(std::abs(biquadResponse({peak}, 2.0 * std::numbers::pi * 1000.0, 48000.0))),
                6.0, 1e-9);
    std::vector<Biquad> list;
    designButterworth(list, true, 12, 80.0);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_NEAR(std::abs(biquadResponse(list, w, 48000.0)), 1.0 / std::sqrt(2.0), 1e-9);
    list.clear();
    designButterworth(list, false, 48, 2000.0);
    EXPECT_EQ(list.size(), 4u);
    EXPECT_NEAR(20.0 * std::log10(std::abs(biquadResponse(list, 2.0 * std::numbers::pi * 2000.0, 48000.0))),
                -3.0103, 0.01);
    list.clear();
    designButterworth(list, true, 6, 1000.0);
    EXPECT_NEAR(std::abs(biquadResponse(list, 2.0 * std::numbers::pi * 1000.0, 48000.0)),
                1.0 / std::sqrt(2.0), 1e-9);
    designButterworth(list, true, 9, 1000.0);
    EXPECT_EQ(list.size(), 1u);
}

// The diffuse tail decays at 60 dB per Sabine reverberation time and fades in
// between its start and end times; the noise bursts are silent for their first
// millisecond and carry unit energy.
TEST(Room, TailsDecayAsTheyShould) {
    Cab cab = plainCab();
    cab.roomWidthM = 4.0;
    cab.roomLengthM = 5.0;
    cab.roomHeightM = 3.0;
    const size_t n = 32768;
    RoomTailInputs in;
    in.volume = 60.0;
    in.surface = 2.0 * (5.0 * 3.0 + 4.0 * 3.0 + 4.0 * 5.0);
    in.cab = &cab;
    in.distance = 1.0;
    in.start = 3.0 * 0.5 / 343.0;
    in.end = 2.0 * 5.0 / 343.0;
    in.n = n;
    in.tailLength = n;
    in.stored = n;
    const std::vector<double> noise = roomNoise(cab, micPose(cab), n);
    in.noise = &noise;
    std::vector<Complex> tail = roomTail(0.3, in);
    EXPECT_EQ(roomTail(0.3, in), tail);  // same noise, same tail
    fftInverse(tail);
    const double rt = 0.161 * in.volume / (in.surface * 0.3);
    auto windowDb = [&](double from) {
        double e = 0.0;
        const size_t a = static_cast<size_t>(from * 48000.0);
        for (size_t i = a; i < a + 960; ++i) e += std::norm(tail[i]);
        return 10.0 * std::log10(e);
    };
    const double t1 = 0.05, t2 = 0.25;
    EXPECT_NEAR(windowDb(t1) - windowDb(t2), 60.0 * (t2 - t1) / rt, 1.5);
    EXPECT_NEAR(std::abs(tail[0]), 0.0, 1e-9);  // before the tail's start

    const std::vector<Complex> low = roomTail(0.99, in), clamped = roomTail(1.0, in);
    EXPECT_EQ(low, clamped);

    std::vector<Complex> burst = noiseTail(6.0, cab, 8192, 0u);
    EXPECT_NE(burst, noiseTail(6.0, cab, 8192, 0x9E3779B9u));
    fftInverse(burst);
    double energy = 0.0;
    for (size_t i = 0; i < burst.size(); ++i) {
        const Complex v = burst[i] / 8192.0;
        if (i <= 48) {
            ASSERT_NEAR(std::abs(v), 0.0, 1e-12) << i;
        }
        energy += std::norm(v);
    }
    EXPECT_NEAR(energy, 1.0, 1e-9);
}
