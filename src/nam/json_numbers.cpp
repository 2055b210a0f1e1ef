/*
 * Reads integers from JSON according to the kind of number stored, checking the range in a wider
 * type before narrowing to int. The list reader and the reader with a fallback pass what they find
 * to the same check, so they refuse a bad number with the same message.
 */
#include "nam/json_numbers.h"

#include <cmath>
#include <limits>
#include <stdexcept>

namespace nam {

namespace {

[[noreturn]] void refuse(const std::string& key) {
    throw std::runtime_error("'" + key + "' must be an integer from " +
                             std::to_string(std::numeric_limits<int>::min()) + " to " +
                             std::to_string(std::numeric_limits<int>::max()));
}

}  // namespace

int read_int(const nlohmann::json& value, const std::string& key) {
    constexpr auto lo = std::numeric_limits<int>::min();
    constexpr auto hi = std::numeric_limits<int>::max();
    // Must come before the signed test, which is also true for unsigned values:
    // 18446744073709551615 read as a signed 64-bit integer would become -1 and pass.
    if (value.is_number_unsigned()) {
        const auto v = value.get<std::uint64_t>();
        if (v > static_cast<std::uint64_t>(hi)) refuse(key);
        return static_cast<int>(v);
    }
    if (value.is_number_integer()) {
        const auto v = value.get<std::int64_t>();
        if (v < lo || v > hi) refuse(key);
        return static_cast<int>(v);
    }
    if (value.is_number_float()) {
        // Compared as doubles before any conversion: NaN and infinities fail here.
        const double v = value.get<double>();
        // A whole number written as a float is accepted: 16.0 gives 16, while 2.5 is refused.
        if (!(v >= lo && v <= hi) || std::trunc(v) != v) refuse(key);
        return static_cast<int>(v);
    }
    // Anything else converts, or fails with the JSON reader's own message, as before.
    return value.get<int>();
}

int read_int_or(const nlohmann::json& object, const std::string& key, int fallback) {
    if (!object.is_object()) return fallback;
    const auto found = object.find(key);
    // A key that is present but null does not fall back: read_int throws on it.
    return found == object.end() ? fallback : read_int(*found, key);
}

std::vector<int> read_int_list(const nlohmann::json& value, const std::string& key) {
    if (!value.is_array()) return value.get<std::vector<int>>();
    std::vector<int> list;
    list.reserve(value.size());
    for (const auto& item : value) list.push_back(read_int(item, key));
    return list;
}

}  // namespace nam
