#pragma once

#include <juce_core/juce_core.h>

namespace tarnwick::appkit {

// A lock shared between processes by name: an advisory lock on a file of that
// name in the system's temporary folder. Unlike juce::InterProcessLock it
// reports a lock file it cannot open as a failure instead of as success.
// Not thread-safe by itself: callers serialise their threads around it.
class ProcessFileLock {
public:
    explicit ProcessFileLock(const juce::String& name);
    ~ProcessFileLock();
    ProcessFileLock(const ProcessFileLock&) = delete;
    ProcessFileLock& operator=(const ProcessFileLock&) = delete;

    // Tries for up to timeoutMs milliseconds (at least one try); true when
    // held. Re-entrant: each successful enter needs one exit.
    bool enter(int timeoutMs);
    void exit();

    const juce::String& name() const noexcept { return lockName; }

private:
    juce::String lockName;
    juce::File lockFile;
    int fd = -1;
    int depth = 0;
};

}  // namespace tarnwick::appkit
