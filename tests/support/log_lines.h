#pragma once

#include <juce_core/juce_core.h>

namespace velotest {

// Takes the framework's log lines while it lives, instead of printing them;
// the logger before it is restored when it goes, also after a failed check.
// The lines are read by the test's own thread once the code under test has
// logged.
struct LogLines : juce::Logger {
    LogLines() : before(juce::Logger::getCurrentLogger()) { juce::Logger::setCurrentLogger(this); }
    ~LogLines() override { juce::Logger::setCurrentLogger(before); }
    LogLines(const LogLines&) = delete;
    LogLines& operator=(const LogLines&) = delete;

    void logMessage(const juce::String& line) override { lines.add(line); }
    // How many lines hold `part`.
    int count(const juce::String& part) const {
        int n = 0;
        for (const auto& line : lines) n += line.contains(part) ? 1 : 0;
        return n;
    }
    bool has(const juce::String& part) const { return count(part) > 0; }
    juce::String last() const { return lines.isEmpty() ? juce::String() : lines[lines.size() - 1]; }

    juce::StringArray lines;

private:
    juce::Logger* before;
};

}  // namespace velotest
