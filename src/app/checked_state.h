#pragma once

// What a processor tells the application that gave it a saved state: whether
// it refused the state, and why. The framework's set-state call returns
// nothing, so a host learns of a refusal only from a processor that offers
// this as well.

#include <cstddef>

#include <juce_core/juce_core.h>

namespace tarnwick::appkit {

// Why a saved state was refused; nothing (an empty reason) when it was taken.
struct StateRefusal {
    // What is wrong with the state, as the log says it.
    juce::String reason;
    // The bytes are no saved state of this program at all (too short for one,
    // another magic number, another program's tree), as opposed to one of its
    // own states that it refuses.
    bool foreign = false;

    bool refused() const { return reason.isNotEmpty(); }
};

// A processor that restores a saved state as its set-state call does and
// says why when it refuses one.
class CheckedStateRestore {
public:
    virtual ~CheckedStateRestore() = default;
    // The same restore, on the same threads, as setStateInformation.
    virtual StateRefusal restoreCheckedState(const void* data, int size) = 0;
    // The most bytes a saved state of this processor can take (the largest
    // it writes): a file larger is none of its states and is not read. Any
    // thread.
    virtual std::size_t largestStateBytes() const noexcept = 0;
};

}  // namespace tarnwick::appkit
