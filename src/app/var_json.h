#pragma once

#include <optional>
#include <string>

#include <juce_core/juce_core.h>

namespace tarnwick::appkit {

// juce::var to JSON text: objects, arrays, strings, booleans and numbers as
// they are; void, undefined, methods and binary data as null. Doubles keep at
// most `maxDecimalPlaces` decimals and non-finite ones become null (JSON has
// no such numbers). Multi-line, two-space indent, LF line ends, UTF-8.
std::string toJsonText(const juce::var& value, int maxDecimalPlaces = 15);

// JSON text to juce::var, or nothing when the text is not valid JSON or
// nests more than 512 levels deep.
// Integers that fit in 32 bits become int, larger ones int64 (unsigned
// integers beyond int64 become double).
std::optional<juce::var> fromJsonText(const std::string& text);

}  // namespace tarnwick::appkit
