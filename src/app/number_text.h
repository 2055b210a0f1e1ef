#pragma once

#include <optional>

#include <juce_core/juce_core.h>

// A number as a stored file gives it: a number value, or a plain decimal text
// (64 characters at most), finite. Hex floats, "nan", "inf" and any other text
// are not numbers here, though the framework's reader would take them (or read
// them as 0). The text is read the same under every C locale: the files are
// written with a decimal point, whatever the user's locale says. Any thread.
namespace tarnwick::appkit {

std::optional<double> finiteNumber(const juce::var& value);

// The same number as a float parameter holds it; nothing beyond the float
// range. A float is written with 16 significant digits, so it reads back as a
// double a hair off the float, and at a range end that is not exact in binary
// (0.001, -0.1) that hair can lie outside the range: in single precision it is
// the end itself again.
std::optional<float> finiteFloat(const juce::var& value);

}  // namespace tarnwick::appkit
