/*
 * Turns parameter values, stored texts and gear numbers into list positions; numeric ones pass
 * through one clamp.
 */
#include "constants/choice_lists.h"

#include <cmath>

#include "constants/area_choice_lists.h"

namespace velomamp::ChoiceLists {

namespace {

// The bounds are tested before the cast because converting NaN or an out-of-range double to int is
// undefined.
int clampIndex(double index, int size) noexcept {
    if (size <= 0) return 0;
    if (!(index > 0.0)) return 0;  // negative and NaN read as the first entry
    if (index >= static_cast<double>(size - 1)) return size - 1;
    return static_cast<int>(index);
}

}  // namespace

int indexForValue(double value, const juce::StringArray& list) noexcept {
    return clampIndex(std::nearbyint(value), list.size());
}

const juce::String& entryForValue(double value, const juce::StringArray& list) noexcept {
    // The list must not be empty: index 0 would then name no entry.
    return list.getReference(indexForValue(value, list));
}

int indexOrFirst(const juce::StringArray& list, const juce::String& text) noexcept {
    return juce::jmax(list.indexOf(text), 0);
}

const juce::String& gearLabel(int gear, int gearCount) noexcept {
    const int size = gearLabels.size();
    // Summed as doubles, so extreme int arguments cannot overflow.
    const auto index = static_cast<double>(gear) + size - static_cast<double>(gearCount);
    return gearLabels.getReference(clampIndex(index, size));
}

}  // namespace velomamp::ChoiceLists
