#pragma once

#include <memory>

#include <juce_data_structures/juce_data_structures.h>
#include <juce_events/juce_events.h>

namespace velomamp::prefs {

// "update.settings" in the product's data folder.
juce::File updateStoreFile(const juce::String& productKey);

// The lower-case path's 64-bit string hash in hex: the lock name's tail, the
// same whatever the case of the path's letters.
juce::String updateLockKey(const juce::File& file);

// The update checker's own settings file, one per product in the process,
// shared by every processor of the product and guarded against other
// processes by a named lock. Message thread for the file's use.
class UpdateStore {
public:
    explicit UpdateStore(const juce::File& path);
    ~UpdateStore();

    // The live store of the product, or a new one reading the file again.
    // Any thread.
    static std::shared_ptr<UpdateStore> forProduct(const juce::String& productKey);
    // The same over a file of the caller's (tests).
    static std::shared_ptr<UpdateStore> forProduct(const juce::String& productKey, const juce::File& path);

    juce::InterProcessLock lock;
    juce::PropertiesFile file;
};

}  // namespace velomamp::prefs
