#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "app/about/version_table.h"

namespace velomamp {

// The start of a product's about configuration: its key, maker byline and
// page, and the maker's logo painter (the shared "quillfenlogo" drawing). The
// console sets the remaining values where it builds the badge. Message thread.
tarnwick::appkit::AboutConfig aboutConfig(const juce::String& productId, const juce::String& byline,
                                          const juce::String& productPage);

}  // namespace velomamp
