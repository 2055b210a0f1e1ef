#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

#include <juce_core/juce_core.h>

#include "app/process_file_lock.h"

namespace tarnwick::appkit {

// A product's user preferences: one JSON object in "settings.json" of the
// product's data folder, shared by every instance of the product on this
// computer. Nothing is cached: every get reads the file, every edit rewrites
// it whole through a temporary file. Each access holds a process-wide critical
// section and then an inter-process lock named after the file's path, so
// threads and processes that share the file take turns. Any thread.
class SettingsStore {
public:
    static constexpr int defaultLockTimeoutMs = 2000;
    // A settings file that is not a regular file (a pipe, a device) or is larger
    // than this reads as empty settings and is never written through.
    static constexpr std::int64_t maxFileBytes = 16 * 1024 * 1024;

    // The process-wide store of a product id, created on first request and
    // kept until the program ends; never null. Its folder is the product's
    // data folder under the user's application-data folder.
    static SettingsStore* forProduct(std::string_view productId);

    // A store whose file lies in the product's data folder below
    // `userDataFolder` (forProduct passes the user's application-data folder;
    // tests pass a folder of their own).
    SettingsStore(std::string_view productId, const juce::File& userDataFolder,
                  int lockTimeoutMs = defaultLockTimeoutMs);

    SettingsStore(const SettingsStore&) = delete;
    SettingsStore& operator=(const SettingsStore&) = delete;

    const juce::File& file() const noexcept { return settingsFile; }

    // The name of the inter-process lock: "tarnwick.settings." and the
    // hexadecimal 64-bit hash of the file's full path in lower case.
    const juce::String& lockName() const noexcept { return fileLock.name(); }

    // The value stored under key, or defaultValue when the file, its object or
    // the key is missing. Reads even when the lock cannot be had in time.
    juce::var get(const juce::Identifier& key, const juce::var& defaultValue) const;

    // Loads the object (an empty one when the file is missing or holds no
    // object), lets `change` edit it and writes it back. Returns false, writes
    // nothing and logs one line when the lock cannot be had in time or the
    // file cannot be written; the old file then stays as it was.
    bool edit(const std::function<void(juce::var&)>& change) const;

    // An edit that sets one property.
    bool set(const juce::Identifier& key, const juce::var& value) const;

private:
    class FileLock;

    // The file's object (an empty one when the file is missing or holds none), or
    // nothing when the file must not be read or replaced.
    std::optional<juce::var> load() const;

    // With the lock held: the temporary files of writers that died in the
    // middle of a save are removed, once per store.
    void clearStaleTemporaries() const;

    juce::File settingsFile;
    int lockTimeoutMs;
    mutable bool staleCleared = false;  // under the process-wide section
    mutable ProcessFileLock fileLock;
};

// The lock name of a settings file (see SettingsStore::lockName).
juce::String settingsLockName(const juce::File& settingsFile);

}  // namespace tarnwick::appkit
