#pragma once

#include <optional>
#include <vector>

#include <juce_core/juce_core.h>

namespace velomamp::face {

// A fader's read-out: one decimal, "+" above zero, near-zero shown as 0.0,
// then " dB" (3.5 -> "+3.5 dB", -0.04 -> "0.0 dB").
juce::String leverText(float db);

// Longest gap between two taps of one tap-tempo run, and how many of the last
// gaps make up its tempo.
inline constexpr double tapWindowMs = 2000.0;
inline constexpr size_t tapIntervalsKept = 4;

// Tempo of a run of tap intervals (ms): the whole number nearest 60000 over
// their mean, held within the delay's 40..240 BPM.
float tapTempoBpm(const std::vector<double>& intervalsMs);

// Adds a tap interval to a run, keeping the last four; a gap longer than the
// run's window adds nothing. Returns whether it was added.
bool addTapInterval(std::vector<double>& intervalsMs, double intervalMs);

// One step of the BPM legend's vertical drag: adds distance / 3 to the
// carried rest and, when that reaches a whole BPM, returns the new tempo
// (current rounded, plus the whole part, within 40..240); the fraction stays.
std::optional<float> bpmDragStep(float& rest, float distance, float currentBpm);

}  // namespace velomamp::face
