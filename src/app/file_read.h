#pragma once

#include <cstddef>

#include <juce_core/juce_core.h>

namespace tarnwick::appkit {

// Reads the whole of `file` into `bytes` when it is a regular file (links
// followed) of at most `limit` bytes. A FIFO, a device, a folder, a link loop
// or a file larger than the limit is refused without waiting on it or reading
// past the limit; the result then says why, in words for a message. Any
// thread.
juce::Result readRegularFile(const juce::File& file, std::size_t limit, juce::MemoryBlock& bytes);

}  // namespace tarnwick::appkit
