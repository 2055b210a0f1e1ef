#pragma once

#include <juce_core/juce_core.h>

// The factory folder that this build made, and its parts.
namespace factorytest {

inline juce::File folder() {
    return juce::File(VELO_FACTORY_DIR);
}

inline juce::String productKey() {
    return VELO_PRODUCT_KEY;
}

// The set list's entries, through the device library's reader.
juce::StringArray setList();

}  // namespace factorytest
