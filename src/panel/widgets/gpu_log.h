#pragma once

#include <atomic>
#include <string>

#include <juce_core/juce_core.h>

namespace velomamp::face {

// Appends one stamped line to "gpu.log" in the product's data folder when the
// windscreen's OpenGL view cannot start or run its shaders. `source` names
// the product by its display name, alone or followed by two blanks and more
// words; a source that names no product writes nothing. The file is kept
// under 256 KiB by dropping its older half. Any thread (the windscreen calls
// it from its render thread); one process-wide mutex serialises the file
// work. Never reports failure.
void appendGpuLog(const std::string& source, const std::string& context, const std::string& message);

// The same below a user data folder of the caller's (tests).
void appendGpuLog(const std::string& source, const std::string& context, const std::string& message,
                  const juce::File& userDataFolder);

// One text made safe for a one-line entry: trimmed, line breaks joined with
// " / ", tabs as blanks, cut to 3000 characters plus "...".
juce::String cleanGpuLogText(const juce::String& text);

// The process-wide hook through which the windscreen reports a scene whose GL
// objects cannot be built: the caption, the GL description and the message.
// The console installs appendGpuLog here when it is built; null means no log.
using GpuLogHook = void (*)(const std::string& source, const std::string& context,
                            const std::string& message);
std::atomic<GpuLogHook>& gpuLogHook();

inline constexpr juce::int64 gpuLogLimit = 262144;  // 256 KiB
inline constexpr juce::int64 gpuLogKeep = 131072;   // 128 KiB

}  // namespace velomamp::face
