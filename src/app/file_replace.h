#pragma once

#include <cstddef>

#include <juce_core/juce_core.h>

namespace tarnwick::appkit {

// Replaces `target` with `size` bytes: they are written to a temporary file
// beside it, flushed to the disk, and renamed over the target in one step,
// so a reader (or a crash) sees the old file or the whole new one and never a
// part. The target's folder must exist. On failure the target is untouched,
// the temporary file is gone, and the result says which step failed. Any
// thread, one writer per target.
juce::Result replaceFileWith(const juce::File& target, const void* data, std::size_t size);

// The temporary file's name is the target's with this many bytes more
// ("_temp" and up to 16 hex digits), so a target whose name comes closer than
// that to the file system's limit cannot be replaced.
inline constexpr int temporaryNameExtraBytes = 21;

// Removes the temporary files that replaceFileWith left beside `target` when
// its process died before the rename; returns how many. Only for a caller
// that knows no other writer of `target` is running (one that holds the
// target's inter-process lock, say): another writer's file would go too.
int removeStaleReplacements(const juce::File& target);

}  // namespace tarnwick::appkit
