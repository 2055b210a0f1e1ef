#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace velomamp::tuner {

// Keys of the tuner's settings in the product's settings file. The shared
// settings identifiers carry the same texts; these are what the tuner asks
// its reader for.
namespace settingKeys {
inline constexpr const char* display = "tuner_display";
inline constexpr const char* referenceHz = "tuner_reference_hz";
inline constexpr const char* floorDb = "tuner_floor_db";
inline constexpr const char* tuning = "tuner_tuning";
}  // namespace settingKeys

enum class DisplayMode : int { Needle = 0, Strobe = 1, Poly = 2, Auto = 3 };

// The accepted reference pitches of A4, in menu order.
inline constexpr std::array<int, 11> referenceValues = {432, 436, 437, 438, 439, 440,
                                                        441, 442, 443, 444, 445};
inline constexpr std::array<int, 4> floorValues = {-50, -60, -70, -80};

// Range rules: what a stored value reads as.
int snapDisplayMode(int stored) noexcept;  // 0 or 1, anything else 0
int snapReferenceA(int stored) noexcept;   // nearest accepted, ties to the earlier candidate
int snapFloorDb(int stored) noexcept;      // nearest of -50..-80, ties to the lower value
// Row of the tunings table for a stored id: exact match among the rows of the
// product's kind, else its first row (0 for guitars, 4 for basses).
int tuningRowFor(std::string_view storedId, bool bassProduct) noexcept;

// Where the cached settings come from on first use: the product's settings
// store, adapted by its owner. Values arrive converted the way the store's
// value type converts to int / to text; the fallback is returned when the key
// is absent or the file unreadable.
class SettingsReader {
public:
    virtual ~SettingsReader() = default;
    virtual int readInt(std::string_view key, int fallback) = 0;
    virtual std::string readString(std::string_view key, std::string_view fallback) = 0;
};

// Cached settings (message thread). Each is read once per product id and
// process, range-fixed, and kept in a process-wide cache; the reference stays
// valid for the life of the process, so the console may write through it.
// The reader is asked (with the cache's mutex held) only on the first call for
// a product.
int& storedMode(const char* productId, SettingsReader& reader);
int& storedReferenceA(const char* productId, SettingsReader& reader);
int& storedThresholdDb(const char* productId, SettingsReader& reader);
int& storedTuning(const char* productId, bool bassProduct, SettingsReader& reader);

}  // namespace velomamp::tuner
