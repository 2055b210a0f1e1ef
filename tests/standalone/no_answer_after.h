#pragma once

// What the tests of a call held past the server calls' no-answer time use:
// the time shortened, and the threads of the process counted.

#include <juce_core/juce_core.h>

#include "app/standalone/jack_server_calls.h"

namespace velotest {

// Shortens the no-answer time for the scope's life.
struct NoAnswerAfter {
    explicit NoAnswerAfter(int ms) : was(tarnwick::appkit::jackcalls::noAnswerMs.exchange(ms)) {}
    ~NoAnswerAfter() { tarnwick::appkit::jackcalls::noAnswerMs = was; }
    NoAnswerAfter(const NoAnswerAfter&) = delete;
    NoAnswerAfter& operator=(const NoAnswerAfter&) = delete;
    int was;
};

// The threads of this process now.
inline int threadsOfProcess() {
    return juce::File("/proc/self/task").getNumberOfChildFiles(juce::File::findDirectories);
}

}  // namespace velotest
