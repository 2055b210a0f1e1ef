#pragma once

#include <string>

#include "devices/device_library.h"

namespace velomamp::device {

// The value of a selector control that leaves the device as captured: for a
// boost control the first value that reads as off ("0", "no", "off", "false"
// or empty, in any letter case), else its first value; for a gain control the
// whole number (1 to 6 digits) nearest the middle of its range (half its sweep
// when it has one, else half the sum of its smallest and largest whole-number
// values), the earlier one on a tie, or its first value when none is a whole
// number; for any other control its first value. Empty without values.
std::string neutralValue(const DeviceLibrary::Control& control);

// A text of 1 to 6 decimal digits (white space around it allowed) as its
// number, or -1.
long wholeNumberOf(const std::string& text) noexcept;

}  // namespace velomamp::device
