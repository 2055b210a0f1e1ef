// The server calls' thread without a server: a call the test holds stands for
// one a stopped server does not answer.

#include <atomic>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "app/standalone/jack_server_calls.h"

namespace {

namespace jackcalls = tarnwick::appkit::jackcalls;

double secondsOf(const std::function<void()>& f) {
    const auto began = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
}

// While a call overruns, tries are refused at once and leave nothing queued
// (a retry loop collects none of them), a try given up before it began never
// runs, and a must is queued without a wait and runs once the held call has
// ended; a try that began and overran ends with its late step.
TEST(JackServerCalls, TriesRefusedOrGivenUpLeaveNothingAndMustsRunOnceTheServerAnswers) {
    std::atomic<bool> release{false};
    std::atomic<int> tries{0}, lates{0}, musts{0};
    const auto tryIt = [&](int ms) { return jackcalls::run([&] { ++tries; }, [&] { ++lates; }, ms); };

    EXPECT_FALSE(jackcalls::run(
        [&] {
            while (!release.load()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        },
        {}, 20));
    EXPECT_FALSE(tryIt(20));  // queued behind the held call, given up before it began
    for (int i = 0; i < 200 && !jackcalls::stuck(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(jackcalls::stuck());
    const double refused = secondsOf([&] {
        for (int i = 0; i < 50; ++i) EXPECT_FALSE(tryIt(jackcalls::waitMs));
    });
    EXPECT_LT(refused, 0.1);
    EXPECT_EQ(jackcalls::queued(), 1);  // the try given up, to be dropped
    EXPECT_LT(secondsOf([&] { EXPECT_FALSE(jackcalls::runSurely([&] { ++musts; })); }), 0.05);
    EXPECT_EQ(jackcalls::queued(), 2);

    release = true;
    for (int i = 0; i < 200 && jackcalls::stuck(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_TRUE(jackcalls::runSurely([] {}, 2000));
    EXPECT_EQ(tries.load(), 0);
    EXPECT_EQ(lates.load(), 0);
    EXPECT_EQ(musts.load(), 1);
    EXPECT_EQ(jackcalls::queued(), 0);
    EXPECT_FALSE(jackcalls::stuck());

    EXPECT_FALSE(jackcalls::run(
        [&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            ++tries;
        },
        [&] { ++lates; }, 20));
    EXPECT_TRUE(jackcalls::runSurely([] {}, 2000));
    EXPECT_EQ(tries.load(), 1);
    EXPECT_EQ(lates.load(), 1);
    EXPECT_TRUE(tryIt(1000));
    EXPECT_EQ(lates.load(), 1);
}

}  // namespace
