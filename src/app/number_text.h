#pragma once

#include <optional>

#include <juce_core/juce_core.h>

// A number as a stored file gives it: a number value, or a plain decimal text
// (64 characters at most), finite. Hex floats, "nan", "inf" and any other text
// are not numbers here, though the framework's reader would take them (or read
// them as 0). Any thread.
namespace tarnwick::appkit {

std::optional<double> finiteNumber(const juce::var& value);

}  // namespace tarnwick::appkit
