#pragma once

#include <algorithm>
#include <chrono>
#include <functional>
#include <vector>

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

// The median time in seconds of each of `reads` over `runs` runs, run in turn
// (one of each, then again), so that a load on the machine that comes and
// goes falls on all of them alike and a run that it slowed is outvoted.
inline std::vector<double> medianSecondsInTurn(const std::vector<std::function<void()>>& reads, int runs) {
    std::vector<std::vector<double>> times(reads.size());
    for (int run = 0; run < runs; ++run)
        for (std::size_t i = 0; i < reads.size(); ++i) {
            const auto start = std::chrono::steady_clock::now();
            reads[i]();
            times[i].push_back(
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        }
    std::vector<double> medians;
    for (auto& t : times) {
        std::sort(t.begin(), t.end());
        medians.push_back(t[t.size() / 2]);
    }
    return medians;
}

}  // namespace velotest
