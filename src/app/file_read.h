#pragma once

#include <cstddef>

#include <juce_core/juce_core.h>

namespace tarnwick::appkit {

// What readRegularFile made of a file.
struct FileRead {
    enum class Refusal {
        none,        // read whole
        unreadable,  // missing, a loop of links, not to be opened, or a read that failed
        notRegular,  // a folder, a pipe, a device...
        tooLarge,    // a regular file over the limit
    };
    Refusal refusal = Refusal::none;
    // Why, in words for a message ("it is a pipe, not a regular file"); empty
    // when it was read.
    juce::String reason;

    bool failed() const noexcept { return refusal != Refusal::none; }
};

// Reads the whole of `file` into `bytes` when it is a regular file (links
// followed) of at most `limit` bytes. A FIFO, a device, a folder, a link loop
// or a file larger than the limit is refused without waiting on it or reading
// past the limit (nothing is allocated for a file over it); the result then
// says why. Any thread.
FileRead readRegularFile(const juce::File& file, std::size_t limit, juce::MemoryBlock& bytes);

}  // namespace tarnwick::appkit
