#pragma once

#include <cstddef>
#include <limits>
#include <vector>

// Bursts of samples that are not audio, as a driver's glitch or another
// plug-in's fault sends them.
namespace velotest {

struct BadBurst {
    const char* name;
    float odd, even;  // its samples, alternating
    bool leftOnly;
};

inline constexpr BadBurst badBursts[] = {
    {"NaN", std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::quiet_NaN(), false},
    {"+Inf", std::numeric_limits<float>::infinity(), std::numeric_limits<float>::infinity(), false},
    {"-Inf", -std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(), false},
    {"NaN on the left only", std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::quiet_NaN(),
     true},
    {"+-3.4e38", 3.4e38f, -3.4e38f, false},
};

// Writes the burst over `length` samples from `from` of the left channel and,
// unless it is the left's only, of the right.
inline void writeBurst(const BadBurst& burst, std::vector<float>& left, std::vector<float>& right, int from,
                       int length) {
    for (int i = from; i < from + length; ++i) {
        const float bad = i % 2 ? burst.odd : burst.even;
        left[static_cast<std::size_t>(i)] = bad;
        if (!burst.leftOnly) right[static_cast<std::size_t>(i)] = bad;
    }
}

}  // namespace velotest
