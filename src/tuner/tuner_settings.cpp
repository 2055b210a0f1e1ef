#include "tuner/tuner_settings.h"

#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>

#include "tuner/tunings.h"

namespace velomamp::tuner {

int snapDisplayMode(int stored) noexcept {
    return static_cast<unsigned>(stored) <= 1u ? stored : 0;
}

namespace {
// Nearest candidate to v; a later candidate replaces only when strictly nearer.
template <std::size_t N>
int nearestOf(std::int64_t v, int first, const std::array<int, N>& rest) noexcept {
    int best = first;
    for (int c : rest)
        if (std::llabs(v - c) < std::llabs(v - best)) best = c;
    return best;
}
}  // namespace

int snapReferenceA(int stored) noexcept {
    const std::int64_t v = stored;
    const int start = std::llabs(v - 432) < std::llabs(v - 440) ? 432 : 440;
    static constexpr std::array<int, 10> rest = {436, 437, 438, 439, 440, 441, 442, 443, 444, 445};
    return nearestOf(v, start, rest);
}

int snapFloorDb(int stored) noexcept {
    const std::int64_t v = stored;
    const int start = std::llabs(v + 70) < std::llabs(v + 80) ? -70 : -80;
    static constexpr std::array<int, 2> rest = {-60, -50};
    return nearestOf(v, start, rest);
}

int tuningRowFor(std::string_view storedId, bool bassProduct) noexcept {
    const int first = bassProduct ? firstBassTuning : 0;
    const int last = bassProduct ? static_cast<int>(tunings.size()) : firstBassTuning;
    for (int row = first; row < last; ++row)
        if (!storedId.empty() && storedId == tunings[static_cast<std::size_t>(row)].id) return row;
    return first;
}

namespace {

struct SettingCache {
    std::mutex mutex;
    std::map<std::string, std::unique_ptr<int>> values;
};

template <typename Load>
int& cached(SettingCache& cache, const char* productId, Load&& load) {
    std::string key(productId != nullptr ? productId : "");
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
                  [&] { return snapDisplayMode(reader.readInt(settingKeys::display, 0)); });
}

int& storedReferenceA(const char* productId, SettingsReader& reader) {
    return cached(referenceCache(), productId,
                  [&] { return snapReferenceA(reader.readInt(settingKeys::referenceHz, 440)); });
}

int& storedThresholdDb(const char* productId, SettingsReader& reader) {
    return cached(floorCache(), productId,
                  [&] { return snapFloorDb(reader.readInt(settingKeys::floorDb, -60)); });
}

int& storedTuning(const char* productId, bool bassProduct, SettingsReader& reader) {
    return cached(tuningCache(), productId,
                  [&] { return tuningRowFor(reader.readString(settingKeys::tuning, ""), bassProduct); });
}

}  // namespace velomamp::tuner
