#pragma once

#include <set>

#include <juce_core/juce_core.h>
#include <juce_data_structures/juce_data_structures.h>

namespace velomamp::state {

// The names of the parts of a state this program writes itself: its
// parameters' "PARAM" children, its cabinet's, device's and positions' names,
// its channel store, a preset's product header, the names of older states it
// migrates. Any other part of a state (another program's, a newer version's)
// is what the state carries: the program keeps it, within a bound, but never
// at the cost of a part of its own.
struct OwnNames {
    std::set<juce::String> elements;    // element types below a state
    std::set<juce::String> attributes;  // at any level of a part of ours
    std::set<juce::String> parameters;  // the ids of its "PARAM"s; empty: any id

    // An element of one of the types, and a "PARAM" one of the parameters.
    bool ownsElement(const juce::ValueTree& element) const;
    void add(const juce::StringArray& elementTypes, const juce::StringArray& attributeNames);
};

// Where a state taken in from outside comes from, for the words of its
// refusal: a saved state (a file, the host's, the session's), or a preset.
enum class TakenFrom { savedState, preset };

}  // namespace velomamp::state
