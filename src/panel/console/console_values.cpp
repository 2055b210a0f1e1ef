/*
 * Turns fader levels into text, and taps or drags into tempos. The functions keep no state: the
 * caller owns the interval list and the drag remainder and passes them in by reference.
 */
#include "panel/console/console_values.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace velomamp::face {

namespace {
constexpr float lowestBpm = 40.0f, highestBpm = 240.0f;
}

juce::String leverText(float db) {
    // Without this, 0.04 would pass the sign test below and read "+0.0 dB".
    const float x = std::abs(db) < 0.05f ? 0.0f : db;
    return (x > 0.0f ? "+" : "") + juce::String(x, 1) + " dB";
}

float tapTempoBpm(const std::vector<double>& intervalsMs) {
    if (intervalsMs.empty()) return lowestBpm;
    const double mean = std::accumulate(intervalsMs.begin(), intervalsMs.end(), 0.0) /
                        static_cast<double>(intervalsMs.size());
    // A mean of zero would divide by zero, so it counts as the fastest tempo.
    if (!(mean > 0.0)) return highestBpm;
    return std::clamp(static_cast<float>(std::round(60000.0 / mean)), lowestBpm, highestBpm);
}

bool addTapInterval(std::vector<double>& intervalsMs, double intervalMs) {
    // Written as a negation so that a NaN gap is refused too.
    if (!(intervalMs <= tapWindowMs)) return false;
    intervalsMs.push_back(intervalMs);
    if (intervalsMs.size() > tapIntervalsKept)
        intervalsMs.erase(intervalsMs.begin(), intervalsMs.end() - static_cast<long>(tapIntervalsKept));
    return true;
}

std::optional<float> bpmDragStep(float& rest, float distance, float currentBpm) {
    rest += distance / 3.0f;
    // Truncation goes toward zero, so both directions behave alike. With a rest of 0.5, a distance
    // of 4 gives 1.83: a tempo of 120 becomes 121 and 0.83 is carried on.
    const float whole = std::trunc(rest);
    if (whole == 0.0f) return std::nullopt;
    rest -= whole;
    return std::clamp(std::round(currentBpm) + whole, lowestBpm, highestBpm);
}

}  // namespace velomamp::face
