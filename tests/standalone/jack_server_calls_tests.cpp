// The server calls' thread without a server: a call the test holds stands for
// one a stopped server does not answer.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "app/standalone/jack_server_calls.h"
#include "no_answer_after.h"

namespace {

namespace jackcalls = tarnwick::appkit::jackcalls;

double secondsOf(const std::function<void()>& f) {
    const auto began = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
}

// One wait of the message thread, in seconds.
constexpr double oneWait = jackcalls::waitMs / 1000.0;

// Whether `done` holds within some 2 s.
bool soon(const std::function<bool()>& done) {
    for (int i = 0; i < 400 && !done(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return done();
}

// Whether the server calls' thread answers again soon, everything queued on
// it run or dropped.
bool answersAgain() {
    return soon([] { return !jackcalls::stuck(); }) && jackcalls::queued() == 0;
}

// Lets go of the calls the test holds as the scope ends and waits for them
// (and for the thread that waits on one), so that a failed assertion leaves
// no call held for the next test, nor one that reads the test's flags.
struct LetGo {
    std::vector<std::atomic<bool>*> holds;
    std::thread* waiter = nullptr;
    ~LetGo() {
        for (auto* hold : holds) *hold = true;
        if (waiter != nullptr) waiter->join();
        answersAgain();
    }
};

// While the server seems not to answer, tries are refused at once and leave
// nothing queued (a retry loop collects none of them), a try given up before
// it began never runs, and a must is queued without a wait and runs once the
// held call has ended; a try that began and overran ends with its late step.
TEST(JackServerCalls, TriesRefusedOrGivenUpLeaveNothingAndMustsRunOnceTheServerAnswers) {
    std::atomic<bool> begun{false}, release{false};
    std::atomic<int> tries{0}, lates{0}, musts{0};
    const auto tryIt = [&](int ms) { return jackcalls::run([&] { ++tries; }, [&] { ++lates; }, ms); };

    // The held call's waiter (another thread) waits for it to the end.
    std::thread held([&] {
        EXPECT_TRUE(jackcalls::run(
            [&] {
                begun = true;
                while (!release.load()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
            },
            {}, 60000));
    });
    const LetGo letGo{{&release}, &held};
    ASSERT_TRUE(soon([&] { return begun.load(); }));
    EXPECT_FALSE(tryIt(20));  // queued behind the held call, given up before it began
    ASSERT_TRUE(jackcalls::stuck());
    // A refusal waits for nothing: the bound, one wait, is all margin for a
    // scheduler busy on every core, and one try that waited would pass it.
    const double refused = secondsOf([&] {
        for (int i = 0; i < 50; ++i) EXPECT_FALSE(tryIt(jackcalls::waitMs));
    });
    EXPECT_LT(refused, oneWait);
    EXPECT_EQ(jackcalls::queued(), 1);  // the try given up, to be dropped
    EXPECT_LT(secondsOf([&] { EXPECT_FALSE(jackcalls::runSurely([&] { ++musts; })); }), oneWait);
    EXPECT_EQ(jackcalls::queued(), 2);

    release = true;
    EXPECT_TRUE(answersAgain());
    EXPECT_EQ(tries.load(), 0);
    EXPECT_EQ(lates.load(), 0);
    EXPECT_EQ(musts.load(), 1);
    EXPECT_EQ(jackcalls::queued(), 0);

    // The waiter leaves 400 ms for the call to begin on a loaded machine.
    EXPECT_FALSE(jackcalls::run(
        [&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(1000));
            ++tries;
        },
        [&] { ++lates; }, 400));
    EXPECT_TRUE(answersAgain());
    EXPECT_EQ(tries.load(), 1);
    EXPECT_EQ(lates.load(), 1);
    EXPECT_TRUE(tryIt(2000));
    EXPECT_EQ(lates.load(), 1);
}

// Once a waiter has given up on a call, nothing waits on the server until
// that call has ended, late step and all: a call given up has not overrun its
// own time yet (it began after its waiter started to wait), and a try or a
// must that waited again would hold the message thread for a second wait in
// the same pass. Then the calls wait and run again.
TEST(JackServerCalls, AfterAWaiterGaveUpNoCallWaitsUntilTheCallItLeftHasEnded) {
    std::atomic<bool> releaseCall{false}, lateBegun{false}, releaseLate{false};
    std::atomic<int> tries{0}, musts{0};
    const auto hold = [](std::atomic<bool>& release) {
        while (!release.load()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    };
    const auto tryIt = [&] { return jackcalls::run([&] { ++tries; }); };
    const LetGo letGo{{&releaseCall, &releaseLate}};

    // The waiter leaves the call 100 ms to begin, so that it has run far less
    // than a wait when it is given up.
    EXPECT_FALSE(jackcalls::run([&] { hold(releaseCall); },
                                [&] {
                                    lateBegun = true;
                                    hold(releaseLate);
                                },
                                100));
    EXPECT_TRUE(jackcalls::stuck());
    EXPECT_FALSE(tryIt());
    EXPECT_EQ(jackcalls::queued(), 0);  // refused, not queued to wait
    EXPECT_LT(secondsOf([&] { EXPECT_FALSE(jackcalls::runSurely([&] { ++musts; })); }), oneWait);
    EXPECT_EQ(jackcalls::queued(), 1);

    // The call ends and its late step holds: the late step is the call's own.
    releaseCall = true;
    ASSERT_TRUE(soon([&] { return lateBegun.load(); }));
    EXPECT_TRUE(jackcalls::stuck());
    EXPECT_FALSE(tryIt());
    EXPECT_EQ(jackcalls::queued(), 1);  // the must alone

    releaseLate = true;
    EXPECT_TRUE(answersAgain());
    EXPECT_EQ(musts.load(), 1);
    EXPECT_TRUE(jackcalls::run([&] { ++tries; }, {}, 2000));
    EXPECT_EQ(tries.load(), 1);
}

// A call that holds its thread past the no-answer time says so, and nothing
// goes round it: no thread is made for the calls after it (in the JACK
// library each would wait on the lock the held call keeps), tries are
// refused at once however long it holds, and a must queued behind it waits.
// Once it returns, the must runs, once, on the same thread, and the calls
// after it run there too, the server answering again.
TEST(JackServerCalls, ACallHeldPastTheNoAnswerTimeHoldsEveryCallBehindItOnItsOneThread) {
    constexpr int noAnswerMs = 1000;
    const velotest::NoAnswerAfter shortened(noAnswerMs);
    std::atomic<bool> begun{false}, release{false};
    std::atomic<int> musts{0};
    std::thread::id heldOn, mustOn, laterOn;
    const LetGo letGo{{&release}};

    // The server calls' thread made (its first call makes it) before the count.
    ASSERT_TRUE(jackcalls::run([] {}, {}, 2000));
    const int threadsBefore = velotest::threadsOfProcess();
    const auto began = std::chrono::steady_clock::now();
    const auto since = [&] {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    };
    EXPECT_FALSE(jackcalls::run(
        [&] {
            heldOn = std::this_thread::get_id();
            begun = true;
            while (!release.load()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        },
        {}, 100));
    ASSERT_TRUE(soon([&] { return begun.load(); }));
    EXPECT_FALSE(jackcalls::runSurely([&] {
        mustOn = std::this_thread::get_id();
        ++musts;
    }));

    // Three times the no-answer time of tries, as the device's retries make
    // them: each refused, none run, and the process's threads as they were.
    bool ran = false, saidEarly = false, said = false;
    int mostThreads = 0;
    while (since() < 3.0 * noAnswerMs / 1000.0) {
        ran = jackcalls::run([] {}, {}, 200) || ran;
        const bool unanswered = jackcalls::unanswered();
        // Not before its time (the clock read after the look).
        if (unanswered && since() < noAnswerMs / 1000.0) saidEarly = true;
        said = said || unanswered;
        mostThreads = std::max(mostThreads, velotest::threadsOfProcess());
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_FALSE(ran) << "a call ran while another held the server calls' thread";
    EXPECT_FALSE(saidEarly);
    EXPECT_TRUE(said);
    EXPECT_TRUE(jackcalls::unanswered());
    EXPECT_LE(mostThreads, threadsBefore);
    EXPECT_EQ(musts.load(), 0);
    EXPECT_EQ(jackcalls::queued(), 1);  // the must alone

    release = true;
    EXPECT_TRUE(answersAgain());
    EXPECT_FALSE(jackcalls::unanswered());
    EXPECT_EQ(musts.load(), 1);
    EXPECT_TRUE(jackcalls::run([&] { laterOn = std::this_thread::get_id(); }, {}, 2000));
    EXPECT_EQ(mustOn, heldOn);
    EXPECT_EQ(laterOn, heldOn);
    EXPECT_EQ(musts.load(), 1);
}

}  // namespace
