#pragma once

#include <memory>
#include <string>
#include <vector>

#include <juce_core/juce_core.h>

// A drawn cabinet rendered to a loadable response. Immutable once made and
// shared as pointers to const between the render job, the cache and the slot.
namespace velomamp::cabs {

// The two microphones' shares of a blended response, after the blend gains, the
// equaliser and the final scaling: partA + partB equals the response.
struct CabParts {
    std::vector<float> partA;
    std::vector<float> partB;
};

struct DrawnCab {
    std::shared_ptr<const juce::MemoryBlock> wav;  // RIFF/WAVE 48000 Hz mono 24-bit; null: the render failed
    std::shared_ptr<const CabParts> parts;         // null unless two microphones were blended
    std::string error;                             // why the render failed, else empty
};

}  // namespace velomamp::cabs
