/*
 * Opens a product's update settings as an XML properties file and shares one open store per
 * product key within the process. A lock named after the file's path guards reading and writing
 * between processes. forProduct is the way in: it hands out the live store for a key or makes a
 * new one, and the store closes when its last holder lets go.
 */
#include "processor/update_store.h"

#include <map>
#include <mutex>
#include <string>

#include "constants/products.h"

namespace velomamp::prefs {

namespace {

juce::PropertiesFile::Options storeOptions(juce::InterProcessLock& lock) {
    juce::PropertiesFile::Options options;
    options.commonToAllUsers = false;
    options.ignoreCaseOfKeyNames = false;
    options.doNotSave = false;
    options.millisecondsBeforeSaving = 3000;
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    // Only the address is kept, so the lock must outlive the properties file using these options.
    options.processLock = &lock;
    return options;
}

}  // namespace

juce::File updateStoreFile(const juce::String& productKey) {
    return productDataFolder(productKey.toStdString()).getChildFile("update.settings");
}

juce::String updateLockKey(const juce::File& file) {
    juce::uint64 h = 0;
    const auto path = file.getFullPathName().toLowerCase();
    // A rolling hash that wraps on overflow: "/a" gives 47, then 101 * 47 + 97 = 4844, or "12ec".
    // Paths differing only in case share a key.
    for (auto t = path.getCharPointer(); !t.isEmpty();)
        h = 101 * h + static_cast<juce::uint64>(t.getAndAdvance());
    return juce::String::toHexString(static_cast<juce::int64>(h));
}

UpdateStore::UpdateStore(const juce::File& path)
    : lock("tarnwick.update." + updateLockKey(path)), file(path, storeOptions(lock)) {}

// The file goes first (saving what is pending), then the lock it uses.
UpdateStore::~UpdateStore() = default;

std::shared_ptr<UpdateStore> UpdateStore::forProduct(const juce::String& productKey, const juce::File& path) {
    static std::mutex mutex;
    static std::map<std::string, std::weak_ptr<UpdateStore>> stores;
    const std::lock_guard<std::mutex> hold(mutex);
    // The map holds weak pointers, so it keeps no store open. While one is live its own path
    // stands, and the path passed in is not used.
    auto& entry = stores[productKey.toStdString()];
    if (auto live = entry.lock()) return live;
    auto made = std::make_shared<UpdateStore>(path);
    entry = made;
    return made;
}

std::shared_ptr<UpdateStore> UpdateStore::forProduct(const juce::String& productKey) {
    return forProduct(productKey, updateStoreFile(productKey));
}

}  // namespace velomamp::prefs
