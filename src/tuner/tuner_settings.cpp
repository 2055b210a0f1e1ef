/*
 * Keeps four process-wide caches, one per setting, each mapping a product id to an integer. The
 * first request reads the stored value and passes it through its range rule; later requests return
 * the same integer, including changes written through the reference.
 */
#include "tuner/tuner_settings.h"

#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "constants/settings_ids.h"
#include "constants/settings_rules.h"

namespace velomamp::tuner {

namespace {

struct SettingCache {
    std::mutex mutex;
    std::map<std::string, std::unique_ptr<int>> values;
};

template <typename Load>
int& cached(SettingCache& cache, const char* productId, Load&& load) {
    std::string key(productId != nullptr ? productId : "");
    // The lock covers lookup and loading, but not later use of the returned reference. A null
    // product id shares the entry of an empty one. If loading throws, the slot stays empty and the
    // next call tries again.
    std::lock_guard<std::mutex> lock(cache.mutex);
    auto& slot = cache.values[key];
    if (!slot) slot = std::make_unique<int>(load());
    return *slot;
}

// Function-local statics: made on first use, thread-safe, gone at exit.
SettingCache& modeCache() {
    static SettingCache c;
    return c;
}
SettingCache& referenceCache() {
    static SettingCache c;
    return c;
}
SettingCache& floorCache() {
    static SettingCache c;
    return c;
}
SettingCache& tuningCache() {
    static SettingCache c;
    return c;
}

}  // namespace

int& storedMode(const char* productId, SettingsReader& reader) {
    return cached(modeCache(), productId,
                  [&] { return settings::tunerDisplay(reader.read(SettingsIds::tunerDisplay)); });
}

int& storedReferenceA(const char* productId, SettingsReader& reader) {
    return cached(referenceCache(), productId,
                  [&] { return settings::tunerReferenceHz(reader.read(SettingsIds::tunerReferenceHz)); });
}

int& storedThresholdDb(const char* productId, SettingsReader& reader) {
    return cached(floorCache(), productId,
                  [&] { return settings::tunerFloorDb(reader.read(SettingsIds::tunerFloorDb)); });
}

int& storedTuning(const char* productId, bool bassProduct, SettingsReader& reader) {
    // The bass flag counts on the first load for a product; a later call with another flag gets
    // the cached row.
    return cached(tuningCache(), productId, [&] {
        return settings::tunerTuning(reader.read(SettingsIds::tunerTuning), bassProduct ? 1 : 0);
    });
}

}  // namespace velomamp::tuner
