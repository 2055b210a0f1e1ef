#pragma once

#include <functional>

#include <juce_data_structures/juce_data_structures.h>

// What the version badge and the about panel need of the processor's update
// checker: the settings they read, a way to start a check with a result
// callback, and whether the update store knows of a newer release. The
// checker fills one of these for its badge; tests fill it by hand, so nothing
// here ever reaches the network. Message thread.
namespace tarnwick::appkit {

struct UpdateResult {
    bool ok = false;       // a valid answer with a valid latest version
    bool newer = false;    // the latest version is newer than the running one
    juce::String latest;   // without a leading "v"
    juce::String url;      // page to open for the download
    juce::String name;     // release name or notes
    bool reached = false;  // the endpoint was connected
};

struct UpdateSource {
    juce::String repository;                              // owner "/" name on the code-hosting service
    juce::String tagPrefix;                               // release tags of this product start with it
    juce::String currentVersion;                          // the running version
    std::function<juce::PropertiesFile*()> settingsFile;  // the update store; may give null
    juce::String lastSeenKey{"updateLastSeenLatest"};
    juce::String autoCheckKey{"updateAutoCheck"};
    juce::String serviceProduct;  // not empty: the maker's own service answers
    juce::String serviceBase;     // "https://" and a host
    juce::String downloadPage;
    // Starts a check; the callback runs once, later, on the message thread
    // (at once with an empty result when no check can be started).
    std::function<void(std::function<void(const UpdateResult&)>)> startCheck;
    // The update store names a release newer than the running one.
    std::function<bool()> updateAvailable;

    juce::PropertiesFile* store() const { return settingsFile ? settingsFile() : nullptr; }
    bool knowsUpdate() const { return updateAvailable && updateAvailable(); }
    void check(std::function<void(const UpdateResult&)> onResult) const {
        if (startCheck)
            startCheck(std::move(onResult));
        else if (onResult)
            onResult({});
    }
};

}  // namespace tarnwick::appkit
