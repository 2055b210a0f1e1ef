#pragma once

// What the acceptance test plays and how it finds a note in a recording,
// shared by the JACK client and the offline render of the same rig.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <random>
#include <vector>

namespace probe {

// Karplus-Strong plucks, one a second, each starting on a full-scale burst so
// that the first sample of every note is loud.
inline std::vector<float> plucks(int rate, int seconds, std::vector<std::size_t>& starts) {
    std::vector<float> s(static_cast<std::size_t>(rate) * static_cast<std::size_t>(seconds), 0.0f);
    std::mt19937 random(7);
    std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
    const double notes[] = {82.41, 110.0, 146.83, 196.0, 246.94, 329.63};
    for (int second = 1; second + 1 < seconds; ++second) {
        const std::size_t start = static_cast<std::size_t>(second) * static_cast<std::size_t>(rate);
        starts.push_back(start);
        const int period = static_cast<int>(rate / notes[second % 6]);
        std::vector<float> loop(static_cast<std::size_t>(period));
        for (auto& v : loop) v = noise(random) * 0.4f;
        loop[0] = 0.5f;
        for (int n = 0; n < rate * 9 / 10; ++n) {
            const std::size_t a = static_cast<std::size_t>(n % period);
            const std::size_t b = static_cast<std::size_t>((n + 1) % period);
            s[start + static_cast<std::size_t>(n)] = loop[a];
            loop[a] = 0.996f * 0.5f * (loop[a] + loop[b]);
        }
    }
    return s;
}

// The first sample after `start` that stands out of the quiet before it (by
// four times its largest deviation, and by 2 % of the note's peak).
inline long onset(const std::vector<float>& v, std::size_t start, std::size_t window) {
    double base = 0.0;
    double spread = 0.0;
    const std::size_t quietFrom = start - 4000;
    const std::size_t quietTo = start - 2000;
    for (std::size_t k = quietFrom; k < quietTo; ++k) base += v[k];
    base /= double(quietTo - quietFrom);
    for (std::size_t k = quietFrom; k < quietTo; ++k) spread = std::max(spread, std::fabs(v[k] - base));
    float peak = 0.0f;
    for (std::size_t k = start; k < start + window && k < v.size(); ++k)
        peak = std::max(peak, static_cast<float>(std::fabs(v[k] - base)));
    const double threshold = std::max(spread * 4.0, double(peak) * 0.02);
    for (std::size_t k = start - 2000; k < start + window && k < v.size(); ++k)
        if (std::fabs(v[k] - base) > threshold) return static_cast<long>(k);
    return -1;
}

}  // namespace probe
