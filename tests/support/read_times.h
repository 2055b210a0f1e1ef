#pragma once

#include <algorithm>
#include <ctime>
#include <functional>
#include <vector>

#include <gtest/gtest.h>

// Timings of readers set side by side, for tests that tell a reader whose
// time grows with its input from one whose time grows with its square.
namespace velotest {

// Sanitizer builds run these readers many times slower: tests there read
// smaller inputs so that the run stays quick.
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
inline constexpr bool sanitizedBuild = true;
#else
inline constexpr bool sanitizedBuild = false;
#endif

// The seconds of processor time this thread has used: a read measured on it
// leaves out the time the other processes of a loaded machine had the core.
inline double threadSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + 1e-9 * static_cast<double>(now.tv_nsec);
}

// The fastest time in seconds of each of `reads` over `runs` runs, run in
// turn (one of each, then again), in the processor time of the calling thread
// (each read parses on it). Beside the other tests the wall clock's medians
// gave doublings of 3.9 and 4.4 where a quiet machine gives 2: a thread that
// waits for a core counts no time, and what a load still adds (the caches and
// the memory it shares) it adds to some runs more than others, so the fastest
// run of each is the one it touched least.
inline std::vector<double> fastestSecondsInTurn(const std::vector<std::function<void()>>& reads, int runs) {
    std::vector<std::vector<double>> times(reads.size());
    for (int run = 0; run < runs; ++run)
        for (std::size_t i = 0; i < reads.size(); ++i) {
            const double start = threadSeconds();
            reads[i]();
            times[i].push_back(threadSeconds() - start);
        }
    std::vector<double> fastest;
    for (const auto& t : times) fastest.push_back(*std::min_element(t.begin(), t.end()));
    return fastest;
}

// `seconds` of a plain text, the same spelt as entities, then each at twice
// the size: the entities read within four times the plain text's time, and a
// doubling within three times (about twice, with room for a load that comes
// and goes). A reader that takes the square of the entities fails the bounds of
// the entities.
inline testing::AssertionResult readInLinearTime(const std::vector<double>& seconds,
                                                 const char* plain = "plain",
                                                 const char* entities = "entities") {
    const bool linear = seconds.size() == 4 && seconds[1] < 4 * seconds[0] && seconds[3] < 4 * seconds[2] &&
                        seconds[2] < 3 * seconds[0] && seconds[3] < 3 * seconds[1];
    auto result = linear ? testing::AssertionSuccess() : testing::AssertionFailure();
    if (seconds.size() == 4)
        result << plain << " " << seconds[0] << " s, " << entities << " " << seconds[1]
               << " s; doubled: " << plain << " " << seconds[2] << " s, " << entities << " " << seconds[3]
               << " s";
    return result;
}

}  // namespace velotest
